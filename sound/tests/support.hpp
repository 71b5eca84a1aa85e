// Helpers of the sound helper's tests: commands by value.
#pragma once

#include "protocol/audio.hpp"

#include <cstdint>
#include <vector>

namespace sound::testing {

namespace wire = protocol::audio;

// Announces the sound's length and rate only; the samples follow through samples(), under the same
// generation 1.
inline wire::Audio define(std::uint8_t handle, std::uint32_t samples, std::uint32_t rate_hz = 48'000)
{
    return wire::Define { { handle, 1 }, rate_hz, samples };
}

// first is the index in the sound where this block starts, so a sound can go over in several
// blocks.
inline wire::Audio samples(std::uint8_t handle, std::vector<std::int16_t> pcm, std::uint32_t first = 0)
{
    return wire::Samples { { handle, 1 }, first, std::move(pcm) };
}

inline wire::Audio start(std::uint8_t handle, std::uint8_t channel = 0, bool looped = false)
{
    // Flag bit 0 makes the sound loop.
    return wire::Start { .channel = channel,
        .sound = { handle, 1 },
        .gain = 100,
        .fade_ms = 5,
        .duck_percent = 100,
        .flags = static_cast<std::uint8_t>(looped ? 1 : 0) };
}

inline wire::Audio stop(std::uint8_t channel = 0)
{
    return wire::Stop { channel, 5 };
}

} // namespace sound::testing
