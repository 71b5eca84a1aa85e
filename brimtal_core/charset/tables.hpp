// The constant character-set data behind the lookups of charset.hpp: the G0,
// G2 and G3 sets, the national option sub-sets, the diacritical marks, the
// stacked vowel and tone marks, the composition pairs and the contextual forms
// of Arabic letters. Defined in charset_tables.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_core::charset::tables {

inline constexpr std::size_t CODES_PER_SET = 96;  // codes 0x20 to 0x7F
inline constexpr std::uint8_t FIRST_CODE = 0x20;
inline constexpr std::size_t G0_SET_COUNT = 29;
inline constexpr std::size_t G2_SET_COUNT = 8;
inline constexpr std::size_t NATIONAL_OPTION_ROWS = 19;
inline constexpr std::size_t NATIONAL_POSITIONS = 13;
inline constexpr std::size_t MARK_COUNT = 16;
inline constexpr std::size_t COMPOSE_PAIR_COUNT = 367;
inline constexpr std::size_t CONTEXTUAL_LETTER_COUNT = 92;  // 59 dual-joining, 33 right-joining
inline constexpr std::size_t THAI_STACKED_COUNT = 25;
inline constexpr std::size_t LAO_STACKED_COUNT = 28;
inline constexpr char32_t THAI_STACKED_FIRST = 0xF0100;  // private use
inline constexpr char32_t LAO_STACKED_FIRST = 0xF0140;   // private use

using CodeTable = std::array<char32_t, CODES_PER_SET>;

extern const std::array<CodeTable, G0_SET_COUNT> G0_SETS;
extern const std::array<CodeTable, G2_SET_COUNT> G2_SETS;
extern const CodeTable G3_SET;

// The 13 codes of G0 set 0 that a national option sub-set replaces, and the
// code points of each sub-set at those positions in the same order.
inline constexpr std::array<std::uint8_t, NATIONAL_POSITIONS> NATIONAL_POSITION_CODES {
    0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E,
};
extern const std::array<std::array<char32_t, NATIONAL_POSITIONS>, NATIONAL_OPTION_ROWS> NATIONAL_OPTION_SUBSETS;

// Combining marks of the glyph's `mark` 1 to 16 (index mark - 1).
extern const std::array<char32_t, MARK_COUNT> DIACRITICAL_MARKS;

// A vowel sign carrying a tone mark, drawn as one glyph.
struct StackedMark {
    char32_t vowel;
    char32_t tone;
};
extern const std::array<StackedMark, THAI_STACKED_COUNT> THAI_STACKED;  // from THAI_STACKED_FIRST
extern const std::array<StackedMark, LAO_STACKED_COUNT> LAO_STACKED;    // from LAO_STACKED_FIRST

// Sorted by base, then mark.
struct ComposePair {
    char32_t base;
    char32_t mark;
    char32_t composed;
};
extern const std::array<ComposePair, COMPOSE_PAIR_COUNT> COMPOSE_PAIRS;

// Sorted by letter; 0 where the form is unknown (right-joining letters have
// only a final form).
struct ContextualForms {
    char32_t letter;
    char32_t final_form;
    char32_t initial_form;
    char32_t medial_form;
};
extern const std::array<ContextualForms, CONTEXTUAL_LETTER_COUNT> CONTEXTUAL_FORMS;

} // namespace brimtal_core::charset::tables
