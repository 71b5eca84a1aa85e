// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brimtal_base::utf8 {

struct Character {
    char32_t code_point = 0;
    std::size_t length_bytes = 0; // 1 to 4
};

// The well-formed character at the start of the bytes, or none (also for
// none at all).
[[nodiscard]] std::optional<Character> decode_first(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline std::optional<Character> decode_first(std::string_view text)
{
    return decode_first(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Whether every byte belongs to a well-formed character.
[[nodiscard]] bool is_valid(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline bool is_valid(std::string_view text)
{
    return is_valid(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace brimtal_base::utf8
