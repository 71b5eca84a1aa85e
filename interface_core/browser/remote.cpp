// The remote control: its place, kept by the core, the docking animation,
// and its buttons acting on the page in view.
#include "interface_core/browser/browser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

namespace interface_core::browser {

namespace {

using remote::ButtonKind;
using remote::Mode;
using remote::Place;
using geometry::Point;
using geometry::Rect;

// Turns presses on the regions the last frame drew into page actions or a new place, and works out
// how much width the docked remote takes. A press goes from remote_press to press_button, and
// changes of place end in set_remote_place, which restarts the animation, stores the place and
// tells the core. set_remote stores a place without telling the core. The animation is derived
// from remote_dock and the mode in remote_place together, so the dock must restart before the mode
// changes. Floating and Hidden both count as a docked fraction of 0.
float docked_target(Mode mode)
{
    return mode == Mode::Docked ? 1.0F : 0.0F;
}

// The docked fraction at now: 1 docked, 0 otherwise, eased after a change.
float docked_fraction(const Browser& browser, std::uint64_t now_ms)
{
    const float target = docked_target(browser.remote.remote_place.mode);
    const remote::Dock& dock = browser.remote.remote_dock;
    if (!dock.running) return target;
    // A clock reading before the start counts as no time elapsed; the unsigned subtraction would
    // otherwise wrap to a huge value and end the animation at once.
    const std::uint64_t elapsed = now_ms > dock.start ? now_ms - dock.start : 0;
    const float progress
        = std::min(1.0F, static_cast<float>(elapsed) / static_cast<float>(remote::DOCK_MS));
    // Starting from 0.25 towards 1, a curve value of 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
    return dock.from + (target - dock.from) * remote::DOCK_CURVE.at(progress);
}

// The animation starts again from where it is now, towards the place's mode.
void restart_dock(Browser& browser, std::uint64_t now_ms)
{
    // The fraction is read from the old dock and the old mode, so callers must call this before
    // they store the new place. Afterwards the target would already be the new one, and the panel
    // would jump.
    browser.remote.remote_dock = remote::Dock { true, docked_fraction(browser, now_ms), now_ms };
}

void press_button(Browser& browser, const remote::Button& button, std::uint64_t now_ms)
{
    switch (button.kind) {
    case ButtonKind::Digit:
        browser.stop_editing();
        browser.type_digit(static_cast<char32_t>(button.code));
        return;
    case ButtonKind::PageBefore: browser.move_selection(false, now_ms); return;
    case ButtonKind::NextPage: browser.move_selection(true, now_ms); return;
    case ButtonKind::PageControl:
        // Only the page's own controls; a sub-page by its code is the sub-page list's.
        if (button.control > std::to_underlying(output::Control::Latest)) return;
        // The code is capped before it is narrowed: 70000 becomes 65535, where a plain cast would
        // wrap it to 4464.
        browser.push_page_control(static_cast<output::Control>(button.control), button.detail,
            static_cast<std::uint16_t>(std::min<std::uint32_t>(button.code, 0xFFFF)));
        return;
    case ButtonKind::Latest: browser.push_page_control(output::Control::Latest, 0, 0); return;
    case ButtonKind::DockOrFloat: {
        Place place = browser.remote.remote_place;
        // Docking changes the mode alone. The old coordinates stay in the place, but floating
        // again overwrites them with the panel's corner.
        if (place.mode == Mode::Floating) {
            place.mode = Mode::Docked;
        } else {
            // The floating remote starts where the last frame drew the panel, so it comes loose
            // without moving.
            const Rect& panel = browser.remote.remote_regions.panel;
            place = Place { remote::place_coordinate(panel.x0), remote::place_coordinate(panel.y0), Mode::Floating };
        }
        browser.set_remote_place(place, now_ms);
        return;
    }
    case ButtonKind::PutAway: {
        Place place = browser.remote.remote_place;
        // Only the mode changes here. toggle_remote later brings the remote back docked, even if
        // it was floating when put away.
        place.mode = Mode::Hidden;
        browser.set_remote_place(place, now_ms);
        return;
    }
    }
}

// These three tables are indexed by the same detail, and only this one's size is checked before
// the lookup, so they must keep equal length and order.
constexpr std::array<std::string_view, 4> FASTEXT_COLOURS { "red", "green", "yellow", "cyan" };
constexpr std::array<std::string_view, 4> FASTEXT_LETTERS { "r", "g", "y", "c" };
constexpr std::array<std::string_view, 4> FASTEXT_F_KEYS { "F1", "F2", "F3", "F4" };
// The drag handle's tooltip covers this much of the title bar from its left.
constexpr double DRAG_TIP_WIDTH = 116;

void page_control_tip(TipsUi& list, const remote::Button& button)
{
    switch (button.control) {
    case 0:
        // Details 0 to 3 name a colour and FASTEXT_INDEX the index link; other values get no tip.
        if (button.detail < FASTEXT_COLOURS.size())
            list.add(button.rect,
                { "The page's ", FASTEXT_COLOURS[button.detail], " link (", FASTEXT_LETTERS[button.detail], ", or ",
                    FASTEXT_F_KEYS[button.detail], ")" });
        else if (button.detail == page_controls::FASTEXT_INDEX)
            list.add(button.rect, "The page's Index link (i)");
        return;
    case 1: list.add(button.rect, "Show concealed text, or hide it again (?)"); return;
    case 2: list.add(button.rect, "Hold the page as it is (Shift+H)"); return;
    case 3: list.add(button.rect, "Text over a clear background (m)"); return;
    case 4:
        list.add(button.rect, (button.detail & 1) ? "The next sub-page (Right)" : "The sub-page before (Left)");
        return;
    case 5: list.add(button.rect, "Back to the sub-pages as they arrive"); return;
    default: return;
    }
}

} // namespace

namespace remote {

std::uint16_t place_coordinate(double value)
{
    // Written as a negation so that NaN also gives 0, as do zero and negative values; converting
    // NaN to an integer is undefined.
    if (!(value > 0)) return 0;
    // The limit is applied before the cast, which drops the fraction: 12.9 becomes 12.
    return static_cast<std::uint16_t>(std::min(value, static_cast<double>(MAX_COORDINATE)));
}

void RemoteRegions::clear()
{
    handle = Rect {};
    panel = Rect {};
    title = Rect {};
    buttons.clear();
}

std::string draw::subpage_words(const page_controls::Controls& state, bool has_subpages)
{
    if (!has_subpages) return "Sub-pages";
    // The chosen sub-page counts from 0 and is shown from 1, so a chosen 2 of 5 reads "3/5".
    if (state.chosen) return fmt::format("{}/{}", unsigned { *state.chosen } + 1, unsigned { state.subpage_count });
    return fmt::format("{} ↻", unsigned { state.subpage_count });
}

} // namespace remote

// Returns true just once for an animation, on the call that finds its time over and stops it;
// until the next restart later calls return false.
bool remote_dock_settle(Browser& browser, std::uint64_t now_ms)
{
    remote::Dock& dock = browser.remote.remote_dock;
    // The start is compared first, so the subtraction cannot wrap.
    if (!dock.running || now_ms < dock.start || now_ms - dock.start < remote::DOCK_MS) return false;
    dock.running = false;
    return true;
}

double Browser::remote_docked_width(std::uint64_t now_ms) const
{
    // A fraction of 0.5 gives 120 of the 240 pixels.
    return remote::DOCKED_WIDTH * static_cast<double>(docked_fraction(*this, now_ms));
}

void Browser::set_remote(Place place, std::uint64_t now_ms)
{
    // A drag in progress wins over the incoming place. A place equal to the stored one is dropped
    // too, so that it does not restart a running animation.
    if (remote.remote_drag || place == remote.remote_place) return;
    restart_dock(*this, now_ms);
    remote.remote_place = place;
}

void Browser::set_remote_place(Place place, std::uint64_t now_ms)
{
    restart_dock(*this, now_ms);
    remote.remote_place = place;
    // The new place is already in force here, without waiting for an answer from the core.
    push_output(Output::SettingChange { { output::SettingChange::Remote { std::to_underlying(place.mode), place.x, place.y } } });
}

void Browser::toggle_remote(std::uint64_t now_ms)
{
    Place place = remote.remote_place;
    // Both Docked and Floating turn to Hidden, while Hidden turns to Docked.
    place.mode = place.mode == Mode::Hidden ? Mode::Docked : Mode::Hidden;
    set_remote_place(place, now_ms);
}

// Returns true when the press belongs to the remote, so that the caller can tell it from one meant
// for something else.
bool Browser::remote_press(std::uint64_t now_ms, double x, double y)
{
    const Point p { x, y };
    if (geometry::contains(remote.remote_regions.handle, p)) {
        toggle_remote(now_ms);
        return true;
    }
    if (!geometry::contains(remote.remote_regions.panel, p)) return false;
    // Where buttons overlap, the one drawn last wins.
    for (auto button = remote.remote_regions.buttons.rbegin(); button != remote.remote_regions.buttons.rend();
         ++button)
        if (geometry::contains(button->rect, p)) {
            press_button(*this, *button, now_ms);
            return true;
        }
    if (remote.remote_place.mode == Mode::Floating && geometry::contains(remote.remote_regions.title, p)) {
        const Rect& panel = remote.remote_regions.panel;
        // The grab point is kept relative to the panel: a press at x 130 on a panel starting at
        // 100 stores 30. The corner starts at the drawn panel, so nothing moves yet.
        remote.remote_drag = remote::Drag { x - panel.x0, y - panel.y0, false, panel.x0, panel.y0 };
    }
    // Presses between the buttons are used up as well and do not count as presses on what lies
    // beneath.
    return true;
}

geometry::Point Browser::remote_position() const
{
    // During a drag the corner comes from the drag; the stored place is not consulted until the
    // drag is gone.
    if (remote.remote_drag) return Point { remote.remote_drag->x, remote.remote_drag->y };
    return Point { static_cast<double>(remote.remote_place.x), static_cast<double>(remote.remote_place.y) };
}

void Browser::remote_tips(TipsUi& list) const
{
    const bool hidden = remote.remote_place.mode == Mode::Hidden;
    list.add(remote.remote_regions.handle,
        { hidden ? "The remote control" : "Put the remote control away", " (",
            ctrl_shortcuts ? "Ctrl+Shift+R" : "Shift+Cmd+R", ")" });
    if (remote.remote_place.mode == Mode::Floating) {
        Rect band = remote.remote_regions.title;
        // A title bar narrower than the tip's width keeps its own right edge.
        band.x1 = std::min(band.x1, band.x0 + DRAG_TIP_WIDTH);
        list.add(band, "Drag to move the remote");
    }
    for (const remote::Button& button : remote.remote_regions.buttons) {
        switch (button.kind) {
        case ButtonKind::Digit: break;
        case ButtonKind::PageBefore: list.add(button.rect, "The page before (Up)"); break;
        case ButtonKind::NextPage: list.add(button.rect, "The next page (Down)"); break;
        case ButtonKind::PageControl: page_control_tip(list, button); break;
        case ButtonKind::Latest: list.add(button.rect, "Back to the sub-pages as they arrive"); break;
        case ButtonKind::DockOrFloat:
            list.add(button.rect,
                remote.remote_place.mode == Mode::Floating ? "Dock the remote at the right"
                                                           : "Float the remote over the page");
            break;
        case ButtonKind::PutAway: list.add(button.rect, "Put the remote control away"); break;
        }
    }
}

} // namespace interface_core::browser
