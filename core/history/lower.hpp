// Lower case by the full Unicode mapping of the root locale (so U+0130
// becomes "i" and a combining dot above), and Unicode white space, for
// comparing texts without regard to letter case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brimtal::history {

[[nodiscard]] bool is_ascii(std::string_view text);

// Replaces out with the lower case of the text; reuses out's space.
// Invalid UTF-8 is lower-cased as U+FFFD.
void lower_into(std::string& out, std::string_view text);
[[nodiscard]] std::string lower(std::string_view text);

// True when the ASCII text, lower-cased, begins with the prefix.
[[nodiscard]] bool ascii_lower_starts_with(std::string_view ascii, std::string_view prefix);

// True when the ASCII text, lower-cased, contains the lower-case needle.
[[nodiscard]] bool ascii_lower_contains(std::string_view ascii, std::string_view needle);

// The text without the code points of the Unicode White_Space property at
// either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The byte length of the shortest prefix of the text, ending on a character
// boundary, whose lower case is exactly the lowered text; nothing when
// none is.
[[nodiscard]] std::optional<std::size_t> lower_prefix_end(std::string_view text, std::string_view lowered);

} // namespace brimtal::history
