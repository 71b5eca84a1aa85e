// The cell rasteriser: draws rows of a composed page into a raster of palette
// indexes, 12 pixels by 20 pixel lines a cell, 480 by 500 pixels a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "brimtal_core/glyphs.hpp"
#include "decoder/engine/render/composed_page.hpp"
#include "decoder/engine/render/render_options.hpp"

namespace decoder::engine::render {

inline constexpr std::size_t RASTER_WIDTH = PAGE_COLUMNS * 12;  // 480 pixels
inline constexpr std::size_t RASTER_LINES = PAGE_ROWS * 20;     // 500 pixel lines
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
[[nodiscard]] std::expected<void, RasterError> rasterise(const ComposedPage& page, std::uint32_t row_mask,
                                                         const brimtal_core::glyphs::GlyphSet& glyph_set,
                                                         const RenderOptions& options, RasterTarget target);

// The dot rows that draw a text cell: its glyph key's glyph, else its code
// point's, else the missing-glyph box; with a diacritical mark, the composed
// letter's glyph or the letter with the spacing form of the mark laid over it.
[[nodiscard]] brimtal_core::glyphs::GlyphRows text_glyph(const brimtal_core::render::Glyph& glyph,
                                                        const brimtal_core::glyphs::GlyphSet& glyph_set);

// Drawn for a character that the glyph set has no glyph for.
inline constexpr brimtal_core::glyphs::GlyphRows MISSING_GLYPH {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00};

} // namespace decoder::engine::render
