/*
 * Decodes, checks, repairs and writes UTF-8, with one table of lead bytes behind the reading side.
 * `lead_of` gives the length and second-byte range a lead byte calls for, and `fitting_bytes`
 * counts how much of that is present; `decode_first`, `maximal_subpart` and `check` all rest on
 * this pair, so they agree on what is ill-formed. The two repairing functions loop over
 * `decode_first`, but after a bad byte `decode_lossy` skips a maximal subpart and `copy_valid` a
 * single byte.
 */
#include "brimtal_base/utf8.hpp"

#include <algorithm>

namespace brimtal_base::utf8 {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The length a lead byte announces, and the range its second byte must fall
// in (this excludes overlong forms, surrogates and values above U+10FFFF).
struct Lead {
    std::size_t length = 0; // 0: not a lead byte
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
};

constexpr Lead lead_of(std::uint8_t b)
{
    if (b < 0x80) return { 1 };
    // C0 and C1 are left out because they could only spell values below 0x80: C1 BF would be 0x7F
    // again.
    if (b >= 0xC2 && b <= 0xDF) return { 2 };
    if (b == 0xE0) return { 3, 0xA0, 0xBF };
    // Must come before the E1 to EF test, which also covers 0xED. ED A0 80 would be the surrogate
    // U+D800, hence the limit of 9F.
    if (b == 0xED) return { 3, 0x80, 0x9F };
    if (b >= 0xE1 && b <= 0xEF) return { 3 };
    if (b == 0xF0) return { 4, 0x90, 0xBF };
    if (b == 0xF4) return { 4, 0x80, 0x8F };
    if (b >= 0xF1 && b <= 0xF3) return { 4 };
    return {};
}

// How many of the lead's bytes are there and fit, the lead included.
std::size_t fitting_bytes(std::span<const std::uint8_t> bytes, const Lead& lead)
{
    // Starts at 1 because the lead is taken as already checked, so callers must rule out length 0
    // themselves. E2 82 41 gives 2: 82 fits, 41 does not.
    std::size_t k = 1;
    for (; k < lead.length && k < bytes.size(); ++k) {
        const std::uint8_t c = bytes[k];
        const bool fits = k == 1 ? c >= lead.second_min && c <= lead.second_max : is_continuation(c);
        if (!fits) break;
    }
    return k;
}

// The bit pattern of UTF-8 for any value below 2^21, surrogates included.
std::size_t encode_any(char32_t c, std::array<char, 4>& bytes)
{
    const auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (c < 0x80) {
        bytes[0] = byte(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = byte(0xC0 | (c >> 6));
        bytes[1] = byte(0x80 | (c & 0x3F));
        return 2;
    }
    // U+20AC splits into 2, 02 and 2C, which gives E2 82 AC.
    if (c < 0x10000) {
        bytes[0] = byte(0xE0 | (c >> 12));
        bytes[1] = byte(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = byte(0x80 | (c & 0x3F));
        return 3;
    }
    bytes[0] = byte(0xF0 | (c >> 18));
    bytes[1] = byte(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = byte(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = byte(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

std::optional<Character> decode_first(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return std::nullopt;
    const Lead lead = lead_of(bytes[0]);
    // The test for length 0 is needed on its own: the count is at least 1 and so would never fall
    // below 0.
    if (lead.length == 0 || fitting_bytes(bytes, lead) < lead.length) return std::nullopt;
    constexpr std::uint8_t LEAD_BITS[] { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t value = bytes[0] & LEAD_BITS[lead.length];
    for (std::size_t i = 1; i < lead.length; ++i)
        value = (value << 6) | (bytes[i] & 0x3F);
    return Character { value, lead.length };
}

Decoded decode(std::string_view text, std::size_t at)
{
    // With `at` equal to the size the rest is empty and reads as invalid; beyond it `substr`
    // throws.
    const auto character = decode_first(text.substr(at));
    if (!character) return {};
    return { character->code_point, character->length_bytes, true };
}

std::size_t maximal_subpart(std::span<const std::uint8_t> bytes)
{
    const Lead lead = lead_of(bytes[0]);
    if (lead.length == 0) return 1;
    return fitting_bytes(bytes, lead);
}

std::string decode_lossy(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Only a first guess: one stray byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t length = 0;
        if (const auto character = decode_first(bytes)) {
            length = character->length_bytes;
            out.append(as_text(bytes.first(length)));
        } else {
            length = maximal_subpart(bytes);
            append(out, REPLACEMENT);
        }
        // Both branches give a length of at least 1, so the loop always moves on.
        bytes = bytes.subspan(length);
    }
    return out;
}

bool is_valid(std::span<const std::uint8_t> bytes)
{
    return check(bytes).form == Form::Whole;
}

Check check(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = lead_of(bytes[i]);
        if (lead.length == 0) return { Form::Malformed, i };
        const std::size_t fitting = fitting_bytes(bytes.subspan(i), lead);
        // Reaching the end of the run means more bytes could still complete the character: a final
        // E2 82 is CutShort, while E2 41 stops at 41 and is Malformed. Either way `i` marks the
        // lead byte, so a caller can keep the bytes from there.
        if (fitting < lead.length) return { i + fitting == bytes.size() ? Form::CutShort : Form::Malformed, i };
        i += lead.length;
    }
    return { Form::Whole, i };
}

bool has_control(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<std::uint8_t>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += !is_continuation(byte);
    return count;
}

std::string_view cut(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    // `text[end]` is the first byte left out, and is in range because the text is longer than the
    // limit. For 61 E2 82 AC and a limit of 3, the end steps back from AC over 82 to E2, leaving
    // one byte.
    std::size_t end = limit;
    while (end > 0 && is_continuation(text[end]))
        --end;
    return text.substr(0, end);
}

Copied copy_valid(std::string_view text, std::span<char> out)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD
    Copied copied;
    while (!text.empty()) {
        const auto character = decode_first(text);
        const std::string_view piece = character ? text.substr(0, character->length_bytes) : replacement;
        // The subtraction cannot wrap, since the written length never exceeds the output's size.
        // Copying stops at the first piece that does not fit, even if a later one would, so the
        // output has no gaps.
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

void append(std::string& out, char32_t c)
{
    std::array<char, 4> bytes {};
    out.append(bytes.data(), encode_any(c, bytes));
}

std::size_t encode(char32_t c, std::array<char, 4>& bytes)
{
    const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    return scalar ? encode_any(c, bytes) : 0;
}

} // namespace brimtal_base::utf8
