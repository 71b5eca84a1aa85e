/*
 * Checks that a composed page of character cells becomes a raster of palette indexes, one byte per
 * pixel and 12 by 20 pixels per cell. The tests change a blank page, draw it into a buffer
 * prefilled with a value drawing can't produce, and read cells back as 12-bit masks. Comparing the
 * masks with the core library's line functions checks placement and the choice of drawing path; a
 * few literal masks pin the shapes themselves. Page, buffer and options live through a whole test,
 * so a second draw goes over the first picture.
 */
#include "decoder/engine/render/draw.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "brimtal_core/render/raster.hpp"
#include "brimtal_image/palette.hpp"
#include "decoder/engine/render/changes.hpp"


namespace raster_test {

namespace {

using namespace decoder::engine::render;
using brimtal_core::glyphs::GLYPH_SET;
using brimtal_core::glyphs::GlyphRows;
using brimtal_core::render::Cell;
using brimtal_core::render::Glyph;
namespace raster = brimtal_core::render::raster;
using brimtal_core::render::GlyphClass;
using brimtal_core::render::HeightPart;

// These two differ from each other and from a blank cell's 7 on 0, so a pixel drawn in a
// neighbour's colours fails the check in mask().
constexpr std::uint8_t FG = 3;
constexpr std::uint8_t BG = 4;
// Palette indexes end at 31, so 0xEE (238) marks a byte that drawing has not written.
constexpr std::uint8_t UNTOUCHED = 0xEE;

// Marks 1 to 16 add an accent; 0 leaves the character bare.
Glyph latin(std::uint8_t code, std::uint8_t mark = 0)
{
    return {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0, .code = code, .mark = mark};
}

Cell cell_of(Glyph glyph)
{
    Cell cell;
    cell.foreground = FG;
    cell.background = BG;
    cell.glyph = glyph;
    return cell;
}

struct Raster {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(RASTER_BYTES, UNTOUCHED);

    // The view is built anew for each draw because some tests resize or refill the vector, and a
    // kept view could then hold an old address or length.
    RasterTarget target() { return {.bytes = bytes, .line_bytes = RASTER_WIDTH}; }

    // The foreground pixels of one line of a cell as a mask; every other pixel
    // must be the background.
    std::uint16_t mask(unsigned row, unsigned column, unsigned line, std::uint8_t fg = FG,
                       std::uint8_t bg = BG) const
    {
        std::uint16_t mask = 0;
        const std::size_t start = (row * 20 + line) * RASTER_WIDTH + column * 12;
        for (unsigned k = 0; k < 12; ++k) {
            const std::uint8_t pixel = bytes[start + k];
            EXPECT_TRUE(pixel == fg || pixel == bg) << "row " << row << " column " << column << " line " << line
                                                    << " pixel " << k << " = " << int {pixel};
            // The leftmost pixel goes to bit 11, so foreground in pixels 5 to 8 gives 0x078. If
            // both colours are equal, each matching pixel counts as foreground and the mask is
            // 0xFFF even for a blank cell.
            if (pixel == fg)
                mask |= static_cast<std::uint16_t>(1u << (11 - k));
        }
        return mask;
    }
};

// GoogleTest builds a new fixture for each test, so no picture or option carries over from one
// test to the next.
struct Rasterise : testing::Test {
    std::unique_ptr<ComposedPage> page = std::make_unique<ComposedPage>();
    Raster raster;
    RenderOptions options {};

