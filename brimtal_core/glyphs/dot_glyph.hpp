// A 5 x 9 dot glyph: the form every text character of a page is drawn from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_core::glyphs {

// Nine dot rows from the top; bits 4 to 0 of each byte are the five dot
// columns from left to right (bits 5-7 are always clear).
inline constexpr std::size_t DOT_ROWS = 9;
inline constexpr std::uint8_t DOT_COLUMNS_MASK = 0x1F;
using GlyphRows = std::array<std::uint8_t, DOT_ROWS>;

// One record of a dot-glyph table, 16 bytes as the table is laid out:
// the Unicode scalar value, the nine rows, three zero bytes.
struct GlyphRecord {
    std::uint32_t code_point = 0;
    GlyphRows rows {};
    std::array<std::uint8_t, 3> reserved {};
};
static_assert(sizeof(GlyphRecord) == 16);

} // namespace brimtal_core::glyphs
