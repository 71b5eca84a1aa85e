// Line masks of one cell: which of its 12 pixels on one pixel line show the
// foreground. Bit 11 is the leftmost pixel, bit 0 the rightmost; bits 12-15
// are always clear.
#pragma once

#include <cstdint>

#include "brimtal_core/glyphs.hpp"
#include "brimtal_core/render/cell.hpp"

namespace brimtal_core::render::raster {

inline constexpr unsigned CELL_PIXELS = 12;
inline constexpr unsigned CELL_LINES = 20;
inline constexpr std::uint16_t FULL_LINE = 0xFFF;

enum class MosaicStyle : std::uint8_t { Contiguous, Separated };
enum class Rounding : std::uint8_t { Off, On };

// Which half of a double-width character a cell shows (bits 0-1 of a cell's
// attributes): 1 the left half, 2 the right half; anything else leaves a mask as
// it is.
inline constexpr std::uint8_t LEFT_HALF = 1;
inline constexpr std::uint8_t RIGHT_HALF = 2;

// Whether a character glyph is drawn from the G3 geometry: any table from 20
// up, but for 0xFF, which names a G0 set without a national option sub-set.
[[nodiscard]] constexpr bool is_g3(const Glyph& glyph)
{
    return glyph.table >= glyph_table::G3 && glyph.table != glyph_table::NO_NATIONAL_OPTION;
}

// A G1 mosaic: bit 2b of `sextants` fills the left half of band b, bit 2b + 1
// its right half (bands from the top, 3, 4 and 3 tenths of the cell high).
[[nodiscard]] std::uint16_t mosaic_line(std::uint8_t sextants, MosaicStyle style, unsigned line,
                                        unsigned lines_per_cell);

// A G3 character of code 0x20 to 0x7F; any other code, and lines past the
// cell, are empty.
[[nodiscard]] std::uint16_t g3_line(const glyphs::GlyphSet& glyph_set, std::uint8_t code, unsigned line);

// A text character from its dot rows: dots doubled to 10 pixels (the two
// leftmost pixels stay clear), dot rows doubled to lines 2 to 19; with
// rounding, a half-dot pixel where a diagonal stroke passes between two rows.
[[nodiscard]] std::uint16_t text_line(const glyphs::GlyphRows& rows, unsigned line, Rounding rounding);

// One half of a double-width character: the six pixels of that half, each
// doubled.
[[nodiscard]] std::uint16_t widen_mask(std::uint16_t mask, std::uint8_t half);

} // namespace brimtal_core::render::raster
