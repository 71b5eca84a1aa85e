// The pages overview strip at the bottom of the windowed frame: a map of
// all 800 pages of the channel, a row of 100 cells per magazine coloured by
// each page's state, with the pages on screen framed, recent updates and
// arrivals animated, and a legend; and the large preview of the page under
// the pointer, drawn above the strip after the chrome.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/lists.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/wall/draw.hpp"
#include "interface_core/wall_updates.hpp"
#include "interface_types/channel.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Colour CELL_EMPTY = rgb(0x1C1D21);
inline constexpr Colour CELL_AVAILABLE = rgb(0x4A4C52);
inline constexpr Colour CELL_LOADED_SWATCH = rgb(0xFFF022);

inline constexpr Style LEGEND_STYLE { .size = 12.0F, .small_caps = true };
inline constexpr Style ROW_LABEL_STYLE { .size = 11.0F, .small_caps = true };
inline constexpr Style PREVIEW_NUMBER_STYLE { .size = 19.0F, .bold = true, .small_caps = true };

inline constexpr double STRIP_HEADER = 40;
inline constexpr double GRID_LEFT = 60;
// An update is outlined for this long, an arrival shown as a disc for this long.
inline constexpr std::uint64_t OUTLINE_MS = 1200;
inline constexpr std::uint64_t ARRIVAL_MS = 900;
// The preview is a page tile 504 by 525 at its largest.
inline constexpr double PREVIEW_WIDTH = 504;
inline constexpr double PREVIEW_HEIGHT = 525;
inline constexpr float PREVIEW_SHADOW = 0.6F;

// The slot's state in the strip: 2 means its page is loaded.
inline constexpr std::uint8_t LOADED = 2;

struct LegendEntry {
    std::string_view label;
    Colour swatch;
    bool framed;
};

// Right to left, as drawn.
inline constexpr std::array<LegendEntry, 5> LEGEND {
    LegendEntry { "Updated", UPDATED_ORANGE, false },
    LegendEntry { "Shown", CELL_LOADED_SWATCH, true },
    LegendEntry { "Loaded", CELL_LOADED_SWATCH, false },
    LegendEntry { "Available", CELL_AVAILABLE, false },
    LegendEntry { "Empty", CELL_EMPTY, false },
};

// How long ago, 0 for a time in the future.
[[nodiscard]] constexpr std::uint64_t age_of(std::uint64_t time, std::uint64_t now)
{
    return now > time ? now - time : 0;
}

// The strip's grid: its cells' pitch and where each slot's cell lies.
struct MapGrid {
    Rect rect;
    double cw = 0; // cell pitch across
    double rh = 0; // row pitch down

    [[nodiscard]] Rect cell(std::size_t slot) const
    {
        const double x = rect.x0 + static_cast<double>(slot % 100) * cw;
        const double y = rect.y0 + static_cast<double>(slot / 100) * rh;
        return Rect { x, y, x + cw - 2, y + rh - 2 };
    }
    [[nodiscard]] Point centre(std::size_t slot) const
    {
        return Point { rect.x0 + (static_cast<double>(slot % 100) + 0.5) * cw,
            rect.y0 + (static_cast<double>(slot / 100) + 0.5) * rh };
    }
};

[[nodiscard]] inline Rect square_about(Point c, double side)
{
    return Rect { c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2 };
}

// The collapse button's chevron about (xc, yc): pointing down while the
// strip is open, up while it is collapsed.
template <Canvas C> void draw_chevron(C& canvas, Point c, bool collapsed)
{
    const double d = collapsed ? -1 : 1;
    const std::array<Point, 6> points { Point { c.x - 6, c.y - 3 * d }, Point { c.x, c.y + 3 * d },
        Point { c.x + 6, c.y - 3 * d }, Point { c.x + 6, c.y - 5.5 * d }, Point { c.x, c.y + 0.5 * d },
        Point { c.x - 6, c.y - 5.5 * d } };
    canvas.polygon(points, WHITE);
}

