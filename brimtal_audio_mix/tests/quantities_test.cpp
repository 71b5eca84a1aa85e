// The derived quantities at their known values and at the ends of their
// ranges, where they must saturate rather than wrap.
#include "brimtal_audio_mix/mixer/stream.hpp"
#include "brimtal_audio_mix/mixer_quantities.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace quantities_test {

namespace {

using namespace brimtal_audio_mix::mixer;

TEST(Quantities, GainsAreQ16)
{
    // Fractions are cut off, as 655.36 becomes 655, and percentages above 100 act as 100.
    EXPECT_EQ(q16(0), 0);
    EXPECT_EQ(q16(1), 655);
    EXPECT_EQ(q16(25), 16'384);
    EXPECT_EQ(q16(40), 26'214);
    EXPECT_EQ(q16(50), 32'768);
    EXPECT_EQ(q16(100), 65'536);
    EXPECT_EQ(q16(200), 65'536);
}

TEST(Quantities, RampLengths)
{
    struct Case {
        std::uint16_t fade_ms;
        std::uint32_t rate_hz;
        std::uint32_t samples;
    };
    // 220.5 samples are cut to 220, fades under 5 ms count as 5, and the result is at least 1
    // because it serves as a divisor. In the last case the product of ms and rate saturates at
    // 4,294,967,295 before the division by 1,000.
    for (const auto& c : { Case { 5, 48'000, 240 }, Case { 5, 44'100, 220 }, Case { 0, 48'000, 240 },
             Case { 4, 48'000, 240 }, Case { 6, 48'000, 288 }, Case { 10'000, 48'000, 480'000 },
             Case { 5, 1, 1 }, Case { 5, 0, 1 }, Case { 65'535, 4'294'967'295U, 4'294'967 } }) {
        EXPECT_EQ(ramp_samples(c.fade_ms, c.rate_hz), c.samples) << c.fade_ms << " ms at " << c.rate_hz;
    }
}

TEST(Quantities, RampStepsAndAdvance)
{
    EXPECT_EQ(ramp_step(65'536, 0, 240), 273);
    EXPECT_EQ(ramp_step(0, 65'536, 480'000), 1); // a long fade still moves
    EXPECT_EQ(ramp_step(5, 5, 240), 1);
    // The distance between the two ends does not fit in 32 signed bits and is clamped to the
    // largest value.
    EXPECT_EQ(
        ramp_step(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 1),
        std::numeric_limits<std::int32_t>::max());

    Ramp ramp { 65'536, 0, 273 };
    int samples = 0;
    // This ends only because advance stops exactly on the target; stepping past it would make the
    // gain swing round it for ever.
    while (ramp.current != ramp.target) {
        advance(ramp);
        ++samples;
    }
    EXPECT_EQ(samples, 241); // 240 whole steps, then the remainder

    // One below the top with the largest step: a plain addition would overflow before it could be
    // compared with the target.
    Ramp extreme { std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int32_t>::max() };
    advance(extreme);
    EXPECT_EQ(extreme.current, std::numeric_limits<std::int32_t>::max());
    Ramp falling { std::numeric_limits<std::int32_t>::min() + 1, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max() };
    advance(falling);
    EXPECT_EQ(falling.current, std::numeric_limits<std::int32_t>::min());
}

TEST(Quantities, StepsAndStreamLengths)
{
    EXPECT_EQ(base_step(48'000, 48'000), 1ULL << 32);
    // Source rate over device rate in 32.32 fixed point, so half the rate is half of 2^32.
    EXPECT_EQ(base_step(24'000, 48'000), 1ULL << 31);
    EXPECT_EQ(base_step(48'000, 44'100), (48'000ULL << 32) / 44'100);
    // The largest step possible just fits in 64 bits.
    EXPECT_EQ(base_step(4'294'967'295U, 1), 0xFFFF'FFFF'0000'0000ULL);
    // A device rate of 0 divides as 1.
    EXPECT_EQ(base_step(8'000, 0), 8'000ULL << 32);

    // The lead is 0.4 s of samples, cut to a whole number, so 2 Hz gives 0.
    EXPECT_EQ(stream_lead_samples(48'000), 19'200U);
    EXPECT_EQ(stream_lead_samples(2), 0U);
    EXPECT_EQ(stream_lead_samples(4'294'967'295U), 4'294'967U);
    // The ring is 1.6 s, four times the lead, and has at least one sample.
    EXPECT_EQ(stream_ring_samples(48'000), 76'800U);
    EXPECT_EQ(stream_ring_samples(8'000), 12'800U);
    EXPECT_EQ(stream_ring_samples(0), 1U);
    EXPECT_EQ(stream_ring_samples(4'294'967'295U), 4'294'967U);
}

TEST(Quantities, RateCorrection)
{
    using namespace brimtal_audio_mix::mixer::stream;
    constexpr std::uint32_t lead = 19'200;
    // The correction grows with the distance from the lead and reaches its limit of 50,000 ppm one
    // whole lead away, so half a lead too many gives 25,000.
    EXPECT_EQ(correction_ppm(2 * lead, lead), 50'000);
    EXPECT_EQ(correction_ppm(10 * lead, lead), 50'000);
    EXPECT_EQ(correction_ppm(0, lead), -50'000);
    EXPECT_EQ(correction_ppm(-1'000'000, lead), -50'000);
    EXPECT_EQ(correction_ppm(lead, lead), 0);
    EXPECT_EQ(correction_ppm(lead + lead / 2, lead), 25'000);
    // Scaling such distances to ppm would overflow 64 bits without saturation.
    EXPECT_EQ(correction_ppm(std::numeric_limits<std::int64_t>::max(), lead), 50'000);
    EXPECT_EQ(correction_ppm(std::numeric_limits<std::int64_t>::min(), lead), -50'000);
    EXPECT_EQ(correction_ppm(5, 0), 50'000); // the lead is raised to 1

    constexpr std::uint64_t unity = 1ULL << 32;
    EXPECT_EQ(corrected_step(unity, 0), unity);
    // 5 percent of 2^32 is 214,748,364.8, cut to a whole number.
    EXPECT_EQ(corrected_step(unity, 50'000), unity + 214'748'364);
    EXPECT_EQ(corrected_step(unity, -50'000), unity - 214'748'364);
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(corrected_step(top, 50'000), top); // would leave the range
    EXPECT_EQ(corrected_step(top, -50'000), top - top / 20);
}

} // namespace

} // namespace quantities_test
