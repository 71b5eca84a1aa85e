// Drawing the wall: the page tile every thumbnail is painted with, the page
// view with its neighbours ready to slide in, the list and grid of
// thumbnails under their page-size header, and the zoomed page alone in full
// screen. Every tile drawn goes into `Wall::drawn`; the wall's operations
// act on what was drawn last.
#pragma once

#include "interface_core/browser/draw/bank.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/size.hpp"
#include "interface_core/theme.hpp"
#include "interface_core/tween.hpp"
#include "interface_core/wall.hpp"
#include "interface_core/wall/draw_header.hpp"
#include "interface_core/wall_updates.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace interface_core::wall::draw {

using browser::draw::BankEntry;
using canvas::Canvas;
using canvas::Style;
using geometry::Point;
using theme::Colour;
using theme::rgb;

// Height over width of a page: 500 over 480.
inline constexpr double PAGE_ASPECT = 1.0416666666666667;
inline constexpr double GRID_GAP = 12;
inline constexpr double LABEL_BAND = 24; // 6 above the labels, 18 for them
inline constexpr double ROW_GAP = 26;
inline constexpr double LIST_ROW = 141;
inline constexpr double LIST_TILE_WIDTH = 120;
inline constexpr double LIST_TILE_HEIGHT = 125.00000000000001;
inline constexpr double HEADER_HEIGHT = 48;
// The zoom counts as finished from here (the largest f32 below 1).
inline constexpr float ZOOM_AT_REST = 0.9999998807907104F;

inline constexpr Colour TILE_FALLBACK = rgb(0x121214);
inline constexpr Colour FRAME_GREY = rgb(0x3A3C42);
inline constexpr Colour SEPARATOR = rgb(0x24262B);
inline constexpr Colour SECONDARY_TEXT = rgb(0xA8ABB3);
inline constexpr Colour UPDATE_ORANGE = rgb(0xFFB020);
inline constexpr Colour SHOWN_ROW = rgb(0x1A3CFF);

inline constexpr Style NUMBER_STYLE { .size = 14.0F, .bold = true, .small_caps = true };
inline constexpr Style LIST_NUMBER_STYLE { .size = 16.0F, .bold = true, .small_caps = true };
inline constexpr Style TITLE_STYLE { .size = 13.0F, .small_caps = true };
inline constexpr Style LIST_TITLE_STYLE { .size = 15.0F, .small_caps = true };

// A page number in upper-case hexadecimal, held in place.
struct PageNumberText {
    std::array<char, 8> digits {};
    std::size_t length = 0;

    explicit PageNumberText(std::uint16_t page)
    {
        constexpr std::string_view HEX = "0123456789ABCDEF";
        std::array<char, 4> reversed {};
        do {
            reversed[length++] = HEX[page & 0xF];
            page = static_cast<std::uint16_t>(page >> 4);
        } while (page != 0);
        for (std::size_t i = 0; i < length; ++i)
            digits[i] = reversed[length - 1 - i];
    }
    [[nodiscard]] std::string_view view() const { return { digits.data(), length }; }
};

// The middle of a and b without overflowing to infinity.
[[nodiscard]] inline double midpoint(double a, double b)
{
    constexpr double HALF_MAX = std::numeric_limits<double>::max() / 2;
    if (std::fabs(a) <= HALF_MAX && std::fabs(b) <= HALF_MAX) return (a + b) / 2;
    return a / 2 + b / 2;
}

[[nodiscard]] inline Rect grown(Rect rect, double by)
{
    return Rect { rect.x0 - by, rect.y0 - by, rect.x1 + by, rect.y1 + by };
}

// A one-pixel frame in the colour along the edges of the rect grown by d.
template <Canvas C> void frame_at(C& canvas, Rect rect, double d, Colour colour)
{
    browser::draw::hairline(canvas, grown(rect, d), colour);
}

