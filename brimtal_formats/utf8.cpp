#include "brimtal_formats/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace brimtal_formats::utf8 {

namespace {

constexpr bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::optional<Character> decode_first(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80)
        return Character { lead, 1 };

    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt; // a continuation byte or 0xF8..0xFF
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (!is_continuation(byte))
            return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    bool overlong = value < minimum;
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF)
        return std::nullopt;
    return Character { value, length };
}

bool is_valid(std::string_view text)
{
    while (!text.empty()) {
        auto character = decode_first(text);
        if (!character)
            return false;
        text.remove_prefix(character->length_bytes);
    }
    return true;
}

std::string_view cut(std::string_view valid_text, std::size_t max_bytes)
{
    if (valid_text.size() <= max_bytes)
        return valid_text;
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(static_cast<std::uint8_t>(valid_text[end])))
        --end;
    return valid_text.substr(0, end);
}

Copied copy_valid(std::string_view text, std::span<char> out)
{
    Copied copied;
    while (!text.empty()) {
        auto character = decode_first(text);
        std::string_view piece = character ? text.substr(0, character->length_bytes) : REPLACEMENT_CHARACTER;
        if (piece.size() > out.size() - copied.length_bytes) {
            copied.cut = true;
            return copied;
        }
        std::ranges::copy(piece, out.begin() + static_cast<std::ptrdiff_t>(copied.length_bytes));
        copied.length_bytes += piece.size();
        text.remove_prefix(character ? character->length_bytes : 1);
    }
    return copied;
}

} // namespace brimtal_formats::utf8
