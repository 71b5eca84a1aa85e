/*
 * Checks that blank_grid puts a composed page back into the state of a newly constructed one. The
 * tests first overwrite the page with values that differ from the blank state, then call
 * blank_grid and compare with a literal table or with a fresh page, so a field left untouched
 * shows up as an inequality. The last test fixes the values of the blank cell itself, which a
 * comparison of two pages cannot do.
 */
#include "brimtal_core/compose/composed_page.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace compose_composed_page_test {

namespace {

using brimtal_core::render::BLANK_CELL;
using brimtal_core::render::Cell;
using brimtal_core::render::GlyphClass;
using brimtal_core::render::HeightPart;
using brimtal_core::render::ViewMode;
using brimtal_core::render::GlyphClass::BLANK;
using brimtal_core::compose::blank_grid;
using brimtal_core::compose::ComposedPage;

TEST(ComposedPage, BlankGridColourMapIsTheStandardsFourTables)
{
    constexpr std::array<std::uint16_t, 32> expected {
        0x000, 0xF00, 0x0F0, 0xFF0, 0x00F, 0xF0F, 0x0FF, 0xFFF,
        0x000, 0x700, 0x070, 0x770, 0x007, 0x707, 0x077, 0x777,
        0xF05, 0xF70, 0x0F7, 0xFFB, 0x0CA, 0x500, 0x652, 0xC77,
        0x333, 0xF77, 0x7F7, 0xFF7, 0x77F, 0xF7F, 0x7FF, 0xDDD,
    };
    auto page = std::make_unique<ComposedPage>();
    // 0x123 does not occur in the expected table, so an entry that blank_grid left alone cannot
    // match by chance.
    page->colour_map.fill(0x123);
    blank_grid(*page);
    EXPECT_EQ(page->colour_map, expected);
}

TEST(ComposedPage, BlankGridRestoresEveryFieldOfAComposedPage)
{
    auto blank = std::make_unique<ComposedPage>();
    auto page = std::make_unique<ComposedPage>();
    EXPECT_EQ(*page, *blank) << "a new page is the blank composed page";

    Cell written {};
    written.attributes = 0x07FF;
    written.foreground = 3;
    written.background = 12;
    written.glyph = { GlyphClass::ISOLATED, 5, 0, 0x41, 2 };
    written.height_part = HeightPart::UPPER;
    written.flashing = written.concealed = written.boxed = 1;
    written.held_mosaic = written.code_missing = 1;
    for (auto& row : page->cells)
        row.fill(written);
    for (auto& row : page->panel_cells)
        row.fill(written);
    page->colour_map[8] = 0xABC;
    // Bits 0 to 24 are all set, one for each row.
    page->double_height_rows = 0x1FFFFFF;
    page->left_panel_columns = 16;
    page->right_panel_columns = 16;
    page->screen_colour = 9;
    page->row_colours.fill(17);
    page->designation = { 3, 0xFF, 5 };
    page->boxed_page = 1;
    page->view_mode = ViewMode::NOT_RENDERED;

    blank_grid(*page);
    EXPECT_EQ(*page, *blank);
    // Equality with a fresh page shows only that the two agree; the literal values also fail if
    // both changed together.
    EXPECT_EQ(page->designation, (std::array<std::uint8_t, 3> { 0, 1, 0 }));
    EXPECT_EQ(page->panel_cells[23][31], BLANK_CELL);
}

TEST(ComposedPage, BlankCellIsWhiteOnBlackWithTheBlankGlyph)
{
    EXPECT_EQ(BLANK_CELL.foreground, 7);
    EXPECT_EQ(BLANK_CELL.background, 0);
    EXPECT_EQ(BLANK_CELL.glyph.glyph_class, BLANK);
    EXPECT_EQ(BLANK_CELL.attributes, 0);
    EXPECT_EQ(BLANK_CELL.height_part, HeightPart::NORMAL);
}

} // namespace

} // namespace compose_composed_page_test
