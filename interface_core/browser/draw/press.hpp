// A press of the primary pointer button: which part of the window takes it,
// tested in a fixed order against the rectangles the last frame recorded.
// It lives with the drawing code because placing the caret in the address
// field measures the text as the field drew it.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/toolbar.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace interface_core::browser {

namespace press_detail {

// The chrome shown in full screen covers this much of the top of the
// window, and this much with the bookmarks bar.
inline constexpr double FULL_SCREEN_CHROME = 106;
inline constexpr double FULL_SCREEN_CHROME_WITH_BAR = 140;

// The character boundary of the text nearest to x pixels from its start,
// the leftmost of two equally near.
template <canvas::Canvas C> std::size_t nearest_boundary(C& canvas, std::string_view text, double x)
{
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b <= text.size(); ++b) {
        if (!draw::on_boundary(text, b)) continue;
        const double distance = std::abs(canvas.text_width(text.substr(0, b), draw::ADDRESS_STYLE) - x);
        if (distance < best_distance) {
            best = b;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace press_detail

template <canvas::Canvas C> bool Browser::pointer_pressed(C& canvas, std::uint8_t extend, std::uint64_t now_ms)
{
    using namespace press_detail;
    dismiss_tip();
    tab_strip.tab_press = TabPress {};
    links_pressed(now_ms);
    const geometry::Point p = pointer.value_or(geometry::Point { -1, -1 });
    const auto on = [p](const geometry::Rect& rect) { return geometry::contains(rect, p); };
    const auto body = [&] { return press_body(now_ms) == Handled::Used; };

    if (screen.full_screen != WINDOWED) {
        const double chrome_bottom
            = bookmarks_bar.bar_shown ? FULL_SCREEN_CHROME_WITH_BAR : FULL_SCREEN_CHROME;
        if (!full_screen_shows(now_ms).chrome || p.y >= chrome_bottom) return body();
    }
    if (press_overlays(extend, now_ms) == Handled::Used) return true;

    // The star lies inside the address field's last 44 pixels and is its own button.
    if (on(regions.address) && !on(regions.star)) {
        if (!address_field.editing) {
            start_editing();
            return true;
        }
        const double x = p.x - regions.address_text.x0 + address_field.address_scroll;
        address_field.address.place(nearest_boundary(canvas, address_field.address.text, x), extend != 0);
        return true;
    }
    stop_editing();

    if (on(regions.back) || on(regions.forward)) {
        const bool back = on(regions.back);
        if (strip.flags & (back ? STRIP_CAN_GO_BACK : STRIP_CAN_GO_FORWARD))
            step_press = StepPress { back ? pointer::StepButton::Back : pointer::StepButton::Forward, now_ms, false };
        return true;
    }
    if (on(regions.settings)) {
        toggle_settings();
        return true;
    }
    if (on(regions.menu)) {
        menus.menu_open = !menus.menu_open;
        menus.menu_focus.reset();
        return true;
    }
    const auto queue = [this](auto kind) {
        push_output(std::move(kind));
        return true;
    };
    if (on(regions.new_tab)) return queue(Output::NewTab {});
    if (on(regions.reload)) return queue(Output::Reload {});
    if (on(regions.home)) return queue(Output::Home {});
    if (on(regions.star)) return queue(Output::StarPressed {});
    if (on(regions.mute_all)) return queue(Output::MuteAll { !all_muted() });
    if (on(regions.minimise)) return queue(Output::Window { output::WindowAction::Minimise });
    if (on(regions.maximise)) return queue(Output::Window { output::WindowAction::Maximise });
    if (on(regions.close)) return queue(Output::Window { output::WindowAction::Close });

    if (bar_press(extend, p.x, p.y)) return true;
    if (on(regions.strip)) {
        push_output(Output::Window { output::WindowAction::Drag });
        return false;
    }
    return body();
}

} // namespace interface_core::browser
