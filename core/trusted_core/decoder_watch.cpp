#include "core/trusted_core/decoder_watch.hpp"

#include "brimtal_base/try.hpp"

#include <fmt/format.h>
#include <optional>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {

bool note_busy(std::deque<BusySample>& samples, BusySample sample)
{
    // A look from before the last one (a clock that went back) starts again.
    if (!samples.empty() && sample.at < samples.back().at) samples.clear();
    // A decoder's time on a processor never falls: a figure below the last
    // one kept is no look at all. It neither starts the window again (a
    // decoder would escape by making its figure fall) nor tells anything.
    if (!samples.empty() && sample.busy < samples.back().busy) return false;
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

void restart_busy_watch(ChannelLifecycle& channels, std::uint32_t channel)
{
    if (DecoderHelper* decoder = channels.decoder(channel)) decoder->busy_samples.clear();
}

std::optional<std::chrono::nanoseconds> launcher_busy(const DecoderHelper& decoder)
{
    const auto& helper = decoder.child.helper;
    if (!helper.broker || helper.id == 0) return std::nullopt;
    const auto busy = helper.busy();
    if (!busy) return std::nullopt;
    return *busy;
}

std::expected<bool, std::string> give_up_busy_decoder(
    ChannelLifecycle& channels, Telling& telling, std::uint32_t channel)
{
    std::optional<DecoderHelper> busy = take_decoder(channels, channel);
    if (!busy) return false;
    // A decoder the launcher did not start (there is none in a run) has
    // no process to end.
    if (busy->child.helper.broker) (void)reap_decoder(std::move(*busy));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(SPINNING_WINDOW).count();
    TRY(give_up(channels, telling, channel,
        fmt::format("the decoder for channel {} kept a processor busy for {} seconds while its input came at "
                    "the broadcast's pace; it is ended and the channel is given up until it is reloaded",
            channel, seconds),
        fmt::format(
            "This channel's decoder kept a processor busy for {} seconds; reload the tab to try again",
            seconds)));
    return true;
}

std::expected<std::vector<std::uint32_t>, std::string> check_busy_decoders(
    ChannelLifecycle& channels, Telling& telling, Instant now, const BusyReading& busy_of)
{
    std::vector<std::uint32_t> spinning;
    channels.each_decoder([&](std::uint32_t channel, DecoderHelper& decoder) {
        const auto busy = busy_of(decoder);
        // A launcher that cannot tell now may next time.
        if (!busy) return;
        if (note_busy(decoder.busy_samples, BusySample { now, *busy })) spinning.push_back(channel);
    });
    std::vector<std::uint32_t> given_up;
    for (const std::uint32_t channel : spinning)
        if (TRY(give_up_busy_decoder(channels, telling, channel))) given_up.push_back(channel);
    return given_up;
}

} // namespace brimtal::trusted_core