    // The buffer is not cleared first. A test that looks for untouched bytes after an earlier draw
    // has to refill it.
    std::expected<void, RasterError> draw(std::uint32_t rows = ALL_ROWS)
    {
        return rasterise(*page, rows, GLYPH_SET, options, raster.target());
    }
};

// Five bits per row with the highest bit on the left: the first row, 0x04, is the single middle
// dot at the apex of the A.
constexpr GlyphRows LETTER_A {0x04, 0x0A, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00, 0x00};

TEST_F(Rasterise, ComposedPageFillsTheWholeRasterWithPaletteIndexes)
{
    // A page with every kind of cell, on several colour tables.
    for (unsigned row = 0; row < PAGE_ROWS; ++row) {
        for (unsigned column = 0; column < PAGE_COLUMNS; ++column) {
            // The codes run from 0x20 to 0x7F and start again after 96 cells, so row 1 begins at
            // 0x20 + 40 = 0x48.
            Cell cell = cell_of(latin(static_cast<std::uint8_t>(0x20 + (row * 40 + column) % 96)));
            cell.foreground = static_cast<std::uint8_t>((row + column) % 32);
            // The two colours coincide where 2 * row is a multiple of 32, which is in rows 0 and
            // 16.
            cell.background = static_cast<std::uint8_t>((row * 3 + column) % 32);
            // The order of the three overrides matters because they overlap: column 16 becomes a
            // mosaic and then gets table 20, while column 36 becomes a mosaic and is then blanked.
            // The set is the column number, and column 0 is not among these, so no mosaic starts
            // with an empty set.
            if (column % 5 == 1)
                cell.glyph = {.glyph_class = GlyphClass::MOSAIC, .table = static_cast<std::uint8_t>(row % 2),
                              .set = static_cast<std::uint8_t>(column), .code = 0, .mark = 0};
            if (column % 7 == 2)
                cell.glyph.table = 20;
            if (column % 11 == 3)
                cell.glyph = Glyph {};
            page->cells[row][column] = cell;
        }
    }
    ASSERT_TRUE(draw().has_value());
    EXPECT_EQ(raster.bytes.size(), 240'000u);
    // This also proves that each byte was written, since the fill value is above 31.
    for (std::size_t i = 0; i < raster.bytes.size(); ++i)
        ASSERT_LT(raster.bytes[i], 32) << i;
    // Every pixel of a cell is its own foreground or background (as the
    // colour resolution gives them), and every cell that draws ink shows its
    // foreground somewhere.
    std::size_t inked = 0;
    for (unsigned row = 0; row < PAGE_ROWS; ++row) {
        for (unsigned column = 0; column < PAGE_COLUMNS; ++column) {
            const Cell& cell = page->cells[row][column];
            // The phase and reveal setting have to be those used for drawing, or the expected
            // colours would not be the drawn ones.
            const auto colours = brimtal_core::render::colours::resolved_colours(
                cell, brimtal_core::compose::page_colours(*page), row, column, options.flash_phase,
                brimtal_core::render::raster::reveal_of(options.view_flags));
            // A glyph can have empty lines, so ink is gathered over the whole cell. The mask()
            // calls also check its 240 pixels for foreign colours.
            std::uint16_t ink = 0;
            for (unsigned line = 0; line < 20; ++line)
                ink |= raster.mask(row, column, line, colours.foreground, colours.background);
            // Mosaics with a sextant set and printable Latin characters draw
            // ink (some G3 characters are empty).
            const bool draws = cell.glyph.glyph_class == GlyphClass::MOSAIC
                ? cell.glyph.set != 0
                : cell.glyph.code > 0x20 && !brimtal_core::render::raster::is_g3(cell.glyph);
            // With equal colours a full mask says nothing about the glyph, so such cells are left
            // out.
            if (draws && colours.foreground != colours.background) {
                EXPECT_NE(ink, 0) << "row " << row << " column " << column;
                ++inked;
            }
        }
    }
    // Keeps the test from passing with few cells checked: more than half of the 1000 must have
    // reached the ink check.
    EXPECT_GT(inked, 500u);

    // Red is in the lowest byte of a palette word and opacity in the highest, so opaque red reads
    // 0xFF0000FF.
    const auto palette = brimtal_image::palette::colour_map_palette(page->colour_map, 0xFF000000);
    EXPECT_EQ(palette.size(), 32u);
    EXPECT_EQ(palette[8], 0xFF000000u);
    EXPECT_EQ(palette[1], 0xFF0000FFu);  // red of the default colour table 0
}

TEST_F(Rasterise, BlankPageIsItsBackground)
{
    ASSERT_TRUE(draw().has_value());
    for (const std::uint8_t pixel : raster.bytes)
        ASSERT_EQ(pixel, 0);  // blank cells: foreground 7 on background 0

    // This blank cell has colours 3 on 4. An empty mask therefore means 4 in its pixels, which
    // shows that the background comes from the cell rather than from its neighbours' 0.
    page->cells[3][4] = cell_of(Glyph {});
    ASSERT_TRUE(draw().has_value());
    for (unsigned line = 0; line < 20; ++line)
        EXPECT_EQ(raster.mask(3, 4, line), 0) << line;
}

TEST_F(Rasterise, TextMosaicAndG3Cells)
{
    page->cells[2][0] = cell_of(latin('A'));
    // The two mosaics differ in their table alone: 0 joins the six blocks into a solid cell, 1
    // separates them.
    page->cells[2][1] = cell_of({.glyph_class = GlyphClass::MOSAIC, .table = 0, .set = 0x3F, .code = 0, .mark = 0});
    page->cells[2][2] = cell_of({.glyph_class = GlyphClass::MOSAIC, .table = 1, .set = 0x3F, .code = 0, .mark = 0});
    page->cells[2][3] = cell_of({.glyph_class = GlyphClass::ISOLATED, .table = 20, .set = 0, .code = 0x60, .mark = 0});
    // The last column covers bytes 468 to 479 of a line, where one pixel too many would spill into
    // the next line.
    page->cells[2][39] = cell_of(latin('A'));
    ASSERT_TRUE(draw().has_value());
    for (unsigned line = 0; line < 20; ++line) {
        EXPECT_EQ(raster.mask(2, 0, line), raster::text_line(LETTER_A, line, raster::Rounding::On)) << line;
        EXPECT_EQ(raster.mask(2, 1, line), 0xFFF) << line;
        EXPECT_EQ(raster.mask(2, 2, line), raster::mosaic_line(0x3F, raster::MosaicStyle::Separated, line, 20));
        EXPECT_EQ(raster.mask(2, 3, line), raster::g3_line(GLYPH_SET, 0x60, line)) << line;
        EXPECT_EQ(raster.mask(2, 39, line), raster::text_line(LETTER_A, line, raster::Rounding::On)) << line;
    }
    // The apex bit of 0x04 becomes pixels 6 and 7, or 0x030. Rounding adds pixels 5 and 8 towards
    // the wider second row, giving 0x078. A literal is needed here because the comparisons above
    // would follow a change in text_line().
    EXPECT_EQ(raster.mask(2, 0, 3), 0x078);

    options.rounding = raster::Rounding::Off;
    ASSERT_TRUE(draw().has_value());
    EXPECT_EQ(raster.mask(2, 0, 3), 0x030);
}

TEST_F(Rasterise, EverySize)
{
    // Row 5: normal, double height (upper), double width, double size
    // (upper, two cells); row 6 the lower halves.
    const Cell a = cell_of(latin('A'));
    // The cells of an enlarged character carry the same glyph; the height part and the half
    // attribute tell which portion each one shows.
    auto put = [&](unsigned row, unsigned column, HeightPart height, std::uint16_t width) {
        Cell cell = a;
        cell.height_part = height;
        cell.attributes = width;
        page->cells[row][column] = cell;
    };
    put(5, 0, HeightPart::NORMAL, 0);
    put(5, 2, HeightPart::UPPER, 0);
    put(6, 2, HeightPart::LOWER, 0);
    put(5, 4, HeightPart::NORMAL, raster::LEFT_HALF);
    put(5, 5, HeightPart::NORMAL, raster::RIGHT_HALF);
    put(5, 7, HeightPart::UPPER, raster::LEFT_HALF);
    put(5, 8, HeightPart::UPPER, raster::RIGHT_HALF);
    put(6, 7, HeightPart::LOWER, raster::LEFT_HALF);
    put(6, 8, HeightPart::LOWER, raster::RIGHT_HALF);
    ASSERT_TRUE(draw().has_value());

    const auto text = [](unsigned line) { return raster::text_line(LETTER_A, line, raster::Rounding::On); };
    for (unsigned t = 0; t < 20; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(raster.mask(5, 0, t), text(t));
        EXPECT_EQ(raster.mask(5, 2, t), text(t / 2));
        EXPECT_EQ(raster.mask(6, 2, t), text(t / 2 + 10));
        EXPECT_EQ(raster.mask(5, 4, t), raster::widen_mask(text(t), raster::LEFT_HALF));
        EXPECT_EQ(raster.mask(5, 5, t), raster::widen_mask(text(t), raster::RIGHT_HALF));
        EXPECT_EQ(raster.mask(5, 7, t), raster::widen_mask(text(t / 2), raster::LEFT_HALF));
        EXPECT_EQ(raster.mask(5, 8, t), raster::widen_mask(text(t / 2), raster::RIGHT_HALF));
        EXPECT_EQ(raster.mask(6, 7, t), raster::widen_mask(text(t / 2 + 10), raster::LEFT_HALF));
        EXPECT_EQ(raster.mask(6, 8, t), raster::widen_mask(text(t / 2 + 10), raster::RIGHT_HALF));
    }
    // Spot checks of the shapes: the apex of A doubled in height and width.
    EXPECT_EQ(raster.mask(5, 2, 4), 0x030);          // glyph line 2
    EXPECT_EQ(raster.mask(5, 2, 7), 0x078);          // glyph line 3
    EXPECT_EQ(raster.mask(5, 4, 3), 0x003);          // pixel 5 of the glyph, doubled
    EXPECT_EQ(raster.mask(5, 5, 3), 0xFC0);          // pixels 6-8, doubled
    EXPECT_EQ(raster.mask(6, 2, 19), 0);             // glyph line 19 is empty
}

TEST_F(Rasterise, MissingGlyphIsABox)
{
    // Georgian (G0 set 16) has no glyphs in the built-in set.
    page->cells[1][1] = cell_of({.glyph_class = GlyphClass::ISOLATED, .table = 0xFF, .set = 16, .code = 0x60, .mark = 0});
    ASSERT_TRUE(draw().has_value());
    // The box is already chosen in text_glyph(), so the choice is checked here and its picture
    // below.
    EXPECT_EQ(text_glyph(page->cells[1][1].glyph, GLYPH_SET), MISSING_GLYPH);
    EXPECT_EQ(MISSING_GLYPH, (GlyphRows {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00}));
    for (unsigned line = 0; line < 20; ++line)
        EXPECT_EQ(raster.mask(1, 1, line), raster::text_line(MISSING_GLYPH, line, raster::Rounding::On)) << line;
}

TEST_F(Rasterise, DiacriticalMarks)
{
    // A with an acute accent (mark 2) has a composed form of its own.
    EXPECT_EQ(text_glyph(latin('A', 2), GLYPH_SET), GLYPH_SET.lookup(U'\u00C1'));
    // Q has none: the spacing acute is laid over the Q.
    GlyphRows q_acute = *GLYPH_SET.lookup(U'Q');
    const GlyphRows acute = *GLYPH_SET.lookup(U'\u00B4');
    // The rows are merged with OR, so the accent keeps its place and no dot of the letter is lost.
    for (std::size_t i = 0; i < q_acute.size(); ++i)
        q_acute[i] |= acute[i];
    EXPECT_EQ(text_glyph(latin('Q', 2), GLYPH_SET), q_acute);
    // Q with a hook above (mark 16): no composed form and no spacing glyph.
    EXPECT_EQ(text_glyph(latin('Q', 16), GLYPH_SET), GLYPH_SET.lookup(U'Q'));
    // A mark outside 1 to 16 is no mark.
    EXPECT_EQ(text_glyph(latin('A', 17), GLYPH_SET), GLYPH_SET.lookup(U'A'));
}

TEST_F(Rasterise, ColoursFollowFlashingAndConcealing)
{
    Cell flashing = cell_of(latin('A'));
    flashing.flashing = 1;  // normal mode, slow flash
    page->cells[7][0] = flashing;
    Cell concealed = cell_of(latin('A'));
    concealed.concealed = 1;
    page->cells[7][1] = concealed;

    // Bit 0 of the phase stands for the slow flash, and 0x0E clears just that bit.
    options.flash_phase = brimtal_core::render::flash::FlashPhase {0x0E};  // slow flash off
    ASSERT_TRUE(draw().has_value());
    // An empty mask means both characters are drawn in their background colour, not skipped:
    // mask() would report bytes still at the fill value.
    for (unsigned line = 0; line < 20; ++line) {
        EXPECT_EQ(raster.mask(7, 0, line), 0) << line;
        EXPECT_EQ(raster.mask(7, 1, line), 0) << line;
    }
    // The flashing cell comes back through the phase and the concealed one through the reveal
    // flag, both in the same draw.
    options.flash_phase = brimtal_core::render::flash::FlashPhase {0x0F};
    options.view_flags = VIEW_REVEAL;
    ASSERT_TRUE(draw().has_value());
    EXPECT_EQ(raster.mask(7, 0, 3), 0x078);
    EXPECT_EQ(raster.mask(7, 1, 3), 0x078);
}

TEST_F(Rasterise, OnlyRowsOfTheMaskAreDrawn)
{
    ASSERT_TRUE(draw((1u << 0) | (1u << 13) | (1u << 24) | 0xFE000000u).has_value());
    for (std::size_t line = 0; line < RASTER_LINES; ++line) {
        const std::size_t row = line / 20;
        const bool drawn = row == 0 || row == 13 || row == 24;
        for (std::size_t x = 0; x < RASTER_WIDTH; ++x)
            ASSERT_EQ(raster.bytes[line * RASTER_WIDTH + x], drawn ? 0 : UNTOUCHED) << line << ' ' << x;
    }
}

TEST_F(Rasterise, ShortTargetKeepsTheLinesThatFit)
{
    // Room for rows 0 and 1 and seven lines and a half of row 2.
    raster.bytes.resize(47 * RASTER_WIDTH + 240);
    const auto result = draw();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), RasterError::OutOfRange);
    EXPECT_EQ(display_text(result.error()), "a pixel line to be drawn lies outside the raster");
    // Lines drawn before the refusal stay in the buffer, and the line that does not fit is not
    // begun.
    for (std::size_t i = 0; i < 47 * RASTER_WIDTH; ++i)
        ASSERT_EQ(raster.bytes[i], 0) << i;
    for (std::size_t i = 47 * RASTER_WIDTH; i < raster.bytes.size(); ++i)
        ASSERT_EQ(raster.bytes[i], UNTOUCHED) << i;

