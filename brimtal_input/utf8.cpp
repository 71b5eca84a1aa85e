/*
 * Checks that a byte run is well-formed UTF-8 and answers simple questions about text already
 * known to be so. The check walks the run character by character, taking from lead_of the length
 * and the range allowed for the second byte, and reports the offset of the first character that is
 * broken or incomplete. The control character search and the character count look at bytes without
 * validating them, so their answers hold only for well-formed text.
 */
#include "brimtal_input/utf8.hpp"

namespace brimtal_input::utf8 {

namespace {

// The range the second byte of a sequence must fall in, by its lead byte
// (this excludes over-long forms, surrogates and values above U+10FFFF).
struct Lead {
    std::size_t length = 0; // 0: not a lead byte
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
};

constexpr Lead lead_of(std::uint8_t b)
{
    if (b < 0x80)
        return { 1 };
    if (b >= 0xC2 && b <= 0xDF)
        return { 2 };
    if (b == 0xE0)
        return { 3, 0xA0, 0xBF };
    // Must come before the 0xE1 to 0xEF test, which also covers 0xED; otherwise the surrogate
    // U+D800, ED A0 80, would pass.
    if (b == 0xED)
        return { 3, 0x80, 0x9F };
    if (b >= 0xE1 && b <= 0xEF)
        return { 3 };
    if (b == 0xF0)
        return { 4, 0x90, 0xBF };
    if (b == 0xF4)
        return { 4, 0x80, 0x8F };
    if (b >= 0xF1 && b <= 0xF3)
        return { 4 };
    return {};
}

constexpr bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

} // namespace

Check check(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        if (lead.length == 0)
            return { Form::Malformed, i };
        for (std::size_t k = 1; k < lead.length; ++k) {
            // Bytes are tested in order, so a run ending in E2 82 is CutShort, while E0 80 is
            // Malformed at once because no later byte could complete it.
            if (i + k == bytes.size())
                return { Form::CutShort, i };
            const std::uint8_t c = bytes[i + k];
            const bool fits = k == 1 ? c >= lead.second_min && c <= lead.second_max : is_continuation(c);
            if (!fits)
                return { Form::Malformed, i };
        }
        i += lead.length;
    }
    return { Form::Whole, i };
}

bool has_control_character(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<std::uint8_t>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (const char ch : text)
        count += !is_continuation(static_cast<std::uint8_t>(ch));
    return count;
}

} // namespace brimtal_input::utf8
