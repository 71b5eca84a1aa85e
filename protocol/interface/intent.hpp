// Terminal input: one thing the user did on an interactive page (a key, typed
// or pasted text, a pointer or wheel action, a composition, hovering), which
// the core turns into an input event for the page's channel.
#pragma once

#include "brimtal_input/event.hpp"
#include "protocol/error.hpp"
#include "protocol/interface/shared.hpp"
#include "protocol/wire.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace protocol::interface::to_core {

using error::ProtocolError;

// Text limits of the intents, the same as those of the input events.
inline constexpr std::size_t MAX_KEY_TEXT_BYTES = brimtal_input::event::MAX_KEY_TEXT_BYTES;   // 32
inline constexpr std::size_t MAX_TYPED_TEXT_BYTES = brimtal_input::event::MAX_PASTE_BYTES;    // 4,000
inline constexpr std::size_t MAX_COMPOSE_BYTES = brimtal_input::event::MAX_COMPOSE_BYTES;     // 256
// A base character of this value means the key has none.
inline constexpr std::uint32_t NO_BASE = 0xFFFF'FFFF;

// Where a pointer or wheel action happened: the cell (column below 72 with
// the side panels, row below 25), the pixel within it when known, and the
// interface's modifier byte, carried unchanged.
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
        std::uint8_t modifiers = 0;  // carried unchanged
        std::optional<std::string> text {}; // what the key produces, at most 32 bytes
        std::optional<std::uint32_t> base {}; // the character without modifiers

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        std::string text; // typed or composed text, 1 to 4,000 bytes

        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Mouse {
        brimtal_input::event::MouseAction action = brimtal_input::event::MouseAction::Press;
        std::uint8_t button = 0; // carried unchanged
        Pointer pointer {};

        friend bool operator==(const Mouse&, const Mouse&) = default;
    };
    struct Wheel {
        std::int32_t dx = 0;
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
    struct Hover {
        bool leave = false;      // the pointer left the page
        std::uint8_t column = 0; // carried unchanged
        std::uint8_t row = 0;    // carried unchanged

        friend bool operator==(const Hover&, const Hover&) = default;
    };

    // Declared in the order of the type bytes 1 to 7.
    std::variant<Key, Text, Mouse, Wheel, Paste, Compose, Hover> value;

    friend bool operator==(const Intent&, const Intent&) = default;
};

// The intent's fields after its type byte, as the writer puts them and the
// reader takes them.
[[nodiscard]] std::expected<void, ProtocolError> write_intent(wire::Payload& payload, const Intent& intent);
[[nodiscard]] std::expected<Intent, ProtocolError> read_intent(wire::Cursor& cursor);

} // namespace protocol::interface::to_core

namespace protocol::interface {

// Succeeds when the intent's texts fit their limits (key text 32 bytes,
// typed text 1 to 4,000, paste 4,000, composition 256) and the input event
// the core makes of it encodes into 4,096 bytes; otherwise "intent".
[[nodiscard]] std::expected<void, error::ProtocolError> check_intent(const to_core::Intent& intent);

} // namespace protocol::interface
