// Full screen: entering onto a zoomed page, leaving, what a full-screen frame
// shows, when the window frame must come back, and double presses.
#include "interface_core/browser/browser.hpp"

#include <cmath>

namespace interface_core::browser {

namespace {

void clear_full_screen(Browser& browser)
{
    browser.entered_at = 0;
    browser.last_move_at = 0;
    browser.edge_armed = false;
    browser.edge_since = 0;
    browser.revealed = false;
    browser.shortcut_reveal = false;
    browser.shortcut_until = 0;
    browser.shown_flags = {};
    browser.snapshot = {};
    browser.last_press.reset();
}

FullScreenSnapshot snapshot_of(const Browser& browser)
{
    return { browser.active_tab, browser.tabs.size(), browser.channel.number };
}

} // namespace

bool Browser::toggle_full_screen(std::uint64_t now_ms)
{
    if (full_screen != WINDOWED) {
        clear_full_screen(*this);
        full_screen = WINDOWED;
        return true;
    }
    if (!wall.zoomed_page()) {
        if (selected) {
            const PageKey chosen = page_key(*selected);
            wall.zoom(chosen.channel, chosen.page, now_ms);
        } else {
            const std::vector<PageKey>& shown = wall.visible();
            if (shown.empty()) return false;
            const PageKey first = shown.front();
            wall.zoom(first.channel, first.page, now_ms);
        }
    }
    close_panels();
    menu_open = false;
    step_list.reset();
    suggestions.reset();
    stop_editing();
    clear_full_screen(*this);
    entered_at = now_ms;
    snapshot = snapshot_of(*this);
    full_screen = bar_shown ? 1 : 0;
    last_move_at = now_ms;
    return true;
}

void Browser::leave_full_screen()
{
    edge_armed = false;
    shortcut_reveal = false;
    last_press.reset();
    revealed = false;
    shown_flags = {};
    last_move_at = 0;
    full_screen = WINDOWED;
}

FullScreenShows Browser::full_screen_shows(std::uint64_t now_ms) const
{
    if (full_screen == WINDOWED) return {};
    FullScreenShows shows;
    shows.hint = age(now_ms, entered_at) < full_screen::HINT_MS;
    shows.chrome = revealed || (shortcut_reveal && now_ms < shortcut_until);
    shows.pointer_hidden = !shows.chrome && age(now_ms, last_move_at) >= full_screen::POINTER_IDLE_MS;
    return shows;
}

bool Browser::full_screen_needs_window() const
{
    if (full_screen == WINDOWED) return false;
    if (snapshot != snapshot_of(*this) || bar_shown != (full_screen == 1)) return true;
    if (!wall.zoomed_page()) return true;
    if (menu_open || bar_folder_rows || step_list || star_open || phone_panel_open || prompt) return true;
    if (strip.certificate_problem != 255) return true;
    return history_open || bookmarks_open || console.open || settings_open;
}

bool Browser::double_press(std::uint64_t now_ms, double x, double y)
{
    if (on_link(x, y)) {
        last_press.reset();
        return false;
    }
    if (last_press && age(now_ms, last_press->time_ms) <= full_screen::DOUBLE_PRESS_MS
        && std::hypot(x - last_press->x, y - last_press->y) <= full_screen::DOUBLE_PRESS_PIXELS) {
        last_press.reset();
        return true;
    }
    last_press = PagePress { x, y, now_ms };
    return false;
}

} // namespace interface_core::browser
