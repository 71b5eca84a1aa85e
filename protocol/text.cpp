/*
 * Cleans and checks text, and moves it in and out of payloads as a u16 byte count followed by the
 * bytes. The strict pair, read_text and write_text, refuses whatever is_clean rejects, while
 * read_text_lossy repairs bad UTF-8 and write_truncated shortens the text instead of failing.
 */
#include "protocol/text.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>

namespace protocol::text {

namespace {

namespace utf8 = brimtal_base::utf8;
using utf8::as_bytes;

} // namespace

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
        // An ill-formed byte is dropped alone, and so is each byte after it.
        const utf8::Decoded d = utf8::decode(text, i);
        // The sequence is cut out before i moves on, and i moves before any continue, so dropped
        // characters still advance the loop.
        const auto sequence = text.substr(i, d.length_bytes);
        i += d.length_bytes;
        if (!d.valid || is_dropped(d.code_point))
            continue; // the run of marks goes on across dropped characters
        if (is_combining_mark(d.code_point)) {
            // The count stops at 5, one past the limit, so a long run of marks cannot wrap it: a
            // sixth mark gives min(6, 5) = 5 and is still skipped.
            mark_run = std::min(mark_run + 1, MAX_COMBINING_RUN + 1);
            if (mark_run > MAX_COMBINING_RUN) continue;
        } else {
            mark_run = 0;
        }
        // A character goes in whole or not at all: with 3 bytes kept and a limit of 4, a two-byte
        // character ends the text at 3.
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
        // Control bytes below 0x20 and 0x7F arrive here too, so is_dropped decides about them as
        // it does about longer sequences.
        const utf8::Decoded d = utf8::decode(text, i);
        if (!d.valid || is_dropped(d.code_point)) return false;
        i += d.length_bytes;
    }
    return true;
}

std::expected<std::string, ProtocolError> read_text(wire::Cursor& cursor, std::size_t limit_bytes)
{
    const std::uint16_t length = TRY(cursor.u16());
    // Tested before the bytes are taken, so an oversized length is reported as such even when the
    // payload is also short.
    if (length > limit_bytes) return std::unexpected(ProtocolError::invalid("text too long"));
    const auto bytes = TRY(cursor.bytes(length));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Must come before is_clean, which also fails on ill-formed bytes and would report them as not
    // cleaned.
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
    // The limit applies to the bytes received, not to the result: a stray 0xFF takes one byte on
    // the wire and three as U+FFFD.
    return decode_lossy(bytes);
}

std::expected<void, ProtocolError> write_text(
    wire::Payload& payload, std::string_view text, std::size_t limit_bytes)
{
    constexpr std::size_t MAX_FIELD_BYTES = 65'535; // the u16 length
    if (!is_clean(text, limit_bytes)) return std::unexpected(ProtocolError::invalid("text not cleaned"));
    // Matters only when limit_bytes is above 65,535. Without it the cast below would wrap, and
    // 65,536 bytes would be announced as length 0. Both checks precede the first put, so a refusal
    // leaves the payload untouched.
    if (text.size() > MAX_FIELD_BYTES) return std::unexpected(ProtocolError::invalid("text length"));
    payload.put_u16(static_cast<std::uint16_t>(text.size()));
    payload.put_bytes(as_bytes(text));
    return {};
}

void write_truncated(wire::Payload& payload, std::string_view text, std::size_t limit_bytes)
{
    constexpr std::size_t MAX_FIELD_BYTES = 65'535; // the u16 length
    // Taking the smaller limit keeps the length cast exact: a limit of 100,000 still cuts at
    // 65,535.
    const auto cut = truncate_utf8(text, std::min(limit_bytes, MAX_FIELD_BYTES));
    payload.put_u16(static_cast<std::uint16_t>(cut.size()));
    payload.put_bytes(as_bytes(cut));
}

bool is_digits(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace protocol::text
