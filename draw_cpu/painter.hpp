// The painter: the one implementor of the drawing interface, on Cairo.
//
// A redraw: `begin` with the window's size and scale, the drawing calls
// (recorded, nothing painted), `render` (repaints into `frame` only the
// device boxes where this frame differs from the last, and returns them),
// then `copy_to` the window's buffer. Texts are laid out with HarfBuzz over
// FreeType and kept in a cache keyed by style and text, since the drawing
// code measures and draws the same labels in every frame. Page pictures are
// held per page key. Main thread only.
#pragma once

#include "brimtal_base/zeroed.hpp"
#include "draw_cpu/damage.hpp"
#include "draw_cpu/fonts.hpp"
#include "draw_cpu/pages.hpp"
#include "draw_cpu/record.hpp"
#include "draw_cpu/shaping.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/theme.hpp"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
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

// The Cairo surface over the painter's frame and the context that paints
// into it, box by box, each box clipped to itself: drawing in place leaves
// no copy to make. Made again only when the frame's storage or size changes.
struct Renderer {
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Points the surface and the context at w x h pixels in rows of w
    // words, unless they are there already. A size Cairo cannot take gives
    // a surface in an error state, on which drawing does nothing: the frame
    // then keeps its pixels.
    void attach(std::uint32_t* pixels, int w, int h);

    cairo_surface_t* surface = nullptr; // ARGB32, premultiplied, over the frame
    cairo_t* cairo = nullptr;
    const std::uint32_t* start = nullptr;
    int width = 0;
    int height = 0;
};

// The whole device pixels an opaque operation of a frame paints over
// whatever lay there: a square fill's or a page picture's, within its clips.
struct Cover {
    std::uint32_t op = 0; // its index in the frame's operations
    damage::DeviceBox box;
};

struct Painter {
    // Registers the built-in fonts; everything else starts empty.
    Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // The drawing interface, in its order.
    double text_width(std::string_view text, interface_core::canvas::Style style);
    double line_height(interface_core::canvas::Style style);
    void dim(interface_core::geometry::Rect rect, float amount);
    void fill(interface_core::geometry::Rect rect, double radius, interface_core::theme::Colour colour);
    bool page(interface_core::canvas::PageKey key, interface_core::geometry::Rect rect);
    void text(interface_core::geometry::Rect rect, std::string_view text, interface_core::canvas::Style style,
        interface_core::theme::Colour colour);
    std::optional<interface_core::theme::Colour> screen(interface_core::canvas::PageKey key);
    void polygon(
        std::span<const interface_core::geometry::Point> points, interface_core::theme::Colour colour);
    void pop_clip();
    void push_clip(interface_core::geometry::Rect rect);

    // Starts a frame of width x height device pixels at the scale (device
    // pixels per logical unit). A new size or scale re-makes `frame` black
    // and asks for a full repaint.
    void begin(std::uint16_t frame_width, std::uint16_t frame_height, double frame_scale);
    // Repaints what changed since the last render into `frame` and gives the
    // repainted boxes (none when nothing changed).
    damage::Damage render();
    // Copies as much of `frame` as the window's buffer holds.
    void copy_to(std::span<std::uint32_t> buffer) const;

    // Stores the picture of a page: palette of RGB triples (red first), the
    // screen-colour index and 480 x 500 palette indices. An unchanged
    // picture stores nothing and keeps its id.
    [[nodiscard]] std::expected<void, pages::PageError> set_page(interface_core::canvas::PageKey key,
        std::span<const std::uint8_t> palette, std::uint8_t screen_index,
        std::span<const std::uint8_t> indices);
    // Keeps only the pictures whose keys are listed.
    void prune(std::span<const interface_core::canvas::PageKey> keep);

    // Text.
    fonts::FontSet fonts;
    shaping::Context layouts;
    LayoutCache layout_cache;
    std::size_t layout_count = 0; // layouts added since the cache was last emptied, saturating

    // Recording.
    record::Recording recording;
    record::Recording previous; // the last rendered frame's
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    double scale = 1.0;
    bool full_redraw = true;          // the next render repaints the whole surface; owners may set it
    // width x height pixels in rows, 0x00RRGGBB; a window's are written whole
    // by its first frame, so they come in large pages.
    std::vector<std::uint32_t, brimtal_base::LargePageAllocator<std::uint32_t>> frame;

    // Rendering.
    Renderer renderer;
    std::vector<Cover> covers; // the frame's, in the order of their operations

    // Pictures.
    std::unordered_map<interface_core::canvas::PageKey, pages::PageImage> pages;
    std::unordered_map<interface_core::canvas::PageKey, damage::DeviceBox> page_damage; // page pixels
    std::uint64_t next_image = 0;
    pages::Surface spare_page; // pixels for the next picture, reused when one is replaced
};

static_assert(interface_core::canvas::Canvas<Painter>);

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
