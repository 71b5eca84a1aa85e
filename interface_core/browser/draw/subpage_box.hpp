// The sub-page navigator: while the page drawn large has two or more
// sub-pages, a small box in its top-right corner steps through them ("‹"
// and "›") and shows which one is in view. Its three cells are recorded for
// the next press, and are zero in a frame that draws no box.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"

#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Style NAVIGATOR_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr Colour NAVIGATOR_GROUND = rgb(0x0C0C10);
inline constexpr Colour NAVIGATOR_EDGE = rgb(0x3A3C42);
inline constexpr std::string_view PREVIOUS_MARK = "\u2039";
inline constexpr std::string_view NEXT_MARK = "\u203a";

// The label of the middle cell: "3/5" with the third of five chosen, else
// "5 ↻" (the newest sub-page shows as it arrives).
[[nodiscard]] inline ShortText subpage_position(const PageControls& controls)
{
    if (controls.chosen) return short_text("{}/{}", *controls.chosen + 1, controls.subpage_count);
    return short_text("{} \u21bb", controls.subpage_count);
}

template <Canvas C> void centred_in_cell(C& canvas, double a, double b, Rect box, std::string_view text)
{
    const double w = canvas.text_width(text, NAVIGATOR_STYLE);
    band_text(canvas, centred_left(a, b, w), box.y0, box.y1, b, text, NAVIGATOR_STYLE, WHITE);
}

// Layer 14 of the windowed frame, over every panel and menu.
template <Canvas C> void draw_subpage_box(Browser& browser, C& canvas)
{
    browser.page_controls.controls_drawn = ControlsDrawn {};
    const auto& area = browser.wall_map.wall.page_area;
    const auto& controls = browser.page_controls.controls;
    if (!area || !controls || controls->page != area->key.page || controls->subpage_count < 2) return;

    const Rect page = area->rect;
    const Rect box { page.x1 - 144, page.y0 + 8, page.x1 - 8, page.y0 + 38 };
    canvas.fill(box, 4, NAVIGATOR_GROUND);
    hairline(canvas, box, NAVIGATOR_EDGE);
    ControlsDrawn& drawn = browser.page_controls.controls_drawn;
    drawn.before = Rect { page.x1 - 144, box.y0, page.x1 - 114, box.y1 };
    drawn.latest = Rect { page.x1 - 114, box.y0, page.x1 - 38, box.y1 };
    drawn.next = Rect { page.x1 - 38, box.y0, page.x1 - 8, box.y1 };
    drawn.subpage_held = controls->chosen.has_value();
    centred_in_cell(canvas, drawn.before.x0, drawn.before.x1, box, PREVIOUS_MARK);
    centred_in_cell(canvas, drawn.latest.x0, drawn.latest.x1, box, subpage_position(*controls).view());
    centred_in_cell(canvas, drawn.next.x0, drawn.next.x1, box, NEXT_MARK);
}

} // namespace interface_core::browser::draw
