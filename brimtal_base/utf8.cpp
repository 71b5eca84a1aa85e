#include "brimtal_base/utf8.hpp"

namespace brimtal_base::utf8 {

std::optional<Character> decode_first(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return std::nullopt;
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return Character { lead, 1 };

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
    if (bytes.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    const bool overlong = value < minimum;
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF) return std::nullopt;
    return Character { value, length };
}

bool is_valid(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const auto character = decode_first(bytes);
        if (!character) return false;
        bytes = bytes.subspan(character->length_bytes);
    }
    return true;
}

} // namespace brimtal_base::utf8
