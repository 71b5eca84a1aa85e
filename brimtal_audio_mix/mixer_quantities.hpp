// The mixer's derived quantities: Q16 gains, ramp lengths and steps, the
// 32.32 read step, and the stream lead and ring. All integer; every step
// saturates or falls back, so no input wraps around or divides by zero.
#pragma once

#include "brimtal_audio_mix/saturate.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace brimtal_audio_mix::mixer {

// Gains are Q16: this is unity.
inline constexpr std::int32_t UNITY_Q16 = 65'536;
// Gains, volumes and duck levels are percentages up to this.
inline constexpr std::uint32_t FULL_PERCENT = 100;
// No fade is shorter than this; shorter ones (0 included) act as it.
inline constexpr std::uint16_t SHORTEST_FADE_MS = 5;
// A 32.32 position or step: the integer part sits above these bits.
inline constexpr unsigned FRACTION_BITS = 32;
// The interpolation row is the top 6 bits of the fraction (64 rows).
inline constexpr unsigned ROW_SHIFT = FRACTION_BITS - 6;

// A value and where it moves: current toward target by step per sample.
struct Ramp {
    std::int32_t current = UNITY_Q16;
    std::int32_t target = UNITY_Q16;
    std::int32_t step = 0;

    friend bool operator==(const Ramp&, const Ramp&) = default;
};

// A percentage as a Q16 gain: 100 is 65,536, 50 is 32,768, 1 is 655.
constexpr std::int32_t q16(std::uint32_t percent)
{
    return static_cast<std::int32_t>(std::min(percent, FULL_PERCENT) * 65'536U / FULL_PERCENT);
}

// n(f): the length of a fade of fade_ms in output samples. The product is
// taken in 32 bits, saturating; never 0.
constexpr std::uint32_t ramp_samples(std::uint16_t fade_ms, std::uint32_t device_rate_hz)
{
    const std::uint32_t ms = std::max(fade_ms, SHORTEST_FADE_MS);
    const std::uint32_t product = saturate::mul<std::uint32_t>(ms, device_rate_hz);
    return std::max<std::uint32_t>(1, product / 1000);
}

// The per-sample step that takes current to target in ramp_samples samples;
// at least 1 so that every ramp ends.
constexpr std::int32_t ramp_step(std::int32_t current, std::int32_t target, std::uint32_t samples)
{
    const std::int32_t difference = saturate::sub(target, current);
    const std::int64_t distance = difference < 0 ? -static_cast<std::int64_t>(difference) : difference;
    const std::int64_t step
        = std::min<std::int64_t>(distance, std::numeric_limits<std::int32_t>::max()) / samples;
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, step));
}

// Aims a ramp at a new target reached in about `samples` samples.
constexpr void aim(Ramp& ramp, std::int32_t target, std::uint32_t samples)
{
    ramp.step = ramp_step(ramp.current, target, samples);
    ramp.target = target;
}

// One sample of a ramp: current moves one step toward target without
// passing it.
constexpr void advance(Ramp& ramp)
{
    if (ramp.current < ramp.target) {
        ramp.current = std::min(ramp.target, saturate::add(ramp.current, ramp.step));
    } else if (ramp.current > ramp.target) {
        ramp.current = std::max(ramp.target, saturate::sub(ramp.current, ramp.step));
    }
}

// The nominal 32.32 read step of a sound of rate_hz played at the device
// rate: exactly 2^32 when the rates agree.
constexpr std::uint64_t base_step(std::uint32_t rate_hz, std::uint32_t device_rate_hz)
{
    return (static_cast<std::uint64_t>(rate_hz) << FRACTION_BITS)
        / std::max<std::uint32_t>(1, device_rate_hz);
}

// T(rate): 400 ms of source samples, the lead a stream keeps buffered.
constexpr std::uint32_t stream_lead_samples(std::uint32_t rate_hz)
{
    const std::uint64_t product
        = std::min<std::uint64_t>(std::uint64_t { rate_hz } * 400, std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(product / 1000);
}

// A stream's ring: 1.6 s of source samples, at least one.
constexpr std::uint32_t stream_ring_samples(std::uint32_t rate_hz)
{
    const std::uint64_t product
        = std::min<std::uint64_t>(std::uint64_t { std::max<std::uint32_t>(1, rate_hz) } * 1600,
            std::numeric_limits<std::uint32_t>::max());
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(product / 1000));
}

static_assert(
    q16(100) == 65'536 && q16(50) == 32'768 && q16(25) == 16'384 && q16(1) == 655 && q16(255) == 65'536);
static_assert(
    ramp_samples(5, 48'000) == 240 && ramp_samples(5, 44'100) == 220 && ramp_samples(0, 48'000) == 240);
static_assert(ramp_samples(10'000, 48'000) == 480'000 && ramp_samples(10'000, 4'294'967'295U) == 4'294'967);
static_assert(ramp_step(65'536, 0, 240) == 273 && ramp_step(0, 1, 480'000) == 1);
static_assert(base_step(48'000, 48'000) == 1ULL << 32);
static_assert(stream_lead_samples(48'000) == 19'200);
static_assert(stream_ring_samples(48'000) == 76'800 && stream_ring_samples(8'000) == 12'800
    && stream_ring_samples(0) == 1);

} // namespace brimtal_audio_mix::mixer
