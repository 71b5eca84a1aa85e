#include "protocol/text.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>

namespace protocol::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// One character decoded from the front of some bytes: its code point and
// length, or, when ill-formed, the length of the maximal subpart to replace.
struct Decoded {
    char32_t code_point;
    std::uint8_t length_bytes;
    bool valid;
};

constexpr bool is_continuation(std::uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Well-formed UTF-8 sequences, Unicode table 3-7.
Decoded decode_one(std::span<const std::uint8_t> s)
{
    const std::uint8_t b0 = s[0];
    if (b0 < 0x80) return { b0, 1, true };
    unsigned need;
    char32_t cp;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) second_low = 0xA0;  // no overlong forms
        if (b0 == 0xED) second_high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) second_low = 0x90;
        if (b0 == 0xF4) second_high = 0x8F; // nothing above U+10FFFF
    } else {
        return { REPLACEMENT, 1, false };
    }
    std::uint8_t length = 1;
    for (unsigned i = 1; i <= need; ++i) {
        if (i >= s.size()) return { REPLACEMENT, length, false };
        const std::uint8_t b = s[i];
        const bool fits = i == 1 ? (b >= second_low && b <= second_high) : is_continuation(b);
        if (!fits) return { REPLACEMENT, length, false };
        cp = (cp << 6) | (b & 0x3F);
        ++length;
    }
    return { cp, length, true };
}

std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}


} // namespace

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string clean(std::string_view text, std::size_t limit_bytes)
{
    std::string out;
    out.reserve(std::min(limit_bytes, text.size()));
    const auto bytes = as_bytes(text);
    unsigned mark_run = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        // Printable ASCII: kept, ends any run of marks.
        if (b >= 0x20 && b < 0x7F) {
            if (out.size() + 1 > limit_bytes) break;
            out.push_back(static_cast<char>(b));
            mark_run = 0;
            ++i;
            continue;
        }
        const Decoded d = decode_one(bytes.subspan(i));
        const auto sequence = text.substr(i, d.length_bytes);
        i += d.length_bytes;
        if (!d.valid || is_dropped(d.code_point))
            continue; // the run of marks goes on across dropped characters
        if (is_combining_mark(d.code_point)) {
            mark_run = std::min(mark_run + 1, MAX_COMBINING_RUN + 1);
            if (mark_run > MAX_COMBINING_RUN) continue;
        } else {
            mark_run = 0;
        }
        if (out.size() + sequence.size() > limit_bytes) break;
        out.append(sequence);
    }
    return out;
}

bool is_clean(std::string_view text, std::size_t limit_bytes)
{
    if (text.size() > limit_bytes) return false;
    const auto bytes = as_bytes(text);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        const Decoded d = decode_one(bytes.subspan(i));
        if (!d.valid || is_dropped(d.code_point)) return false;
        i += d.length_bytes;
    }
    return true;
}

bool is_utf8(std::string_view text)
{
    const auto bytes = as_bytes(text);
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode_one(bytes.subspan(i));
        if (!d.valid) return false;
        i += d.length_bytes;
    }
    return true;
}

std::string decode_lossy(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decode_one(bytes.subspan(i));
        if (d.valid)
            out.append(reinterpret_cast<const char*>(bytes.data() + i), d.length_bytes);
        else
            append_utf8(out, REPLACEMENT);
        i += d.length_bytes;
    }
    return out;
}

std::expected<std::string, ProtocolError> read_text(wire::Cursor& cursor, std::size_t limit_bytes)
{
    const std::uint16_t length = TRY(cursor.u16());
    if (length > limit_bytes) return std::unexpected(ProtocolError::invalid("text too long"));
    const auto bytes = TRY(cursor.bytes(length));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_utf8(text)) return std::unexpected(ProtocolError::invalid("text not UTF-8"));
    if (!is_clean(text, limit_bytes)) return std::unexpected(ProtocolError::invalid("text not cleaned"));
    return std::string(text);
}

std::expected<std::string, ProtocolError> read_text_lossy(
    wire::Cursor& cursor, std::size_t limit_bytes, FieldWord too_long)
{
    const std::uint16_t length = TRY(cursor.u16());
    if (length > limit_bytes) return std::unexpected(ProtocolError::invalid(too_long));
    const auto bytes = TRY(cursor.bytes(length));
    return decode_lossy(bytes);
}

std::expected<void, ProtocolError> write_text(
    wire::Payload& payload, std::string_view text, std::size_t limit_bytes)
{
    constexpr std::size_t MAX_FIELD_BYTES = 65'535; // the u16 length
    if (!is_clean(text, limit_bytes)) return std::unexpected(ProtocolError::invalid("text not cleaned"));
    if (text.size() > MAX_FIELD_BYTES) return std::unexpected(ProtocolError::invalid("text length"));
    payload.put_u16(static_cast<std::uint16_t>(text.size()));
    payload.put_bytes(as_bytes(text));
    return {};
}

std::string_view truncate_utf8(std::string_view text, std::size_t limit_bytes)
{
    if (text.size() <= limit_bytes) return text;
    std::size_t end = limit_bytes;
    while (end > 0 && is_continuation(static_cast<std::uint8_t>(text[end])))
        --end;
    return text.substr(0, end);
}

void write_truncated(wire::Payload& payload, std::string_view text, std::size_t limit_bytes)
{
    constexpr std::size_t MAX_FIELD_BYTES = 65'535; // the u16 length
    const auto cut = truncate_utf8(text, std::min(limit_bytes, MAX_FIELD_BYTES));
    payload.put_u16(static_cast<std::uint16_t>(cut.size()));
    payload.put_bytes(as_bytes(cut));
}

bool has_control(std::string_view text)
{
    const auto bytes = as_bytes(text);
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_one(bytes.subspan(i));
        if (d.valid && is_control(d.code_point)) return true;
        i += d.length_bytes;
    }
    return false;
}

bool is_digits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace protocol::text
