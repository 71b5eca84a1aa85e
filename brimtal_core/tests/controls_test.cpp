// Page controls: the marks of the reserved column triplets 0x05 and 0x0A in
// a page's own packets 26.

#include "brimtal_core/controls.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace controls_test {

namespace {

using brimtal_core::acq::store::StoredPage;
using brimtal_core::controls::Controls;
using brimtal_core::controls::Rectangle;
using brimtal_core::packet::triplets::Triplet;

constexpr std::uint8_t SET_ACTIVE_POSITION = 0x04;
constexpr std::uint8_t FULL_ROW_COLOUR = 0x01;
constexpr std::uint8_t ADDRESS_ROW_0 = 0x07;
constexpr std::uint8_t OBJECT_DEFINITION = 0x15;
constexpr std::uint8_t TERMINATION = 0x1F;
constexpr std::uint8_t CONTROL = 0x05;
constexpr std::uint8_t POINTER = 0x0A;
// This bit shares the data value with the width: 10 | 0x40 is 0x4A, a mark 10 columns wide that
// continues the rectangle on the row above.
constexpr std::uint8_t CONTINUES = 0x40;

constexpr Triplet row_triplet(std::uint8_t mode, std::uint8_t row, std::uint8_t data = 0)
{
    // Rows 1 to 23 become addresses 41 to 63 and row 24 becomes 40. Row 0 would also give 40 and
    // so mean row 24, which is why the row 0 case further down uses ADDRESS_ROW_0 instead.
    return {.address = static_cast<std::uint8_t>(row == 24 ? 40 : 40 + row), .mode = mode, .data = data};
}

constexpr Triplet at_row(std::uint8_t row) { return row_triplet(SET_ACTIVE_POSITION, row); }
constexpr Triplet termination() { return {.address = 63, .mode = TERMINATION, .data = 0}; }

// `column` must stay below 40, because addresses from 40 up name rows and the same mode number
// means something else there.
constexpr Triplet mark(std::uint8_t mode, std::uint8_t column, std::uint8_t data)
{
    return {.address = column, .mode = mode, .data = data};
}

// The page's packets 26 hold `triplets` from position 0 on; nullopt stands
// for a damaged triplet.
Controls controls_of(const std::vector<std::optional<Triplet>>& triplets)
{
    auto page = std::make_unique<StoredPage>();
    // A packet holds 13 triplets, so position 14 lands in packet 1, slot 1, and sets bit 1 of
    // packet26_present. Without that bit the walk would pass over the packet. An empty list sets
    // no bit at all.
    for (std::size_t p = 0; p < triplets.size(); ++p) {
        page->packet26[p / 13][p % 13] = triplets[p];
        page->packet26_present = static_cast<std::uint16_t>(page->packet26_present | 1U << (p / 13));
    }
    return brimtal_core::controls::controls(*page);
}

TEST(Controls, ContinuationExtendsTheControlOfTheRowAbove)
{
    // The second mark adds no control of its own. It raises the height, the last field of the
    // Rectangle, from 1 to 2.
    const Controls c = controls_of({at_row(3), mark(CONTROL, 5, 10), at_row(4), mark(CONTROL, 5, 10 | CONTINUES)});
    ASSERT_EQ(c.controls().size(), 1U);
    EXPECT_EQ(c.controls()[0], (Rectangle {3, 5, 10, 2}));
    EXPECT_EQ(c.refused, 0);
    EXPECT_TRUE(c.pointer_areas().empty());
    EXPECT_FALSE(c.whole_page);
}

TEST(Controls, MarksThatDoNotFitAreRefused)
{
    // Ten marks go in, two are kept and eight are counted as refused. Columns end at 39, so 35 + 6
    // = 41 is too far while 35 + 5 = 40 just fits. A refused mark does not stop the walk, and rows
    // may go backwards, as from 7 to 6 here.
    const Controls c = controls_of({
        mark(CONTROL, 0, 5),                       // row 0: the header
        at_row(24), mark(CONTROL, 0, 5),           // row 24
        at_row(5), mark(CONTROL, 35, 6),           // past column 39
        mark(CONTROL, 35, 0),                      // width 0
        mark(CONTROL, 35, 5),                      // fits exactly
        mark(CONTROL, 36, 2),                      // overlaps the control before
        mark(POINTER, 36, 2),                      // pointer areas may overlap
        at_row(7), mark(CONTROL, 1, 3 | CONTINUES),  // nothing above to continue
        mark(POINTER, 1, 3 | CONTINUES),
        at_row(6), mark(CONTROL, 35, 4 | CONTINUES), // other width than the control above
    });
    EXPECT_EQ(c.controls().size(), 1U);
    EXPECT_EQ(c.controls()[0], (Rectangle {5, 35, 5, 1}));
    ASSERT_EQ(c.pointer_areas().size(), 1U);
    EXPECT_EQ(c.pointer_areas()[0], (Rectangle {5, 36, 2, 1}));
    EXPECT_EQ(c.refused, 8);
}

TEST(Controls, PointerAreaWithDataZeroMarksTheWholePageOnAnyRow)
{
    // Data 0 is a refused width for a control but a valid request for a pointer area. The two
    // lists cover row 0, where the walk starts without any row triplet, and row 24, both of which
    // refuse a control.
    for (const auto& triplets : std::vector<std::vector<std::optional<Triplet>>> {
             {mark(POINTER, 0, 0)},
             {at_row(24), mark(POINTER, 39, 0)},
         }) {
        const Controls c = controls_of(triplets);
        EXPECT_TRUE(c.whole_page);
        EXPECT_EQ(c.refused, 0);
        EXPECT_TRUE(c.pointer_areas().empty());
    }
}

TEST(Controls, ListsAreLimitedAndTheRestCounted)
{
    std::vector<std::optional<Triplet>> triplets;
    // 33 controls of one cell, two on each of rows 1 to 17.
    for (std::uint8_t n = 0; n < 33; ++n) {
        // Even n opens a new row and odd n reuses it at column 2, leaving column 1 free so that no
        // two controls overlap and only the limit can refuse one.
        if (n % 2 == 0)
            triplets.push_back(at_row(static_cast<std::uint8_t>(1 + n / 2)));
        triplets.push_back(mark(CONTROL, static_cast<std::uint8_t>(n % 2 * 2), 1));
    }
    // 9 pointer areas, all on the same cells.
    triplets.push_back(at_row(20));
    // Overlap is allowed for pointer areas, so the ninth one is refused by the limit of 8 alone.
    for (int n = 0; n < 9; ++n)
        triplets.push_back(mark(POINTER, 10, 4));

    const Controls c = controls_of(triplets);
    EXPECT_EQ(c.controls().size(), 32U);
    EXPECT_EQ(c.pointer_areas().size(), 8U);
    EXPECT_EQ(c.refused, 2);
    // The last control kept is n = 31: row 1 + 31 / 2 = 16, column 2. The one dropped is n = 32 on
    // row 17, so the first marks win.
    EXPECT_EQ(c.controls()[31], (Rectangle {16, 2, 1, 1}));
}

TEST(Controls, RowTripletsMoveTheRowAndEndTheWalk)
{
    // A full row colour moves the row just as a set active position does, hence the control on row
    // 9. The ignored mode adds nothing to `refused`, which counts only the mark on row 0.
    const Controls moved = controls_of({
        row_triplet(FULL_ROW_COLOUR, 9), mark(CONTROL, 0, 2),
        at_row(12), Triplet {.address = 63, .mode = ADDRESS_ROW_0, .data = 0}, mark(CONTROL, 4, 2),  // row 0: refused
        mark(0x04, 4, 2),  // another reserved mode: ignored
    });
    ASSERT_EQ(moved.controls().size(), 1U);
    EXPECT_EQ(moved.controls()[0], (Rectangle {9, 0, 2, 1}));
    EXPECT_EQ(moved.refused, 1);

    // Comparing with an empty Controls also proves that marks after the end are not counted as
    // refused and that the pointer mark with data 0 does not set whole_page.
    EXPECT_EQ(controls_of({termination(), at_row(3), mark(CONTROL, 0, 2), mark(POINTER, 0, 0)}), Controls {});
    EXPECT_EQ(controls_of({at_row(3), row_triplet(OBJECT_DEFINITION, 1, 0), mark(CONTROL, 0, 2)}), Controls {});
}

TEST(Controls, DamagedAndMissingTripletsAreSkipped)
{
    // Position 1 damaged; designation 1 (positions 13 to 25) missing; the
    // walk goes on in designation 2.
    auto page = std::make_unique<StoredPage>();
    page->packet26[0][0] = at_row(3);
    page->packet26[0][1] = std::nullopt;
    page->packet26[0][2] = mark(CONTROL, 0, 2);
    page->packet26[1][0] = at_row(8);  // not received: not read
    page->packet26[2][0] = mark(CONTROL, 3, 2);
    // Bits 0 and 2 are set, bit 1 is not. If packet 1 were read, its row triplet would put the
    // second control on row 8 instead of row 3.
    page->packet26_present = 0b101;
    const Controls c = brimtal_core::controls::controls(*page);
    ASSERT_EQ(c.controls().size(), 2U);
    EXPECT_EQ(c.controls()[0], (Rectangle {3, 0, 2, 1}));
    EXPECT_EQ(c.controls()[1], (Rectangle {3, 3, 2, 1}));
}

} // namespace

} // namespace controls_test
