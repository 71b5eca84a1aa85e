// Character lookups over the teletext character sets: the Unicode character
// (and combining mark) of a cell's glyph, the precomposed form of a letter and
// mark, the glyph that draws an Arabic letter in a contextual form, and the
// sets named by a level 2.5 modified-designation triplet.
#pragma once

#include "brimtal_core/render/cell.hpp"

#include <cstdint>
#include <optional>

namespace brimtal_core::charset {

// A character as Unicode: its code point and, when the glyph carries one, the
// combining mark drawn over it.
struct Unicode {
    char32_t code_point = U' ';
    std::optional<char32_t> mark {};

    friend constexpr bool operator==(const Unicode&, const Unicode&) = default;
};

// The national option byte that marks "no second G0 set designated".
constexpr std::uint8_t default_second_g0() { return 0xFE; }

// The code point of `code` in the set chosen by `table` and `set` (glyph bytes
// of a character): a G2 set with table 19, the G3 set with table 20 or above,
// otherwise G0 set `set` with national option sub-set `table` (0 to 18; it
// applies to G0 set 0 only). Codes below 0x20 are spaces; so are codes above
// 0x7F and set numbers that name no set.
char32_t character(std::uint8_t table, std::uint8_t set, std::uint8_t code);

// The character of a 40-bit glyph key. A stacked Thai or Lao vowel and tone
// mark comes back as the vowel with the tone as its mark; otherwise the mark
// is the glyph's diacritical mark (1 to 16), if any.
Unicode to_unicode(render::GlyphKey key);

// The canonical composition of a base letter and a combining mark, for the
// pairs the teletext sets can form; none for any other pair.
std::optional<char32_t> compose(char32_t base, char32_t mark);

// The code point whose glyph draws a 32-bit glyph key (a glyph without its
// mark): for classes 1 to 3 the final, initial or medial form of an Arabic
// letter where one is known, otherwise the character itself.
char32_t glyph_key(std::uint32_t key);

// The G0 and G2 sets named by a "Modified G0 and G2 Character Set
// Designation" triplet's 7-bit code; `g2_set` 0xFF (with the code's group as
// `g0_set`) when the code names no set, and the triplet is to be ignored.
struct SetPair {
    std::uint8_t g0_set = 0;
    std::uint8_t g2_set = 0;

    friend constexpr bool operator==(const SetPair&, const SetPair&) = default;
};
inline constexpr std::uint8_t NO_SET = 0xFF;
SetPair modified_designation(std::uint8_t code);

} // namespace brimtal_core::charset