// One page in a tile treated as 504 units wide: the page 480 units wide from
// 12 in, 500 high about the tile's middle, the page's screen colour around
// it. A page without a picture shows the fallback colour alone. Returns the
// page's rectangle either way.
template <Canvas C>
Rect draw_page_tile(C& canvas, std::uint32_t channel, std::uint16_t page, Rect tile, Colour fallback)
{
    const canvas::PageKey key { channel, page };
    const double s = (tile.x1 - tile.x0) / 504;
    const double c = midpoint(tile.y0, tile.y1);
    const double x0 = tile.x0 + 12 * s;
    const Rect picture { x0, c - 250 * s, x0 + 480 * s, c + 250 * s };
    if (const std::optional<Colour> screen = canvas.screen(key)) {
        canvas.fill(tile, 0, *screen);
        canvas.page(key, picture);
    } else {
        canvas.fill(tile, 0, fallback);
    }
    return picture;
}

// Where the settled page view draws its page in the wall's rectangle.
[[nodiscard]] inline Rect page_view_rect(Rect w)
{
    const double top = w.y0 + 40;
    const double width = std::max(0.0, std::min((w.y1 - 16 - top) / PAGE_ASPECT, (w.x1 - 16) - (w.x0 + 16)));
    const double x = (w.x0 + w.x1) / 2 - width / 2;
    return Rect { x, top, x + width, top + PAGE_ASPECT * width };
}

[[nodiscard]] inline std::optional<std::size_t> index_of(
    std::span<const BankEntry> pages, std::optional<PageKey> key)
{
    if (!key) return std::nullopt;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].key() == *key) return i;
    return std::nullopt;
}

// The zoomed page (index b of the list) at `page` and its two neighbours on
// each side one wall height above and below, moved by the slide; the
// centre one, once the slide rests, is the page drawn large.
template <Canvas C>
void draw_carousel(Wall& wall, C& canvas, std::span<const BankEntry> pages, std::size_t b, Rect page,
    bool framed, std::uint64_t now)
{
    const float v = wall.slide.value(now);
    const double height = wall.area.y1 - wall.area.y0;
    for (int i = -2; i <= 2; ++i) {
        const auto at = static_cast<std::ptrdiff_t>(b) + i;
        if (at < 0 || at >= static_cast<std::ptrdiff_t>(pages.size())) continue;
        const BankEntry& entry = pages[static_cast<std::size_t>(at)];
        const double dy = (i + v) * height;
        const Rect tile { page.x0, page.y0 + dy, page.x1, page.y1 + dy };
        if (!(tile.y0 < wall.area.y1 && tile.y1 > wall.area.y0)) continue;
        const Rect picture = draw_page_tile(canvas, entry.channel, entry.page, tile, TILE_FALLBACK);
        wall.drawn.push_back(Drawn { tile, entry.key() });
        if (i == 0 && std::fabs(v) < tween::EPSILON) wall.page_area = PageArea { entry.key(), picture };
        if (framed) frame_at(canvas, tile, 1, FRAME_GREY);
    }
}

// The title cut to the width with "…" when it does not fit.
template <Canvas C>
void draw_title(C& canvas, Rect rect, std::string_view title, Style style, Colour colour, double width)
{
    if (canvas.text_width(title, style) <= width) {
        canvas.text(rect, title, style, colour);
        return;
    }
    canvas.text(rect, browser::draw::elide(canvas, title, style, width), style, colour);
}

