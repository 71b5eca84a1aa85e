// Full screen: entering onto a zoomed page, leaving, what a full-screen frame
// shows, when the window frame must come back, and double presses.
#include "interface_core/browser/browser.hpp"

#include <cmath>

namespace interface_core::browser {

namespace {

// Resets the whole full-screen state except `full_screen` itself, so the caller must set the mode.
// Entering and leaving through toggle_full_screen both start from this blank state.
void clear_full_screen(Browser& browser)
{
    browser.screen.entered_at = 0;
    browser.screen.last_move_at = 0;
    browser.screen.edge_armed = false;
    browser.screen.edge_since = 0;
    browser.screen.revealed = false;
    browser.screen.shortcut_reveal = false;
    browser.screen.shortcut_until = 0;
    browser.screen.shown_flags = {};
    browser.screen.snapshot = {};
    browser.screen.last_press.reset();
}

FullScreenSnapshot snapshot_of(const Browser& browser)
{
    return { browser.tab_strip.active_tab, browser.tab_strip.tabs.size(), browser.channel.number };
}

} // namespace

bool Browser::toggle_full_screen(std::uint64_t now_ms)
{
    if (screen.full_screen != WINDOWED) {
        clear_full_screen(*this);
        screen.full_screen = WINDOWED;
        return true;
    }
    // With no page zoomed, the selected page is zoomed, or else the first visible one. With
    // neither, the toggle returns false before anything has changed.
    if (!wall_map.wall.zoomed_page()) {
        if (page_list.selected) {
            const PageKey chosen = page_key(*page_list.selected);
            wall_map.wall.zoom(chosen.channel, chosen.page, now_ms);
        } else {
            const std::vector<PageKey>& shown = wall_map.wall.visible();
            if (shown.empty()) return false;
            const PageKey first = shown.front();
            wall_map.wall.zoom(first.channel, first.page, now_ms);
        }
    }
    // Panels and menus close first, because full_screen_needs_window asks for the window while one
    // is open.
    close_panels();
    menus.menu_open = false;
    menus.step_list.reset();
    suggestions.reset();
    stop_editing();
    // The clearing comes before the fields below are set; after them it would wipe the entry time
    // and the snapshot.
    clear_full_screen(*this);
    screen.entered_at = now_ms;
    screen.snapshot = snapshot_of(*this);
    // The value also remembers the bookmarks bar, so showing or hiding the bar later counts as a
    // change.
    screen.full_screen = bookmarks_bar.bar_shown ? 1 : 0;
    screen.last_move_at = now_ms;
    return true;
}

void Browser::leave_full_screen()
{
    screen.edge_armed = false;
    screen.shortcut_reveal = false;
    screen.last_press.reset();
    screen.revealed = false;
    screen.shown_flags = {};
    screen.last_move_at = 0;
    // The entry time and snapshot may stay stale here: both readers test for WINDOWED first, and
    // the next entry clears them.
    screen.full_screen = WINDOWED;
}

FullScreenShows Browser::full_screen_shows(std::uint64_t now_ms) const
{
    if (screen.full_screen == WINDOWED) return {};
    FullScreenShows shows;
    shows.hint = age(now_ms, screen.entered_at) < full_screen::HINT_MS;
    shows.chrome = screen.revealed || (screen.shortcut_reveal && now_ms < screen.shortcut_until);
    // Entry counts as a pointer move: entered at 10000, an unmoved pointer hides from 12000 unless
    // the chrome shows.
    shows.pointer_hidden = !shows.chrome && age(now_ms, screen.last_move_at) >= full_screen::POINTER_IDLE_MS;
    return shows;
}

bool Browser::full_screen_needs_window() const
{
    if (screen.full_screen == WINDOWED) return false;
    if (screen.snapshot != snapshot_of(*this) || bookmarks_bar.bar_shown != (screen.full_screen == 1))
        return true;
    if (!wall_map.wall.zoomed_page()) return true;
    if (menus.menu_open || menus.about_open || bookmarks_bar.bar_folder_rows || menus.step_list || star.star_open
        || phone_keyboard.phone_panel_open || prompt)
        return true;
    if (strip.certificate_problem != NO_CERTIFICATE_PROBLEM) return true;
    return history.history_open || bookmarks.bookmarks_open || console.open || settings_panel.settings_open;
}

bool Browser::double_press(std::uint64_t now_ms, double x, double y)
{
    if (on_link(x, y)) {
        screen.last_press.reset();
        return false;
    }
    // Both limits are inclusive: an offset of (3, 2) is about 3.6 pixels and counts, (3, 3) is
    // about 4.2 and does not.
    if (screen.last_press && age(now_ms, screen.last_press->time_ms) <= full_screen::DOUBLE_PRESS_MS
        && std::hypot(x - screen.last_press->x, y - screen.last_press->y)
            <= full_screen::DOUBLE_PRESS_PIXELS) {
        // Forgetting the pair makes a third quick press start a new one.
        screen.last_press.reset();
        return true;
    }
    screen.last_press = PagePress { x, y, now_ms };
    return false;
}

} // namespace interface_core::browser