// The header's counts and legend, right to left from `right`.
template <Canvas C> void draw_strip_legend(Browser& browser, C& canvas, double right, double y0, double y1)
{
    const interface_types::channel::Channel::Counts counts = browser.channel.counts();
    const ShortText summary = short_text("{} of {} pages have content, {} loaded", counts.listed,
        interface_types::channel::PAGE_COUNT, counts.received);
    double left = right - canvas.text_width(summary.view(), LEGEND_STYLE);
    band_text(canvas, left, y0, y1, right, summary.view(), LEGEND_STYLE, SECOND_TEXT);
    const double c = (y0 + y1) / 2;
    double gap = 36;
    for (const LegendEntry& entry : LEGEND) {
        const double end = left - gap;
        const double start = end - canvas.text_width(entry.label, LEGEND_STYLE);
        band_text(canvas, start, y0, y1, end, entry.label, LEGEND_STYLE, SECOND_TEXT);
        const Rect swatch { start - 16, c - 5, start - 6, c + 5 };
        canvas.fill(swatch, 0, entry.swatch);
        if (entry.framed) hairline(canvas, swatch, WHITE);
        left = swatch.x0;
        gap = 18;
    }
}

// The 8 x 100 cells, their frames and the animated marks.
template <Canvas C> void draw_strip_grid(Browser& browser, C& canvas, const MapGrid& grid, std::uint64_t now)
{
    const interface_types::channel::Channel& channel = browser.channel;
    for (std::size_t m = 0; m < interface_types::channel::MAGAZINE_COUNT; ++m) {
        const double top = grid.rect.y0 + static_cast<double>(m) * grid.rh;
        const double bottom = top + grid.rh;
        const bool selected = m == browser.page_list.list_bank;
        const ShortText label = short_text("{}00", m + 1);
        band_text(canvas, 20, top, bottom, GRID_LEFT, label.view(), ROW_LABEL_STYLE, selected ? WHITE : SECOND_TEXT);
        if (selected) canvas.fill(Rect { 14, top + 2, 16, bottom - 2 }, 0, WHITE);
        for (std::size_t i = 0; i < 100; ++i) {
            const std::size_t slot = 100 * m + i;
            Colour fill = CELL_EMPTY;
            if (present(channel, slot)) fill = channel.slots[slot].status == LOADED ? magazine_colour(m) : CELL_AVAILABLE;
            canvas.fill(grid.cell(slot), 0, fill);
        }
    }
    // The pages on screen, then the shown page.
    for (const PageKey& key : browser.reported) {
        if (key.channel != channel.number) continue;
        if (const auto slot = interface_types::channel::page_index(key.page))
            hairline(canvas, grid.cell(*slot), WHITE);
    }
    if (browser.page_list.selected && *browser.page_list.selected < interface_types::channel::PAGE_COUNT)
        outline(canvas, wall::draw::grown(grid.cell(*browser.page_list.selected), 2), SHOWN_BLUE, 2);
    // Pages updated in the last minute carry a dot.
    const double cell_w = grid.cw - 2;
    const double cell_h = grid.rh - 2;
    const double a = std::min(cell_w, cell_h) / 4;
    for (const Stamp& update : browser.updates) {
        if (update.slot >= interface_types::channel::PAGE_COUNT
            || age_of(update.time_ms, now) >= wall::updates::LABEL_MS)
            continue;
        const Rect cell = grid.cell(update.slot);
        const Rect dot { cell.x0 + a, cell.y0 + a, cell.x1 - a, cell.y1 - a };
        canvas.fill(dot, std::min(dot.x1 - dot.x0, dot.y1 - dot.y0) / 2, UPDATED_ORANGE);
    }
    const double unit = std::min(grid.cw, grid.rh);
    for (const Stamp& update : browser.updates) {
        const std::uint64_t age = age_of(update.time_ms, now);
        if (update.slot >= interface_types::channel::PAGE_COUNT || age >= OUTLINE_MS) continue;
        const double t = static_cast<double>(age) / OUTLINE_MS;
        outline(canvas, square_about(grid.centre(update.slot), (1 + 4 * t) * unit),
            theme::mix(UPDATED_ORANGE, BLACK, t), 2);
    }
    for (const Stamp& arrival : browser.arrivals) {
        const std::uint64_t age = age_of(arrival.time_ms, now);
        if (arrival.slot >= interface_types::channel::PAGE_COUNT || age >= ARRIVAL_MS) continue;
        const double side = (1 - static_cast<double>(age) / ARRIVAL_MS) * 2.2 * unit;
        canvas.fill(square_about(grid.centre(arrival.slot), side), side / 2, WHITE);
    }
}