namespace detail {

// The settled page view; gives the content height.
template <Canvas C>
double draw_page_view(
    Wall& wall, C& canvas, std::span<const BankEntry> pages, std::size_t b, std::uint64_t now)
{
    const Rect w = wall.area;
    wall.scroll = std::max(wall.scroll, 0.0);
    const Rect page = page_view_rect(w);
    draw_carousel(wall, canvas, pages, b, page, true, now);
    canvas.fill(Rect { w.x0, w.y0, w.x1, w.y0 + 39 }, 0, browser::draw::BLACK);
    const BankEntry& entry = pages[b];
    canvas.text(Rect { page.x0, w.y0 + 16, page.x0 + 10000, w.y0 + 10016 }, PageNumberText(entry.page).view(),
        NUMBER_STYLE, browser::draw::WHITE);
    const double width = page.x1 - page.x0;
    draw_title(canvas, Rect { page.x0 + 44, w.y0 + 17, page.x1, w.y0 + 34 }, entry.title, TITLE_STYLE,
        SECONDARY_TEXT, width - 44);
    return (w.y1 - w.y0) - 32;
}

// Moves the scroll so that a row from r to r + height shows; a row taller
// than the view shows its top.
inline void scroll_into_view(Wall& wall, double r, double height)
{
    const double view = wall.area.y1 - wall.area.y0 - 32;
    if (r < wall.scroll || height > view)
        wall.scroll = r;
    else if (r + height > wall.scroll + view)
        wall.scroll = r + height - view;
}

// The list of small tiles with their numbers and titles; gives the content height.
template <Canvas C>
double draw_list(Wall& wall, C& canvas, std::span<const BankEntry> pages, std::optional<PageKey> shown)
{
    const Rect w = wall.area;
    if (const auto j = index_of(pages, wall.reveal))
        scroll_into_view(wall, LIST_ROW * static_cast<double>(*j), LIST_ROW);
    wall.reveal.reset();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const double t = w.y0 + 16 - wall.scroll + LIST_ROW * static_cast<double>(i);
        if (t > w.y1 || t + LIST_ROW < w.y0) continue;
        const BankEntry& entry = pages[i];
        if (shown == entry.key()) canvas.fill(Rect { w.x0 + 16, t, w.x1 - 16, t + LIST_ROW }, 0, SHOWN_ROW);
        canvas.fill(Rect { w.x0 + 16, t + LIST_ROW - 1, w.x1 - 16, t + LIST_ROW }, 0, SEPARATOR);
        const Rect tile { w.x0 + 24, t + 8, w.x0 + 24 + LIST_TILE_WIDTH, t + 8 + LIST_TILE_HEIGHT };
        draw_page_tile(canvas, entry.channel, entry.page, tile, TILE_FALLBACK);
        wall.drawn.push_back(Drawn { tile, entry.key() });
        canvas.text(Rect { w.x0 + 160, t + 48.5, w.x1 - 16, t + LIST_ROW }, PageNumberText(entry.page).view(),
            LIST_NUMBER_STYLE, browser::draw::WHITE);
        draw_title(canvas, Rect { w.x0 + 160, t + 72.5, w.x1 - 16, t + LIST_ROW }, entry.title,
            LIST_TITLE_STYLE, SECONDARY_TEXT, (w.x1 - 16) - (w.x0 + 160));
    }
    return LIST_ROW * static_cast<double>(pages.size());
}

// The grid layout: tiles of width tw in c columns, each row centred.
struct Grid {
    double tw = 0;
    double th = 0;
    std::size_t columns = 1;
    double pitch = 0;
};

[[nodiscard]] inline Grid grid_of(const Wall& wall, std::uint64_t now)
{
    Grid grid;
    grid.tw = std::max(static_cast<double>(wall.width_tween.value(now)), 80.0);
    grid.th = PAGE_ASPECT * grid.tw;
    const double fitting = std::floor((wall.area.x1 - wall.area.x0 - 32 + GRID_GAP) / (grid.tw + GRID_GAP));
    grid.columns = fitting >= 1 ? static_cast<std::size_t>(std::min(fitting, 1e6)) : 1;
    grid.pitch = grid.th + LABEL_BAND + ROW_GAP;
    return grid;
}

// Where tile k of n lies in the grid, before scrolling: its left edge and
// its row's top.
[[nodiscard]] inline Point grid_place(const Rect& w, const Grid& grid, std::size_t k, std::size_t n)
{
    const std::size_t row = k / grid.columns;
    const std::size_t column = k % grid.columns;
    const auto in_row = static_cast<double>(std::min(grid.columns, n - row * grid.columns));
    const double first = (w.x0 + w.x1) / 2 - ((in_row - 1) * GRID_GAP + in_row * grid.tw) / 2;
    return Point { first + static_cast<double>(column) * (grid.tw + GRID_GAP),
        static_cast<double>(row) * grid.pitch };
}

