#include "core/trusted_core/decoder_watch.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/channels.hpp"

#include <fmt/format.h>
#include <optional>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {

bool note_busy(std::deque<BusySample>& samples, BusySample sample)
{
    // A look from before the last one (a clock that went back) starts again.
    if (!samples.empty() && (sample.at < samples.back().at || sample.busy < samples.back().busy)) samples.clear();
    samples.push_back(sample);
    // The base is the newest look at least a window before this one.
    while (samples.size() >= 2 && sample.at - samples[1].at >= SPINNING_WINDOW)
        samples.pop_front();
    const BusySample& base = samples.front();
    const auto span = sample.at - base.at;
    if (span < SPINNING_WINDOW) return false;
    const auto busy = sample.busy - base.busy;
    return busy.count() * 10
        >= std::chrono::duration_cast<std::chrono::nanoseconds>(span).count() * SPINNING_SHARE_TENTHS;
}

void restart_busy_watch(Core& core, std::uint32_t channel)
{
    if (const auto found = core.channels.decoders.find(channel); found != core.channels.decoders.end())
        found->second.busy_samples.clear();
}

namespace {

Done give_up_busy_decoder(Core& core, std::uint32_t channel)
{
    std::optional<DecoderHelper> busy = take_decoder(core.channels, channel);
    if (!busy) return {};
    (void)reap_decoder(std::move(*busy));
    silence_channel(core, channel);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(SPINNING_WINDOW).count();
    return give_up_channel(core, channel,
        fmt::format("the decoder for channel {} kept a processor busy for {} seconds while its input came at "
                    "the broadcast's pace; it is ended and the channel is given up until it is reloaded",
            channel, seconds),
        fmt::format("This channel's decoder kept a processor busy for {} seconds; reload the tab to try again",
            seconds));
}

} // namespace

Done check_busy_decoders(Core& core, Instant now)
{
    std::vector<std::uint32_t> spinning;
    for (auto& [channel, decoder] : core.channels.decoders) {
        const auto& helper = decoder.child.helper;
        if (!helper.broker || helper.id == 0) continue;
        const auto busy = helper.busy();
        // A launcher that cannot tell now may next time.
        if (!busy) continue;
        if (note_busy(decoder.busy_samples, BusySample { now, *busy })) spinning.push_back(channel);
    }
    for (const std::uint32_t channel : spinning)
        TRY(give_up_busy_decoder(core, channel));
    return {};
}

} // namespace brimtal::trusted_core
