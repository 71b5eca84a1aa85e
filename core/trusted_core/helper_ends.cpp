// The ends of a channel's decoder and fetcher.
#include "core/session/every_tab.hpp"
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/channel_window.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/updates.hpp"

#include "brimtal_base/try.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

namespace {

enum class Helper : std::uint8_t { Decoder, Fetcher };

// A decoder that ended by a fault, or a fetcher that ended by itself: its
// channel is given up once that happened the counter's limit of times
// within its window, a fetcher's with its decoder, and its tab says so
// until it is reloaded.
Done count_helper_end(Core& core, Helper helper, std::uint32_t channel)
{
    EndCounter& counter = helper == Helper::Decoder ? core.channels.decoder_ends : core.channels.fetcher_ends;
    if (!count_end(counter, channel, core.now())) return {};
    if (helper == Helper::Fetcher) {
        give_up_fetcher(core.channels, channel);
        close_channel(core, channel);
    }
    const std::string_view name = helper == Helper::Decoder ? "decoder" : "fetcher";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(counter.window).count();
    return give_up_channel(core, channel,
        fmt::format("the {} for channel {} stopped {} times within {} seconds; the channel is given up "
                    "until it is reloaded",
            name, channel, counter.limit, seconds),
        fmt::format("This channel's {} stopped {} times within {} seconds; reload the tab to try again", name,
            counter.limit, seconds));
}

} // namespace

Done give_up_channel(Core& core, std::uint32_t channel, std::string_view line, std::string_view notice)
{
    give_up(core.channels, channel);
    core.report(channel, ConsoleLevel::Error, line);
    return core.show_tab_notice(channel, notice);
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
        record_start_fault(core, fmt::format("the decoder stopped: {}", *why));
    } else if (!started) {
        core.report(channel, ConsoleLevel::Error,
            fmt::format("the decoder for channel {} stopped before it said it was confined", channel));
        record_start_fault(core, "the decoder stopped before it said it was confined");
    }
    silence_channel(core, channel);
    if (why || !started) TRY(count_helper_end(core, Helper::Decoder, channel));
    return true;
}

Handled on_fetcher_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id)
{
    if (!is_current_fetcher(core.channels, channel, id)) return true;
    const std::string line = fmt::format("the fetcher for channel {} stopped{}", channel,
        reason ? fmt::format(": {}", *reason) : std::string());
    core.report(std::nullopt, ConsoleLevel::Error, line);
    FetcherHelper ended = *take_fetcher(core.channels, channel);
    if (!ended.started) record_start_fault(core, fmt::format("{} before it said it was confined", line));
    // A channel still wanted gets a new fetcher at the next sweep, unless
    // its fetcher keeps ending.
    reap_fetcher(std::move(ended));
    TRY(count_helper_end(core, Helper::Fetcher, channel));
    return true;
}

} // namespace brimtal::trusted_core
