// What the shell asks of a window's browser model beyond its fields.
#pragma once

#include "interface_core/browser/browser.hpp"

#include <cstdint>
#include <optional>

namespace brimtal_interface::model {

using interface_core::browser::Browser;

// The page that takes typed keys.
[[nodiscard]] inline std::optional<interface_core::canvas::PageKey> typing_target(const Browser& browser)
{
    return browser.typing_target();
}

// The pointer's shape 0 to 4: arrow, pointing hand, alias, column resize, row resize.
[[nodiscard]] inline std::uint8_t cursor(const Browser& browser)
{
    return static_cast<std::uint8_t>(browser.cursor());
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

// Hidden only in full screen, with nothing revealed, once the pointer has
// rested for 2,000 ms.
[[nodiscard]] inline bool pointer_hidden(const Browser& browser, std::uint64_t now_ms)
{
    return browser.full_screen_shows(now_ms).pointer_hidden;
}

} // namespace brimtal_interface::model
