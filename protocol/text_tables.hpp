// The code point tables of text cleaning.
#pragma once

#include <span>

namespace protocol::text::tables {

struct Range {
    char32_t first;
    char32_t last;
};

// Invisible or format characters dropped one by one.
extern const std::span<const char32_t> SINGLE_INVISIBLE;
// Ranges of invisible or format characters dropped.
extern const std::span<const Range> INVISIBLE_RANGES;
// Combining marks, of which clean keeps at most four in a row.
extern const std::span<const Range> COMBINING_MARKS;

} // namespace protocol::text::tables
