#include "brimtal_core/render/cell.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace render_cell_test {

namespace {

using namespace brimtal_core::render;

TEST(Cell, GlyphKeyIsTheFiveBytesLittleEndianClassLowest)
{
    constexpr Glyph glyph { .glyph_class = brimtal_core::render::GlyphClass::INITIAL, .table = 0xFF, .set = 5, .code = 0x43, .mark = 16 };
    static_assert(glyph_key_of(glyph) == 0x10'43'05'FF'02ULL);
    static_assert(glyph_base_key_of(glyph) == 0x43'05'FF'02U);
    static_assert(glyph_from_key(glyph_key_of(glyph)) == glyph);
    // Bits above the 40th are not part of a key.
    EXPECT_EQ(glyph_from_key(0xAB'10'43'05'FF'02ULL), glyph);
    EXPECT_EQ(glyph_key_of(Glyph {}) & ~GLYPH_KEY_MASK, 0U);
}

// The cell's bytes are hashed and keyed as they lie: its fields keep their
// order and widths.
static_assert(offsetof(Cell, attributes) == 0U);
static_assert(offsetof(Cell, foreground) == 2U);
static_assert(offsetof(Cell, background) == 3U);
static_assert(offsetof(Cell, glyph) == 4U);
static_assert(offsetof(Cell, height_part) == 9U);
static_assert(offsetof(Cell, flashing) == 10U);
static_assert(offsetof(Cell, concealed) == 11U);
static_assert(offsetof(Cell, boxed) == 12U);
static_assert(offsetof(Cell, held_mosaic) == 13U);
static_assert(offsetof(Cell, code_missing) == 14U);
static_assert(offsetof(Cell, reserved) == 15U);
static_assert(sizeof(Cell) == 16U);

} // namespace

} // namespace render_cell_test
