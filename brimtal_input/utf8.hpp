// The UTF-8 checks of the input encoding: well-formedness of a run that may
// be cut short, control characters, and counting characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brimtal_input::utf8 {

// How a byte run reads as UTF-8.
enum class Form : std::uint8_t {
    Whole,     // every byte belongs to a complete character
    CutShort,  // well-formed up to `valid_bytes`, then a character the run ends inside
    Malformed, // a sequence no UTF-8 text holds
};

struct Check {
    Form form = Form::Whole;
    std::size_t valid_bytes = 0; // the well-formed prefix (the whole run when Whole)
};

[[nodiscard]] Check check(std::span<const std::uint8_t> bytes);

[[nodiscard]] inline bool is_utf8(std::span<const std::uint8_t> bytes) { return check(bytes).form == Form::Whole; }

// A byte that starts no character and continues none: 0xC0, 0xC1, 0xF5 to 0xFF.
[[nodiscard]] constexpr bool is_never_utf8(std::uint8_t b) { return b == 0xC0 || b == 0xC1 || b > 0xF4; }

// True when the (well-formed) text holds U+0000 to U+001F or U+007F to U+009F.
// In UTF-8 those are the single bytes below 0x20 and 0x7F, and the pairs
// C2 80 to C2 9F; a C2 byte is always the start of a character.
[[nodiscard]] bool has_control_character(std::string_view text);

// The number of characters of a well-formed text (its bytes that are not
// continuation bytes).
[[nodiscard]] std::size_t character_count(std::string_view text);

// A character that may be typed or be a key's base: a Unicode scalar value
// (at most U+10FFFF, not a surrogate), not a control character.
[[nodiscard]] constexpr bool is_printable_scalar(std::uint32_t c)
{
    const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return scalar && !control;
}

[[nodiscard]] inline std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

[[nodiscard]] inline std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace brimtal_input::utf8
