/*
 * Turns a glyph's table, set and code bytes into Unicode by indexing constant tables. `character`
 * does the basic lookup, and both `to_unicode` and `glyph_key` unpack a key and start from its
 * result: the first adds a combining mark, the second swaps in a contextual form. `compose` and
 * `modified_designation` stand apart from that path. No state is kept, and input that matches
 * nothing gives a space, the unchanged character, an empty optional or `NO_SET`.
 */
#include "brimtal_core/charset/charset.hpp"

#include "brimtal_core/charset/tables.hpp"

#include <algorithm>
#include <array>

namespace brimtal_core::charset {

namespace {

using namespace tables;
using render::glyph_table::G2;
using render::glyph_table::G3;
using render::glyph_table::NATIONAL_OPTION_COUNT;
using render::glyph_table::NO_NATIONAL_OPTION;

inline constexpr std::uint8_t NOT_NATIONAL = 0xFF;
inline constexpr std::uint8_t LAST_CODE = 0x7F;

// For each code 0x20 to 0x7F, its index among the national option positions.
constexpr std::array<std::uint8_t, CODES_PER_SET> make_national_index()
{
    // Inverts `NATIONAL_POSITION_CODES`: 0x23 is the first code there, so entry 0x23 - 0x20 = 3
    // becomes 0, and 0x7E puts 12 in entry 94.
    std::array<std::uint8_t, CODES_PER_SET> index {};
    index.fill(NOT_NATIONAL);
    for (std::uint8_t i = 0; i < NATIONAL_POSITIONS; ++i)
        index[NATIONAL_POSITION_CODES[i] - FIRST_CODE] = i;
    return index;
}

constexpr std::array<std::uint8_t, CODES_PER_SET> NATIONAL_INDEX = make_national_index();

bool is_character_code(std::uint8_t code) { return code >= FIRST_CODE && code <= LAST_CODE; }

const StackedMark* stacked_mark(char32_t point)
{
    if (point >= THAI_STACKED_FIRST && point < THAI_STACKED_FIRST + THAI_STACKED_COUNT)
        return &THAI_STACKED[point - THAI_STACKED_FIRST];
    if (point >= LAO_STACKED_FIRST && point < LAO_STACKED_FIRST + LAO_STACKED_COUNT)
        return &LAO_STACKED[point - LAO_STACKED_FIRST];
    return nullptr;
}

} // namespace

char32_t character(std::uint8_t table, std::uint8_t set, std::uint8_t code)
{
    // Must come before the subtraction: it keeps `index` within 0 to 95 for each table read below.
    if (!is_character_code(code))
        return U' ';
    std::size_t index = code - FIRST_CODE;
    if (table == G2)
        return set < G2_SET_COUNT ? G2_SETS[set][index] : U' ';
    // `NO_NATIONAL_OPTION` is kept out of the G3 range so that it goes on to the plain G0 lookup.
    if (table >= G3 && table != NO_NATIONAL_OPTION)
        return G3_SET[index];
    if (set >= G0_SET_COUNT)
        return U' ';
    if (set == 0 && table < NATIONAL_OPTION_COUNT && NATIONAL_INDEX[index] != NOT_NATIONAL)
        return NATIONAL_OPTION_SUBSETS[table][NATIONAL_INDEX[index]];
    return G0_SETS[set][index];
}

Unicode to_unicode(render::GlyphKey key)
{
    render::Glyph glyph = render::glyph_from_key(key);
    char32_t point = character(glyph.table, glyph.set, glyph.code);
    // Tested first, so a stacked glyph yields its own tone and `glyph.mark` is ignored.
    if (const StackedMark* stacked = stacked_mark(point))
        return { stacked->vowel, stacked->tone };
    if (glyph.mark >= 1 && glyph.mark <= MARK_COUNT)
        return { point, DIACRITICAL_MARKS[glyph.mark - 1] };
    return { point, std::nullopt };
}

std::optional<char32_t> compose(char32_t base, char32_t mark)
{
    auto order = [](const ComposePair& pair) { return std::pair { pair.base, pair.mark }; };
    // Relies on `COMPOSE_PAIRS` being sorted by base, then mark. The search stops at the first
    // pair not below the wanted one, so equality still has to be checked.
    auto found = std::ranges::lower_bound(COMPOSE_PAIRS, std::pair { base, mark }, {}, order);
    if (found == COMPOSE_PAIRS.end() || found->base != base || found->mark != mark)
        return std::nullopt;
    return found->composed;
}

char32_t glyph_key(std::uint32_t key)
{
    render::Glyph glyph = render::glyph_from_key(key);
    char32_t point = character(glyph.table, glyph.set, glyph.code);
    auto found = std::ranges::lower_bound(CONTEXTUAL_FORMS, point, {}, &ContextualForms::letter);
    if (found == CONTEXTUAL_FORMS.end() || found->letter != point)
        return point;
    char32_t form = 0;
    switch (glyph.glyph_class) {
    case render::GlyphClass::FINAL: form = found->final_form; break;
    case render::GlyphClass::INITIAL: form = found->initial_form; break;
    case render::GlyphClass::MEDIAL: form = found->medial_form; break;
    default: break;  // isolated, blank and mosaic glyphs have no contextual form
    }
    // Zero means either a class without a form or a form the table lacks; both fall back to the
    // character.
    return form != 0 ? form : point;
}

SetPair modified_designation(std::uint8_t code)
{
    // Bit 7 is masked off. Code 0x24 gives group 4, option 4 and so G0 set 2 with G2 set 1; 0x27
    // gives option 7 and so { 4, NO_SET }.
    std::uint8_t group = (code >> 3) & 0x0F;  // bits 3-6
    std::uint8_t option = code & 0x07;        // bits 0-2
    constexpr SetPair LATIN { 0, 0 };
    const SetPair none { group, NO_SET };
    switch (group) {
    case 0: case 1: case 2: case 3:
        return LATIN;
    case 4:
        switch (option) {
        case 0: return { 1, 1 };  // Cyrillic option 1
        case 4: return { 2, 1 };  // Cyrillic option 2
        case 5: return { 3, 1 };  // Cyrillic option 3
        case 7: return none;
        default: return LATIN;
        }
    case 6:
        if (option == 6)
            return LATIN;
        if (option == 7)
            return { 4, 2 };  // Greek
        return none;
    case 8:
        if (option == 0 || option == 4)
            return { 0, 3 };  // Latin with Arabic G2
        if (option == 7)
            return { 5, 3 };  // Arabic
        return none;
    case 10:
        if (option == 5)
            return { 6, 3 };  // Hebrew
        if (option == 7)
            return { 5, 3 };
        return none;
    default:
        return none;
    }
}

} // namespace brimtal_core::charset
