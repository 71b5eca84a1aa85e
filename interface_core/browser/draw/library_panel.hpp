// What the history panel, the bookmark manager and the bookmark pop-up
// share: their text styles and colours, the panel's frame centred on the
// content area, the small triangles of folders and drop-down boxes, and
// texts formatted into a buffer on the stack so that a redraw allocates
// nothing.
#pragma once

#include "interface_core/browser/draw/text.hpp"
#include "interface_core/browser/draw/toolbar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace interface_core::browser::draw::library_panel {

inline constexpr Style TITLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style SECTION { .size = 14.0F, .bold = true, .small_caps = true }; // section labels and day headings
inline constexpr Style ROW { .size = 15.0F, .small_caps = true };    // row texts, names, buttons, menu items
inline constexpr Style SMALL { .size = 12.0F, .small_caps = true };  // times, footers, placeholders
inline constexpr Style ADDRESS { .size = 17.0F, .mono = true };

inline constexpr Colour GROUND = rgb(0x000000);
inline constexpr Colour BORDER = rgb(0x3A3C42);
inline constexpr Colour TEXT = rgb(0xFFFFFF);
inline constexpr Colour QUIET = rgb(0xA8ABB3);
inline constexpr Colour FAINT = rgb(0x5C6068); // placeholders and addresses
inline constexpr Colour HOVERED = rgb(0x24262B);
inline constexpr Colour MENU_GROUND = rgb(0x0C0C10);

inline constexpr double CORNER = 8;
inline constexpr double INSET = 20;      // the panel's edge to its content
inline constexpr double LINE = 30;       // one row of a list
inline constexpr double CONTROL = 32;    // buttons and fields
inline constexpr double FOOTER = 60;     // the list's bottom above the panel's bottom
inline constexpr double DEPTH_STEP = 14; // the indent of one folder level

// A rectangle of at most max_w x max_h centred on the area.
[[nodiscard]] constexpr Rect centred(Rect area, double max_w, double max_h)
{
    const double w = std::min(area.x1 - area.x0, max_w);
    const double h = std::min(area.y1 - area.y0, max_h);
    const double cx = (area.x0 + area.x1) / 2;
    const double cy = (area.y0 + area.y1) / 2;
    return Rect { cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2 };
}

// The panel's ground, rounded, and its 1-pixel edges.
template <Canvas C> void frame(C& canvas, Rect panel)
{
    canvas.fill(panel, CORNER, GROUND);
    hairline(canvas, panel, BORDER);
}

[[nodiscard]] inline bool under(const std::optional<geometry::Point>& pointer, Rect rect)
{
    return pointer && geometry::contains(rect, *pointer);
}

// A white triangle pointing right with its tip at (a + 2, m).
template <Canvas C> void right_triangle(C& canvas, double a, double m)
{
    const std::array<Point, 3> points { Point { a - 2, m - 4 }, Point { a + 2, m }, Point { a - 2, m + 4 } };
    canvas.polygon(points, TEXT);
}

// A text formatted into a buffer of its own; cut at the buffer's end on a
// character boundary.
template <std::size_t N> struct Formatted {
    std::array<char, N> bytes {};
    std::size_t size = 0;

    template <typename... Args> explicit Formatted(fmt::format_string<Args...> format, Args&&... args)
    {
        const auto written = fmt::format_to_n(bytes.data(), N, format, std::forward<Args>(args)...);
        size = std::min(written.size, N);
        if (written.size <= N) return;
        // A character cut at the buffer's end is dropped whole.
        std::size_t lead = size;
        while (lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead == 0) return;
        const auto first = static_cast<unsigned char>(bytes[lead - 1]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (lead - 1 + length > size) size = lead - 1;
    }

    [[nodiscard]] std::string_view view() const { return std::string_view(bytes.data(), size); }
};

} // namespace interface_core::browser::draw::library_panel
