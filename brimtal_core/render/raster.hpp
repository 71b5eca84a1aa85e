// The cell rasteriser: draws rows of a composed page into a raster of palette
// indexes, 12 pixels by 20 pixel lines a cell, 480 by 500 pixels a page,
// from the line masks of each cell: which of its 12 pixels on one pixel line
// show the foreground (bit 11 is the leftmost pixel, bit 0 the rightmost;
// bits 12-15 are always clear).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/glyphs.hpp"
#include "brimtal_core/render/cell.hpp"
#include "brimtal_core/render/colours.hpp"
#include "brimtal_core/render/flash.hpp"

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

// ---- Drawing rows of a composed page -----------------------------------

// Bit 0 of the view-flags byte: show concealed cells.
inline constexpr std::uint8_t VIEW_REVEAL = 0x01;

// What rendering hands to the change detection and the rasteriser.
struct RenderOptions {
    Rounding rounding = Rounding::On;
    std::uint8_t view_flags = 0;
    flash::FlashPhase flash_phase {};
};

[[nodiscard]] constexpr colours::Reveal reveal_of(std::uint8_t view_flags)
{
    return (view_flags & VIEW_REVEAL) != 0 ? colours::Reveal::On : colours::Reveal::Off;
}

inline constexpr std::size_t RASTER_WIDTH = compose::PAGE_COLUMNS * CELL_PIXELS;  // 480 pixels
inline constexpr std::size_t RASTER_LINES = compose::PAGE_ROWS * CELL_LINES;     // 500 pixel lines
inline constexpr std::size_t RASTER_BYTES = RASTER_WIDTH * RASTER_LINES;

// One byte a pixel: pixel x of pixel line y is bytes[y * line_bytes + x]. The
// caller owns the bytes.
struct RasterTarget {
    std::span<std::uint8_t> bytes;
    std::size_t line_bytes = RASTER_WIDTH;
};

enum class RasterError : std::uint8_t {
    OutOfRange,  // a pixel line to be drawn does not lie wholly inside the target
};

[[nodiscard]] constexpr std::string_view display_text(RasterError error)
{
    switch (error) {
    case RasterError::OutOfRange: return "a pixel line to be drawn lies outside the raster";
    }
    std::unreachable();
}

// Draws every row r (0 to 24) whose bit r is set in `row_mask`; other rows of
// the target are left as they are. Side-panel cells are never drawn. On an
// error the lines drawn before it stay drawn. Allocates nothing.
[[nodiscard]] std::expected<void, RasterError> rasterise(const compose::ComposedPage& page, std::uint32_t row_mask,
                                                         const glyphs::GlyphSet& glyph_set,
                                                         const RenderOptions& options, RasterTarget target);

// The dot rows that draw a text cell: its glyph key's glyph, else its code
// point's, else the missing-glyph box; with a diacritical mark, the composed
// letter's glyph or the letter with the spacing form of the mark laid over it.
[[nodiscard]] glyphs::GlyphRows text_glyph(const Glyph& glyph,
                                                        const glyphs::GlyphSet& glyph_set);

// Drawn for a character that the glyph set has no glyph for.
inline constexpr glyphs::GlyphRows MISSING_GLYPH {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00};

} // namespace brimtal_core::render::raster
