// Streams: installing a ring and appending to it.
#include "brimtal_audio_mix/mixer.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_audio_mix::mixer {

std::uint32_t Mixer::stream_ring(std::uint32_t rate_hz)
{
    return stream_ring_samples(rate_hz);
}

std::optional<std::vector<std::int16_t>> Mixer::stream_with(
    SoundId id, std::uint32_t rate_hz, std::vector<std::int16_t> ring)
{
    if (ring.size() != stream_ring(rate_hz)) return ring;
    purge();
    std::erase_if(sounds, [id](const Sound& sound) { return sound.id == id; });
    sounds.push_back(Sound {
        .samples = std::move(ring),
        .write_pos = 0,
        .id = id,
        .rate_hz = std::max<std::uint32_t>(1, rate_hz),
        .forgotten = false,
        .stream = true,
    });
    return std::nullopt;
}

void Mixer::stream_samples(SoundId id, std::span<const std::int16_t> pcm)
{
    auto stream
        = std::ranges::find_if(sounds, [id](const Sound& sound) { return sound.stream && sound.id == id; });
    if (stream == sounds.end()) return;
    auto& ring = stream->samples;
    const auto length = static_cast<std::int64_t>(ring.size());

    // Sample by sample this is ring[write_pos mod length] = sample; it is
    // copied here in runs up to the ring's end. Only the last `length`
    // samples survive, so earlier ones are skipped.
    const auto count = static_cast<std::int64_t>(pcm.size());
    const std::int64_t kept = std::min(count, length);
    std::int64_t index = saturate::add(stream->write_pos, count - kept);
    auto source = pcm.subspan(static_cast<std::size_t>(count - kept));
    while (!source.empty()) {
        const std::int64_t slot = index % length;
        const auto run = static_cast<std::size_t>(std::min<std::int64_t>(length - slot, std::ssize(source)));
        std::copy_n(source.begin(), run, ring.begin() + slot);
        source = source.subspan(run);
        index = saturate::add<std::int64_t>(index, static_cast<std::int64_t>(run));
    }
    stream->write_pos = saturate::add(stream->write_pos, count);

    // A voice further behind than the ring still holds resumes its lead
    // behind the newest sample, keeping its fraction.
    const std::int64_t lead = stream_lead_samples(stream->rate_hz);
    const std::int64_t furthest_lag = length - lead;
    for (auto& channel : channels) {
        for (auto* voice : { &channel.playing, &channel.fading }) {
            if (!*voice || (*voice)->sound != id) continue;
            auto& position = (*voice)->position;
            if (saturate::sub(stream->write_pos, position.whole) > furthest_lag) {
                position.whole = saturate::sub(stream->write_pos, lead);
            }
        }
    }
}

} // namespace brimtal_audio_mix::mixer