template <Canvas C> void draw_grid_labels(C& canvas, const BankEntry& entry, Rect tile, std::uint64_t now)
{
    const double ly = tile.y1 + 6;
    canvas.text(Rect { tile.x0, ly, tile.x0 + 10000, ly + 10000 }, PageNumberText(entry.page).view(),
        NUMBER_STYLE, browser::draw::WHITE);
    double limit = tile.x1;
    if (const std::optional<std::string> since = updates::since(entry.update_time(), now)) {
        const double width = canvas.text_width(*since, NUMBER_STYLE);
        canvas.text(Rect { tile.x1 - width, ly, tile.x1, ly + 10000 }, *since, NUMBER_STYLE, UPDATE_ORANGE);
        limit = tile.x1 - (width + 6);
    }
    draw_title(canvas, Rect { tile.x0 + 44, ly + 1, limit, ly + 19 }, entry.title, TITLE_STYLE,
        SECONDARY_TEXT, limit - (tile.x0 + 44));
}

// The grid of thumbnails with update glows and labels; gives the content height.
template <Canvas C>
double draw_grid(
    Wall& wall, C& canvas, std::span<const BankEntry> pages, std::optional<PageKey> shown, std::uint64_t now)
{
    const Rect w = wall.area;
    const Grid grid = grid_of(wall, now);
    if (const auto j = index_of(pages, wall.reveal))
        scroll_into_view(wall, static_cast<double>(*j / grid.columns) * grid.pitch, grid.th + LABEL_BAND);
    wall.reveal.reset();
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const Point place = grid_place(w, grid, k, pages.size());
        const double y = w.y0 + 16 - wall.scroll + place.y;
        if (y > w.y1 || y + grid.th + LABEL_BAND < w.y0) continue;
        const BankEntry& entry = pages[k];
        const Rect tile { place.x, y, place.x + grid.tw, y + grid.th };
        draw_page_tile(canvas, entry.channel, entry.page, tile, TILE_FALLBACK);
        wall.drawn.push_back(Drawn { tile, entry.key() });
        const float g = updates::glow(entry.update_time(), now).strength;
        if (g > 0) {
            const double d = 3.0 * g + 1;
            browser::draw::outline(canvas, grown(tile, d), theme::mix(FRAME_GREY, UPDATE_ORANGE, g), d);
        } else {
            frame_at(canvas, tile, 1, FRAME_GREY);
        }
        if (shown == entry.key())
            for (const double d : { 3.0, 2.0, 1.0 })
                frame_at(canvas, tile, d, browser::draw::WHITE);
        draw_grid_labels(canvas, entry, tile, now);
    }
    if (pages.empty()) return 0;
    const auto rows = static_cast<double>((pages.size() + grid.columns - 1) / grid.columns);
    return rows * (grid.th + LABEL_BAND) + (rows - 1) * ROW_GAP;
}

// The hovered tile, then the one whose hover fades, lifted towards the viewer.
template <Canvas C> void draw_lifts(Wall& wall, C& canvas, std::uint64_t now)
{
    const auto lift = [&](std::optional<PageKey> key, const tween::Tween& tween) {
        const float v = tween.value(now);
        if (!key || !(v > 0)) return;
        const auto found = std::ranges::find(wall.drawn, *key, &Drawn::key);
        if (found == wall.drawn.end()) return;
        const Rect tile = found->rect;
        const double scale = 1 + 0.06 * v;
        const double cx = (tile.x0 + tile.x1) / 2;
        const double cy = (tile.y0 + tile.y1) / 2;
        const double hw = (tile.x1 - tile.x0) / 2 * scale;
        const double hh = (tile.y1 - tile.y0) / 2 * scale;
        const Rect lifted { cx - hw, cy - hh, cx + hw, cy + hh };
        const double shadow = 8.0 * v;
        canvas.dim(Rect { lifted.x0 + shadow, lifted.y0 + shadow, lifted.x1 + shadow, lifted.y1 + shadow },
            0.6F * v);
        draw_page_tile(canvas, key->channel, key->page, lifted, TILE_FALLBACK);
        wall.drawn.push_back(Drawn { lifted, *key });
        frame_at(canvas, lifted, 1, browser::draw::WHITE);
    };
    lift(wall.hovered, wall.hover_in);
    lift(wall.fading, wall.hover_out);
}

