// Redraw pacing: how long the shell may sleep before the window must be
// drawn again, and the time-driven state that moves on while it sleeps.
#include "interface_core/browser/browser.hpp"

#include <algorithm>

namespace interface_core::browser {

namespace {

// Redraw intervals.
constexpr std::uint64_t ANIMATION_MS = 16;   // something moves
constexpr std::uint64_t GLOW_MS = 100;       // page glows fade
constexpr std::uint64_t COUNT_MS = 1000;     // an "Updated" label counts seconds
constexpr std::uint64_t CARET_BLINK_MS = 530; // a typing caret blinks

// How long pages glow and labels count.
constexpr std::uint64_t ARRIVAL_GLOW_MS = 900;
constexpr std::uint64_t SHOWN_UPDATE_GLOW_MS = 3000;
constexpr std::uint64_t MAP_UPDATE_GLOW_MS = 1200;
constexpr std::uint64_t UPDATE_LABEL_MS = 60000;

// The list of all tabs was just closed by its button: resting on the tabs
// must not open it again at once.
bool closed_by_button(const Browser& browser)
{
    return browser.tab_strip.all_tabs_was_open && !browser.tab_strip.all_tabs_open;
}

bool rest_timer_counts(const Browser& browser)
{
    return browser.tab_strip.tab_rest.running && browser.tab_strip.overflow && !closed_by_button(browser);
}

void keep_earliest(std::optional<std::uint64_t>& earliest, std::uint64_t candidate)
{
    if (!earliest || candidate < *earliest) earliest = candidate;
}

// The smallest wait until a pending deadline, at least 1 ms.
std::optional<std::uint64_t> deadline_wait(const Browser& browser, std::uint64_t now_ms)
{
    std::optional<std::uint64_t> wait;
    const auto until = [&](std::uint64_t deadline) { keep_earliest(wait, std::max<std::uint64_t>(1, age(deadline, now_ms))); };
    if (browser.step_press.button != pointer::StepButton::None && !browser.step_press.opened)
        until(browser.step_press.pressed_at + pointer::STEP_HOLD_MS);
    if (browser.bookmarks.bookmarks_open && browser.bookmarks.bookmark_notice
        && age(now_ms, browser.bookmarks.bookmark_notice->since_ms) < bookmarks::NOTICE_MS)
        until(browser.bookmarks.bookmark_notice->since_ms + bookmarks::NOTICE_MS);
    if (browser.tips.waiting()) until(browser.tips.hovered_since + tips::DELAY_MS);
    if (rest_timer_counts(browser)) until(browser.tab_strip.tab_rest.since + TAB_REST_MS);
    if (browser.screen.full_screen != WINDOWED) {
        std::optional<std::uint64_t> next;
        const auto future = [&](std::uint64_t deadline) {
            if (deadline > now_ms) keep_earliest(next, deadline);
        };
        if (browser.screen.edge_armed && !browser.screen.revealed)
            future(browser.screen.edge_since + full_screen::EDGE_REST_MS);
        if (browser.screen.shortcut_reveal) future(browser.screen.shortcut_until);
        future(browser.screen.entered_at + full_screen::HINT_MS);
        future(browser.screen.last_move_at + full_screen::POINTER_IDLE_MS);
        if (next) until(*next);
    }
    return wait;
}

// The slow intervals of glows, counting labels and the caret.
std::optional<std::uint64_t> paced_interval(const Browser& browser, std::uint64_t now_ms)
{
    const auto young = [&](const Stamp& stamp, std::uint64_t life) { return age(now_ms, stamp.time_ms) < life; };
    const auto shown_magazine
        = [&](const Stamp& stamp) { return stamp.slot / 100 == browser.page_list.list_bank; };
    if (std::ranges::any_of(browser.arrivals, [&](const Stamp& s) { return young(s, ARRIVAL_GLOW_MS); }))
        return GLOW_MS;
    if (std::ranges::any_of(browser.updates,
            [&](const Stamp& s) { return shown_magazine(s) && young(s, SHOWN_UPDATE_GLOW_MS); }))
        return GLOW_MS;
    // The console covers the channel map's glows; a hidden or folded map
    // shows none.
    if (!browser.console.open && browser.wall_map.wall_open && !browser.wall_map.map_folded
        && std::ranges::any_of(browser.updates, [&](const Stamp& s) { return young(s, MAP_UPDATE_GLOW_MS); }))
        return GLOW_MS;
    if (std::ranges::any_of(browser.updates,
            [&](const Stamp& s) { return shown_magazine(s) && young(s, UPDATE_LABEL_MS); }))
        return COUNT_MS;
    if (browser.typing_target() && browser.typing && browser.typing->caret_visible) return CARET_BLINK_MS;
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> Browser::frame_interval(std::uint64_t now_ms) const
{
    const std::optional<std::uint64_t> wait = deadline_wait(*this, now_ms);
    if (wall_map.wall.fading_moves) return ANIMATION_MS;
    if (wall_map.wall.width_tween.running(now_ms) || wall_map.wall.zoom_tween.running(now_ms)
        || wall_map.wall.slide.running(now_ms) || wall_map.wall.hover_in.running(now_ms))
        return ANIMATION_MS;
    if (wall_map.wall.hover_out.running(now_ms) || remote.remote_dock.running) return ANIMATION_MS;
    // A deadline does not hold back the slower paces: the sooner of the two.
    const std::optional<std::uint64_t> paced = paced_interval(*this, now_ms);
    if (wait && paced) return std::min(*wait, *paced);
    return wait ? wait : paced;
}

bool Browser::settle(std::uint64_t now_ms)
{
    bool changed = false;
    changed |= std::erase_if(arrivals, [&](const Stamp& s) { return age(now_ms, s.time_ms) >= ARRIVAL_GLOW_MS; }) > 0;
    changed |= std::erase_if(updates, [&](const Stamp& s) { return age(now_ms, s.time_ms) >= UPDATE_LABEL_MS; }) > 0;
    changed |= std::erase_if(echoes,
                   [&](const TypingEcho& e) { return age(now_ms, e.time_ms) >= typing::ECHO_LIFE_MS; })
        > 0;

    if (step_press.button != pointer::StepButton::None && !step_press.opened
        && age(now_ms, step_press.pressed_at) >= pointer::STEP_HOLD_MS) {
        step_press.opened = true;
        push_output(Output::StepList { step_press.button != pointer::StepButton::Back });
        changed = true;
    }

    if (tips.waiting() && age(now_ms, tips.hovered_since) >= tips::DELAY_MS) {
        tips.shown = true;
        changed = true;
    }

    if (rest_timer_counts(*this) && age(now_ms, tab_strip.tab_rest.since) >= TAB_REST_MS) {
        tab_strip.all_tabs_open = true;
        tab_strip.tab_rest.running = false;
        changed = true;
    }

    changed |= remote_dock_settle(*this, now_ms);

    if (screen.full_screen != WINDOWED) {
        if (screen.edge_armed && !screen.revealed
            && age(now_ms, screen.edge_since) >= full_screen::EDGE_REST_MS)
            screen.revealed = true;
        if (screen.shortcut_reveal && now_ms >= screen.shortcut_until) screen.shortcut_reveal = false;
        const FullScreenShows shows = full_screen_shows(now_ms);
        if (shows != screen.shown_flags) {
            screen.shown_flags = shows;
            changed = true;
        }
    }
    return changed;
}

} // namespace interface_core::browser
