/*
 * Checks the functions that turn one line of a character cell into a 12-bit pixel mask, where bit
 * 11 is the leftmost pixel, called pixel 0. Block mosaics, text with and without rounding, and the
 * G3 shapes each have their own line function, and a line beyond the cell yields an empty mask.
 * widen_mask then works on such a mask, stretching one half of it over the full width for
 * double-width characters. The expected masks are written out by hand or derived from the band and
 * half a pixel lies in.
 */
#include "brimtal_core/render/raster.hpp"

#include <gtest/gtest.h>

namespace render_raster_test {

namespace {

using namespace brimtal_core::render::raster;
using brimtal_core::glyphs::GLYPH_SET;
using brimtal_core::glyphs::GlyphRows;

TEST(MosaicLine, FullSextantsFillTheCellWhenContiguous)
{
    for (unsigned line = 0; line < CELL_LINES; ++line)
        EXPECT_EQ(mosaic_line(0x3F, MosaicStyle::Contiguous, line, CELL_LINES), 0xFFF) << line;
    EXPECT_EQ(mosaic_line(0x3F, MosaicStyle::Contiguous, 20, CELL_LINES), 0);
}

// 0x3CF is 001111 001111: each six-pixel half loses its two left pixels. The gap lines are the
// last two of each band, so the bands 0-5, 6-13 and 14-19 end in gaps at 4, 12 and 18.
TEST(MosaicLine, SeparatedLeavesGapsAtTheLeftOfEachHalfAndUnderEachBand)
{
    for (unsigned line = 0; line < CELL_LINES; ++line) {
        const bool gap = line == 4 || line == 5 || line == 12 || line == 13 || line == 18 || line == 19;
        EXPECT_EQ(mosaic_line(0x3F, MosaicStyle::Separated, line, CELL_LINES), gap ? 0 : 0x3CF) << line;
    }
}

TEST(MosaicLine, EachSextantFillsItsBandAndHalf)
{
    // Band of each line of a 20-line cell: lines 0-5, 6-13, 14-19.
    for (unsigned sextant = 0; sextant < 6; ++sextant) {
        for (unsigned line = 0; line < CELL_LINES; ++line) {
            const unsigned band = line < 6 ? 0 : line < 14 ? 1 : 2;
            const std::uint16_t expected = band == sextant / 2 ? (sextant % 2 == 0 ? 0xFC0 : 0x03F) : 0;
            EXPECT_EQ(mosaic_line(static_cast<std::uint8_t>(1u << sextant), MosaicStyle::Contiguous, line, CELL_LINES),
                      expected)
                << "sextant " << sextant << " line " << line;
        }
    }
}

TEST(MosaicLine, OtherCellHeightsKeepTheBandProportions)
{
    // 10 lines: bands 0-2, 3-6, 7-9.
    EXPECT_EQ(mosaic_line(0x01, MosaicStyle::Contiguous, 2, 10), 0xFC0);
    EXPECT_EQ(mosaic_line(0x04, MosaicStyle::Contiguous, 3, 10), 0xFC0);
    EXPECT_EQ(mosaic_line(0x10, MosaicStyle::Contiguous, 7, 10), 0xFC0);
    EXPECT_EQ(mosaic_line(0x3F, MosaicStyle::Contiguous, 10, 10), 0);
}

// Nine dot rows of five dots, with bit 4 as the leftmost dot: 0x0A is .#.#. here.
constexpr GlyphRows LETTER_A {0x04, 0x0A, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00, 0x00};

TEST(TextLine, LetterAWithoutRounding)
{
    const std::uint16_t expected[CELL_LINES] = {
        0x000, 0x000,                // lines 0 and 1 are always empty
        0x030, 0x030,                // ..#..
        0x0CC, 0x0CC,                // .#.#.
        0x303, 0x303, 0x303, 0x303,  // #...#
        0x3FF, 0x3FF,                // #####
        0x303, 0x303, 0x303, 0x303,  // #...#
        0x000, 0x000, 0x000, 0x000,
    };
    for (unsigned line = 0; line < CELL_LINES; ++line)
        EXPECT_EQ(text_line(LETTER_A, line, Rounding::Off), expected[line]) << line;
}

TEST(TextLine, RoundingAddsHalfDotsWhereDiagonalsPass)
{
    EXPECT_EQ(text_line(LETTER_A, 2, Rounding::On), 0x030);  // faces nothing above
    EXPECT_EQ(text_line(LETTER_A, 3, Rounding::On), 0x078);  // pixels 5 and 8 join .#.#.
    EXPECT_EQ(text_line(LETTER_A, 4, Rounding::On), 0x0FC);  // row 1 towards row 0: pixels 4-9
    EXPECT_EQ(text_line(LETTER_A, 5, Rounding::On), 0x1CE);  // row 1 towards row 2
    EXPECT_EQ(text_line(LETTER_A, 6, Rounding::On), 0x387);  // row 2 towards row 1: pixels 4 and 9
    // Vertical strokes and the bar gain nothing; the empty bottom stays empty.
    EXPECT_EQ(text_line(LETTER_A, 9, Rounding::On), 0x303);
    EXPECT_EQ(text_line(LETTER_A, 10, Rounding::On), 0x3FF);
    for (unsigned line = 16; line < CELL_LINES; ++line)
        EXPECT_EQ(text_line(LETTER_A, line, Rounding::On), 0) << line;
    // The last dot row has no row below it.
    constexpr GlyphRows bottom_dot {0, 0, 0, 0, 0, 0, 0, 0, 0x04};
    EXPECT_EQ(text_line(bottom_dot, 19, Rounding::On), 0x030);
    EXPECT_EQ(text_line(bottom_dot, 20, Rounding::On), 0);
}

TEST(TextLine, TheTwoLeftmostPixelsStayClear)
{
    // Bits 5 to 7 lie outside the five dots. They must not spill into pixels 0 and 1, so the
    // widest line is 0x3FF.
    constexpr GlyphRows full {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (unsigned line = 2; line < CELL_LINES; ++line)
        EXPECT_EQ(text_line(full, line, Rounding::On), 0x3FF) << line;
}

TEST(G3Line, GeometryEntries)
{
    const std::uint16_t narrowing[6] = {0x7FF, 0x3FF, 0x1FF, 0x0FF, 0x07F, 0x03F};
    const std::uint16_t checkerboard[4] = {0xAAA, 0xAAA, 0x555, 0x555};
    for (unsigned line = 0; line < CELL_LINES; ++line) {
        EXPECT_EQ(g3_line(GLYPH_SET, 0x50, line), 0x060) << line;
        EXPECT_EQ(g3_line(GLYPH_SET, 0x60, line), line < 14 ? 0xFFF : narrowing[line - 14]) << line;
        EXPECT_EQ(g3_line(GLYPH_SET, 0x2F, line), checkerboard[line % 4]) << line;
        EXPECT_EQ(g3_line(GLYPH_SET, 0x5F, line), 0) << line;
        EXPECT_EQ(g3_line(GLYPH_SET, 0x7F, line), 0) << line;
        EXPECT_EQ(g3_line(GLYPH_SET, 0x3F, line), 0xFFF) << line;
    }
    // Outside the set or the cell: nothing.
    EXPECT_EQ(g3_line(GLYPH_SET, 0x1F, 0), 0);
    // The set ends at 0x7F, and a code above it must not be used as an index.
    EXPECT_EQ(g3_line(GLYPH_SET, 0x80, 0), 0);
    EXPECT_EQ(g3_line(GLYPH_SET, 0xFF, 0), 0);
    EXPECT_EQ(g3_line(GLYPH_SET, 0x60, 20), 0);
    EXPECT_EQ(g3_line(GLYPH_SET, 0x60, 25), 0);
}

TEST(G3Line, SmoothMosaicsAndTheirCounterpartsTileTheCell)
{
    for (std::uint8_t code = 0x20; code <= 0x3D; ++code) {
        if (code == 0x2E || code == 0x2F)
            continue;
        for (unsigned line = 0; line < CELL_LINES; ++line) {
            const auto a = g3_line(GLYPH_SET, code, line);
            const auto b = g3_line(GLYPH_SET, static_cast<std::uint8_t>(code + 0x40), line);
            EXPECT_EQ(a & b, 0) << std::hex << int {code} << " line " << std::dec << line;
            EXPECT_EQ(a | b, 0xFFF) << std::hex << int {code} << " line " << std::dec << line;
        }
    }
}

// Takes the six bits of the chosen half, drops the others and doubles each one. Right-half bit n
// goes to bits 2n + 1 and 2n, so 0x020 becomes 0xC00; left-half bits are first moved down by six.
TEST(WidenMask, EachHalfDoubled)
{
    EXPECT_EQ(widen_mask(0x800, LEFT_HALF), 0xC00);
    EXPECT_EQ(widen_mask(0x040, LEFT_HALF), 0x003);
    EXPECT_EQ(widen_mask(0x03F, LEFT_HALF), 0x000);
    EXPECT_EQ(widen_mask(0xA80, LEFT_HALF), 0xCCC);  // bits 11, 9, 7 -> 11-10, 7-6, 3-2
    EXPECT_EQ(widen_mask(0x020, RIGHT_HALF), 0xC00);
    EXPECT_EQ(widen_mask(0x001, RIGHT_HALF), 0x003);
    EXPECT_EQ(widen_mask(0xFC0, RIGHT_HALF), 0x000);
    // A part that is neither LEFT_HALF nor RIGHT_HALF leaves the mask as it is.
    EXPECT_EQ(widen_mask(0x078, 0), 0x078);
    EXPECT_EQ(widen_mask(0x078, 3), 0x078);
    // Widening the text of letter A's line 3 (pixels 5-8) keeps its shape.
    EXPECT_EQ(widen_mask(0x078, LEFT_HALF), 0x003);   // pixel 5 -> pixels 10, 11
    EXPECT_EQ(widen_mask(0x078, RIGHT_HALF), 0xFC0);  // pixels 6-8 -> pixels 0-5
}

} // namespace

} // namespace render_raster_test
