#include "brimtal_core/render/cell.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using namespace brimtal_core::render;

TEST(Cell, GlyphKeyIsTheFiveBytesLittleEndianClassLowest)
{
    constexpr Glyph glyph { .glyph_class = 2, .table = 0xFF, .set = 5, .code = 0x43, .mark = 16 };
    static_assert(glyph_key_of(glyph) == 0x10'43'05'FF'02ULL);
    static_assert(glyph_base_key_of(glyph) == 0x43'05'FF'02U);
    static_assert(glyph_from_key(glyph_key_of(glyph)) == glyph);
    // Bits above the 40th are not part of a key.
    EXPECT_EQ(glyph_from_key(0xAB'10'43'05'FF'02ULL), glyph);
    EXPECT_EQ(glyph_key_of(Glyph {}) & ~GLYPH_KEY_MASK, 0U);
}

TEST(Cell, FieldsKeepTheirOrderAndWidths)
{
    EXPECT_EQ(offsetof(Cell, attributes), 0U);
    EXPECT_EQ(offsetof(Cell, foreground), 2U);
    EXPECT_EQ(offsetof(Cell, background), 3U);
    EXPECT_EQ(offsetof(Cell, glyph), 4U);
    EXPECT_EQ(offsetof(Cell, height_part), 9U);
    EXPECT_EQ(offsetof(Cell, code_missing), 14U);
    EXPECT_EQ(offsetof(Cell, reserved), 15U);
}

} // namespace
