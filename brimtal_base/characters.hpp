// Which characters text takes: the code point tables that the wire's text
// cleaning and the interface's text fields share.
#pragma once

#include <span>

namespace brimtal_base::characters {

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

// C0 and C1 controls and DEL.
[[nodiscard]] bool is_control(char32_t c);
// Controls and the invisible or format characters: what no text keeps.
[[nodiscard]] bool is_dropped(char32_t c);
[[nodiscard]] bool is_combining_mark(char32_t c);
// The characters with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

} // namespace brimtal_base::characters
