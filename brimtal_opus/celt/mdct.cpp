/*
 * Turns one block of frequency coefficients into time samples inside the caller's output buffer.
 * inverse rotates the coefficients by the twiddles and scatters them in digit-reversed order, fft
 * runs the butterfly stages over them in place, and a second rotation leaves real samples. The
 * windowed mirror then blends the first samples with the tail of the block before. That tail is
 * the only state between calls, and it lives in the output buffer, so blocks must be processed in
 * order.
 */
#include "brimtal_opus/celt/mdct.hpp"

#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/tables.hpp"

#include <array>

namespace brimtal_opus::celt::mdct {

using namespace fixed;

namespace {

// A complex value times a Q15 twiddle.
inline std::int32_t smul(std::int32_t a, std::int32_t twiddle)
{
    return mul16_32_q15(twiddle, a);
}

// The sums use the wrapping helpers throughout the transform, because overflow in a plain signed
// addition is undefined behaviour.
inline Complex cmul(Complex a, tables::Twiddle b)
{
    return { sub_wrap(smul(a.r, b.r), smul(a.i, b.i)), add_wrap(smul(a.r, b.i), smul(a.i, b.r)) };
}
inline Complex cadd(Complex a, Complex b)
{
    return { add_wrap(a.r, b.r), add_wrap(a.i, b.i) };
}
inline Complex csub(Complex a, Complex b)
{
    return { sub_wrap(a.r, b.r), sub_wrap(a.i, b.i) };
}

// One radix stage: `count` butterflies of `radix` inputs m apart, their
// groups mm apart, twiddles every `stride` entries of the 480-point table.
struct Stage {
    // For a given size, radix * m * count equals the number of points, and m is the product of the
    // radices of the stages before. Where m is above 1, stride is 480 / (radix * m), which lets
    // the shorter transforms share the table.
    int radix;
    int m;
    int count;
    // Unused when count is 1, since the single group starts at the base.
    int mm;
    int stride;
};

// The stages from the innermost (sub-transform size 1) outwards.
constexpr std::array<Stage, 5> stages480 = { {
    { 4, 1, 120, 4, 120 },
    { 2, 4, 60, 8, 60 },
    { 4, 8, 15, 32, 15 },
    { 3, 32, 5, 96, 5 },
    { 5, 96, 1, 1, 1 },
} };
constexpr std::array<Stage, 4> stages120 = { {
    { 4, 1, 30, 4, 120 },
    { 2, 4, 15, 8, 60 },
    { 3, 8, 5, 24, 20 },
    { 5, 24, 1, 1, 4 },
} };
constexpr std::array<Stage, 3> stages60 = { {
    { 4, 1, 15, 4, 240 },
    { 3, 4, 5, 12, 40 },
    { 5, 12, 1, 1, 8 },
} };

void butterfly2(Complex* f, int count)
{
    // Always right after a radix-4 stage: m is 4, with fixed twiddles.
    constexpr std::int32_t tw = 23170; // sqrt(1/2), Q15
    // Each group of 8 joins two 4-point results. The odd half is multiplied by 1, (1 - i) /
    // sqrt(2), -i and -(1 + i) / sqrt(2) in turn.
    for (int i = 0; i < count; ++i, f += 8) {
        Complex* g = f + 4;
        Complex t = g[0];
        g[0] = csub(f[0], t);
        f[0] = cadd(f[0], t);
        t = { smul(add_wrap(g[1].r, g[1].i), tw), smul(sub_wrap(g[1].i, g[1].r), tw) };
        g[1] = csub(f[1], t);
        f[1] = cadd(f[1], t);
        // Multiplying by -i is a swap and a sign change, so no precision is lost here.
        t = { g[2].i, sub_wrap(0, g[2].r) };
        g[2] = csub(f[2], t);
        f[2] = cadd(f[2], t);
        t = { smul(sub_wrap(g[3].i, g[3].r), tw), smul(sub_wrap(0, add_wrap(g[3].i, g[3].r)), tw) };
        g[3] = csub(f[3], t);
        f[3] = cadd(f[3], t);
    }
}

void butterfly4(Complex* base, const Stage& s)
{
    // With sub-transforms of size 1 each twiddle is 1, so this stage needs additions and
    // subtractions alone and reads neither mm nor stride.
    if (s.m == 1) {
        Complex* f = base;
        for (int i = 0; i < s.count; ++i, f += 4) {
            Complex s0 = csub(f[0], f[2]);
            f[0] = cadd(f[0], f[2]);
            Complex s1 = cadd(f[1], f[3]);
            f[2] = csub(f[0], s1);
            f[0] = cadd(f[0], s1);
            s1 = csub(f[1], f[3]);
            // Outputs 1 and 3 add and subtract -i * s1, written out as a swap of its parts.
            f[1] = { add_wrap(s0.r, s1.i), sub_wrap(s0.i, s1.r) };
            f[3] = { sub_wrap(s0.r, s1.i), add_wrap(s0.i, s1.r) };
        }
        return;
    }
    const int m = s.m;
    for (int i = 0; i < s.count; ++i) {
        Complex* f = base + i * s.mm;
        for (int j = 0; j < m; ++j, ++f) {
            // Inputs 1, 2 and 3 take the twiddles at one, two and three times the step. In the
            // 480-point transform the largest index is 3 * 7 * 15 = 315, inside the table.
            Complex s0 = cmul(f[m], tables::fft_twiddles[static_cast<std::size_t>(j * s.stride)]);
            Complex s1 = cmul(f[2 * m], tables::fft_twiddles[static_cast<std::size_t>(2 * j * s.stride)]);
            Complex s2 = cmul(f[3 * m], tables::fft_twiddles[static_cast<std::size_t>(3 * j * s.stride)]);
            Complex s5 = csub(f[0], s1);
            f[0] = cadd(f[0], s1);
            Complex s3 = cadd(s0, s2);
            Complex s4 = csub(s0, s2);
            f[2 * m] = csub(f[0], s3);
            f[0] = cadd(f[0], s3);
            f[m] = { add_wrap(s5.r, s4.i), sub_wrap(s5.i, s4.r) };
            f[3 * m] = { sub_wrap(s5.r, s4.i), add_wrap(s5.i, s4.r) };
        }
    }
}

void butterfly3(Complex* base, const Stage& s)
{
    constexpr std::int32_t epi3_i = -28378; // sin(-2 pi / 3), Q15
    const int m = s.m;
    for (int i = 0; i < s.count; ++i) {
        Complex* f = base + i * s.mm;
        for (int k = 0; k < m; ++k, ++f) {
            Complex s1 = cmul(f[m], tables::fft_twiddles[static_cast<std::size_t>(k * s.stride)]);
            Complex s2 = cmul(f[2 * m], tables::fft_twiddles[static_cast<std::size_t>(2 * k * s.stride)]);
            Complex s3 = cadd(s1, s2);
            Complex s0 = csub(s1, s2);
            // The cosine of 2 pi / 3 is -1/2, so a shift replaces a multiplication. This must come
            // before f[0] receives the sum, as it needs the old value.
            f[m] = { sub_wrap(f[0].r, s3.r >> 1), sub_wrap(f[0].i, s3.i >> 1) };
            s0 = { smul(s0.r, epi3_i), smul(s0.i, epi3_i) };
            f[0] = cadd(f[0], s3);
            // Output 2 is written before output 1 because both start from the intermediate value
            // held in f[m].
            f[2 * m] = { add_wrap(f[m].r, s0.i), sub_wrap(f[m].i, s0.r) };
            f[m] = { sub_wrap(f[m].r, s0.i), add_wrap(f[m].i, s0.r) };
        }
    }
}

void butterfly5(Complex* base, const Stage& s)
{
    // exp(-2 pi i / 5) and exp(-4 pi i / 5), Q15.
    constexpr tables::Twiddle ya = { 10126, -31164 };
    constexpr tables::Twiddle yb = { -26510, -19261 };
    const int m = s.m;
    for (int i = 0; i < s.count; ++i) {
        Complex* f0 = base + i * s.mm;
        Complex* f1 = f0 + m;
        Complex* f2 = f0 + 2 * m;
        Complex* f3 = f0 + 3 * m;
        Complex* f4 = f0 + 4 * m;
        for (int u = 0; u < m; ++u) {
            // A copy is needed: f0 is overwritten with the full sum before the other four outputs
            // use its old value.
            Complex s0 = *f0;
            Complex s1 = cmul(*f1, tables::fft_twiddles[static_cast<std::size_t>(u * s.stride)]);
            Complex s2 = cmul(*f2, tables::fft_twiddles[static_cast<std::size_t>(2 * u * s.stride)]);
            Complex s3 = cmul(*f3, tables::fft_twiddles[static_cast<std::size_t>(3 * u * s.stride)]);
            Complex s4 = cmul(*f4, tables::fft_twiddles[static_cast<std::size_t>(4 * u * s.stride)]);
            // Inputs 1 and 4, and 2 and 3, have conjugate factors. Their sums need just the
            // cosines and their differences just the sines, so outputs 1 and 4 share s5 and s6,
            // and outputs 2 and 3 share s11 and s12.
            Complex s7 = cadd(s1, s4);
            Complex s10 = csub(s1, s4);
            Complex s8 = cadd(s2, s3);
            Complex s9 = csub(s2, s3);
            f0->r = add_wrap(f0->r, add_wrap(s7.r, s8.r));
            f0->i = add_wrap(f0->i, add_wrap(s7.i, s8.i));
            Complex s5 = { add_wrap(s0.r, add_wrap(smul(s7.r, ya.r), smul(s8.r, yb.r))),
                add_wrap(s0.i, add_wrap(smul(s7.i, ya.r), smul(s8.i, yb.r))) };
            Complex s6 = { add_wrap(smul(s10.i, ya.i), smul(s9.i, yb.i)),
                sub_wrap(0, add_wrap(smul(s10.r, ya.i), smul(s9.r, yb.i))) };
            *f1 = csub(s5, s6);
            *f4 = cadd(s5, s6);
            Complex s11 = { add_wrap(s0.r, add_wrap(smul(s7.r, yb.r), smul(s8.r, ya.r))),
                add_wrap(s0.i, add_wrap(smul(s7.i, yb.r), smul(s8.i, ya.r))) };
            Complex s12 = { sub_wrap(smul(s9.i, ya.i), smul(s10.i, yb.i)),
                sub_wrap(smul(s10.r, yb.i), smul(s9.r, ya.i)) };
            *f2 = cadd(s11, s12);
            *f3 = csub(s11, s12);
            ++f0;
            ++f1;
            ++f2;
            ++f3;
            ++f4;
        }
    }
}

template <std::size_t count> void run(Complex* data, const std::array<Stage, count>& stages)
{
    // The order of the array matters: each stage combines the sub-transforms that the one before
    // has finished.
    for (const Stage& s : stages) {
        switch (s.radix) {
        case 2:
            butterfly2(data, s.count);
            break;
        case 3:
            butterfly3(data, s);
            break;
        case 4:
            butterfly4(data, s);
            break;
        case 5:
            butterfly5(data, s);
            break;
        default:
            break;
        }
    }
}

struct Layout {
    int coefficients; // N / 2 of the reference's MDCT of N points
    // A size reads as many twiddles as it has coefficients: 960 from 0, 240 from 1440 and 120 from
    // 1680. The cosine-like and sine-like halves follow each other, n4 entries apart.
    int trig_offset;  // where its twiddles start in mdct_twiddles
    const std::int16_t* bitrev;
};

Layout layout_of(Size size)
{
    switch (size) {
    case Size::Coefficients960:
        return { 960, 0, tables::fft_bitrev480.data() };
    case Size::Coefficients240:
        return { 240, 960 + 480, tables::fft_bitrev120.data() };
    case Size::Coefficients120:
        return { 120, 960 + 480 + 240, tables::fft_bitrev60.data() };
    }
    return { 960, 0, tables::fft_bitrev480.data() };
}

} // namespace

void fft(Complex* data, int points)
{
    switch (points) {
    case 480:
        run(data, stages480);
        return;
    case 120:
        run(data, stages120);
        return;
    case 60:
        run(data, stages60);
        return;
    // Any other length leaves the data unchanged.
    default:
        return;
    }
}

// out needs room for 60 values more than the number of coefficients. in must not overlap the part
// being written, because the scattered writes would destroy coefficients not yet read.
void inverse(const std::int32_t* in, int stride, std::int32_t* out, Size size)
{
    const Layout layout = layout_of(size);
    const int n2 = layout.coefficients;
    const int n4 = n2 >> 1;
    const std::int16_t* trig = tables::mdct_twiddles.data() + layout.trig_offset;
    constexpr int half_overlap = tables::overlap / 2;
    // The transform works where its samples will end up, half an overlap into out, so the previous
    // tail in out[0..60) survives until the mirror.
    auto* spectrum = reinterpret_cast<Complex*>(out + half_overlap);
    static_assert(sizeof(Complex) == 2 * sizeof(std::int32_t));

    // Pre-rotation, stored in digit-reversed order (real and imaginary swapped:
    // a forward FFT does the inverse transform's work).
    {
        const std::int32_t* x1 = in;
        // x1 walks the even coefficients upwards while x2 walks the odd ones downwards. For 120
        // coefficients the first pair is 0 and 119, the next 2 and 117.
        const std::int32_t* x2 = in + stride * (n2 - 1);
        for (int i = 0; i < n4; ++i) {
            int rev = layout.bitrev[i];
            std::int32_t yr = add_wrap(smul(*x2, trig[i]), smul(*x1, trig[n4 + i]));
            std::int32_t yi = sub_wrap(smul(*x1, trig[i]), smul(*x2, trig[n4 + i]));
            spectrum[rev] = { yi, yr };
            x1 += 2 * stride;
            x2 -= 2 * stride;
        }
    }

    fft(spectrum, n4);

    // Post-rotation from both ends at once, in place.
    {
        std::int32_t* y0 = out + half_overlap;
        std::int32_t* y1 = out + half_overlap + n2 - 2;
        for (int i = 0; i < (n4 + 1) >> 1; ++i) {
            // The parts are still swapped from the pre-rotation, so the real one is read from the
            // second slot.
            std::int32_t re = y0[1];
            std::int32_t im = y0[0];
            std::int32_t t0 = trig[i];
            std::int32_t t1 = trig[n4 + i];
            std::int32_t yr = add_wrap(smul(re, t0), smul(im, t1));
            std::int32_t yi = sub_wrap(smul(re, t1), smul(im, t0));
            // The upper pair must be loaded before y1[1] is written below. Each step fills both
            // ends from both ends, and the loop stops in the middle, so no value is rotated twice.
            re = y1[1];
            im = y1[0];
            y0[0] = yr;
            y1[1] = yi;
            t0 = trig[n4 - i - 1];
            t1 = trig[n2 - i - 1];
            yr = add_wrap(smul(re, t0), smul(im, t1));
            yi = sub_wrap(smul(re, t1), smul(im, t0));
            y1[0] = yr;
            y0[1] = yi;
            y0 += 2;
            y1 -= 2;
        }
    }

    // TDAC mirror with the window.
    const std::int16_t* w = tables::window.data();
    // Old tail and new samples are combined in mirrored pairs, 0 with 119 up to 59 with 60. The
    // last 60 new samples stay unwindowed, and become the tail of the next block if its out starts
    // one block length further on.
    for (int i = 0; i < half_overlap; ++i) {
        std::int32_t x1 = out[tables::overlap - 1 - i];
        std::int32_t x2 = out[i];
        out[i] = sub_wrap(mul16_32_q15(w[tables::overlap - 1 - i], x2), mul16_32_q15(w[i], x1));
        out[tables::overlap - 1 - i]
            = add_wrap(mul16_32_q15(w[i], x2), mul16_32_q15(w[tables::overlap - 1 - i], x1));
    }
}

} // namespace brimtal_opus::celt::mdct
