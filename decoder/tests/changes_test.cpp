#include "decoder/engine/render/changes.hpp"
#include "decoder/engine/render/draw.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace changes_test {

namespace {

using namespace decoder::engine::render;
using brimtal_core::render::Cell;
using brimtal_core::render::Glyph;
using brimtal_core::render::flash::FlashPhase;
using brimtal_core::render::GlyphClass;
namespace cell_attr = brimtal_core::render::cell_attr;

constexpr FlashPhase ALL_ON {0x0F};
constexpr FlashPhase SLOW_OFF {0x0E};
constexpr FlashPhase FAST1_OFF {0x0D};

Cell letter(std::uint8_t code)
{
    Cell cell;
    cell.glyph = {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0, .code = code, .mark = 0};
    return cell;
}

struct ChangedRows : testing::Test {
    std::unique_ptr<ComposedPage> page = std::make_unique<ComposedPage>();
    RenderCache cache;
    RenderOptions options {.rounding = brimtal_core::render::raster::Rounding::On, .view_flags = 0, .flash_phase = ALL_ON};

    std::uint32_t changed() { return changed_rows(cache, *page, options); }

    void settle() { ASSERT_EQ(changed(), ALL_ROWS); }
};

TEST_F(ChangedRows, FirstRenderingDrawsEverythingThenNothingUntilAChange)
{
    EXPECT_EQ(changed(), ALL_ROWS);
    EXPECT_TRUE(cache.valid);
    EXPECT_EQ(changed(), 0u);

    page->cells[7][12] = letter('X');
    EXPECT_EQ(changed(), 1u << 7);
    EXPECT_EQ(changed(), 0u);

    page->row_colours[24] = 3;
    EXPECT_EQ(changed(), 1u << 24);
    page->panel_cells[2][5] = letter('Y');  // beside row 3
    EXPECT_EQ(changed(), 1u << 3);

    // Every field of a cell counts.
    page->cells[0][0].code_missing = 1;
    EXPECT_EQ(changed(), 1u << 0);
    page->cells[9][39].glyph.mark = 4;
    EXPECT_EQ(changed(), 1u << 9);

    // An invalid cache redraws everything again.
    cache.valid = false;
    EXPECT_EQ(changed(), ALL_ROWS);
}

TEST_F(ChangedRows, PageWideFieldsRedrawEveryRow)
{
    settle();
    page->colour_map[17] = 0x123;
    EXPECT_EQ(changed(), ALL_ROWS);
    page->screen_colour = 5;
    EXPECT_EQ(changed(), ALL_ROWS);
    page->boxed_page = 1;
    EXPECT_EQ(changed(), ALL_ROWS);
    page->view_mode = brimtal_core::render::ViewMode::TRANSPARENT_BACKGROUNDS;
    EXPECT_EQ(changed(), ALL_ROWS);
    page->right_panel_columns = 4;
    EXPECT_EQ(changed(), ALL_ROWS);
}

TEST_F(ChangedRows, DoubleHeightRowsDrawTheRowBelow)
{
    page->double_height_rows = (1u << 5) | (1u << 24);
    settle();
    page->cells[5][0] = letter('D');
    EXPECT_EQ(changed(), (1u << 5) | (1u << 6));
    page->cells[24][0] = letter('D');
    EXPECT_EQ(changed(), 1u << 24);  // nothing below row 24
    page->cells[6][0] = letter('E');
    EXPECT_EQ(changed(), 1u << 6);
}

TEST_F(ChangedRows, RevealRedrawsOnlyRowsWithConcealedCells)
{
    page->cells[4][1].concealed = 1;
    page->panel_cells[10][0].concealed = 1;  // row 11
    settle();
    options.view_flags = VIEW_REVEAL;
    EXPECT_EQ(changed(), (1u << 4) | (1u << 11));
    EXPECT_EQ(cache.view_flags, VIEW_REVEAL);
    EXPECT_EQ(changed(), 0u);
    options.view_flags = 0;
    EXPECT_EQ(changed(), (1u << 4) | (1u << 11));
}

Cell flashing(Glyph glyph, unsigned selector)
{
    Cell cell;
    cell.glyph = glyph;
    cell.flashing = 1;
    cell.attributes = static_cast<std::uint16_t>(selector << cell_attr::FLASH_PHASE_SHIFT);
    return cell;
}

TEST_F(ChangedRows, FlashPhaseRedrawsRowsWhoseFlashingCellsChangeColour)
{
    const Glyph space = {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0, .code = 0x20, .mark = 0};
    const Glyph g0_space = {.glyph_class = GlyphClass::ISOLATED, .table = 0xFF, .set = 0, .code = 0x20, .mark = 0};
    const Glyph g3_0x20 = {.glyph_class = GlyphClass::ISOLATED, .table = 20, .set = 0, .code = 0x20, .mark = 0};
    const Glyph marked_space = {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0, .code = 0x20, .mark = 3};
    const Glyph no_sextants = {.glyph_class = GlyphClass::MOSAIC, .table = 0, .set = 0, .code = 0, .mark = 0};
    const Glyph sextants = {.glyph_class = GlyphClass::MOSAIC, .table = 0, .set = 0x15, .code = 0, .mark = 0};

    page->cells[1][0] = flashing(letter('F').glyph, 0);   // slow flash: changes
    page->cells[2][0] = flashing(space, 0);               // a space never shows
    page->cells[3][0] = flashing(g0_space, 0);
    page->cells[4][0] = flashing(g3_0x20, 0);             // a G3 character shows
    page->cells[5][0] = flashing(marked_space, 0);        // a mark shows
    page->cells[6][0] = flashing(no_sextants, 0);
    page->cells[7][0] = flashing(sextants, 0);
    page->cells[8][0] = flashing(Glyph {}, 0);            // blank
    page->cells[9][0] = flashing(letter('F').glyph, 1);   // fast phase 1: unchanged by SLOW_OFF
    Cell same_colours = flashing(letter('F').glyph, 0);
    same_colours.foreground = same_colours.background;   // looks the same either way
    page->cells[10][0] = same_colours;
    Cell adjacent = flashing(letter('F').glyph, 0);
    adjacent.attributes |= 2u << cell_attr::FLASH_MODE_SHIFT;
    page->cells[11][0] = adjacent;                        // changes colour table
    settle();

    options.flash_phase = SLOW_OFF;
    EXPECT_EQ(changed(), (1u << 1) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 11));
    EXPECT_EQ(cache.flash_phase, SLOW_OFF);
    EXPECT_EQ(changed(), 0u);

    options.flash_phase = FAST1_OFF;  // slow back on, fast phase 1 off
    EXPECT_EQ(changed(), (1u << 1) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 11));
}

TEST_F(ChangedRows, ConcealedFlashingCellStaysHiddenAcrossPhases)
{
    Cell cell = flashing(letter('H').glyph, 0);
    cell.concealed = 1;
    page->cells[12][3] = cell;
    settle();
    options.flash_phase = SLOW_OFF;
    EXPECT_EQ(changed(), 0u);
    options.view_flags = VIEW_REVEAL;
    options.flash_phase = ALL_ON;
    EXPECT_EQ(changed(), 1u << 12);
}

} // namespace

} // namespace changes_test
