/*
 * Checks the pulse vector code from counting to normalised output. pvq::v gives the number of
 * codewords, which is also the range for coding an index; the tests write an index with
 * RangeEncoder and read it back through pvq::decode_pulses or pvq::decode_piece. The last test
 * pins the noise generator's first step.
 */
#include "brimtal_opus/celt/bands.hpp"
#include "brimtal_opus/celt/pvq.hpp"
#include "brimtal_opus/tests/range_encoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace celt_pvq_test {

namespace {

using namespace brimtal_opus;
using namespace brimtal_opus::celt;
using test_support::RangeEncoder;

TEST(CeltPvq, CodewordCounts)
{
    // The four are (1, 0), (-1, 0), (0, 1) and (0, -1).
    EXPECT_EQ(pvq::v(2, 1), 4u);
    EXPECT_EQ(pvq::v(2, 2), 8u);
    // Six vectors with a single 2 or -2, plus three pairs of positions with four sign choices
    // each: 6 + 12 = 18.
    EXPECT_EQ(pvq::v(3, 2), 18u);
    // V(N, 1) = 2N, V(1, K) = 2.
    for (int n = 1; n < 100; ++n)
        EXPECT_EQ(pvq::v(n, 1), 2u * static_cast<unsigned>(n));
    for (int k = 1; k < 100; ++k)
        EXPECT_EQ(pvq::v(1, k), 2u);
    // The largest sizes a 20 ms band may use still fit 32 bits: V(176, 4), V(4, 128).
    EXPECT_GT(pvq::v(176, 4), pvq::v(176, 3));
    // The count grows with K, so a smaller value here would mean the 32-bit result had wrapped.
    EXPECT_GT(pvq::v(4, 128), pvq::v(4, 127));
}

// Every index below V(N, K) decodes to a distinct vector of K pulses.
TEST(CeltPvq, IndicesDecodeToDistinctVectorsOfKPulses)
{
    struct Size {
        int n;
        int k;
    };
    for (Size size : { Size { 2, 1 }, Size { 2, 3 }, Size { 3, 2 }, Size { 4, 4 }, Size { 5, 3 },
             Size { 8, 2 }, Size { 3, 9 } }) {
        std::uint32_t count = pvq::v(size.n, size.k);
        std::set<std::vector<int>> seen;
        for (std::uint32_t index = 0; index < count; ++index) {
            RangeEncoder enc(16);
            enc.uint(index, count);
            const auto& frame = enc.finish();
            auto dec = range::RangeDecoder::over(frame);
            std::vector<int> y(static_cast<std::size_t>(size.n));
            std::int32_t energy = pvq::decode_pulses(y, size.n, size.k, dec);
            int pulses = 0;
            std::int32_t squares = 0;
            for (int v : y) {
                pulses += std::abs(v);
                squares += v * v;
            }
            EXPECT_EQ(pulses, size.k);
            EXPECT_EQ(energy, squares);
            // The set drops duplicates, so reaching count entries proves that no two indices share
            // a vector.
            seen.insert(y);
        }
        EXPECT_EQ(seen.size(), count) << "N " << size.n << " K " << size.k;
    }
}

TEST(CeltPvq, DecodedPieceHasUnitNorm)
{
    std::array<std::int16_t, 16> x {};
    RangeEncoder enc(16);
    enc.uint(12345, pvq::v(16, 5));
    const auto& frame = enc.finish();
    auto dec = range::RangeDecoder::over(frame);
    unsigned mask = pvq::decode_piece(x, 5, pvq::Spread::Normal, 1, dec, 32767);
    EXPECT_EQ(mask, 1u);
    // 64 bits, as sixteen squared 16-bit values can exceed 32.
    std::int64_t energy = 0;
    for (auto v : x)
        energy += v * v;
    // Q14 unit norm: 2^28, within the approximation's error.
    EXPECT_NEAR(static_cast<double>(energy) / (1 << 28), 1.0, 0.01);
}

TEST(CeltNoise, GeneratorFromSeedZero)
{
    std::uint32_t seed = bands::next_random(0);
    EXPECT_EQ(seed, 1013904223u);
    // The signed shift keeps the top 12 bits: 1013904223 / 2^20 is 966.9, rounded down.
    EXPECT_EQ(static_cast<std::int32_t>(seed) >> 20, 966);
}

} // namespace

} // namespace celt_pvq_test
