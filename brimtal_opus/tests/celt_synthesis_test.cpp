/*
 * Checks the fixed-point path from band energies to output samples: gains and denormalisation,
 * window, inverse MDCT, overlap, post-filter and de-emphasis. Most tests drive one stage with
 * inputs whose result can be worked out by hand or in floating point; two run
 * synthesis::synthesise as a whole. Buffers that need a past are laid out with it in front, and
 * the stage gets a pointer to the current region, so it may read backwards from there.
 */
#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/math.hpp"
#include "brimtal_opus/celt/mdct.hpp"
#include "brimtal_opus/celt/postfilter.hpp"
#include "brimtal_opus/celt/synthesis.hpp"
#include "brimtal_opus/celt/tables.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

namespace celt_synthesis_test {

namespace {

using namespace brimtal_opus::celt;

TEST(CeltSynthesis, ExpOfZeroFractionIs16383)
{
    // Just under 1.0, which is 16384 in Q14.
    EXPECT_EQ(math::exp2_frac(0), 16383);
    // The gain grows with the fraction and stays below 2.0 in Q14.
    std::int32_t last = 0;
    for (int f = 0; f < 1024; ++f) {
        std::int32_t g = math::exp2_frac(f);
        EXPECT_GE(g, last);
        EXPECT_LT(g, 32768);
        last = g;
    }
}

TEST(CeltSynthesis, GainsPastShiftMinusTwoAreCapped)
{
    const int band = 5;
    // Solves the shift formula for the energy. For shift -3 the sum lg is 19 * 1024 + 300 = 19756,
    // and 19756 >> 10 is 19, so 16 - 19 = -3. The extra 300 leaves a fraction that would give a
    // gain above 16384, so an exact 16384 shows that the cap replaced it.
    auto energy_for_shift = [&](int shift) {
        // shift = 16 - (lg >> 10), lg = energy + e_means << 6
        return static_cast<std::int16_t>(((16 - shift) << 10) + 300 - (tables::e_means[band] << 6));
    };
    synthesis::BandGain capped = synthesis::band_gain(energy_for_shift(-3), band);
    EXPECT_EQ(capped.shift, -2);
    EXPECT_EQ(capped.gain_q14, 16384);

    // The whole band: shift -3 gives what shift -2 with gain 16384 gives.
    std::array<std::int16_t, 960> spectrum {};
    std::fill(spectrum.begin(), spectrum.end(), std::int16_t { 12000 });
    std::array<std::int32_t, 960> coefficients {};
    brimtal_opus::celt::energy::Energies e {};
    e[band] = energy_for_shift(-3);
    synthesis::denormalise(spectrum.data(), coefficients.data(), e, band, band + 1, 3, false);
    // Band edges are stored for the shortest frame; LM 3 makes each band eight times as wide.
    int from = tables::band_edges[band] << 3;
    // A negative shift moves left: 12000 * 16384 * 4 = 786432000, which still fits 32 bits. The
    // bins on either side of the band must stay zero.
    EXPECT_EQ(coefficients[static_cast<std::size_t>(from)], (12000 * 16384) << 2);
    EXPECT_EQ(coefficients[static_cast<std::size_t>(from - 1)], 0);
    EXPECT_EQ(coefficients[static_cast<std::size_t>(tables::band_edges[band + 1] << 3)], 0);
}

TEST(CeltSynthesis, WindowEnds)
{
    const std::array<std::int16_t, 5> first = { 2, 20, 55, 108, 178 };
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(tables::window[i], first[i]);
    EXPECT_EQ(tables::window[119], 32767);
    // Power complementary: w[i]^2 + w[119 - i]^2 = 1.
    for (int i = 0; i < 120; ++i) {
        double a = tables::window[static_cast<std::size_t>(i)] / 32768.0;
        double b = tables::window[static_cast<std::size_t>(119 - i)] / 32768.0;
        EXPECT_NEAR(a * a + b * b, 1.0, 1e-3) << i;
    }
}

// The inverse MDCT against a direct double-precision evaluation of its sum.
TEST(CeltSynthesis, InverseMdctMatchesADoublePrecisionTransform)
{
    struct Case {
        mdct::Size size;
        int n2;
    };
    // A fixed seed, so each run sees the same coefficients.
    std::mt19937 rng(5);
    for (Case c : { Case { mdct::Size::Coefficients960, 960 }, Case { mdct::Size::Coefficients240, 240 },
             Case { mdct::Size::Coefficients120, 120 } }) {
        std::vector<std::int32_t> in(static_cast<std::size_t>(c.n2));
        for (auto& v : in)
            v = static_cast<std::int32_t>(rng() % 40001) - 20000;
        // The output is longer than the transform by the 120-sample overlap. The last 60 places
        // are not compared.
        std::vector<std::int32_t> out(static_cast<std::size_t>(c.n2 + 120), 0);
        mdct::inverse(in.data(), 1, out.data(), c.size);
        // y[n] = sum X[k] cos(pi / N2 (n + 1/2 + N2 / 2)(k + 1/2)); the output holds
        // y from N2 / 2 - 60 on, the first 120 values windowed against a silent past.
        const int offset = c.n2 / 2 - 60;
        auto y = [&](int n) {
            double s = 0;
            for (int k = 0; k < c.n2; ++k)
                s += in[static_cast<std::size_t>(k)]
                    * std::cos(std::numbers::pi / c.n2 * (n + 0.5 + c.n2 / 2.0) * (k + 0.5));
            return s;
        };
        double worst = 0;
        for (int j = 0; j < c.n2 + 60; ++j) {
            double expected = y(j + offset);
            if (j < 120) {
                // Below 60 the two weights are window[j] and window[119 - j]; from 60 on the index
                // is mirrored, so w_mirror becomes window[j]. For N2 = 960 the offset is 420: j =
                // 10 expects -window[10] * y(529), and j = 100 expects window[100] * y(520).
                double w_here = tables::window[static_cast<std::size_t>(j < 60 ? j : 119 - j)] / 32768.0;
                double w_mirror
                    = tables::window[static_cast<std::size_t>(119 - (j < 60 ? j : 119 - j))] / 32768.0;
                expected = j < 60 ? -w_here * y(119 - j + offset) : w_mirror * expected;
            }
            worst = std::max(worst, std::fabs(out[static_cast<std::size_t>(j)] - expected));
        }
        // Values carry 12 bits below the 16-bit output: within a quarter of an output step.
        EXPECT_LT(worst, 1024.0) << c.n2;
    }
}

TEST(CeltSynthesis, DeemphasisOfAConstantConverges)
{
    const std::int32_t input = 100 << 12; // 100 in output units
    std::array<std::int32_t, 960> in;
    in.fill(input);
    std::array<std::int16_t, 960> out {};
    std::int32_t memory = 0;
    synthesis::deemphasise(in.data(), 960, out, memory, brimtal_opus::celt::Mix::Replace);
    EXPECT_EQ(out[0], 100);
    // The filter adds 0.85 of its previous output, so a constant input settles at the geometric
    // sum 100 / 0.15, about 666.7.
    EXPECT_NEAR(out[959], 100 / (1 - 0.85), 1.0);
    // Accumulating adds with saturation.
    std::array<std::int16_t, 960> sum;
    sum.fill(32700);
    // Cleared so that the first sample is 100 again: 32700 + 100 = 32800 is clipped to 32767.
    memory = 0;
    synthesis::deemphasise(in.data(), 960, sum, memory, brimtal_opus::celt::Mix::Accumulate);
    EXPECT_EQ(sum[0], 32767);
}

TEST(CeltSynthesis, SilentFrameKeepsOnlyTheOldOverlap)
{
    std::array<std::int32_t, 960 + 120> target;
    // A nonzero fill stands for the old overlap and also exposes any sample the silent frame fails
    // to overwrite.
    target.fill(1 << 20);
    std::array<std::int32_t, 960> coefficients {};
    std::array<std::int16_t, 960> spectrum {};
    brimtal_opus::celt::energy::Energies e {};
    synthesis::synthesise(spectrum.data(), coefficients.data(), e, 0, 21, 3, false, true, target.data());
    for (int i = 120; i < 960 + 60; ++i)
        ASSERT_EQ(target[static_cast<std::size_t>(i)], 0) << i;
    // The old overlap's first half, windowed.
    EXPECT_EQ(target[0], fixed::mul16_32_q15(tables::window[119], 1 << 20));
}

TEST(CeltSynthesis, ValuesSaturateAtThreeHundredMillion)
{
    std::array<std::int32_t, 960 + 120> target {};
    std::array<std::int32_t, 960> coefficients {};
    std::array<std::int16_t, 960> spectrum;
    spectrum.fill(16384);
    brimtal_opus::celt::energy::Energies e;
    // Energies have 10 fractional bits, so this is 18.0 in every band, enough with the flat
    // spectrum to drive the output into the limit.
    e.fill(18 * 1024);
    synthesis::synthesise(spectrum.data(), coefficients.data(), e, 0, 21, 3, false, false, target.data());
    std::int32_t peak = 0;
    for (int i = 0; i < 960; ++i)
        peak = std::max(peak, std::abs(target[static_cast<std::size_t>(i)]));
    // Equality matters: a lower peak would mean that the clamp was never reached.
    EXPECT_EQ(peak, synthesis::signal_limit);
}

TEST(CeltSynthesis, FoldMirrorsAConcealedOverlap)
{
    // 1000 samples of past before the 120 of overlap, so that a post-filter period of 300 can look
    // back inside the buffer.
    std::vector<std::int32_t> history(1000 + 120);
    for (std::size_t i = 0; i < history.size(); ++i)
        history[i] = static_cast<std::int32_t>(i * 104729 % 200003) - 100000;
    // The fold works in place, so the expected values must come from an untouched copy.
    auto original = history;
    std::int32_t* region = history.data() + 1000;
    // With no post-filter gain the overlap is only mirrored.
    synthesis::fold_concealed_overlap(region, PostfilterParams { 300, 0, 1 });
    for (int i = 0; i < 60; ++i) {
        std::int32_t e_i = original[static_cast<std::size_t>(1000 + i)];
        std::int32_t e_m = original[static_cast<std::size_t>(1000 + 119 - i)];
        // Each result mixes a sample with its mirror image. At i = 0 the weights are 2 and 32767,
        // so it is almost the old sample 0 with a trace of sample 119.
        EXPECT_EQ(region[i],
            fixed::mul16_32_q15(tables::window[static_cast<std::size_t>(i)], e_m)
                + fixed::mul16_32_q15(tables::window[static_cast<std::size_t>(119 - i)], e_i))
            << i;
    }
    // Only the first 60 samples of the region are rewritten; the second half of the overlap and
    // the past stay as they were.
    EXPECT_TRUE(std::equal(history.begin() + 1060, history.end(), original.begin() + 1060));
    EXPECT_TRUE(std::equal(history.begin(), history.begin() + 1000, original.begin()));
    // With a gain, the filter is undone first: the result differs, the rest stays.
    auto again = original;
    synthesis::fold_concealed_overlap(again.data() + 1000, PostfilterParams { 300, 12288, 1 });
    EXPECT_NE(again[1000], history[1000]);
    EXPECT_TRUE(std::equal(again.begin() + 1060, again.end(), original.begin() + 1060));
}

TEST(CeltPostfilter, ZeroGainsLeaveTheSignalAlone)
{
    std::vector<std::int32_t> signal(2000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<std::int32_t>(i * 7919 % 10007) - 5000;
    auto copy = signal;
    PostfilterParams from { 100, 0, 0 };
    // The periods and last parameters differ from those of the first set, so the change from one
    // to the other is exercised while both gains are zero.
    PostfilterParams to { 300, 0, 2 };
    postfilter::apply(postfilter::in_place(signal.data() + 1000), 960, from, to, 120);
    EXPECT_EQ(signal, copy);
    // Apart, the output becomes the input.
    std::vector<std::int32_t> output(960, 7);
    postfilter::apply(postfilter::Apart(signal.data() + 1000, output.data()), 960, from, to, 120);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), signal.begin() + 1000));
}

TEST(CeltPostfilter, AddsThePeriodsEchoAndSaturates)
{
    // An impulse 100 samples back comes out with the centre tap's gain.
    std::vector<std::int32_t> signal(1200, 0);
    signal[1000 - 100] = 1 << 20;
    PostfilterParams p { 100, 3072 * 8, 0 }; // gain 0.75
    postfilter::apply(postfilter::in_place(signal.data() + 1000), 120, p, p, 120);
    // 24576 * 10048 / 32768 = 7536 after rounding. The impulse then comes out as 7536 * 32 =
    // 241152, since 2^20 >> 15 is 32.
    std::int32_t g0 = (3072 * 8 * 10048 + 16384) >> 15;
    EXPECT_EQ(signal[1000], static_cast<std::int32_t>((static_cast<std::int64_t>(g0) * (1 << 20)) >> 15));
    // The centre tap alone would add about 66.7 million to 290 million, which is past the limit.
    std::vector<std::int32_t> loud(1200, 290000000);
    postfilter::apply(postfilter::in_place(loud.data() + 1000), 120, p, p, 120);
    EXPECT_EQ(loud[1000], synthesis::signal_limit);
}

} // namespace

} // namespace celt_synthesis_test
