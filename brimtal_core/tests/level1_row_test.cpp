#include "brimtal_core/level1/row.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace level1_row_test {

namespace {

using namespace brimtal_core::level1::row;
using brimtal_core::render::Cell;
using brimtal_core::render::Glyph;
using brimtal_core::render::GlyphClass;

using Codes = std::array<std::uint8_t, ROW_COLUMNS>;

// A row of spaces with `codes` from column 0.
Codes row_of(std::initializer_list<std::uint8_t> codes)
{
    Codes row {};
    row.fill(0x20);
    std::size_t c = 0;
    for (std::uint8_t code : codes)
        row[c++] = code;
    return row;
}

DecodedRow decode(const Codes& codes, const RowContext& context = {}, std::uint64_t missing = 0)
{
    return decode_row(codes, missing, context);
}

constexpr Glyph FULL_BLOCK { GlyphClass::MOSAIC, 0, 0x3F, 0, 0 };

TEST(Level1Row, HoldShowsTheHeldMosaicUntilReleasedOrCleared)
{
    DecodedRow row = decode(row_of({ 0x11, 0x7F, 0x1E, 0x03, 0x1F, 0x41 }));
    EXPECT_EQ(row.cells[0].glyph.glyph_class, GlyphClass::BLANK);
    EXPECT_EQ(row.cells[1].glyph, FULL_BLOCK);
    EXPECT_EQ(row.cells[1].foreground, 1);
    EXPECT_EQ(row.cells[1].held_mosaic, 0);
    for (std::size_t c : { 2U, 3U }) {
        EXPECT_EQ(row.cells[c].glyph, FULL_BLOCK) << c;
        EXPECT_EQ(row.cells[c].held_mosaic, 1) << c;
        EXPECT_EQ(row.cells[c].foreground, 1) << c;
    }
    EXPECT_EQ(row.cells[4].glyph.glyph_class, GlyphClass::BLANK);
    EXPECT_EQ(row.cells[4].held_mosaic, 0);
    EXPECT_EQ(row.cells[4].foreground, 3);
    EXPECT_EQ(row.cells[5].glyph, (Glyph { GlyphClass::ISOLATED, 1, 0, 0x41, 0 }));

    // Release at 0x1F: hold is set-after, so the 0x1F cell still holds.
    row = decode(row_of({ 0x12, 0x23, 0x1E, 0x1F, 0x05 }));
    EXPECT_EQ(row.cells[2].held_mosaic, 1);
    EXPECT_EQ(row.cells[3].held_mosaic, 1);
    EXPECT_EQ(row.cells[3].glyph.set, 0x03);
    EXPECT_EQ(row.cells[4].held_mosaic, 0);
    EXPECT_EQ(row.cells[4].glyph.glyph_class, GlyphClass::BLANK);

    // A held mosaic keeps the separation it was drawn with.
    row = decode(row_of({ 0x1A, 0x14, 0x7F, 0x19, 0x1E, 0x15 }));
    EXPECT_EQ(row.cells[2].glyph.table, 1);
    EXPECT_EQ(row.cells[4].glyph.table, 1);
    EXPECT_EQ(row.cells[5].glyph.table, 1);
    EXPECT_EQ(row.cells[5].foreground, 4);  // set-after: the colour changes after
}

TEST(Level1Row, MosaicCodesGiveSextantsAndCapitalsStayLetters)
{
    DecodedRow row = decode(row_of({ 0x17, 0x21, 0x3F, 0x60, 0x7F, 0x41, 0x5A, 0x1A, 0x35 }));
    EXPECT_EQ(row.cells[1].glyph, (Glyph { GlyphClass::MOSAIC, 0, 0x01, 0, 0 }));
    EXPECT_EQ(row.cells[2].glyph.set, 0x1F);
    EXPECT_EQ(row.cells[3].glyph.set, 0x20);
    EXPECT_EQ(row.cells[4].glyph.set, 0x3F);
    EXPECT_EQ(row.cells[5].glyph, (Glyph { GlyphClass::ISOLATED, 1, 0, 0x41, 0 }));
    EXPECT_EQ(row.cells[6].glyph.code, 0x5A);
    EXPECT_EQ(row.cells[8].glyph, (Glyph { GlyphClass::MOSAIC, 1, 0x15, 0, 0 }));
}

TEST(Level1Row, BoxesStartAtADoubledStartBox)
{
    Codes codes = row_of({});
    codes[10] = 0x0B;
    codes[11] = 0x0B;
    codes[20] = 0x0A;
    DecodedRow row = decode(codes);
    EXPECT_EQ(row.cells[10].boxed, 0);
    for (std::size_t c = 11; c <= 20; ++c)
        EXPECT_EQ(row.cells[c].boxed, 1) << c;
    EXPECT_EQ(row.cells[21].boxed, 0);

    Codes single = row_of({});
    single[10] = 0x0B;
    single[39] = 0x0B;
    row = decode(single);
    for (const Cell& cell : row.cells)
        EXPECT_EQ(cell.boxed, 0);

    RowContext lenient;
    lenient.strict_start_box = false;
    row = decode(single, lenient);
    EXPECT_EQ(row.cells[10].boxed, 0);
    EXPECT_EQ(row.cells[11].boxed, 1);
}

TEST(Level1Row, BackgroundColours)
{
    DecodedRow row = decode(row_of({ 0x04, 0x1D, 0x41, 0x01, 0x1C, 0x42 }));
    EXPECT_EQ(row.cells[0].background, 0);
    EXPECT_EQ(row.cells[1].background, 4);  // set-at
    EXPECT_EQ(row.cells[2].background, 4);
    EXPECT_EQ(row.cells[3].background, 4);
    EXPECT_EQ(row.cells[3].foreground, 4);
    EXPECT_EQ(row.cells[4].background, 0);
    EXPECT_EQ(row.cells[5].foreground, 1);
}

TEST(Level1Row, BlackForegroundOption)
{
    DecodedRow row = decode(row_of({ 0x00, 0x41, 0x10, 0x7F }));
    EXPECT_EQ(row.cells[1].foreground, 0);
    EXPECT_EQ(row.cells[1].glyph.glyph_class, GlyphClass::ISOLATED);
    EXPECT_EQ(row.cells[3].glyph.glyph_class, GlyphClass::MOSAIC);

    RowContext plain;
    plain.black_foreground = false;
    row = decode(row_of({ 0x00, 0x41, 0x10, 0x7F }), plain);
    EXPECT_EQ(row.cells[1].foreground, 7);
    EXPECT_EQ(row.cells[3].glyph.glyph_class, GlyphClass::ISOLATED);
}

TEST(Level1Row, FlashConcealAndTheirEnds)
{
    DecodedRow row = decode(row_of({ 0x08, 0x41, 0x09, 0x18, 0x42, 0x02, 0x43 }));
    EXPECT_EQ(row.cells[0].flashing, 0);  // set-after
    EXPECT_EQ(row.cells[1].flashing, 1);
    EXPECT_EQ(row.cells[2].flashing, 0);  // set-at
    EXPECT_EQ(row.cells[3].concealed, 1); // set-at
    EXPECT_EQ(row.cells[4].concealed, 1);
    EXPECT_EQ(row.cells[5].concealed, 1);
    EXPECT_EQ(row.cells[6].concealed, 0); // a colour code ends concealment
}

TEST(Level1Row, DoubleHeight)
{
    RowContext allowed;
    allowed.double_height_allowed = true;
    DecodedRow row = decode(row_of({ 0x0D, 0x41, 0x0C, 0x42 }), allowed);
    EXPECT_TRUE(row.double_height);
    EXPECT_EQ(row.cells[0].height_part, brimtal_core::render::HeightPart::NORMAL);
    EXPECT_EQ(row.cells[1].height_part, brimtal_core::render::HeightPart::UPPER);
    EXPECT_EQ(row.cells[2].height_part, brimtal_core::render::HeightPart::NORMAL);
    EXPECT_EQ(row.cells[3].height_part, brimtal_core::render::HeightPart::NORMAL);

    row = decode(row_of({ 0x0D, 0x41 }));
    EXPECT_FALSE(row.double_height);
    EXPECT_EQ(row.cells[1].height_part, brimtal_core::render::HeightPart::NORMAL);

    // A size change clears the held mosaic.
    row = decode(row_of({ 0x11, 0x7F, 0x1E, 0x0D, 0x0E }), allowed);
    EXPECT_EQ(row.cells[3].held_mosaic, 1);  // set-after: still held here
    EXPECT_EQ(row.cells[4].held_mosaic, 0);
}

TEST(Level1Row, EscapeSwitchesToTheSecondG0SetWhenDesignated)
{
    RowContext context;
    context.first_g0 = { 4, 0 };
    context.second_g0 = { 0xFF, 2 };
    DecodedRow row = decode(row_of({ 0x41, 0x1B, 0x41, 0x1B, 0x41 }), context);
    EXPECT_EQ(row.cells[0].glyph, (Glyph { GlyphClass::ISOLATED, 4, 0, 0x41, 0 }));
    EXPECT_EQ(row.cells[1].glyph.glyph_class, GlyphClass::BLANK);
    EXPECT_EQ(row.cells[2].glyph, (Glyph { GlyphClass::ISOLATED, 0xFF, 2, 0x41, 0 }));
    EXPECT_EQ(row.cells[4].glyph, (Glyph { GlyphClass::ISOLATED, 4, 0, 0x41, 0 }));

    context.second_g0 = { 0xFE, 0 };
    row = decode(row_of({ 0x1B, 0x41 }), context);
    EXPECT_EQ(row.cells[1].glyph, (Glyph { GlyphClass::ISOLATED, 4, 0, 0x41, 0 }));
}

TEST(Level1Row, MissingMaskMarksCells)
{
    DecodedRow row = decode(row_of({ 0x41, 0x42 }), {}, (1ULL << 1) | (1ULL << 39));
    EXPECT_EQ(row.cells[0].code_missing, 0);
    EXPECT_EQ(row.cells[1].code_missing, 1);
    EXPECT_EQ(row.cells[39].code_missing, 1);
}

TEST(Level1Row, EverySpacingAttributeIsBlankOutsideHold)
{
    for (std::uint8_t code = 0; code < 0x20; ++code) {
        DecodedRow row = decode(row_of({ code }));
        EXPECT_EQ(row.cells[0].glyph.glyph_class, GlyphClass::BLANK) << int(code);
        EXPECT_EQ(row.cells[0].attributes, 0) << int(code);
    }
}

} // namespace

} // namespace level1_row_test
