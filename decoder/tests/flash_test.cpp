// The flashing deadline: the next twelfth-of-a-second boundary at which a
// phase bit that some page depends on changes.

#include "decoder/flash.hpp"

#include <gtest/gtest.h>

namespace flash_test {

namespace {

using decoder::flash::Entry;
using decoder::flash::Flashing;

TEST(Flashing, TheNextBoundaryWhereABitOfTheMasksChanges)
{
    struct Case {
        std::uint8_t mask;
        std::uint64_t now_us;
        std::optional<std::uint64_t> next_us;
    };
    const Case cases[] = {
        { 0x01, 0, 750'000 },         // the slow flash turns off
        { 0x01, 750'000, 1'000'000 }, // and on at the next second
        { 0x02, 0, 166'667 },         // fast phase 1 turns on, rounded up
        { 0x08, 0, 333'334 },         // fast phase 3 turns off
        { 0x0E, 2'100'000, 2'166'667 },
        { 0x10, 0, std::nullopt },    // no phase bit
    };
    for (const Case& c : cases) {
        Flashing flashing;
        flashing.pages[0x150] = Entry { 0, c.mask };
        EXPECT_EQ(flashing.next_us(c.now_us), c.next_us) << int(c.mask) << " at " << c.now_us;
    }
    EXPECT_EQ(Flashing {}.next_us(0), std::nullopt);
}

TEST(Flashing, ThePagesDueAreThoseWhosePhaseMovedInTheirMask)
{
    Flashing flashing;
    flashing.pages[0x150] = Entry { 0x0D, 0x01 };
    flashing.pages[0x160] = Entry { 0x0D, 0x02 };
    flashing.pages[0x170] = Entry { 0x0D, 0x04 };
    EXPECT_EQ(flashing.due(0x0D), std::vector<std::uint16_t> {});
    EXPECT_EQ(flashing.due(0x0C), (std::vector<std::uint16_t> { 0x150 }));
    EXPECT_EQ(flashing.due(0x0B), (std::vector<std::uint16_t> { 0x160, 0x170 }));
}

} // namespace

} // namespace flash_test
