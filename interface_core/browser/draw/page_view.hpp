// What lies over the page drawn large: the underlines and focus frame of its
// links, the input-trace line over its top row, and the hint shown when full
// screen begins.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/links.hpp"
#include "interface_core/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Colour UNDERLINE_BLUE = rgb(0x3D8BFF);
inline constexpr Colour TRACE_SINGLE = rgb(0xFFF022);
inline constexpr Colour TRACE_REPEATED = rgb(0xFF8C1A);
inline constexpr Colour HINT_FRAME = rgb(0x3A3C42);
inline constexpr Style HINT_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr std::string_view FULL_SCREEN_HINT = "Full screen: Escape to leave";

// Pages shorter than this (in logical pixels) are too small for underlines.
inline constexpr double UNDERLINE_MIN_HEIGHT = 375;
// From this height underlines are 2 pixels thick.
inline constexpr double THICK_UNDERLINE_HEIGHT = 1000;

// The underlines of the runs on a page drawn into `page`, each over a halo
// one pixel above and below; the hovered run, and the focused one while a
// link has the keyboard, one pixel thicker; the focused run also framed.
template <Canvas C>
void draw_link_underlines(C& canvas, Rect page, std::span<const links::Run> runs,
    std::optional<std::size_t> focused, std::optional<std::size_t> hovered)
{
    const double h = page.y1 - page.y0;
    if (!(h >= UNDERLINE_MIN_HEIGHT) || runs.empty()) return;
    const double base = h < THICK_UNDERLINE_HEIGHT ? 1 : 2;
    const double cw = (page.x1 - page.x0) / links::PAGE_COLUMNS;
    const double ch = h / links::PAGE_ROWS;
    // No run has the largest index: it stands for none.
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    const std::size_t focus = focused.value_or(NONE);
    const std::size_t hover = hovered.value_or(NONE);
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const links::Run& run = runs[index];
        const bool marked = index == hover || index == focus;
        const Rect line = links::underline(page, run, marked ? base + 1 : base, 1.0);
        const Colour halo = run.extra == 0 ? WHITE : BLACK;
        canvas.fill(Rect { line.x0, line.y0 - 1, line.x1, line.y1 + 1 }, 0, halo);
        canvas.fill(line, 0, UNDERLINE_BLUE);
        if (index != focus) continue;
        const double rows = run.double_height ? 2 : 1;
        const Rect frame { page.x0 + run.column * cw - 2, page.y0 + run.row * ch - 2,
            page.x0 + (run.column + run.length) * cw + 2, page.y0 + (run.row + rows) * ch + 2 };
        outline(canvas, frame, UNDERLINE_BLUE, 2);
    }
}

// The links of the page drawn large, clipped to the wall.
template <Canvas C> void draw_link_overlay(const Browser& browser, C& canvas)
{
    const std::optional<OpenLinks> open = browser.open_links();
    if (!open || !open->links || open->links->runs.empty() || !browser.wall_map.wall.page_area) return;
    const std::optional<std::size_t> focused
        = browser.link_focus ? std::optional<std::size_t> { browser.focus_index } : std::nullopt;
    canvas.push_clip(browser.wall_map.wall.area);
    draw_link_underlines(
        canvas, browser.wall_map.wall.page_area->rect, open->links->runs, focused, browser.link_hover);
    canvas.pop_clip();
}

// The text of the input-trace line: "#{} {}" and "  x{}" from two repeats.
using TraceLine = fmt::basic_memory_buffer<char, 128>;
inline void trace_line(TraceLine& line, const InputTrace& trace)
{
    line.clear();
    fmt::format_to(std::back_inserter(line), "#{} {}", trace.total, trace.description);
    if (trace.repeats >= 2) fmt::format_to(std::back_inserter(line), "  x{}", trace.repeats);
}

// The last input sent to the page, on a black band over its top row.
template <Canvas C> void draw_input_trace(const Browser& browser, C& canvas)
{
    if (!browser.input_trace || !browser.wall_map.wall.page_area) return;
    const Rect page = browser.wall_map.wall.page_area->rect;
    const double rh = (page.y1 - page.y0) / links::PAGE_ROWS;
    const Rect band { page.x0, page.y0, page.x1, page.y0 + rh };
    canvas.fill(band, 0, BLACK);
    TraceLine line;
    trace_line(line, *browser.input_trace);
    const Style style { static_cast<float>(0.8 * rh), true, true, false };
    canvas.push_clip(band);
    canvas.text(Rect { page.x0 + 0.3 * rh, page.y0, page.x1, page.y0 + rh },
        std::string_view(line.data(), line.size()), style,
        browser.input_trace->repeats >= 2 ? TRACE_REPEATED : TRACE_SINGLE);
    canvas.pop_clip();
}

// How to leave full screen, at the top left when the page leaves room
// beside it, else centred at the top when it leaves room above it.
template <Canvas C> void draw_full_screen_hint(C& canvas, Rect screen, Rect page)
{
    const double w = canvas.text_width(FULL_SCREEN_HINT, HINT_STYLE) + 20;
    double x = 0;
    if (page.x0 - screen.x0 >= w + 24)
        x = screen.x0 + 12;
    else if (page.y0 - screen.y0 >= 54)
        x = (screen.x0 + screen.x1) / 2 - w / 2;
    else
        return;
    const Rect box { x, screen.y0 + 12, x + w, screen.y0 + 42 };
    canvas.fill(box, 4, BUTTON_BODY);
    hairline(canvas, box, HINT_FRAME);
    label(canvas, box, FULL_SCREEN_HINT, HINT_STYLE, WHITE, 10);
}

} // namespace interface_core::browser::draw
