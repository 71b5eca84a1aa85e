// One thing the user did on a page that takes typing (a key, typed or pasted
// text, a pointer or wheel action, a composition, hovering over a control):
// what the browser model makes and the interface channel carries to the
// core, which turns it into an input event for the page's channel.
#pragma once

#include "brimtal_input/event.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace interface_types::intent {

// Where a pointer or wheel action happened: the cell (column below 72 with
// the side panels, row below 25), the pixel on the 480 by 500 page when
// known, and the interface's modifier byte, carried unchanged.
using Pointer = brimtal_input::event::PointerCell;

struct Intent {
    enum class Type : std::uint8_t { Key = 1, Text = 2, Mouse = 3, Wheel = 4, Paste = 5, Compose = 6, Hover = 7 };
    // The type byte of each intent, in the variant's order.
    static constexpr std::array<Type, 7> TYPES { Type::Key, Type::Text, Type::Mouse, Type::Wheel, Type::Paste,
        Type::Compose, Type::Hover };

    struct Key {
        brimtal_input::event::KeyAction action = brimtal_input::event::KeyAction::Press;
        bool named = false;          // value is a key code, else a character
        std::uint32_t value = 0;
        std::uint8_t modifiers = 0;  // bit 0 Shift, bits 1 to 5 the others; carried unchanged
        std::optional<std::string> text {}; // what the key produces, at most 32 bytes
        std::optional<std::uint32_t> base {}; // the character without modifiers (on a US layout)

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        std::string text; // typed or composed text, 1 to 4,000 bytes

        friend bool operator==(const Text&, const Text&) = default;
    };
    // A pointer button pressed or released, or the pointer moved.
    struct Mouse {
        brimtal_input::event::MouseAction action = brimtal_input::event::MouseAction::Press;
        std::uint8_t button = 0; // carried unchanged
        Pointer pointer {};

        friend bool operator==(const Mouse&, const Mouse&) = default;
    };
    struct Wheel {
        std::int32_t dx = 0; // steps of 1/120 line
        std::int32_t dy = 0;
        Pointer pointer {};

        friend bool operator==(const Wheel&, const Wheel&) = default;
    };
    struct Paste {
        std::string text; // at most 4,000 bytes

        friend bool operator==(const Paste&, const Paste&) = default;
    };
    struct Compose {
        std::uint32_t cursor = 0; // in characters
        std::string text;         // the text being composed, at most 256 bytes

        friend bool operator==(const Compose&, const Compose&) = default;
    };
    // The pointer entering or leaving a control of the page.
    struct Hover {
        bool leave = false;      // the pointer left the control
        std::uint8_t column = 0; // carried unchanged
        std::uint8_t row = 0;    // carried unchanged

        friend bool operator==(const Hover&, const Hover&) = default;
    };

    // Declared in the order of the type bytes 1 to 7.
    std::variant<Key, Text, Mouse, Wheel, Paste, Compose, Hover> value;

    friend bool operator==(const Intent&, const Intent&) = default;
};

} // namespace interface_types::intent