// Layer 7 with the console closed: the strip (8, Y, R, H - 8), its
// collapse button and, unless collapsed, its legend and grid.
template <Canvas C> void draw_overview_strip(Browser& browser, C& canvas, Rect strip, std::uint64_t now)
{
    const double c = strip.y0 + STRIP_HEADER / 2;
    canvas.fill(strip, 0, BLACK);
    hairline(canvas, strip, PANEL_EDGE);
    const ShortText title = short_text("All {} pages \u00b7 overview", interface_types::channel::PAGE_COUNT);
    band_text(canvas, 20, strip.y0, strip.y0 + STRIP_HEADER, strip.x1, title.view(), HEADING_STYLE, WHITE);

    const Rect toggle { strip.x1 - 40, c - 14, strip.x1 - 12, c + 14 };
    browser.regions.map_button = toggle;
    canvas.fill(toggle, 0, RAISED);
    hairline(canvas, toggle, PANEL_EDGE);
    draw_chevron(canvas, Point { (toggle.x0 + toggle.x1) / 2, (toggle.y0 + toggle.y1) / 2 },
        browser.wall_map.map_folded);
    if (browser.wall_map.map_folded) return;

    draw_strip_legend(browser, canvas, toggle.x0 - 18, strip.y0, strip.y0 + STRIP_HEADER);
    MapGrid grid;
    grid.rect = Rect { GRID_LEFT, strip.y0 + STRIP_HEADER, strip.x1 - 12, strip.y1 - 12 };
    grid.cw = (grid.rect.x1 - grid.rect.x0) / MAP_COLUMNS;
    grid.rh = (grid.rect.y1 - grid.rect.y0) / MAP_ROWS;
    browser.regions.map_grid = grid.rect;
    canvas.push_clip(strip);
    draw_strip_grid(browser, canvas, grid, now);
    canvas.pop_clip();
}

// Layer 9: the preview of the page under the pointer in the strip's grid,
// above its row and below the chrome (top T), with a drop shadow; none
// without room. W is the window's width.
template <Canvas C> void draw_overview_preview(Browser& browser, C& canvas, double t, double w)
{
    const Rect grid = browser.regions.map_grid;
    if (!browser.wall_map.map_hover || *browser.wall_map.map_hover >= interface_types::channel::PAGE_COUNT
        || grid.y1 <= grid.y0)
        return;
    const std::size_t k = *browser.wall_map.map_hover;
    const double yb = grid.y0 + static_cast<double>(k / 100) * (grid.y1 - grid.y0) / MAP_ROWS - 8;
    const double s = std::min((yb - t) / PREVIEW_HEIGHT, 1.0);
    if (s <= 0) return;
    const double pw = PREVIEW_WIDTH * s;
    const double centre = grid.x0 + (grid.x1 - grid.x0) / MAP_COLUMNS * (static_cast<double>(k % 100) + 0.5);
    const double x = std::clamp(centre - pw / 2, 8.0, std::max(8.0, w - 8 - pw));
    const Rect preview { x, yb - PREVIEW_HEIGHT * s, x + pw, yb };

    canvas.dim(Rect { preview.x0 + 8, preview.y0 + 8, preview.x1 + 8, preview.y1 + 8 }, PREVIEW_SHADOW);
    const PageKey key = browser.page_key(k);
    if (canvas.screen(key)) {
        wall::draw::draw_page_tile(canvas, key.channel, key.page, preview, BLACK);
    } else {
        canvas.fill(preview, 0, BLACK);
        const ShortText number = short_text("{:03X}", key.page);
        const double nw = canvas.text_width(number.view(), PREVIEW_NUMBER_STYLE);
        band_text(canvas, centred_left(preview.x0, preview.x1, nw), preview.y0, preview.y1, preview.x1,
            number.view(), PREVIEW_NUMBER_STYLE, SECOND_TEXT);
    }
    hairline(canvas, preview, WHITE);
}

} // namespace interface_core::browser::draw
