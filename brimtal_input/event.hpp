// One item of an input message: a run of typed text or an event (a key, a
// pointer or wheel action, a paste, focus, a size, composition, the opening
// HELLO, a page, hovering, or an extension). Texts and bodies of a decoded
// item are views into the message's bytes, which the caller keeps.
#pragma once

#include "brimtal_input/error.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace brimtal_input::event {

using error::InputError;
using error::WireError;

// The longest input message, and the longest extension body.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 4096;
inline constexpr std::size_t MAX_EXTENSION_BODY_BYTES = 4096;
// Text limits of the kinds that carry one.
inline constexpr std::size_t MAX_KEY_TEXT_BYTES = 32;
inline constexpr std::size_t MAX_PASTE_BYTES = 4000;
inline constexpr std::size_t MAX_COMPOSE_BYTES = 256;
inline constexpr std::size_t MAX_AGENT_BYTES = 64;
// The pointer grid: 40 page columns plus the side-panel columns, 25 rows.
inline constexpr std::uint32_t MAX_POINTER_COLUMN = 71;
inline constexpr std::uint32_t MAX_POINTER_ROW = 24;
inline constexpr std::uint32_t MAX_COLUMNS = 72;
inline constexpr std::uint32_t MAX_ROWS = 25;

// The byte that starts every event; valid UTF-8 never holds it.
inline constexpr std::uint8_t EVENT_BYTE = 0xFF;

// Capability bits (a HELLO's set and a control record's).
inline constexpr std::uint32_t CAPABILITY_PAGE = 1u << 16;  // PAGE events are taken
inline constexpr std::uint32_t CAPABILITY_AGENT = 1u << 19; // HELLO carries an agent

enum class Type : std::uint8_t {
    Key = 1,
    Mouse = 2,
    Wheel = 3,
    Paste = 4,
    FocusIn = 5,
    FocusOut = 6,
    Resize = 7,
    Compose = 8,
    Hello = 9,
    Page = 10,
    Hover = 0x43, // one of the extension types, read by this library
};

// Extension types take the range 64 to 127.
inline constexpr std::uint8_t FIRST_EXTENSION_TYPE = 64;
inline constexpr std::uint8_t LAST_EXTENSION_TYPE = 127;

enum class KeyAction : std::uint8_t { Press = 0, Repeat = 1, Release = 2 };
enum class MouseAction : std::uint8_t { Press = 0, Release = 1, Move = 2 };

struct Pixel {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Where a pointer or wheel action happened, in cells (and pixels when known).
struct PointerCell {
    std::uint32_t column = 0; // 0 to 71
    std::uint32_t row = 0;    // 0 to 24
    std::optional<Pixel> pixel {};
    std::uint8_t modifiers = 0; // 0: none

    friend bool operator==(const PointerCell&, const PointerCell&) = default;
};

struct InputEvent {
    struct Text {
        std::string_view text; // UTF-8 without control characters

        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Key {
        KeyAction action = KeyAction::Press;
        bool named = false;     // value is a key code, else a character
        std::uint32_t value = 0;
        std::uint8_t modifiers = 0; // 0: none
        std::optional<std::string_view> text {}; // at most 32 bytes
        std::optional<std::uint32_t> base {};  // the character without modifiers

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Mouse {
        MouseAction action = MouseAction::Press;
        std::uint8_t button = 0;
        PointerCell cell {};

        friend bool operator==(const Mouse&, const Mouse&) = default;
    };
    struct Wheel {
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        PointerCell cell {};

        friend bool operator==(const Wheel&, const Wheel&) = default;
    };
    struct Paste {
        std::string_view text; // at most 4,000 bytes

        friend bool operator==(const Paste&, const Paste&) = default;
    };
    struct FocusIn {
        friend bool operator==(const FocusIn&, const FocusIn&) = default;
    };
    struct FocusOut {
        friend bool operator==(const FocusOut&, const FocusOut&) = default;
    };
    struct Resize {
        std::uint32_t columns = 0; // 1 to 72
        std::uint32_t rows = 0;    // 1 to 25
        std::uint32_t third = 0;   // not checked; the core sends 0
        std::uint32_t fourth = 0;  // not checked; the core sends 0

        friend bool operator==(const Resize&, const Resize&) = default;
    };
    struct Compose {
        std::uint32_t cursor = 0; // in characters, at most the text's count
        std::string_view text;    // at most 256 bytes

        friend bool operator==(const Compose&, const Compose&) = default;
    };
    struct Hello {
        std::uint32_t version = 0;
        std::uint32_t capabilities = 0;
        std::optional<std::string_view> agent {}; // printable ASCII, at most 64 bytes

        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Page {
        std::uint16_t page = 0; // 0: none, else 0x100 to 0x8FF

        friend bool operator==(const Page&, const Page&) = default;
    };
    struct Hover {
        bool leave = false;
        std::uint32_t column = 0; // 0 to 71
        std::uint32_t row = 0;    // 0 to 24

        friend bool operator==(const Hover&, const Hover&) = default;
    };
    struct Extension {
        std::uint8_t kind = 0;              // 64 to 127, not 0x43
        std::span<const std::uint8_t> body; // at most 4,096 bytes

        friend bool operator==(const Extension& a, const Extension& b)
        {
            return a.kind == b.kind && std::ranges::equal(a.body, b.body);
        }
    };

    std::variant<Text, Key, Mouse, Wheel, Paste, FocusIn, FocusOut, Resize, Compose, Hello, Page, Hover, Extension>
        value;

    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

} // namespace brimtal_input::event
