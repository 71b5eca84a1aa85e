// The other pointer buttons, the wheel and the cursor shape.
#include "interface_core/browser/browser.hpp"
#include "interface_core/size.hpp"

#include <algorithm>
#include <cmath>

namespace interface_core::browser {

namespace {

using geometry::Point;

// The wheel steps the zoomed page at most once in this time.
constexpr std::uint64_t WHEEL_STEP_MS = 220;

bool on_size_control(const Browser& browser, Point p)
{
    return browser.wall_map.wall.on_size_track(p.x, p.y)
        || geometry::contains(browser.wall_map.wall.smaller, p)
        || geometry::contains(browser.wall_map.wall.larger, p);
}

// After the wheel changed the zoomed page, the side list selects it.
void select_zoomed(Browser& browser, std::optional<PageKey> zoomed)
{
    // Slots belong to the current channel, so a zoomed page of another channel must not select
    // one.
    if (!zoomed || zoomed->channel != browser.channel.number) return;
    const auto slot = interface_types::channel::page_index(zoomed->page);
    if (slot && *slot < browser.channel.slots.size()) browser.select_slot(*slot);
}

// A press on an address suggestion, a bookmarks-bar entry, a history row or
// a bookmark of the manager opens it in a new tab.
bool new_tab_press(Browser& browser)
{
    // Tries the suggestions first, then the bookmarks bar, the history and the bookmark manager,
    // and stops at the first hit, so only one request is queued for a press.
    if (!browser.pointer) return false;
    const Point p = *browser.pointer;
    if (browser.suggestions) {
        for (const regions::SuggestionRow& row : browser.regions.suggestion_rows)
            if (geometry::contains(row.rect, p)) {
                browser.suggestions.reset();
                browser.stop_editing();
                browser.push_output(Output::OpenSuggestion { row.id, true });
                return true;
            }
    }
    if (browser.bookmarks_bar.bar_shown) {
        const auto open = [&](const BarItem& item) {
            browser.push_output(Output::BarRequest { { output::BarRequest::Open { item.id, true } } });
            return true;
        };
        // The rows of an open folder menu come before the bar's own entries and win where both
        // hold the point. Folders are passed over, as they have no page to open.
        if (browser.bookmarks_bar.bar_folder_rows)
            for (const BarItem& item : browser.bookmarks_bar.bar_menu_items)
                if (!item.folder && geometry::contains(item.rect, p)) return open(item);
        for (const BarItem& item : browser.bookmarks_bar.bar_items)
            if (!item.folder && geometry::contains(item.rect, p)) return open(item);
    }
    // The selection and menu controls lie within the row but have their own use, so a press on
    // them does not open it. An open row menu keeps all rows from opening.
    if (browser.history.history_open && !browser.history.history_row_menu)
        for (const history::RowHit& row : browser.history.history_regions.rows)
            if (geometry::contains(row.rect, p) && !geometry::contains(row.select, p)
                && !geometry::contains(row.menu, p)) {
                browser.push_output(Output::HistoryRequest { { output::HistoryRequest::Open { row.id, true } } });
                return true;
            }
    if (browser.bookmarks.bookmarks_open && !browser.bookmarks.bookmark_row_menu)
        for (const bookmarks::ItemControls& row : browser.bookmarks.bookmarks_regions.items)
            if (row.kind == bookmarks::RowKind::Bookmark && geometry::contains(row.row, p)
                && !geometry::contains(row.edit, p) && !geometry::contains(row.move, p)
                && !geometry::contains(row.remove, p)) {
                browser.push_output(Output::BookmarkRequest { { output::BookmarkRequest::Open { row.id, true } } });
                return true;
            }
    return false;
}

} // namespace

// Hides the tooltip and keeps it hidden while the same one stays hovered: `dismissed` makes
// waiting() false until tips_hover finds a change. With nothing hovered there is nothing to
// dismiss, and the flag is cleared.
void Browser::dismiss_tip()
{
    tips.shown = false;
    tips.dismissed = tips.hovered.has_value();
}

bool Browser::middle_pressed()
{
    dismiss_tip();
    // Searched from the last region back, as in tab_place_at, so both pick the same tab where
    // regions overlap.
    if (pointer)
        for (auto region = regions.tabs.rbegin(); region != regions.tabs.rend(); ++region)
            if (geometry::contains(region->rect, *pointer)) {
                push_output(Output::CloseTab { region->tab });
                return true;
            }
    return new_tab_press(*this);
}

bool Browser::new_tab_pressed()
{
    dismiss_tip();
    return new_tab_press(*this);
}

bool Browser::secondary_pressed()
{
    // Without a pointer the point -1, -1 stands in, which lies outside regions that begin at 0 or
    // beyond.
    const Point p = pointer.value_or(Point { -1, -1 });
    if (geometry::contains(regions.back, p)) {
        // A press on the button counts as handled even when there is no step to list, so it does
        // not go on to close a menu.
        if (strip.flags & STRIP_CAN_GO_BACK) push_output(Output::StepList { false });
        return true;
    }
    if (geometry::contains(regions.forward, p)) {
        if (strip.flags & STRIP_CAN_GO_FORWARD) push_output(Output::StepList { true });
        return true;
    }
    // One press closes one thing: the step list goes only when the menu was not open.
    if (menus.menu_open) menus.menu_open = false;
    else menus.step_list.reset();
    return true;
}

// Turns whole wheel lines into a page step when the pointer is over the zoomed page, and otherwise
// into pixels for scroll_by. The size controls are left out of the first case so that the wheel
// still changes the page size there.
bool Browser::wheel_lines(std::uint64_t now_ms, double lines)
{
    // An amount that is not a number would stay in the scroll offsets for good.
    if (!std::isfinite(lines)) return false;
    const Point p = pointer.value_or(Point { -1, -1 });
    if (wall_map.wall.zoomed_page() && geometry::contains(wall_map.wall.area, p)
        && !on_size_control(*this, p)) {
        if (lines == 0) return false;
        // With the last step at 1000, a turn at 1100 is swallowed and one at 1220 steps again. The
        // first comparison covers a time at or before the last step, where the unsigned difference
        // could wrap to a huge value and pass as long enough.
        const bool too_soon
            = wheel_stepped_at && (now_ms <= *wheel_stepped_at || now_ms - *wheel_stepped_at < WHEEL_STEP_MS);
        if (too_soon) return true;
        wheel_stepped_at = now_ms;
        select_zoomed(*this, wall_map.wall.step_zoom(lines > 0 ? 1 : -1, now_ms));
        return true;
    }
    return scroll_by(now_ms, lines * pointer::LINE_PIXELS);
}

bool Browser::scroll_by(std::uint64_t now_ms, double pixels)
{
    if (!std::isfinite(pixels)) return false;
    const Point p = pointer.value_or(Point { -1, -1 });
    // The open panels are asked before the page lists and the wall; the first one that takes the
    // amount ends the search.
    if (history_wheel(pixels) || cookies_wheel(pixels) || bookmark_wheel(pixels) || console_wheel(pixels))
        return true;
    if (on_size_control(*this, p)) {
        // Moves the size by the share of the track that the pixels cover: on a track 200 wide, 50
        // pixels take a fraction of 0.5 down to 0.25, and negative pixels raise it. A track
        // without width is skipped, as it would divide by zero.
        const double span = wall_map.wall.size_track.x1 - wall_map.wall.size_track.x0;
        if (span > 0) {
            const double fraction
                = size::fraction_of_width(wall_map.wall.width, wall_map.wall.max_width) - pixels / span;
            wall_map.wall.set_width(now_ms,
                size::width_at_fraction(
                    static_cast<float>(std::clamp(fraction, 0.0, 1.0)), wall_map.wall.max_width));
        }
        return true;
    }
    if (wall_map.wall.zoomed_page() && geometry::contains(wall_map.wall.area, p)) {
        const wall::WheelStep step = wall_map.wall.wheel_pages(now_ms, pixels);
        // The side list follows only when the page really changed; smaller amounts are taken
        // without touching the selection.
        if (step.changed) select_zoomed(*this, step.zoomed);
        return true;
    }
    if (geometry::contains(regions.magazine_list, p)) {
        // The offset is held at zero or above here; no upper limit is applied at this point. The
        // other lists and the wall below do the same.
        page_list.magazine_scroll = std::max(0.0, page_list.magazine_scroll + pixels);
        return false;
    }
    if (geometry::contains(regions.page_list, p)) {
        page_list.list_scroll = std::max(0.0, page_list.list_scroll + pixels);
        return false;
    }
    if (geometry::contains(regions.subpage_list, p)) {
        page_list.subpage_scroll = std::max(0.0, page_list.subpage_scroll + pixels);
        return false;
    }
    if (geometry::contains(wall_map.wall.area, p))
        wall_map.wall.scroll = std::max(0.0, wall_map.wall.scroll + pixels);
    return false;
}

// The first match decides the shape. Drags are tested along with their handles, so the resize
// shape stays while a drag takes the pointer off the handle, and the handles come before links and
// tiles.
Cursor Browser::cursor() const
{
    const Point p = pointer.value_or(Point { -1, -1 });
    if (page_list.list_width_drag || geometry::contains(regions.list_splitter, p))
        return Cursor::ColumnResize;
    if (page_list.list_thumb_drag || geometry::contains(regions.list_thumb, p) || console.console_drag
        || (console.open && geometry::contains(console.regions.edge, p)))
        return Cursor::RowResize;
    if (page_list.subpage_hover) return Cursor::PointingHand;
    if (const auto link = link_cursor()) return *link == 1 ? Cursor::PointingHand : Cursor::Alias;
    // The wall's hover holds still while a page is zoomed: the tile
    // hovered when it was pressed is under no pointer.
    const bool on_tile = wall_map.wall.hovered && !wall_map.wall.zoomed_key;
    if (geometry::contains(regions.map_button, p) || page_list.list_hover.slot
        || page_list.list_hover.magazine || on_tile || wall_map.map_hover)
        return Cursor::PointingHand;
    return Cursor::Arrow;
}

} // namespace interface_core::browser
