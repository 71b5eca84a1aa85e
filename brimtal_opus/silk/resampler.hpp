// Resampling of SILK output from 8, 12 or 16 kHz to 48 kHz: the reference
// decoder's resampler (2x all-pass interpolation, then a 12-phase 8-tap
// fractional FIR), with the 1 ms input delay buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_opus::silk {

inline constexpr int fir_taps = 8;

struct Resampler {
    int rate_khz = 0;          // input rate: 8, 12 or 16; 0 until set
    std::int32_t step_q16 = 0; // output step in 2x samples (8 and 12 kHz)
    int input_delay = 0;
    std::array<std::int32_t, 6> allpass {};
    std::array<std::int16_t, fir_taps> fir {};
    std::array<std::int16_t, 16> delay {};
};

// A cleared resampler for `rate_khz` to 48 kHz.
Resampler resampler_for(int rate_khz);

// Resamples `in` (10 or 20 ms at the input rate) into `out` (480 or 960 samples).
void resample(Resampler& state, std::span<std::int16_t> out, std::span<const std::int16_t> in);

// The all-pass coefficients (Q16) of the even and odd 2x branches.
inline constexpr std::array<std::int16_t, 3> allpass_even { 1746, 14986, -26453 };
inline constexpr std::array<std::int16_t, 3> allpass_odd { 6854, 25769, -9994 };

} // namespace brimtal_opus::silk
