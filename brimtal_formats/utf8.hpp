// The small part of UTF-8 that page files need: well-formedness (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), stepping through
// characters, and cutting a text to a byte limit without splitting one.
#pragma once

#include "brimtal_base/utf8.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brimtal_formats::utf8 {

// Stepping through characters and the check of a whole text: the base
// library's.
using brimtal_base::utf8::Character;
using brimtal_base::utf8::decode_first;
using brimtal_base::utf8::is_valid;

// The longest prefix of a valid text that has at most max_bytes bytes and
// ends on a character boundary.
[[nodiscard]] std::string_view cut(std::string_view valid_text, std::size_t max_bytes);

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD"; // U+FFFD

struct Copied {
    std::size_t length_bytes = 0; // bytes written to the output
    bool cut = false;             // something did not fit and was left out
};

// Copies as many whole characters of the text as fit into the output, each
// byte that does not start a well-formed character replaced by U+FFFD, so
// the output always holds valid UTF-8.
Copied copy_valid(std::string_view text, std::span<char> out);

} // namespace brimtal_formats::utf8
