// The inverse MDCT of CELT (RFC 6716 section 4.3.7): pre-rotation into
// digit-reversed order, an in-place mixed-radix complex FFT (480, 120 or 60
// points) whose stages share one 480-point twiddle table, post-rotation and
// the windowed TDAC mirror of the overlap.
#pragma once

#include <cstdint>

namespace brimtal_opus::celt::mdct {

struct Complex {
    std::int32_t r;
    std::int32_t i;
};

// Sizes of the transforms: 960 coefficients (a 20 ms frame), 240 (5 ms) and
// 120 (one short block, or 2.5 ms).
enum class Size : std::uint8_t { Coefficients960, Coefficients240, Coefficients120 };

// The unscaled forward FFT of `points` values in place, its input already in
// digit-reversed order. `points` is 480, 120 or 60.
void fft(Complex* data, int points);

// Inverse MDCT of the coefficients in[0], in[stride], ... (`size` of them)
// into out: out[0..60) holds the previous block's tail on entry; the new
// samples go to out[60..60 + count), and the mirror leaves out[0..120) overlap-added.
void inverse(const std::int32_t* in, int stride, std::int32_t* out, Size size);

} // namespace brimtal_opus::celt::mdct
