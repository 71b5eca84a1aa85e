// Laying a text out: lines split at hard breaks only, each line split into
// runs by the face that covers its characters and by size, each run shaped.
#pragma once

#include "draw_cpu/fonts.hpp"
#include "interface_core/canvas.hpp"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <hb.h>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace draw_cpu::shaping {

// Bytes [start, end) of a text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Glyphs of one face at one size, a slice of the layout's glyphs.
struct Run {
    const fonts::Face* face = nullptr;
    float size = 0.0F; // logical pixels
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct Line {
    float top = 0.0F;
    float height = 0.0F;
    float baseline = 0.0F; // from the layout's top
    float width = 0.0F;    // advance without trailing white space
    std::uint32_t first_run = 0;
    std::uint32_t run_count = 0;
};

// A laid-out text: glyph positions are in logical units from the layout's
// top-left corner, ready for cairo_show_glyphs.
struct Layout {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<Run> runs;
    std::vector<Line> lines;
    float width = 0.0F;  // of the widest line
    float height = 0.0F; // sum of the line heights
};

// Scratch state reused by every layout.
struct Context {
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    hb_buffer_t* buffer = nullptr;
};

// Lays `text` out in `style`; the bytes in `reduced` are set at 0.8 of the
// size. None when no face can set the style.
[[nodiscard]] std::optional<Layout> lay_out(fonts::FontSet& fonts, Context& context, std::string_view text,
    interface_core::canvas::Style style, std::span<const ByteRange> reduced);

// The share of the size that small capitals are set at.
inline constexpr float SMALL_CAPS_SCALE = 0.8F;

} // namespace draw_cpu::shaping
