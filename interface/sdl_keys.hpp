// SDL's keys in the standard naming: the physical key (scancode) as its
// W3C key-code name, the logical key (keycode) as a key value or the
// character it types, and SDL's modifier state in the browser's roles.
#pragma once

#include "interface/keys.hpp"

#include <SDL2/SDL_keyboard.h>
#include <array>
#include <optional>
#include <string_view>

namespace brimtal_interface::sdl_keys {

// The key-code name of a physical key ("KeyA", "Digit1", "Numpad1",
// "ShiftLeft"); none for a key without one.
[[nodiscard]] std::optional<std::string_view> physical_name(SDL_Scancode scancode);

// The logical key of an SDL keycode. SDL's keycodes are the layout's
// unmodified keys, so this is also the key without modifiers. `text` holds
// the UTF-8 of a character key and must outlive the result. With Num Lock
// off the keypad's digits are its navigation keys.
[[nodiscard]] keys::LogicalKey logical_key(SDL_Keycode keycode, bool num_lock, std::array<char, 4>& text);

// Ctrl plays Command, Alt plays Option; Super is ignored, and Control is
// never held.
[[nodiscard]] keys::ModifierState modifiers(std::uint16_t mod);

} // namespace brimtal_interface::sdl_keys
