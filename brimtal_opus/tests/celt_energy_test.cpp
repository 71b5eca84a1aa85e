#include "brimtal_opus/celt/allocation.hpp"
#include "brimtal_opus/celt/energy.hpp"
#include "brimtal_opus/tests/range_encoder.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace celt_energy_test {

namespace {

using namespace brimtal_opus;
using namespace brimtal_opus::celt;
using test_support::RangeEncoder;

// The interval the RFC's Laplace encoder gives a value (RFC 6716 section
// 4.3.2.1), and the value it actually codes (far tails are clamped).
struct LaplaceCode {
    unsigned fl;
    unsigned f;
    int coded;
};

LaplaceCode laplace_frequencies(int value, unsigned fs, int decay)
{
    // Frequencies of the RFC's Laplace encoder (RFC 6716 section 4.3.2.1).
    unsigned fl = 0;
    unsigned f = fs;
    int v = value;
    int expected = value;
    if (v) {
        int s = v < 0 ? -1 : 0;
        v = (v + s) ^ s;
        fl = f;
        f = ((32768 - 32 - fs) * static_cast<unsigned>(16384 - decay)) >> 15;
        int i = 1;
        for (; f > 0 && i < v; ++i) {
            f *= 2;
            fl += f + 2;
            f = (f * static_cast<unsigned>(decay)) >> 15;
        }
        if (!f) {
            int ndi_max = (static_cast<int>(32768 - fl) + 1 - 1 - s) >> 1;
            int di = std::min(v - i, ndi_max - 1);
            fl += static_cast<unsigned>(2 * di + 1 + s);
            f = std::min(1u, 32768 - fl);
            expected = (i + di + s) ^ s;
        } else {
            f += 1;
            fl += f & ~static_cast<unsigned>(s);
        }
    }
    return { fl, f, expected };
}

TEST(CeltCaps, AreCapPlus64TimesWidthOverFour)
{
    struct Case {
        int lm;
        int band;
        int expected; // ((cap + 64) x width x 2^LM) / 4, from the caps table
    };
    for (Case c : { Case { 0, 0, 72 }, Case { 0, 20, 555 }, Case { 1, 0, 112 }, Case { 1, 20, 1122 },
             Case { 3, 0, 514 }, Case { 3, 20, 4532 } })
        EXPECT_EQ(allocation::caps(c.lm)[static_cast<std::size_t>(c.band)], c.expected)
            << "LM " << c.lm << " band " << c.band;
}

TEST(CeltCoarseEnergy, WithNoBitsEveryStepIsMinusOneDownToTheFloor)
{
    energy::Energies e {};
    e.fill(0);
    for (int frame = 0; frame < 200; ++frame) {
        auto dec = range::RangeDecoder::over({});
        energy::Energies before = e;
        energy::decode_coarse(e, 0, 21, energy::Prediction::Inter, dec, 3);
        for (std::size_t band = 0; band < e.size(); ++band) {
            ASSERT_GE(e[band], energy::floor_q10) << "frame " << frame;
            ASSERT_LE(e[band], before[band]) << "frame " << frame;
        }
    }
}

TEST(CeltCoarseEnergy, NeverFallsBelowMinusTwentyEight)
{
    // A step of about -28 from a predicted -4.5 would reach -32.5.
    const unsigned fs = static_cast<unsigned>(tables::e_prob_model[3][0][0]) << 7;
    const int decay = tables::e_prob_model[3][0][1] << 6;
    auto [fl, f, coded] = laplace_frequencies(-40, fs, decay);
    ASSERT_LE(coded, -24);
    RangeEncoder enc(16);
    enc.encode(fl, fl + f, 32768);
    const auto& frame = enc.finish();
    auto dec = range::RangeDecoder::over(frame);
    energy::Energies e {};
    e[0] = energy::prediction_floor_q10;
    energy::decode_coarse(e, 0, 1, energy::Prediction::Inter, dec, 3);
    EXPECT_EQ(e[0], energy::floor_q10);
}

TEST(CeltCoarseEnergy, PredictsFromNoLessThanMinusNine)
{
    // Band 0, LM 3, no bits (q = -1): alpha 0.5 times -9.0, then one step down.
    for (std::int16_t previous :
        { std::int16_t { -9216 }, std::int16_t { -20000 }, std::int16_t { -28672 } }) {
        energy::Energies e {};
        e[0] = previous;
        auto dec = range::RangeDecoder::over({});
        energy::decode_coarse(e, 0, 1, energy::Prediction::Inter, dec, 3);
        EXPECT_EQ(e[0], ((((16384 * -9216 + 128) >> 8) - (1 << 17)) + 64) >> 7) << previous;
    }
}

TEST(CeltCoarseEnergy, LaplaceRoundTripsThroughTheModel)
{
    // Values written with the RFC's Laplace encoding read back; fs and decay
    // from the 20 ms inter model of band 0.
    const unsigned fs = 42u << 7;
    const int decay = 121 << 6;
    for (int value = -40; value <= 40; ++value) {
        auto [fl, f, expected] = laplace_frequencies(value, fs, decay);
        RangeEncoder enc(16);
        enc.encode(fl, fl + f, 32768);
        const auto& frame = enc.finish();
        auto dec = range::RangeDecoder::over(frame);
        EXPECT_EQ(energy::laplace_decode(dec, fs, decay), expected);
    }
}

TEST(CeltEnergyAfterLoss, FollowsTheTrendBeforeTheLoss)
{
    struct Case {
        int e0, e1, e2, lm, loss, expected;
    };
    // missing = min(10, loss >> lm); slope = max(e1 - e0, (e2 - e0) / 2).
    for (Case c : {
             Case { 1000, 2000, 1500, 3, 8, 1000 - 2 * 1000 }, // rising: 1 missing frame, slope 1000
             Case { 1000, 1200, 3000, 3, 8, 1000 - 2 * 1000 }, // slope from two frames back: 1000
             Case { -10000, 0, 0, 3, 800, -20480 },            // floored at -20.0
             Case { 5000, 3000, 4000, 3, 8, 3000 },            // not rising: the smaller of the two
             Case { 5000, 3000, 4000, 1, 2, 3000 - 512 },      // 5 ms frames start 0.5 lower
             Case { 5000, 3000, 4000, 0, 1, 3000 - 1536 },     // 2.5 ms frames 1.5 lower
         }) {
        energy::Energies e {};
        energy::Energies last {};
        energy::Energies before {};
        e[4] = static_cast<std::int16_t>(c.e0);
        last[4] = static_cast<std::int16_t>(c.e1);
        before[4] = static_cast<std::int16_t>(c.e2);
        energy::limit_after_loss(e, last, before, 4, 5, c.lm, c.loss);
        EXPECT_EQ(e[4], c.expected) << c.e0 << " " << c.e1 << " " << c.e2;
    }
}

TEST(CeltFineEnergy, AddsTheCentredRawValue)
{
    for (int f = 1; f <= 8; ++f) {
        for (std::uint32_t v : { 0u, 1u, (1u << f) - 1 }) {
            RangeEncoder enc(8);
            enc.bits(v, static_cast<unsigned>(f));
            const auto& frame = enc.finish();
            auto dec = range::RangeDecoder::over(frame);
            energy::Energies e {};
            e[3] = 1000;
            energy::PerBand fine {};
            fine[3] = f;
            energy::decode_fine(e, 0, 21, fine, dec);
            auto iv = static_cast<std::int32_t>(v);
            EXPECT_EQ(e[3], 1000 + ((((iv << 10) + 512) >> f) - 512)) << "f " << f << " v " << v;
            EXPECT_EQ(e[2], 0);
        }
    }
}

TEST(CeltFinalEnergy, SpendsBitsByPriorityAndSkipsFullBands)
{
    // Band 0: 8 fine bits (no final bit); band 1: priority 1; band 2: priority 0.
    RangeEncoder enc(8);
    enc.bits(1, 1); // band 2 (first pass)
    enc.bits(0, 1); // band 1 (second pass)
    const auto& frame = enc.finish();
    auto dec = range::RangeDecoder::over(frame);
    energy::Energies e {};
    energy::PerBand fine {};
    energy::PerBand priority {};
    fine[0] = 8;
    fine[1] = 2;
    fine[2] = 0;
    priority[1] = 1;
    energy::decode_final(e, 0, 3, fine, priority, 5, dec);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], -(512 >> 3));
    EXPECT_EQ(e[2], 512 >> 1);
    EXPECT_EQ(dec.tell(), 1 + 2); // only two bits were read
}

