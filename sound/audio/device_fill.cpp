// The data callback's work, apart from the audio layer so that it can be
// tested on its own.
#include "sound/audio/device.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sound::audio::device {

namespace {

// Copies the value's bytes in the host's order; memcpy works at any address, while a store through
// a cast pointer would need one aligned for T.
template <typename T> void put(std::uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// Frame f of the piece gets mono sample f in each of its channels.
void write_frames(
    std::span<const std::int16_t> mono, SampleType type, std::size_t channels, std::uint8_t* out)
{
    const std::size_t size = bytes_per_sample(type);
    for (const std::int16_t s : mono) {
        for (std::size_t c = 0; c < channels; ++c, out += size) {
            switch (type) {
            case SampleType::I16:
                put(out, s);
                break;
            case SampleType::U16:
                // Flipping the top bit moves the middle from 0 to 32,768 and keeps the order:
                // -32,768 becomes 0 and 32,767 becomes 65,535.
                put(out, static_cast<std::uint16_t>(static_cast<std::uint16_t>(s) ^ 0x8000U));
                break;
            case SampleType::F32:
                put(out, static_cast<float>(s) / 32'768.0F);
                break;
            }
        }
    }
}

// Negates in 32 bits, because 32,768, the magnitude of -32,768, fits the unsigned result but not
// std::int16_t.
std::uint16_t magnitude(std::int16_t s)
{
    return static_cast<std::uint16_t>(s < 0 ? -static_cast<std::int32_t>(s) : s);
}

} // namespace

std::size_t bytes_per_sample(SampleType type)
{
    switch (type) {
    case SampleType::I16:
    case SampleType::U16:
        return 2;
    case SampleType::F32:
        return 4;
    }
    std::unreachable();
}

// Counts interleaved samples, not frames, so the cap grows with the channels and a full piece ends
// on a frame's edge.
std::size_t next_piece(std::size_t remaining_samples, std::size_t channels)
{
    return std::min(remaining_samples, PIECE_FRAMES * channels);
}

void raise_peak(std::atomic<std::uint16_t>& peak, std::uint16_t value)
{
    std::uint16_t seen = peak.load();
    // A failed exchange loads the current value into seen, so the loop ends once value is stored
    // or another thread has stored one at least as high.
    while (seen < value && !peak.compare_exchange_weak(seen, value)) { }
}

void fill(Feed& feed, std::span<std::uint8_t> buffer)
{
    // At least 1, since each piece's length is divided by it below.
    const std::size_t channels = std::max<std::size_t>(1, feed.channels);
    const std::size_t size = bytes_per_sample(feed.type);
    const std::size_t samples = buffer.size() / size;
    const auto mono_area = std::span(feed.scratch).first(PIECE_FRAMES);
    const auto mixer_scratch = std::span(feed.scratch).subspan(PIECE_FRAMES);
    std::uint16_t peak = 0;
    {
        // Held over all pieces, so whoever else takes the bank's mutex cannot change the mix in
        // the middle of a buffer.
        std::lock_guard lock(feed.bank->mutex);
        for (std::size_t done = 0; done < samples;) {
            const std::size_t piece = next_piece(samples - done, channels);
            const auto mono = mono_area.first(piece / channels);
            feed.bank->mixers.render(mono, mixer_scratch);
            for (const std::int16_t s : mono)
                peak = std::max(peak, magnitude(s));
            write_frames(mono, feed.type, channels, buffer.data() + done * size);
            done += piece;
        }
    }
    raise_peak(*feed.peak, peak);
}

} // namespace sound::audio::device
