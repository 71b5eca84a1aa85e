#include "brimtal_base/characters.hpp"

#include <algorithm>
#include <array>

namespace brimtal_base::characters {

namespace {

constexpr std::array<char32_t, 16> SINGLE_INVISIBLE_TABLE {
    0x00AD,  // soft hyphen
    0x034F,  // combining grapheme joiner
    0x061C,  // Arabic letter mark
    0x06DD,  // Arabic end of ayah
    0x070F,  // Syriac abbreviation mark
    0x08E2,  // Arabic disputed end of ayah
    0x180E,  // Mongolian vowel separator
    0x180F,  // Mongolian free variation selector four
    0x2065,  // (reserved in the invisible operators block)
    0x3164,  // Hangul filler
    0xFEFF,  // zero width no-break space
    0xFFA0,  // halfwidth Hangul filler
    0x110BD, // Kaithi number sign
    0x110CD, // Kaithi number sign above
    0xE0000, // (reserved tag)
    0xE0001, // language tag
};

constexpr std::array<Range, 18> INVISIBLE_RANGE_TABLE { {
    { 0x0600, 0x0605 },   // Arabic number signs
    { 0x0890, 0x0891 },   // Arabic pound and piastre marks above
    { 0x115F, 0x1160 },   // Hangul choseong and jungseong fillers
    { 0x17B4, 0x17B5 },   // Khmer inherent vowels
    { 0x180B, 0x180D },   // Mongolian free variation selectors
    { 0x200B, 0x200F },   // zero width space to right-to-left mark
    { 0x2028, 0x2029 },   // line and paragraph separators
    { 0x202A, 0x202E },   // bidirectional embeddings and overrides
    { 0x2060, 0x2064 },   // word joiner to invisible plus
    { 0x2066, 0x206F },   // bidirectional isolates, deprecated format controls
    { 0xFE00, 0xFE0F },   // variation selectors
    { 0xFFF0, 0xFFFB },   // specials, interlinear annotation
    { 0x13430, 0x1343F }, // Egyptian hieroglyph format controls
    { 0x1BCA0, 0x1BCA3 }, // shorthand format controls
    { 0x1D173, 0x1D17A }, // musical symbol format controls
    { 0xE0002, 0xE001F }, // tags
    { 0xE0020, 0xE007F }, // tags
    { 0xE0080, 0xE0FFF }, // tags and variation selectors supplement
} };

constexpr std::array<Range, 6> COMBINING_TABLE { {
    { 0x0300, 0x036F }, // combining diacritical marks
    { 0x0483, 0x0489 }, // Cyrillic combining marks
    { 0x1AB0, 0x1AFF }, // combining diacritical marks extended
    { 0x1DC0, 0x1DFF }, // combining diacritical marks supplement
    { 0x20D0, 0x20FF }, // combining marks for symbols
    { 0xFE20, 0xFE2F }, // combining half marks
} };

constexpr bool sorted_ranges(std::span<const Range> ranges)
{
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last) return false;
        if (i > 0 && ranges[i - 1].last >= ranges[i].first) return false;
    }
    return true;
}

static_assert(std::ranges::is_sorted(SINGLE_INVISIBLE_TABLE));
static_assert(sorted_ranges(INVISIBLE_RANGE_TABLE));
static_assert(sorted_ranges(COMBINING_TABLE));

bool in_ranges(char32_t c, std::span<const Range> ranges)
{
    return std::ranges::any_of(ranges, [c](Range r) { return c >= r.first && c <= r.last; });
}

// The lowest code point of any invisible character: everything below it is
// dropped only when it is a control character.
constexpr char32_t FIRST_INVISIBLE = 0x00AD;

} // namespace

const std::span<const char32_t> SINGLE_INVISIBLE { SINGLE_INVISIBLE_TABLE };
const std::span<const Range> INVISIBLE_RANGES { INVISIBLE_RANGE_TABLE };
const std::span<const Range> COMBINING_MARKS { COMBINING_TABLE };

bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_dropped(char32_t c)
{
    if (c < FIRST_INVISIBLE) return is_control(c);
    return std::ranges::binary_search(SINGLE_INVISIBLE_TABLE, c) || in_ranges(c, INVISIBLE_RANGE_TABLE);
}

bool is_combining_mark(char32_t c)
{
    return c >= 0x0300 && in_ranges(c, COMBINING_TABLE);
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

} // namespace brimtal_base::characters
