/*
 * Pins down the limits of the shared value types: which hexadecimal page numbers map to a
 * channel's 800 slots, what an empty channel holds, which window geometries are plausible and
 * which link areas fit on a page. The tests share no state, and the range tests probe values on
 * both sides of a limit.
 */
#include "interface_core/links.hpp"
#include "interface_types/channel.hpp"
#include "interface_types/session.hpp"

#include <gtest/gtest.h>

namespace interface_core {
namespace channel_test {
namespace {

using interface_types::channel::page_index;

TEST(PageIndex, ValidAndInvalidPageNumbers)
{
    // The digits are read as decimal and the first counts from 1, so 0x123 is 0 * 100 + 23 = 23
    // and 0x899 is 7 * 100 + 99 = 799.
    EXPECT_EQ(page_index(0x100), 0);
    EXPECT_EQ(page_index(0x123), 23);
    EXPECT_EQ(page_index(0x899), 799);
    EXPECT_EQ(page_index(0x800), 700);
    for (std::uint16_t bad : { 0x000, 0x0FF, 0x10A, 0x1A0, 0x900, 0xFFFF, 0x19F, 0x1F9 })
        EXPECT_FALSE(page_index(bad)) << std::hex << bad;
}

TEST(PageIndex, RoundTripsEverySlotAndCoversEveryValidPage)
{
    for (std::uint16_t slot = 0; slot < interface_types::channel::PAGE_COUNT; ++slot)
        EXPECT_EQ(page_index(interface_types::channel::page_number(slot)), slot);
    // The round trip already gives PAGE_COUNT distinct valid pages, so an equal count proves there
    // is no other. The counter must be wider than 16 bits, or it would wrap at 0xFFFF and the loop
    // would not end.
    unsigned valid = 0;
    for (unsigned page = 0; page <= 0xFFFF; ++page)
        valid += page_index(static_cast<std::uint16_t>(page)).has_value();
    EXPECT_EQ(valid, interface_types::channel::PAGE_COUNT);
}

TEST(Channel, EmptyHasEightMagazinesAndEightHundredUnlistedSlots)
{
    const auto c = interface_types::channel::Channel::empty();
    EXPECT_EQ(c.number, 0u);
    EXPECT_TRUE(c.address.empty());
    for (const auto& m : c.magazines)
        EXPECT_TRUE(m.empty());
    ASSERT_EQ(c.slots.size(), 800u);
    for (const auto& s : c.slots) {
        EXPECT_FALSE(s.title);
        EXPECT_EQ(s.status, 0);
    }
}

TEST(WindowGeometry, Plausibility)
{
    using interface_types::session::WindowGeometry;
    struct Case {
        WindowGeometry geometry;
        bool plausible;
    };
    // Both limits are inclusive: a position may lie 32,768 either side of zero, and a size runs
    // from 1 to 32,768.
    const Case cases[] = {
        { { -32'768, 32'768, 1, 32'768, false }, true },
        { { 32'768, -32'768, 32'768, 1, true }, true },
        { { 32'769, 0, 100, 100, false }, false },
        { { 0, -32'769, 100, 100, false }, false },
        { { 0, 0, 0, 100, false }, false },
        { { 0, 0, 32'769, 100, false }, false },
        { { 0, 0, 100, 0, false }, false },
        { { 0, 0, 100, 32'769, false }, false },
        { { INT32_MIN, 0, 100, 100, false }, false },
        { { 0, 0, UINT32_MAX, 100, false }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.geometry.is_plausible(), c.plausible)
            << c.geometry.x << "," << c.geometry.y << " " << c.geometry.width << "x" << c.geometry.height;
}

TEST(Area, OnPage)
{
    // The order is row, column, width, height on a page of 40 columns by 25 rows, so column 39
    // with width 2 ends at 41 and fails.
    EXPECT_TRUE((links::Area { 24, 39, 1, 1 }.is_on_page()));
    EXPECT_TRUE((links::Area { 0, 0, 40, 25 }.is_on_page()));
    EXPECT_FALSE((links::Area { 0, 0, 0, 1 }.is_on_page()));
    EXPECT_FALSE((links::Area { 0, 39, 2, 1 }.is_on_page()));
    EXPECT_FALSE((links::Area { 24, 0, 1, 2 }.is_on_page()));
    EXPECT_FALSE((links::Area { 0, 0, 1, 0 }.is_on_page()));
    EXPECT_FALSE((links::Area { 0, 255, 255, 1 }.is_on_page()));
}

} // namespace

} // namespace channel_test
} // namespace interface_core
