// Key translation: one key of the window layer, or one key of the phone
// keyboard, described as the parts the browser model turns into a key event
// for a page that takes keys: the text it types, the key as a character or
// a key code, the key's character on a US keyboard, the action and the
// modifiers.
#pragma once

#include "brimtal_base/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brimtal_interface::keys {

struct KeyChar {
    char32_t character = 0;
    friend bool operator==(const KeyChar&, const KeyChar&) = default;
};

struct KeyCode {
    std::uint32_t code = 0;
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

using Key = std::variant<KeyChar, KeyCode>;

// Modifier bits of KeyParts::modifiers.
inline constexpr std::uint8_t SHIFT = 1;
inline constexpr std::uint8_t OPTION = 2;
inline constexpr std::uint8_t CONTROL = 4;

// Actions.
inline constexpr std::uint8_t PRESS = 0;
inline constexpr std::uint8_t REPEAT = 1;
inline constexpr std::uint8_t RELEASE = 2;

struct KeyParts {
    std::optional<std::string> text; // none when empty or holding a control character
    Key key;
    std::optional<char32_t> base; // the key's character on a US keyboard
    std::uint8_t action = PRESS;
    std::uint8_t modifiers = 0;

    friend bool operator==(const KeyParts&, const KeyParts&) = default;
};

// A logical key as the window layer reports it.
struct LogicalKey {
    enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };
    Kind kind = Kind::Unidentified;
    std::string_view value; // Named: the key-value name ("ArrowLeft"); Character: its text

    [[nodiscard]] static LogicalKey named(std::string_view name) { return { Kind::Named, name }; }
    [[nodiscard]] static LogicalKey character(std::string_view text) { return { Kind::Character, text }; }
    [[nodiscard]] static LogicalKey unidentified() { return { Kind::Unidentified, {} }; }
    [[nodiscard]] static LogicalKey dead() { return { Kind::Dead, {} }; }
};

// The modifiers held. On Linux Ctrl plays Command and Alt plays Option, so
// the keyboard itself never holds Control.
struct ModifierState {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
};

// One key event of a window. `plain` is the same key without modifiers;
// `physical` the key's standard key-code name ("KeyA"), when known. None
// when the key cannot be described (the caller then types the text).
[[nodiscard]] std::optional<KeyParts> parts(std::uint8_t action, const LogicalKey& logical,
    const LogicalKey& plain, std::optional<std::string_view> physical, std::optional<std::string_view> text,
    ModifierState state);

// A key of the phone keyboard: one character, or a key name.
[[nodiscard]] std::optional<KeyParts> phone_parts(bool pressed, std::string_view key);

// The one character of a text, when it is exactly one well-formed UTF-8
// character.
[[nodiscard]] std::optional<char32_t> single_character(std::string_view text);

// A character below U+0020 or from U+007F to U+009F.
using brimtal_base::utf8::is_control;

} // namespace brimtal_interface::keys
