// The tab strip, the 44-pixel band at the top of a window: the window's own
// buttons where it draws them, the tabs that fit, the button that opens the
// list of the others and the New tab button; then, over the rest of the
// chrome, the open list of all tabs and a dragged tab with its drop marker.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/icons.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/browser/draw/toolbar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace interface_core::browser::draw {

// A tab's ground and text colours, chosen by its colour index modulo 8.
struct TabColours {
    Colour background;
    Colour text;

    friend bool operator==(const TabColours&, const TabColours&) = default;
};

inline constexpr std::array<TabColours, 8> TAB_COLOURS { {
    { rgb(0x2244FF), rgb(0xFFFFFF) }, // 0 blue
    { rgb(0x22E822), rgb(0x000000) }, // 1 green
    { rgb(0x22F0FF), rgb(0x000000) }, // 2 cyan
    { rgb(0x3A3C44), rgb(0xFFFFFF) }, // 3 grey
    { rgb(0xFFF022), rgb(0x000000) }, // 4 yellow
    { rgb(0xFF2222), rgb(0xFFFFFF) }, // 5 red
    { rgb(0xFF22FF), rgb(0x000000) }, // 6 magenta
    { rgb(0xFF8C1A), rgb(0x000000) }, // 7 orange
} };

[[nodiscard]] constexpr TabColours tab_colours(std::uint8_t index)
{
    return TAB_COLOURS[index % TAB_COLOURS.size()];
}

inline constexpr Style TAB_TITLE_STYLE { .size = 16.0F, .bold = true, .small_caps = true };
inline constexpr Style CROSS_STYLE { .size = 22.0F, .bold = true };

inline constexpr double STRIP_HEIGHT = 44;
inline constexpr double TAB_WIDTH = 230;
inline constexpr double TAB_PITCH = 234; // a tab and its gap
inline constexpr double OVERFLOW_BUTTON_WIDTH = 40;
inline constexpr double LIST_ROW_PITCH = 39;
inline constexpr Colour STRIP_OPEN_GROUND = rgb(0x2A2D35);
inline constexpr Colour PRIVATE_DOT = rgb(0xB06CFF);


// How many tabs the strip shows with `room` pixels for n tabs: all that
// fit, or fewer with room left for the overflow button, at least one.
[[nodiscard]] inline std::size_t tab_capacity(double room, std::size_t n)
{
    const double all = static_cast<double>(std::max<std::size_t>(n, 1)) * TAB_PITCH - 4;
    if (room >= all) return n;
    const double fitting = std::floor((room - OVERFLOW_BUTTON_WIDTH) / TAB_PITCH);
    return fitting >= 1 ? static_cast<std::size_t>(fitting) : 1;
}

// One tab in the rectangle; an index past the tab list draws nothing.
template <Canvas C> regions::TabRegion draw_tab(const Browser& browser, C& canvas, std::size_t index, Rect r)
{
    const double top = r.y0 + (index == browser.tab_strip.active_tab ? 6 : 9);
    regions::TabRegion region { std::nullopt, index, Rect { r.x0, top, r.x1, r.y1 }, Rect {} };
    if (index >= browser.tab_strip.tabs.size()) return region;
    const TabRow& row = browser.tab_strip.tabs[index];
    const auto [background, foreground] = tab_colours(row.colour);
    canvas.fill(region.rect, 0, background);
    if (index == browser.tab_strip.active_tab) {
        canvas.fill(Rect { r.x0, top, r.x1, top + 2 }, 0, WHITE);
        canvas.fill(Rect { r.x0, r.y1 + 1, r.x1, r.y1 + 3 }, 0, WHITE);
        canvas.fill(Rect { r.x0, top, r.x0 + 2, r.y1 + 3 }, 0, WHITE);
        canvas.fill(Rect { r.x1 - 2, top, r.x1, r.y1 + 3 }, 0, WHITE);
    }
    const double c0 = r.x1 - 30;
    const double c1 = r.x1 - 4;
    const bool muted = row.flags & TAB_MUTED;
    if (muted || browser.tab_sounding(row)) region.sound = Rect { r.x1 - 54, top, r.x1 - 30, r.y1 };
    const Rect title_clip { r.x0, top, region.sound ? r.x1 - 54 : r.x1 - 30, r.y1 };
    canvas.push_clip(title_clip);
    double title_x = r.x0 + 14;
    if (row.flags & TAB_PRIVATE) {
        const double m = (top + r.y1) / 2;
        canvas.fill(Rect { r.x0 + 14, m - 5, r.x0 + 24, m + 5 }, 5, PRIVATE_DOT);
        title_x = r.x0 + 32;
    }
    band_text(canvas, title_x, top, r.y1, title_clip.x1, row.title, TAB_TITLE_STYLE, foreground);
    canvas.pop_clip();
    if (region.sound) draw_speaker_icon(canvas, *region.sound, muted, foreground);
    constexpr std::string_view CROSS = "\u00d7";
    band_text(canvas, centred_left(c0, c1, canvas.text_width(CROSS, CROSS_STYLE)), top, r.y1, c1, CROSS, CROSS_STYLE,
        foreground);
    region.close = Rect { c0, top, c1, r.y1 };
    return region;
}

// A small square button of the strip: body, a 1-pixel frame and a label
// centred in both directions.
template <Canvas C> void strip_button(C& canvas, Rect rect, Colour body, std::string_view text, Style style)
{
    canvas.fill(rect, 0, body);
    hairline(canvas, rect, BUTTON_FRAME);
    band_text(canvas, centred_left(rect.x0, rect.x1, canvas.text_width(text, style)), rect.y0, rect.y1, rect.x1, text,
        style, WHITE);
}

