// The ends of a channel's decoder and fetcher.
#include "core/session/every_tab.hpp"
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/channel_window.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/updates.hpp"

#include "brimtal_base/try.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

std::expected<bool, std::string> count_helper_end(
    ChannelLifecycle& channels, Telling& telling, HelperKind helper, std::uint32_t channel, Instant now)
{
    const bool decoder = helper == HelperKind::Decoder;
    if (!(decoder ? channels.count_decoder_end(channel, now) : channels.count_fetcher_end(channel, now)))
        return false;
    if (!decoder) give_up_fetcher(channels, channel);
    const std::string_view name = decoder ? "decoder" : "fetcher";
    const std::size_t limit = decoder ? DECODER_END_LIMIT : FETCHER_END_LIMIT;
    const auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(decoder ? DECODER_END_WINDOW : FETCHER_END_WINDOW)
              .count();
    TRY(give_up(channels, telling, channel,
        fmt::format("the {} for channel {} stopped {} times within {} seconds; the channel is given up "
                    "until it is reloaded",
            name, channel, limit, seconds),
        fmt::format("This channel's {} stopped {} times within {} seconds; reload the tab to try again", name,
            limit, seconds)));
    return true;
}

Done watch_decoder(ChannelLifecycle& channels, Telling& telling, std::uint32_t channel, Instant now)
{
    if (channels.count_replacement(channel, now))
        return give_up(channels, telling, channel,
            fmt::format("the decoder for channel {} stopped reading too often and the channel is given up "
                        "until it is reloaded",
                channel),
            "This channel's decoder stopped reading too often; reload the tab to try again");
    telling.report(std::nullopt, ConsoleLevel::Error,
        fmt::format("the decoder for channel {} stopped reading and is replaced", channel));
    return {};
}

Handled on_decoder_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id)
{
    const ChannelWindow window(core, channel);
    // The end of a decoder that was already replaced or closed.
    if (!is_current_decoder(core.channels, channel, id)) return true;
    // The links and typing state stay: the next sweep starts a new decoder
    // and gives it the kept stream.
    DecoderHelper ended = *take_decoder(core.channels, channel);
    const bool started = ended.started;
    const std::optional<confine::broker::wire::Exit> exit = reap_decoder(std::move(ended));
    // A decoder ends only when told to: its output ending while it runs is
    // a fault, and an end by a signal says as much as a reader's reason.
    std::optional<std::string> why = reason;
    if (!why && started && exit && !exit->success) why = exit->description;
    if (why) {
        core.report(channel, ConsoleLevel::Error, fmt::format("the decoder for channel {} stopped: {}", channel, *why));
        core.console.log(
            channel, ConsoleLevel::Error, core.elapsed_ms(), fmt::format("decoder: stopped: {}", *why));
        record_start_fault(core.update, fmt::format("the decoder stopped: {}", *why));
    } else if (!started) {
        core.report(channel, ConsoleLevel::Error,
            fmt::format("the decoder for channel {} stopped before it said it was confined", channel));
        record_start_fault(core.update, "the decoder stopped before it said it was confined");
    }
    silence_channel(core, channel);
    if (why || !started) TRY(count_helper_end(core.channels, core, HelperKind::Decoder, channel, core.now()));
    return true;
}

Handled on_fetcher_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id)
{
    if (!is_current_fetcher(core.channels, channel, id)) return true;
    const std::string line = fmt::format("the fetcher for channel {} stopped{}", channel,
        reason ? fmt::format(": {}", *reason) : std::string());
    core.report(std::nullopt, ConsoleLevel::Error, line);
    FetcherHelper ended = *take_fetcher(core.channels, channel);
    if (!ended.started)
        record_start_fault(core.update, fmt::format("{} before it said it was confined", line));
    // A channel still wanted gets a new fetcher at the next sweep, unless
    // its fetcher keeps ending.
    reap_fetcher(std::move(ended));
    // The channel can have no stream: its decoder goes too.
    if (TRY(count_helper_end(core.channels, core, HelperKind::Fetcher, channel, core.now())))
        close_channel(core, channel);
    return true;
}

} // namespace brimtal::trusted_core