    // Rows after the end are refused too, even when no earlier row is drawn.
    EXPECT_FALSE(draw(1u << 24).has_value());
    // Nothing to draw: nothing to refuse.
    EXPECT_TRUE(draw(0).has_value());
    EXPECT_TRUE(draw(1u << 1).has_value());

    // Lines closer than a pixel line would overlap.
    raster.bytes.assign(RASTER_BYTES, UNTOUCHED);
    // This is refused before the first byte is written, unlike a short buffer, which fails part
    // way.
    const auto overlapping = rasterise(*page, ALL_ROWS, GLYPH_SET, options, {.bytes = raster.bytes, .line_bytes = 479});
    EXPECT_FALSE(overlapping.has_value());
    EXPECT_EQ(raster.bytes[0], UNTOUCHED);

    // A wider stride leaves the bytes between lines alone.
    raster.bytes.assign(RASTER_LINES * 500, UNTOUCHED);
    // Each line has 480 pixels and then 20 spare bytes. Byte 479 is the last pixel of the first
    // line, 480 the first spare byte, and 249979 the last pixel of the raster.
    ASSERT_TRUE(rasterise(*page, ALL_ROWS, GLYPH_SET, options, {.bytes = raster.bytes, .line_bytes = 500}).has_value());
    EXPECT_EQ(raster.bytes[479], 0);
    EXPECT_EQ(raster.bytes[480], UNTOUCHED);
    EXPECT_EQ(raster.bytes[499 * 500 + 479], 0);
}

TEST_F(Rasterise, AllocatesNothing)
{
    // Every third letter has an accent, so the count covers accented characters as well as the
    // plain lookup.
    for (unsigned column = 0; column < PAGE_COLUMNS; ++column)
        page->cells[4][column] = cell_of(latin(static_cast<std::uint8_t>('A' + column % 26), column % 3 == 0 ? 2 : 0));
    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto result = draw();
    // The count is read before the assertions, which may allocate memory themselves.
    const std::size_t after = brimtal_base::testing::allocation_count();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(after, before);
}

} // namespace

} // namespace raster_test
