/*
 * Decodes UTF-8 one character at a time and shortens texts at character boundaries, with no state
 * kept between calls.
 */
#include "interface_core/utf8.hpp"

#include <cstdint>

namespace interface_core::utf8 {

Decoded decode(std::string_view text, std::size_t at)
{
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    if (b0 < 0x80) return { b0, 1, true };
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, c = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, c = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, c = b0 & 0x07, min = 0x10000;
    else return {};
    if (at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(text[at + i]);
        if ((b & 0xC0) != 0x80) return {};
        c = c << 6 | (b & 0x3F);
    }
    // Rejects a character spelled with too many bytes (E0 80 80 gives 0, below 0x800), a
    // surrogate, and a value past U+10FFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return { c, length, true };
}

std::string_view cut(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out, so backing up while it is a continuation byte splits
    // no character.
    std::size_t end = limit;
    while (end > 0 && is_continuation(text[end])) --end;
    return text.substr(0, end);
}

} // namespace interface_core::utf8
