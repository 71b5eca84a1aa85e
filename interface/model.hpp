// What the shell asks of a window's browser model beyond its fields. Where
// the model does not keep a thing yet, the answer here is the one of a
// model at rest, each marked.
#pragma once

#include "interface_core/browser/browser.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace brimtal_interface::model {

using interface_core::browser::Browser;

// The page that takes typed keys.
[[nodiscard]] inline std::optional<interface_core::canvas::PageKey> typing_target(const Browser& browser)
{
    return browser.typing_target();
}

// The pointer's shape 0 to 4: the link shapes until the model gives the resize shapes.
[[nodiscard]] inline std::uint8_t cursor(const Browser& browser)
{
    return browser.link_cursor().value_or(0);
}

// Lets the model advance its timed state; true when the window must be redrawn.
[[nodiscard]] inline bool settle(Browser& browser, std::uint64_t now_ms)
{
    return browser.settle(now_ms);
}

// The model's next timed change, in milliseconds.
[[nodiscard]] inline std::optional<std::uint64_t> frame_interval(const Browser& browser, std::uint64_t now_ms)
{
    return browser.frame_interval(now_ms);
}

// What decides whether the pointer is hidden in full screen.
struct PointerRest {
    bool full_screen = false;
    bool top_reveal = false;
    std::optional<std::uint64_t> reveal_until;
    std::int64_t pointer_moved_at = 0;
};

// The model's full-screen state and the time the pointer last moved.
[[nodiscard]] inline PointerRest pointer_rest(const Browser& browser)
{
    PointerRest rest;
    rest.full_screen = browser.full_screen != interface_core::browser::full_screen::WINDOWED;
    if (!rest.full_screen) return rest;
    rest.top_reveal = browser.revealed;
    if (browser.shortcut_reveal) rest.reveal_until = browser.shortcut_until;
    rest.pointer_moved_at = static_cast<std::int64_t>(std::min<std::uint64_t>(browser.last_move_at, INT64_MAX));
    return rest;
}

// Hidden only in full screen, with nothing revealed, once the pointer has
// rested for 2,000 ms.
inline constexpr std::uint64_t POINTER_IDLE_MS = 2000;
[[nodiscard]] inline bool pointer_hidden(const PointerRest& rest, std::uint64_t now)
{
    if (!rest.full_screen || rest.top_reveal) return false;
    if (rest.reveal_until && *rest.reveal_until > now) return false;
    const auto moved
        = static_cast<std::int64_t>(std::min<std::uint64_t>(now, INT64_MAX)) - rest.pointer_moved_at;
    return moved >= 0 && static_cast<std::uint64_t>(moved) >= POINTER_IDLE_MS;
}

} // namespace brimtal_interface::model
