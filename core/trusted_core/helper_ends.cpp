// The ends of a channel's decoder and fetcher.
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/channel_window.hpp"
#include "core/trusted_core/channels.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

Handled on_decoder_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id)
{
    const ChannelWindow window(core, channel);
    const auto found = core.decoders.find(channel);
    // The end of a decoder that was already replaced or closed.
    if (found == core.decoders.end() || found->second.id != id) return true;
    if (reason) {
        core.report(channel, ConsoleLevel::Error,
            fmt::format("the decoder for channel {} stopped: {}", channel, *reason));
        core.console.log(
            channel, ConsoleLevel::Error, core.elapsed_ms(), fmt::format("decoder: stopped: {}", *reason));
        record_start_fault(core, fmt::format("the decoder stopped: {}", *reason));
    } else if (!found->second.started) {
        core.report(channel, ConsoleLevel::Error,
            fmt::format("the decoder for channel {} stopped before it said it was confined", channel));
        record_start_fault(core, "the decoder stopped before it said it was confined");
    }
    // The links and typing state stay: the next sweep starts a new decoder
    // and gives it the kept stream.
    DecoderHelper ended = std::move(found->second);
    core.decoders.erase(found);
    reap_decoder(std::move(ended));
    silence_channel(core, channel);
    return true;
}

Handled on_fetcher_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id)
{
    const auto found = core.fetchers.find(channel);
    if (found == core.fetchers.end() || found->second.id != id) return true;
    const std::string line = fmt::format("the fetcher for channel {} stopped{}", channel,
        reason ? fmt::format(": {}", *reason) : std::string());
    core.report(std::nullopt, ConsoleLevel::Error, line);
    FetcherHelper ended = std::move(found->second);
    core.fetchers.erase(found);
    if (!ended.started) record_start_fault(core, fmt::format("{} before it said it was confined", line));
    // A channel still wanted gets a new fetcher at the next sweep.
    reap_fetcher(std::move(ended));
    return true;
}

} // namespace brimtal::trusted_core