// The first pass: the strip band, window buttons, tabs, overflow and New tab buttons.
template <Canvas C> void draw_tab_strip(Browser& browser, C& canvas, double width)
{
    const double w = width;
    regions::Regions& regions = browser.regions;
    canvas.fill(
        Rect { 0, 0, w, STRIP_HEIGHT }, 0, browser.tab_strip.all_tabs_open ? STRIP_OPEN_GROUND : BLACK);
    double right = w - 8;
    if (browser.own_window_buttons) {
        regions.close = Rect { right - 44, 6, right, 38 };
        regions.maximise = Rect { regions.close.x0 - 50, 6, regions.close.x0 - 6, 38 };
        regions.minimise = Rect { regions.maximise.x0 - 50, 6, regions.maximise.x0 - 6, 38 };
        window_buttons(canvas, regions.minimise, regions.maximise, regions.close);
        right = regions.minimise.x0 - 6;
    }
    const double left = browser.strip_inset + 8;
    const double room = right - left - 38 - 8; // the New tab button and its gap
    const TabArrangement& arranged = browser.tabs_arranged(tab_capacity(room, browser.tab_strip.tabs.size()));
    browser.tab_strip.overflow = !arranged.listed.empty();
    double x = left;
    for (const std::size_t index : arranged.shown) {
        regions.tabs.push_back(draw_tab(browser, canvas, index, Rect { x, 0, x + TAB_WIDTH, STRIP_HEIGHT }));
        x += TAB_PITCH;
    }
    regions.all_tabs_button = Rect {};
    if (!arranged.listed.empty()) {
        const Rect button { x, 9, x + OVERFLOW_BUTTON_WIDTH, 40 };
        std::array<char, 24> count {};
        const auto written = fmt::format_to_n(count.data(), count.size(), "+{}", arranged.listed.size());
        strip_button(canvas, button, browser.tab_strip.all_tabs_open ? ACCENT : BUTTON_BODY,
            std::string_view(count.data(), written.size), SMALL_12);
        regions.all_tabs_button = button;
        x += OVERFLOW_BUTTON_WIDTH + 4;
    }
    regions.tabs_area = Rect { left, 0, x, STRIP_HEIGHT };
    regions.new_tab = Rect { x + 4, 9, x + 42, 40 };
    strip_button(canvas, regions.new_tab, BUTTON_BODY, "+", CROSS_STYLE);
    browser.tab_strip.tab_strip_pass = TabStripPass { left, right };
    regions.strip = Rect { 0, 0, w, STRIP_HEIGHT };
}

// The second pass, over the rest of the chrome: the open list of all tabs
// with its shadow, then a dragged tab and the marker where it would land.
template <Canvas C> void draw_tab_overlays(Browser& browser, C& canvas, double width, double height)
{
    const double w = width;
    regions::Regions& regions = browser.regions;
    regions.all_tabs_list = Rect {};
    const std::optional<TabStripPass> pass = std::exchange(browser.tab_strip.tab_strip_pass, std::nullopt);
    const std::vector<std::size_t>& hidden = browser.tab_strip.arrangement.listed;
    if (pass && browser.tab_strip.all_tabs_open && !hidden.empty()) {
        const double columns = std::max(1.0, std::floor((pass->right - pass->left + 4) / TAB_PITCH));
        const double rows = std::ceil(static_cast<double>(hidden.size()) / columns);
        const double bottom = rows * LIST_ROW_PITCH + 48;
        canvas.dim(Rect { 0, bottom, w, height }, 0.55F);
        canvas.dim(Rect { 0, bottom, w, bottom + 3 }, 0.5F);
        canvas.dim(Rect { 0, bottom + 3, w, bottom + 6 }, 0.35F);
        canvas.dim(Rect { 0, bottom + 6, w, bottom + 9 }, 0.2F);
        canvas.dim(Rect { 0, bottom + 9, w, bottom + 12 }, 0.1F);
        canvas.fill(Rect { 0, 43, w, bottom }, 0, STRIP_OPEN_GROUND);
        canvas.fill(Rect { 0, bottom - 2, w, bottom }, 0, ACCENT);
        const auto per_row = static_cast<std::size_t>(columns);
        for (std::size_t k = 0; k < hidden.size(); ++k) {
            const double x = pass->left + static_cast<double>(k % per_row) * TAB_PITCH;
            const double y = static_cast<double>(k / per_row) * LIST_ROW_PITCH;
            regions.tabs.push_back(draw_tab(browser, canvas, hidden[k], Rect { x, y + 39, x + TAB_WIDTH, y + 83 }));
        }
        regions.all_tabs_list = Rect { 0, 43, w, bottom };
    }
    const pointer::TabPress& press = browser.tab_strip.tab_press;
    if (press.phase != pointer::TabPhase::Dragging || regions.tabs.empty()) return;
    const auto first_of = [&](std::size_t tab) {
        return std::ranges::find_if(regions.tabs, [tab](const regions::TabRegion& r) { return r.tab == tab; });
    };
    const auto place = first_of(press.to);
    if (place == regions.tabs.end()) return;
    const double marker = press.from < press.to ? place->rect.x1 + 2 : place->rect.x0 - 2;
    canvas.fill(Rect { marker - 1.5, place->rect.y0, marker + 1.5, place->rect.y1 }, 0, WHITE);
    const auto dragged = first_of(press.from);
    if (dragged == regions.tabs.end()) return;
    const geometry::Point at = browser.pointer.value_or(press.at);
    const double dx = at.x - press.at.x;
    const double dy = at.y - press.at.y;
    const Rect lifted { dragged->rect.x0 + dx, dragged->rect.y0 + dy - 6, dragged->rect.x1 + dx, dragged->rect.y1 + dy };
    draw_tab(browser, canvas, press.from, lifted);
}

} // namespace interface_core::browser::draw
