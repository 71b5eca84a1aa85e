// Pointer moves and releases: drags in progress, the hovers of the side
// list, the channel map, the wall and the tab strip, moves over a page that
// takes typing, and full screen's reveal at the top edge.
#include "interface_core/browser/browser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace interface_core::browser {

namespace {

using geometry::Point;
using geometry::Rect;

// The strip band in which the list of all tabs stays open, and the taller
// band in which a dragged tab is placed rather than torn off.
constexpr double STRIP_BAND = 44;
constexpr double DROP_BAND = 68;
// The thumb's grab point lies this far into it.
constexpr double THUMB_GRAB = 6;
// Full screen: the top edge that reveals the chrome, and the chrome's height
// without and with the bookmarks bar.
constexpr double TOP_EDGE = 2;
constexpr double CHROME_HEIGHT = 106;
constexpr double CHROME_HEIGHT_WITH_BAR = 140;
// The page keeps this much room beside the side list, and a gap.
constexpr double PAGE_ROOM = 480;
constexpr double PAGE_GAP = 8;

bool in_band(const Browser& browser, Point p, double height)
{
    return p.x >= 0 && p.x < browser.regions.strip.x1 && p.y >= 0 && p.y < height;
}

std::int32_t whole_pixels(double value)
{
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(value),
        static_cast<double>(std::numeric_limits<std::int32_t>::min()),
        static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// The received page under the pointer in the channel map's grid. Only
// inside the drawn grid: beside it the cell arithmetic would leave the map,
// and a folded or hidden map has no grid.
std::optional<std::size_t> map_slot_at(const Browser& browser, Point p)
{
    const Rect& grid = browser.regions.map_grid;
    if (!browser.wall_map.wall_open || browser.wall_map.map_folded || !geometry::contains(grid, p))
        return std::nullopt;
    const double column = std::floor((p.x - grid.x0) / ((grid.x1 - grid.x0) / MAP_COLUMNS));
    const double row = std::floor((p.y - grid.y0) / ((grid.y1 - grid.y0) / MAP_ROWS));
    if (!(column >= 0 && column < MAP_COLUMNS && row >= 0 && row < MAP_ROWS)) return std::nullopt;
    const auto slot = static_cast<std::size_t>(column) + 100 * static_cast<std::size_t>(row);
    if (slot >= browser.channel.slots.size()) return std::nullopt;
    const interface_types::channel::PageSlot& page = browser.channel.slots[slot];
    if (!page.title || page.status != 2) return std::nullopt;
    return slot;
}

template <typename T>
bool replace(T& field, T value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// The tab press turns into a drag past a few pixels; while dragging, the tab
// under the pointer is where it would drop.
bool move_tab(Browser& browser, Point p)
{
    TabPress& press = browser.tab_strip.tab_press;
    bool changed = false;
    if (press.phase == pointer::TabPhase::Pressed
        && std::hypot(p.x - press.at.x, p.y - press.at.y) > pointer::DRAG_PIXELS) {
        press.phase = pointer::TabPhase::Dragging;
        changed = true;
    }
    if (press.phase != pointer::TabPhase::Dragging) return changed;
    for (auto region = browser.regions.tabs.rbegin(); region != browser.regions.tabs.rend(); ++region)
        if (geometry::contains(region->rect, p)) {
            changed |= replace(press.to, region->tab);
            break;
        }
    return changed;
}

// The list of all tabs follows the pointer over the strip; resting on the
// tabs runs the timer that opens it.
bool move_over_strip(Browser& browser, Point p, std::uint64_t now_ms)
{
    const bool was_open = browser.tab_strip.all_tabs_open;
    const bool dragging = browser.tab_strip.tab_press.phase == pointer::TabPhase::Dragging;
    const bool in_list
        = browser.tab_strip.all_tabs_open && geometry::contains(browser.regions.all_tabs_list, p);
    if (browser.tab_strip.overflow && (in_band(browser, p, STRIP_BAND) || in_list)) {
        if (dragging) browser.tab_strip.all_tabs_open = true;
        if (browser.tab_strip.all_tabs_open) browser.tab_strip.tab_rest.running = false;
    } else {
        browser.tab_strip.all_tabs_open = dragging && browser.tab_strip.overflow;
        browser.tab_strip.all_tabs_was_open = false;
    }
    if (!browser.tab_strip.all_tabs_open) {
        if (!geometry::contains(browser.regions.tabs_area, p))
            browser.tab_strip.tab_rest.running = false;
        else if (!browser.tab_strip.tab_rest.running)
            browser.tab_strip.tab_rest = RestTimer { true, now_ms };
    }
    return was_open != browser.tab_strip.all_tabs_open;
}

bool move_over_side_list(Browser& browser, Point p)
{
    ListHover hover;
    for (auto row = browser.regions.page_rows.rbegin(); row != browser.regions.page_rows.rend(); ++row)
        if (geometry::contains(row->rect, p)) {
            hover.slot = row->slot;
            break;
        }
    for (std::size_t index = browser.regions.magazines.size(); index-- > 0;)
        if (geometry::contains(browser.regions.magazines[index], p)) {
            hover.magazine = index;
            break;
        }
    return replace(browser.page_list.list_hover, hover);
}

// Full screen: every move shows the pointer again; resting at the top edge
// reveals the chrome, leaving it hides the chrome again.
bool move_in_full_screen(Browser& browser, Point p, std::uint64_t now_ms)
{
    bool changed = age(now_ms, browser.screen.last_move_at) >= full_screen::POINTER_IDLE_MS;
    browser.screen.last_move_at = now_ms;
    if (p.y >= 0 && p.y <= TOP_EDGE) {
        if (!browser.screen.edge_armed) {
            browser.screen.edge_armed = true;
            browser.screen.edge_since = now_ms;
        }
    } else if (!browser.screen.revealed) {
        browser.screen.edge_armed = false;
    }
    const double height = browser.bookmarks_bar.bar_shown ? CHROME_HEIGHT_WITH_BAR : CHROME_HEIGHT;
    const bool over_chrome = p.x >= 0 && p.x < browser.regions.window.x1 && p.y >= 0 && p.y <= height;
    if (!over_chrome && (browser.screen.revealed || browser.screen.edge_armed)) {
        changed |= browser.screen.revealed;
        browser.screen.revealed = false;
        browser.screen.edge_armed = false;
    }
    return changed;
}

// The row under a point among the rows drawn lit straight from the
// pointer, counted across them; none off them: the menus layer (main menu,
// step list, suggestions), the history panel's rows and row menu, the
// bookmark manager's folders, items and move menu, the star pop-up's
// folders, the bar's drop-down list, the cookie rows and the console's
// resize grip. Nothing keeps these hovers between frames, so a move from
// one row to another needs a new frame.
std::optional<std::size_t> lit_row_at(const Browser& browser, std::optional<Point> p)
{
    if (!p) return std::nullopt;
    std::size_t index = 0;
    std::optional<std::size_t> found;
    const auto look = [&](const auto& rows, auto rect_of) {
        if (found) return;
        for (const auto& row : rows) {
            if (geometry::contains(rect_of(row), *p)) {
                found = index;
                return;
            }
            ++index;
        }
    };
    const auto rect = [](const auto& row) { return row.rect; };
    const auto whole = [](const Rect& r) { return r; };
    look(browser.overlays.menu_items, rect);
    look(browser.overlays.step_rows, rect);
    look(std::span(&browser.overlays.step_all_history, 1), whole);
    look(browser.regions.suggestion_rows, rect);
    look(browser.history.history_regions.rows, rect);
    look(browser.history.history_regions.row_actions, rect);
    look(browser.bookmarks.bookmarks_regions.chips, rect);
    look(browser.bookmarks.bookmarks_regions.items,
        [](const bookmarks::ItemControls& item) { return item.row; });
    look(browser.bookmarks.bookmarks_regions.move_targets, rect);
    look(browser.overlays.star.folders, rect);
    look(browser.bookmarks_bar.bar_menu_items, rect);
    look(browser.cookies_tab.cookies_regions.rows, rect);
    look(std::span(&browser.console.regions.edge, 1), whole);
    return found;
}

} // namespace

bool Browser::pointer_moved(std::uint64_t now_ms, double x, double y)
{
    const Point p { x, y };
    const std::optional<std::size_t> lit_row = lit_row_at(*this, pointer);
    pointer = p;
    if (remote.remote_drag) {
        remote.remote_drag->moved = true;
        remote.remote_drag->x = x - remote.remote_drag->grab_x;
        remote.remote_drag->y = y - remote.remote_drag->grab_y;
        return true;
    }
    if (page_list.list_width_drag) {
        page_list.list_width = x - *page_list.list_width_drag - regions.page_list.x0;
        return true;
    }
    if (console.console_drag) {
        console.height = console.regions.panel.y1 - (y - *console.console_drag);
        return true;
    }
    if (page_list.list_thumb_drag) {
        const double top = regions.page_list.y0;
        const double span = std::max(regions.page_list.y1, regions.subpage_list.y1) - top;
        if (span > 0)
            page_list.list_scroll_fraction
                = std::clamp((y - *page_list.list_thumb_drag + THUMB_GRAB - top) / span, 0.0, 1.0);
        return true;
    }

    bool changed = false;
    std::optional<std::uint16_t> subpage;
    for (auto row = regions.subpage_rows.rbegin(); row != regions.subpage_rows.rend(); ++row)
        if (geometry::contains(row->rect, p)) {
            subpage = row->subcode;
            break;
        }
    if (replace(page_list.subpage_hover, subpage)) {
        if (geometry::contains(regions.list_thumb, p)) return true;
        changed = true;
    }

    if (wall_map.wall.dragging) {
        wall_map.wall.slide_to(now_ms, x);
        changed = true;
    }
    changed |= wall_map.wall.hover(now_ms, x, y);
    changed |= replace(wall_map.map_hover, map_slot_at(*this, p));
    terminal_move();
    changed |= update_pointing();
    changed |= tips_hover(now_ms, x, y);
    changed |= move_tab(*this, p);
    changed |= move_over_strip(*this, p, now_ms);
    changed |= move_over_side_list(*this, p);
    changed |= lit_row_at(*this, p) != lit_row;
    if (screen.full_screen != WINDOWED) changed |= move_in_full_screen(*this, p, now_ms);
    return changed;
}

bool Browser::pointer_released(std::uint64_t now_ms)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    if (remote.remote_drag) {
        // The floating remote stays where the last frame drew it.
        remote.remote_drag.reset();
        const Rect& panel = remote.remote_regions.panel;
        set_remote_place(remote::Place { remote::place_coordinate(panel.x0), remote::place_coordinate(panel.y0),
                             remote::Mode::Floating },
            now_ms);
    }
    if (page_list.list_width_drag) {
        const double room = regions.window.x1 - regions.page_list.x0 - PAGE_GAP - PAGE_ROOM;
        page_list.list_width = std::max(pointer::LIST_MIN_WIDTH, std::min(page_list.list_width, room));
        page_list.list_width_drag.reset();
    }
    if (console.console_drag) {
        const double limit = std::max(console_panel::MIN_HEIGHT,
            console.regions.panel.y1 - regions.window.y0 - console_panel::PAGE_ROOM);
        console.height = std::clamp(console.height, console_panel::MIN_HEIGHT, limit);
        console.console_drag.reset();
    }
    page_list.list_thumb_drag.reset();

    if (tab_strip.tab_press.phase == pointer::TabPhase::Dragging) {
        const bool in_list = tab_strip.all_tabs_open && geometry::contains(regions.all_tabs_list, p);
        if (in_band(*this, p, DROP_BAND) || in_list) {
            if (tab_strip.tab_press.to != tab_strip.tab_press.from)
                push_output(Output::PlaceTab { tab_strip.tab_press.from, tab_strip.tab_press.to });
        } else {
            push_output(
                Output::TearOffTab { whole_pixels(p.x), whole_pixels(p.y), tab_strip.tab_press.from });
        }
    }
    tab_strip.tab_press.phase = pointer::TabPhase::None;

    if (step_press.button != pointer::StepButton::None && !step_press.opened) {
        const bool back = step_press.button == pointer::StepButton::Back;
        if (geometry::contains(back ? regions.back : regions.forward, p)) {
            if (back) push_output(Output::Back {});
            else push_output(Output::Forward {});
        }
    }
    step_press = StepPress {};
    bookmark_released();

    wall_map.wall.dragging = false;
    area_press.reset();
    update_area();
    return terminal_button(true);
}

} // namespace interface_core::browser