// The zoomed page growing from its tile (or from the middle of the page
// view) towards the page view, over the dimmed wall.
template <Canvas C> void draw_zoom_transition(Wall& wall, C& canvas, float z)
{
    const Rect target = page_view_rect(wall.area);
    const PageKey key = *wall.zoomed_key;
    const auto found = std::ranges::find(wall.drawn, key, &Drawn::key);
    Rect source;
    if (found != wall.drawn.end()) {
        source = found->rect;
    } else {
        const double cx = (target.x0 + target.x1) / 2;
        const double cy = (target.y0 + target.y1) / 2;
        source = Rect { cx, cy, cx, cy };
    }
    const Rect now_at { source.x0 + (target.x0 - source.x0) * z, source.y0 + (target.y0 - source.y0) * z,
        source.x1 + (target.x1 - source.x1) * z, source.y1 + (target.y1 - source.y1) * z };
    canvas.dim(wall.area, 0.75F * z);
    draw_page_tile(canvas, key.channel, key.page, now_at, TILE_FALLBACK);
    wall.drawn.push_back(Drawn { now_at, key });
    frame_at(canvas, now_at, 1, FRAME_GREY);
}

// Keeps the scroll within the content and draws the bar when it scrolls.
template <Canvas C> void draw_scroll_bar(Wall& wall, C& canvas, double content)
{
    const Rect w = wall.area;
    const double total = content + 32;
    const double view = w.y1 - w.y0;
    const double largest = std::max(total - view, 0.0);
    wall.scroll = std::min(wall.scroll, largest);
    if (!(largest > 0)) return;
    const double bar = view * view / total;
    const double top = w.y0 + (view - bar) * wall.scroll / largest;
    canvas.fill(Rect { w.x1 - 8, top, w.x1 - 4, top + bar }, 2, FRAME_GREY);
}

// The target width follows the window: the largest while zoomed, and never
// above the largest otherwise.
inline void settle_width(Wall& wall, float available, std::uint64_t now)
{
    wall.max_width = size::max_width_for_window(available);
    if (wall.width <= 0) {
        // Before the first frame there is no width yet: the wall starts at
        // the width its tween rests on.
        wall.width = size::clamp_width(wall.width_tween.to, wall.max_width);
        wall.width_tween
            = tween::Tween::resting(wall.width_tween.curve, wall.width_tween.duration, wall.width);
    }
    if (wall.zoomed) {
        wall.width = wall.max_width;
        if (!wall.saved_width) wall.width_tween.set(now, wall.width);
    } else if (wall.width > wall.max_width) {
        wall.width = size::clamp_width(wall.width, wall.max_width);
        wall.width_tween.set(now, wall.width);
    }
}

[[nodiscard]] inline bool any_running(const Wall& wall, std::uint64_t now)
{
    return wall.width_tween.running(now) || wall.zoom_tween.running(now) || wall.slide.running(now)
        || wall.hover_in.running(now) || wall.hover_out.running(now);
}

} // namespace detail

