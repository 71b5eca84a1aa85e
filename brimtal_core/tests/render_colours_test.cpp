/*
 * Checks how a cell's stored colour indexes become the foreground and background that are shown.
 * Each test builds a cell and a page, passes them to resolved_colours with a row, a column, a
 * flash phase and the reveal setting, and compares the resulting pair. Index 8 stands for
 * transparent: depending on the position, the boxing and the page, it is kept or replaced by the
 * row's colour. Hiding a character, whether by concealing or flashing, means giving its foreground
 * the background's index.
 */
#include "brimtal_core/render/colours.hpp"

#include <gtest/gtest.h>

namespace render_colours_test {

namespace {

using namespace brimtal_core::render;
using colours::PageColours;
using colours::resolved_colours;
using colours::ResolvedColours;
using colours::Reveal;
using flash::FlashPhase;

// One bit for each of the four phases a cell can select, so the answer does not depend on the
// selector.
constexpr FlashPhase ALL_ON {0x0F};
constexpr FlashPhase ALL_OFF {0x00};

// The glyph is a fixed letter, since these tests look at colours alone. Flags such as boxed,
// concealed and flashing are left for the caller to set.
Cell text_cell(std::uint8_t foreground, std::uint8_t background)
{
    Cell cell;
    cell.foreground = foreground;
    cell.background = background;
    cell.glyph = {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0, .code = 'A', .mark = 0};
    return cell;
}

// Every row gets the same index, so a test can tell that a row colour was used but not which row
// it came from.
PageColours page_with_row_colour(std::uint8_t colour)
{
    PageColours page;
    page.row_colours.fill(colour);
    return page;
}

TEST(ResolvedColours, PlainAndInverted)
{
    const PageColours page;
    Cell cell = text_cell(3, 4);
    EXPECT_EQ(resolved_colours(cell, page, 5, 10, ALL_ON, Reveal::Off), (ResolvedColours {3, 4}));
    cell.attributes = cell_attr::INVERTED;
    EXPECT_EQ(resolved_colours(cell, page, 5, 10, ALL_ON, Reveal::Off), (ResolvedColours {4, 3}));
    // Indexes keep only their low five bits.
    cell = text_cell(0x23, 0x41);
    // 0x23 AND 31 is 3 and 0x41 AND 31 is 1.
    EXPECT_EQ(resolved_colours(cell, page, 5, 10, ALL_ON, Reveal::Off), (ResolvedColours {3, 1}));
}

// In row 0, columns 3 and 7 keep index 8 and column 8 is the first to take the row colour. Row 24
// still takes it and row 25 does not. Foreground and background are both 8, so each check covers
// the two at once.
TEST(ResolvedColours, TransparentTakesTheRowColourButNotInThePageNumber)
{
    const PageColours page = page_with_row_colour(0x2C);  // AND 31 gives 12
    const Cell cell = text_cell(8, 8);
    EXPECT_EQ(resolved_colours(cell, page, 0, 3, ALL_ON, Reveal::Off), (ResolvedColours {8, 8}));
    EXPECT_EQ(resolved_colours(cell, page, 0, 7, ALL_ON, Reveal::Off), (ResolvedColours {8, 8}));
    EXPECT_EQ(resolved_colours(cell, page, 0, 8, ALL_ON, Reveal::Off), (ResolvedColours {12, 12}));
    EXPECT_EQ(resolved_colours(cell, page, 24, 0, ALL_ON, Reveal::Off), (ResolvedColours {12, 12}));
    EXPECT_EQ(resolved_colours(cell, page, 25, 0, ALL_ON, Reveal::Off), (ResolvedColours {8, 8}));
    EXPECT_EQ(resolved_colours(cell, page, 10, 71, ALL_ON, Reveal::Off), (ResolvedColours {12, 12}));
    // A boxed cell on a normal page keeps index 8.
    Cell boxed = cell;
    boxed.boxed = 1;
    EXPECT_EQ(resolved_colours(boxed, page, 10, 10, ALL_ON, Reveal::Off), (ResolvedColours {8, 8}));
}

// Both indexes become 5, so the character can't be told from its background. Revealing brings back
// foreground 2.
TEST(ResolvedColours, ConcealedShowsItsBackgroundUntilRevealed)
{
    const PageColours page;
    Cell cell = text_cell(2, 5);
    cell.concealed = 1;
    EXPECT_EQ(resolved_colours(cell, page, 3, 3, ALL_ON, Reveal::Off), (ResolvedColours {5, 5}));
    EXPECT_EQ(resolved_colours(cell, page, 3, 3, ALL_ON, Reveal::On), (ResolvedColours {2, 5}));
}

// Outside a box both colours turn into index 8, and the row colour 6 is not put in its place.
// Boxing thus works the opposite way from a normal page, where a boxed cell is the one that keeps
// index 8.
TEST(ResolvedColours, BoxedPageShowsOnlyBoxedCells)
{
    PageColours page = page_with_row_colour(6);
    page.boxed_page = 1;
    Cell cell = text_cell(2, 5);
    EXPECT_EQ(resolved_colours(cell, page, 3, 3, ALL_ON, Reveal::Off), (ResolvedColours {8, 8}));
    cell.boxed = 1;
    EXPECT_EQ(resolved_colours(cell, page, 3, 3, ALL_ON, Reveal::Off), (ResolvedColours {2, 5}));
    // Inside a box on a boxed page, transparent takes the row colour.
    cell = text_cell(8, 8);
    cell.boxed = 1;
    EXPECT_EQ(resolved_colours(cell, page, 3, 3, ALL_ON, Reveal::Off), (ResolvedColours {6, 6}));
}

// Background 5 gives way to index 8 while foreground 2 stays.
TEST(ResolvedColours, ViewModeMakesEveryBackgroundTransparent)
{
    PageColours page;
    page.view_mode = brimtal_core::render::ViewMode::TRANSPARENT_BACKGROUNDS;
    const Cell cell = text_cell(2, 5);
    EXPECT_EQ(resolved_colours(cell, page, 3, 3, ALL_ON, Reveal::Off), (ResolvedColours {2, 8}));
}

// Mode and selector are shifted into place without a mask, so each must fit its field; the tests
// pass 0 to 3. The assignment replaces the attributes as a whole.
Cell flashing_cell(unsigned mode, unsigned selector)
{
    Cell cell = text_cell(2, 5);
    cell.flashing = 1;
    cell.attributes = static_cast<std::uint16_t>(mode << cell_attr::FLASH_MODE_SHIFT
                                                 | selector << cell_attr::FLASH_PHASE_SHIFT);
    return cell;
}

TEST(ResolvedColours, FlashModes)
{
    const PageColours page;
    const ResolvedColours shown {2, 5};
    const ResolvedColours hidden {5, 5};
    struct Case {
        unsigned mode;
        FlashPhase phase;
        ResolvedColours expected;
    };
    // Mode 2 swaps colour instead of hiding: foreground 2 XOR 8 is 10, the same entry one table of
    // eight further on. With selector 0, mode 3 gives the same answers as mode 0.
    const Case cases[] = {
        {0, ALL_ON, shown},  {0, ALL_OFF, hidden},           // normal: off while the phase is off
        {1, ALL_ON, hidden}, {1, ALL_OFF, shown},            // inverted phase
        {2, ALL_ON, shown},  {2, ALL_OFF, {2 ^ 8, 5}},       // adjacent colour table
        {3, ALL_ON, shown},  {3, ALL_OFF, hidden},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolved_colours(flashing_cell(c.mode, 0), page, 3, 3, c.phase, Reveal::Off), c.expected)
            << "mode " << c.mode << " phase " << int {c.phase.bits};

    // The selector picks the phase bit: fast phase 2 is off in 0x0B.
    const FlashPhase phase2_off {0x0B};
    // 0x0B is 1011 in binary, so bit 2 alone is clear among the four and the cell with selector 2
    // is the one hidden.
    for (unsigned selector = 0; selector < 4; ++selector)
        EXPECT_EQ(resolved_colours(flashing_cell(0, selector), page, 3, 3, phase2_off, Reveal::Off),
                  selector == 2 ? hidden : shown)
            << selector;

    // Without the flashing byte the mode bits do nothing.
    Cell steady = flashing_cell(0, 0);
    // Mode 0 with the phases off would hide the foreground if the cell flashed, so seeing it
    // proves that the byte decides.
    steady.flashing = 0;
    EXPECT_EQ(resolved_colours(steady, page, 3, 3, ALL_OFF, Reveal::Off), shown);
}

} // namespace

} // namespace render_colours_test
