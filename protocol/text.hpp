// Text fields on the wire and the one cleaning rule every shown or kept
// text passes: no control, invisible or format characters, at most four
// combining marks in a row, cut to a byte limit on a character boundary.
#pragma once

#include "brimtal_base/characters.hpp"
#include "brimtal_base/utf8.hpp"
#include "protocol/error.hpp"
#include "protocol/wire.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace protocol::text {

using error::FieldWord;
using error::ProtocolError;

// Runs of combining marks longer than this are cut by clean.
inline constexpr unsigned MAX_COMBINING_RUN = 4;

// The cleaned text, at most limit_bytes long. Stops at the first kept
// character that does not fit, even if a shorter one later would.
[[nodiscard]] std::string clean(std::string_view text, std::size_t limit_bytes);

// True when the text fits the limit and holds no dropped character (runs of
// combining marks are not looked at).
[[nodiscard]] bool is_clean(std::string_view text, std::size_t limit_bytes);

// True when the bytes are well-formed UTF-8.
[[nodiscard]] inline bool is_utf8(std::string_view bytes) { return brimtal_base::utf8::is_valid(bytes); }

// UTF-8 decoding with every ill-formed sequence replaced by U+FFFD, one per
// maximal subpart, as the Unicode standard recommends.
using brimtal_base::utf8::decode_lossy;

// A text field read strictly: "payload ends early", "text too long",
// "text not UTF-8", "text not cleaned".
[[nodiscard]] std::expected<std::string, ProtocolError> read_text(
    wire::Cursor& cursor, std::size_t limit_bytes);

// A text field read leniently: only the length is checked (against the
// caller's field word); invalid UTF-8 becomes U+FFFD; nothing is cleaned.
[[nodiscard]] std::expected<std::string, ProtocolError> read_text_lossy(
    wire::Cursor& cursor, std::size_t limit_bytes, FieldWord too_long);

// A text field written strictly: "text not cleaned", "text length".
[[nodiscard]] std::expected<void, ProtocolError> write_text(
    wire::Payload& payload, std::string_view text, std::size_t limit_bytes);

// A text field cut to the limit on a character boundary. Never fails.
void write_truncated(wire::Payload& payload, std::string_view text, std::size_t limit_bytes);

// The longest prefix of at most limit_bytes that ends on a character
// boundary of valid UTF-8 text.
[[nodiscard]] inline std::string_view truncate_utf8(std::string_view text, std::size_t limit_bytes)
{
    return brimtal_base::utf8::cut(text, limit_bytes);
}

// Appends the UTF-8 form of one code point.
inline void append_utf8(std::string& out, char32_t c) { brimtal_base::utf8::append(out, c); }

// U+0000 to U+001F or U+007F to U+009F anywhere in the text.
using brimtal_base::utf8::has_control;

// Every character an ASCII digit (true for the empty text).
[[nodiscard]] bool is_digits(std::string_view text);

// The character classes, by code point.
using brimtal_base::characters::is_combining_mark;
using brimtal_base::characters::is_control;
using brimtal_base::characters::is_dropped;

} // namespace protocol::text
