// Reading UTF-8 a character at a time, and cutting texts without splitting one.
#pragma once

#include <cstddef>
#include <string_view>

namespace interface_core::utf8 {

// One character of a text: its code point and byte length; an ill-formed
// sequence is one byte long and reads as no character.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length_bytes = 1;
    bool valid = false;
};

// The character starting at byte `at` (below the text's size).
[[nodiscard]] Decoded decode(std::string_view text, std::size_t at);

[[nodiscard]] constexpr bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The text's longest beginning of at most `limit` bytes that ends on a
// character boundary.
[[nodiscard]] std::string_view cut(std::string_view text, std::size_t limit);

// Control characters: U+0000 to U+001F and U+007F to U+009F.
[[nodiscard]] constexpr bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace interface_core::utf8
