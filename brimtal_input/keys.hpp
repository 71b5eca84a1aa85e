// Key codes and names: a KEY event for a named key carries its code.
#pragma once

#include "brimtal_input/keys_tables.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal_input::keys {

// The code of "Unidentified".
inline constexpr std::uint32_t UNIDENTIFIED = 128;

// The key's name, or nothing when the code names no key (an empty slot, or
// 236 and above).
[[nodiscard]] std::optional<std::string_view> name(std::uint32_t code);

// The code of a name: its slot when a slot holds it, else 128 plus its place
// among the key values no slot holds; nothing for a name in neither table.
[[nodiscard]] std::optional<std::uint32_t> code(std::string_view name);

[[nodiscard]] constexpr std::uint32_t unidentified() { return UNIDENTIFIED; }

// Whether the code names a modifier key: the lock keys, the left and right
// modifier keys, and the modifier key values (Alt, Shift, Super ...).
[[nodiscard]] bool is_modifier(std::uint32_t code);

} // namespace brimtal_input::keys