// The wall in the area A: the page view once a zoom has settled, else the
// list (width 80 or less) or the grid, with the zoom growing over it, under
// the page-size header. Returns whether another frame is needed soon.
template <Canvas C>
bool draw_wall(Wall& wall, C& canvas, Rect a, std::span<const BankEntry> pages, std::optional<PageKey> shown,
    std::uint64_t now)
{
    canvas.fill(a, 0, browser::draw::BLACK);
    wall.area = Rect { a.x0, a.y0 + HEADER_HEIGHT, a.x1, a.y1 };
    detail::settle_width(wall, static_cast<float>(a.x1 - a.x0 - 32), now);
    wall.pages.clear();
    for (const BankEntry& entry : pages)
        wall.pages.push_back(entry.key());
    wall.drawn.clear();
    wall.page_area.reset();
    wall.focus_key = shown;

    std::optional<std::size_t> zoomed_at = index_of(pages, wall.zoomed_key);
    if (wall.zoomed_key && !zoomed_at) wall.drop_zoom(); // the page it showed left the list
    const float z = wall.zoom_tween.value(now);
    const bool at_rest = z >= ZOOM_AT_REST && wall.zoomed && zoomed_at;

    // While the wall returns from a zoom, the page it showed (the one
    // chosen last) is kept in view of the grid as it settles: the grid's
    // rows move as the tiles shrink, so a place taken at the first frame
    // of the return would not hold at its end.
    if (!wall.zoomed && wall.zoomed_key && zoomed_at) wall.reveal = wall.zoomed_key;

    canvas.push_clip(wall.area);
    double content = 0;
    if (at_rest) {
        content = detail::draw_page_view(wall, canvas, pages, *zoomed_at, now);
    } else {
        if (wall.width <= size::MIN_WIDTH)
            content = detail::draw_list(wall, canvas, pages, shown);
        else
            content = detail::draw_grid(wall, canvas, pages, shown, now);
        detail::draw_lifts(wall, canvas, now);
        if (wall.zoomed_key) detail::draw_zoom_transition(wall, canvas, z);
    }
    canvas.pop_clip();

    if (at_rest)
        draw_close_button(wall, canvas);
    else
        wall.unzoom_area = Rect {};
    // A zoom out that has finished lets the grid take hovers again.
    if (!wall.zoomed && !wall.zoom_tween.running(now)) wall.zoomed_key.reset();
    detail::draw_scroll_bar(wall, canvas, content);
    draw_header(wall, canvas, a);
    browser::draw::hairline(canvas, a, FRAME_GREY);
    wall.fading_moves = detail::any_running(wall, now);
    return wall.fading_moves;
}

// The zoomed page alone over the window rectangle F, on its screen colour.
// Returns the page's rectangle, or nothing (and the zoom is dropped) when no
// page of the list is zoomed.
template <Canvas C>
std::optional<Rect> draw_full_screen_page(
    Wall& wall, C& canvas, Rect f, std::span<const BankEntry> pages, std::uint64_t now)
{
    wall.area = f;
    wall.pages.clear();
    for (const BankEntry& entry : pages)
        wall.pages.push_back(entry.key());
    wall.drawn.clear();
    wall.page_area.reset();
    wall.unzoom_area = Rect {};
    wall.smaller = Rect {};
    wall.larger = Rect {};
    wall.size_track = Rect {};
    const std::optional<std::size_t> zoomed_at = index_of(pages, wall.zoomed_key);
    if (!wall.zoomed || !zoomed_at) {
        wall.drop_zoom();
        return std::nullopt;
    }
    canvas.fill(f, 0, canvas.screen(*wall.zoomed_key).value_or(browser::draw::BLACK));
    canvas.push_clip(f);
    const double width = std::max(0.0, std::min((f.y1 - f.y0) / PAGE_ASPECT, f.x1 - f.x0));
    const double x = midpoint(f.x0, f.x1) - width / 2;
    const double y = midpoint(f.y0, f.y1) - PAGE_ASPECT * width / 2;
    const Rect page { x, y, x + width, y + PAGE_ASPECT * width };
    draw_carousel(wall, canvas, pages, *zoomed_at, page, false, now);
    canvas.pop_clip();
    return page;
}

} // namespace interface_core::wall::draw
