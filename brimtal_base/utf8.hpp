// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF): reading a character at a time, checking runs that may be
// cut short, repairing ill-formed bytes, and cutting texts without splitting
// a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimtal_base::utf8 {

[[nodiscard]] inline std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

[[nodiscard]] inline std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

struct Character {
    char32_t code_point = 0;
    std::size_t length_bytes = 0; // 1 to 4
};

// The well-formed character at the start of the bytes, or none (also for
// none at all).
[[nodiscard]] std::optional<Character> decode_first(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline std::optional<Character> decode_first(std::string_view text)
{
    return decode_first(as_bytes(text));
}

// One character of a text: its code point and byte length; an ill-formed
// sequence is one byte long and reads as no character.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length_bytes = 1;
    bool valid = false;
};

// The character starting at byte `at` (below the text's size).
[[nodiscard]] Decoded decode(std::string_view text, std::size_t at);

// The length of the ill-formed sequence at the start of non-empty bytes
// that lossy decoding replaces with one U+FFFD: its maximal subpart, as the
// Unicode standard recommends (1 to 3 bytes).
[[nodiscard]] std::size_t maximal_subpart(std::span<const std::uint8_t> bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one per
// maximal subpart.
[[nodiscard]] std::string decode_lossy(std::span<const std::uint8_t> bytes);

// Whether every byte belongs to a well-formed character.
[[nodiscard]] bool is_valid(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline bool is_valid(std::string_view text) { return is_valid(as_bytes(text)); }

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

[[nodiscard]] constexpr bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }
[[nodiscard]] constexpr bool is_continuation(char byte) { return is_continuation(static_cast<std::uint8_t>(byte)); }

// A byte that starts no character and continues none: 0xC0, 0xC1, 0xF5 to 0xFF.
[[nodiscard]] constexpr bool is_never_utf8(std::uint8_t b) { return b == 0xC0 || b == 0xC1 || b > 0xF4; }

// Control characters: U+0000 to U+001F and U+007F to U+009F.
[[nodiscard]] constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A character that may be typed or be a key's base: a Unicode scalar value
// (at most U+10FFFF, not a surrogate), not a control character.
[[nodiscard]] constexpr bool is_printable_scalar(std::uint32_t c)
{
    const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    return scalar && !is_control(c);
}

// True when the text holds a control character. In UTF-8 those are the
// single bytes below 0x20 and 0x7F, and the pairs C2 80 to C2 9F, which are
// characters wherever they stand, so ill-formed bytes around them change
// nothing.
[[nodiscard]] bool has_control(std::string_view text);

// The number of characters of a well-formed text (its bytes that are not
// continuation bytes).
[[nodiscard]] std::size_t character_count(std::string_view text);

// The text's longest beginning of at most `limit` bytes that ends on a
// character boundary.
[[nodiscard]] std::string_view cut(std::string_view text, std::size_t limit);

// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t c);

struct Copied {
    std::size_t length_bytes = 0; // bytes written to the output
    bool cut = false;             // something did not fit and was left out
};

// Copies as many whole characters of the text as fit into the output, each
// byte that does not start a well-formed character replaced by U+FFFD, so
// the output always holds valid UTF-8. Allocates nothing.
Copied copy_valid(std::string_view text, std::span<char> out);

// The character in UTF-8 into the bytes; gives the length (0 for a value
// that is no character: a surrogate or above U+10FFFF).
std::size_t encode(char32_t c, std::array<char, 4>& bytes);

} // namespace brimtal_base::utf8
