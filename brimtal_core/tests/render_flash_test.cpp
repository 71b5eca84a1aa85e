/*
 * Checks how FlashPhase::at turns a time in microseconds into four on/off bits that repeat every
 * second, and how on reads one of them. Bit 0 is the slow flash and bits 1 to 3 are the fast
 * phases.
 */
#include "brimtal_core/render/flash.hpp"

#include <bit>

#include <gtest/gtest.h>

namespace render_flash_test {

namespace {

using brimtal_core::render::flash::FlashPhase;

TEST(FlashPhase, PhasesOverOneSecond)
{
    struct Case {
        std::uint64_t time_us;
        std::uint8_t bits;
    };
    // Times sit on both sides of each change. The fast phases move on every sixth of a second,
    // rounded up to 166'667; bit 0 clears at 750'000, turning 0x0B into 0x0A.
    const Case cases[] = {
        {0, 0x0D},         {166'666, 0x0D}, {166'667, 0x0B}, {333'333, 0x0B}, {333'334, 0x07},
        {499'999, 0x07},   {500'000, 0x0D}, {666'666, 0x0D}, {666'667, 0x0B}, {749'999, 0x0B},
        {750'000, 0x0A},   {833'333, 0x0A}, {833'334, 0x06}, {999'999, 0x06}, {1'000'000, 0x0D},
        {1'833'334, 0x06}, {UINT64_MAX, FlashPhase::at(UINT64_MAX % 1'000'000).bits},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashPhase::at(c.time_us).bits, c.bits) << c.time_us;
}

TEST(FlashPhase, ExactlyOneFastPhaseIsOffAndSlowFlashIsOnThreeQuarters)
{
    unsigned slow_on_ms = 0;
    for (std::uint64_t ms = 0; ms < 1000; ++ms) {
        // Sampling mid-millisecond keeps clear of the whole-millisecond edges.
        const auto phase = FlashPhase::at(ms * 1000 + 500);
        EXPECT_EQ(phase.bits & 0xF0, 0);
        EXPECT_EQ(std::popcount(static_cast<unsigned>(phase.bits & 0x0E)), 2) << ms;
        slow_on_ms += phase.on(0) ? 1 : 0;
    }
    EXPECT_EQ(slow_on_ms, 750u);
}

TEST(FlashPhase, OnReadsTheSelectedPhase)
{
    const FlashPhase phase {0x0B};  // slow on, fast phase 2 off
    EXPECT_TRUE(phase.on(0));
    EXPECT_TRUE(phase.on(1));
    EXPECT_FALSE(phase.on(2));
    EXPECT_TRUE(phase.on(3));
}

} // namespace

} // namespace render_flash_test
