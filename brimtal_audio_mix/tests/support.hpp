// Helpers of the mixer tests: sounds by value and rendering by count.
#pragma once

#include "brimtal_audio_mix/mixer.hpp"

#include <cstdint>
#include <vector>

namespace brimtal_audio_mix::testing {

using mixer::Mixer;
using mixer::StartRequest;
using sound::SoundId;

// Sounds defined at this rate advance one source sample per output sample, which keeps expected
// positions whole.
inline constexpr std::uint32_t DEVICE_HZ = 48'000;
inline constexpr SoundId A { 1, 1 };
inline constexpr SoundId B { 2, 1 };
inline constexpr SoundId C { 3, 1 };

inline std::vector<std::int16_t> constant(std::size_t length, std::int16_t value)
{
    return std::vector<std::int16_t>(length, value);
}

inline StartRequest request(SoundId id)
{
    return StartRequest { .sound = id };
}

// The count alone decides how much is rendered. A count of 0 still calls the mixer, which lets a
// test update a stream's step without moving its voice.
inline std::vector<std::int16_t> render(Mixer& mixer, std::size_t count)
{
    std::vector<std::int16_t> out(count);
    mixer.render(out);
    return out;
}

} // namespace brimtal_audio_mix::testing