TEST(CeltFinalEnergy, StopsWhenNoBitsAreLeft)
{
    auto dec = range::RangeDecoder::over({});
    energy::Energies e {};
    energy::PerBand fine {};
    energy::PerBand priority {};
    energy::decode_final(e, 0, 21, fine, priority, 0, dec);
    EXPECT_EQ(dec.tell(), 1);
}

TEST(CeltPulses, CodesGiveTheirPulseCounts)
{
    struct Case {
        int code;
        int k;
    };
    for (Case c : { Case { 0, 0 }, Case { 7, 7 }, Case { 8, 8 }, Case { 16, 16 }, Case { 23, 30 },
             Case { 24, 32 }, Case { 39, 120 } })
        EXPECT_EQ(allocation::pulses_of_code(c.code), c.k) << c.code;
}

TEST(CeltPulses, BitsToPulsesPicksTheNearestCacheEntry)
{
    // For every band, LM and budget the chosen code costs no more than half
    // the gap to its neighbours away from the budget.
    for (int lm = 0; lm <= 3; ++lm)
        for (int band = 0; band < 21; ++band) {
            if (tables::band_width(band) << lm == 1) continue; // single bins carry a sign only
            const std::uint8_t* cache = allocation::pulse_cache(band, lm);
            for (int bits = 0; bits < 400; bits += 3) {
                int q = allocation::bits_to_pulses(band, lm, bits);
                ASSERT_GE(q, 0);
                ASSERT_LE(q, cache[0]);
                int cost = allocation::pulses_to_bits(band, lm, q);
                if (q < cache[0]) {
                    int next = allocation::pulses_to_bits(band, lm, q + 1);
                    EXPECT_LE(std::abs(cost - bits), std::abs(next - bits) + 1)
                        << band << " " << lm << " " << bits;
                }
            }
        }
}

} // namespace

} // namespace celt_energy_test
