// The characters of the physical keys on a US keyboard, by the standard
// key-code name of the key's position ("KeyA", "Digit1", "Semicolon" ...).
#pragma once

#include <optional>
#include <string_view>

namespace brimtal_input::keys::us_layout {

// The key's unshifted character on a US keyboard; nothing for a position
// that types no character there (and for names that are not key-code names).
[[nodiscard]] std::optional<char32_t> us_base(std::string_view code_name);

} // namespace brimtal_input::keys::us_layout
