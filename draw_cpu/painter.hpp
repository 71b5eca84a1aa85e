// The painter: the one implementor of the drawing interface, on Cairo.
//
// This part: its text. Texts are laid out with HarfBuzz over FreeType and
// kept in a cache keyed by style and text, since the drawing code measures
// and draws the same labels in every frame.
#pragma once

#include "draw_cpu/fonts.hpp"
#include "draw_cpu/shaping.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/theme.hpp"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace draw_cpu {

// A style as a cache key: the size by its bits, so 14.0 and 14.000001 differ.
struct StyleKey {
    std::uint32_t size_bits = 0;
    bool mono = false;
    bool bold = false;
    bool small_caps = false;

    friend bool operator==(const StyleKey&, const StyleKey&) = default;
};

[[nodiscard]] StyleKey style_key(interface_core::canvas::Style style);

struct StyleKeyHash {
    std::size_t operator()(const StyleKey& key) const noexcept;
};

// Looks texts up by view, so that a cache hit allocates nothing.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view> {}(text);
    }
};

using TextLayouts = std::unordered_map<std::string, shaping::Layout, TextHash, std::equal_to<>>;
using LayoutCache = std::unordered_map<StyleKey, TextLayouts, StyleKeyHash>;

// Layouts held at most; the next miss empties the whole cache.
inline constexpr std::size_t LAYOUT_CACHE_LIMIT = 4096;

struct Painter {
    // Registers the built-in fonts; everything else starts empty.
    Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Measuring (drawing interface operations 1 and 2).
    double text_width(std::string_view text, interface_core::canvas::Style style);
    double line_height(interface_core::canvas::Style style);

    fonts::FontSet fonts;
    shaping::Context layouts;
    LayoutCache layout_cache;
    std::size_t layout_count = 0; // layouts added since the cache was last emptied, saturating
};

// The cached layout of the text in the style, made on a miss; null when it
// cannot be made. The pointer holds until the next miss empties the cache.
[[nodiscard]] const shaping::Layout* layout(
    Painter& painter, std::string_view text, interface_core::canvas::Style style);

// The text with its lower-case letters replaced by capitals (full mappings:
// ß gives SS), and the byte ranges of the result holding replaced letters,
// adjacent replacements in one range.
struct SmallCaps {
    std::string text;
    std::vector<shaping::ByteRange> ranges;
};
[[nodiscard]] SmallCaps small_caps(std::string_view text);

// Paints a layout's glyph runs with its top-left corner at `at` (user space of
// the context) in the colour. The caller clips.
void paint_layout(cairo_t* cairo, const shaping::Layout& layout, interface_core::geometry::Point at,
    interface_core::theme::Colour colour);

} // namespace draw_cpu
