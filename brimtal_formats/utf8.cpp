/*
 * Shortens or copies UTF-8 text to a byte limit so that no character is split.
 */
#include "brimtal_formats/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace brimtal_formats::utf8 {

namespace {

constexpr bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::string_view cut(std::string_view valid_text, std::size_t max_bytes)
{
    if (valid_text.size() <= max_bytes)
        return valid_text;
    std::size_t end = max_bytes;
    // The byte at end is the first one left out, and a continuation byte there means the cut falls
    // inside a character. With "aé" (61 C3 A9) and a limit of 2, end moves from 2 to 1 and "a" is
    // left.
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
        // The subtraction cannot wrap, as length_bytes grows only by pieces that passed this test.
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
