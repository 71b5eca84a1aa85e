// Typing into pages: the state the core sends for the page that takes keys,
// and the characters echoed on it until the core confirms them.
#pragma once

#include "interface_core/canvas.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace interface_core::browser::typing {

using canvas::PageKey;

// The caret of a typing page, in cells. `width` is also the echo room: the
// most echoes shown at once.
struct Caret {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;
    std::uint8_t flags = 0; // ECHO, MASKED

    friend bool operator==(const Caret&, const Caret&) = default;
};
inline constexpr std::uint8_t ECHO = 0x01;   // echo typed characters
inline constexpr std::uint8_t MASKED = 0x02; // echo them as '*'

// The core's Typing message.
struct Typing {
    PageKey page;               // the channel and page that take typing
    bool show_page = false;     // select the page in the side list
    bool active = false;        // false: typing is off
    std::uint32_t applied = 0;  // the number of the last input the core applied
    bool caret_visible = false;
    Caret caret;
    bool pointer_moves = false; // the channel wants every pointer move over the page
    std::optional<std::uint16_t> echo_ms; // how long the channel took to echo a key, when known
    bool secure = true;                   // keys reach the channel over a secure connection
    bool no_answer = false;               // the channel did not answer: keys stay in the window

    friend bool operator==(const Typing&, const Typing&) = default;
};

// A character shown on the page before the core confirmed it.
struct Echo {
    std::uint64_t time_ms = 0;
    std::uint32_t sequence = 0;
    char32_t character = 0;

    friend bool operator==(const Echo&, const Echo&) = default;
};

// The control of the typing page last reported to the channel as hovered.
struct HoverReported {
    PageKey page;
    std::uint8_t column = 0;
    std::uint8_t row = 0;

    friend bool operator==(const HoverReported&, const HoverReported&) = default;
};

// Text limits of the input events, the same as the input encoding's.
inline constexpr std::size_t MAX_KEY_TEXT_BYTES = 32;
inline constexpr std::size_t MAX_TEXT_BYTES = 4000;
inline constexpr std::size_t MAX_PASTE_BYTES = 4000;
inline constexpr std::size_t MAX_COMPOSE_BYTES = 256;
// The key code of Backspace in the input encoding's key-code table.
inline constexpr std::uint32_t BACKSPACE_CODE = 4;
// Key actions of the input encoding.
inline constexpr std::uint8_t KEY_PRESS = 0;
inline constexpr std::uint8_t KEY_RELEASE = 2;
// The modifier bits other than Shift (bits 1 to 5).
inline constexpr std::uint8_t NOT_SHIFT_MODIFIERS = 0x3E;
// Echoes the core has not confirmed within this age are dropped.
inline constexpr std::uint64_t ECHO_LIFE_MS = 2000;
// One wheel line in the input encoding's steps.
inline constexpr double WHEEL_STEPS_PER_LINE = 120;

} // namespace interface_core::browser::typing
