/*
 * Checks how glyph bytes become Unicode. Most tests pack a table, set, code and mark into a key
 * and decode it with to_unicode, which gives a code point and an optional combining mark. Joining
 * those two is a separate step, compose, and choosing an Arabic contextual form is another,
 * glyph_key. The compose and contextual-form tables are walked entry by entry and compared with
 * independent sources, utf8proc's NFC and the installed UnicodeData.txt. The last test covers the
 * choice of set pairs by modified_designation.
 */
#include "brimtal_core/charset/charset.hpp"

#include "brimtal_core/charset/tables.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace charset_test {

namespace {

using namespace brimtal_core::charset;
using brimtal_core::render::Glyph;
using brimtal_core::render::GlyphClass;
using brimtal_core::render::glyph_key_of;
using brimtal_core::render::glyph_base_key_of;

// Goes through glyph_key_of and to_unicode together, so a packing error shows up here as well as a
// decoding error. The class is fixed to ISOLATED; the contextual-form test builds its own keys
// because it has to vary the class. Mark 0 means no mark.
Unicode unicode_of(std::uint8_t table, std::uint8_t set, std::uint8_t code, std::uint8_t mark = 0)
{
    return to_unicode(glyph_key_of(Glyph { GlyphClass::ISOLATED, table, set, code, mark }));
}

// In set 0 the table byte selects the national replacements, and 0xFF selects none. Code 0x23 is
// therefore U+00A3 with table 1 but stays U+0023 with table 0xFF, while a code outside the
// national positions, such as 0x41, is the same letter under table 1 as in plain Latin.
TEST(Charset, NationalOptionSubsetAppliesToG0SetZeroOnly)
{
    struct Case {
        std::uint8_t table, set, code;
        char32_t expected;
    };
    const Case cases[] = {
        { 1, 0, 0x23, 0x00A3 },     // English: pound sign
        { 0xFF, 0, 0x23, 0x0023 },  // no sub-set
        { 4, 0, 0x23, 0x0023 },     // German keeps '#'
        { 4, 2, 0x23, 0x0023 },     // sub-sets leave other G0 sets alone
        { 4, 0, 0x7E, 0x00DF },     // German sharp s
        { 3, 0, 0x40, 0x00E0 },     // French a grave
        { 5, 0, 0x7E, 0x00EC },     // Italian i grave
        { 18, 0, 0x7E, 0x028B },    // last further sub-set
        { 0xFF, 0, 0x24, 0x00A4 },  // Latin G0 primary set: currency sign
        { 1, 0, 0x41, 0x0041 },     // not a national position
        { 1, 0, 0x1B, 0x0020 },     // codes below 0x20 are spaces
    };
    // The bytes are cast to int for the message because a std::uint8_t streams as a character,
    // which would print control codes instead of numbers.
    for (const Case& c : cases)
        EXPECT_EQ(unicode_of(c.table, c.set, c.code).code_point, c.expected)
            << "table " << int(c.table) << " set " << int(c.set) << " code " << int(c.code);
}

TEST(Charset, CodeSevenFIsTheBlackSquareInEveryG0Set)
{
    // Table 0xFF lies outside the inner loop's 0 to 18, so it gets its own check. Table 19 must
    // stay out of the loop: there 0x7F is an ordinary position, for example U+007A in set 1.
    for (std::uint8_t set = 0; set < tables::G0_SET_COUNT; ++set) {
        EXPECT_EQ(unicode_of(0xFF, set, 0x7F).code_point, 0x25A0) << "set " << int(set);
        for (std::uint8_t table = 0; table < 19; ++table)
            EXPECT_EQ(unicode_of(table, set, 0x7F).code_point, 0x25A0) << "set " << int(set) << " table " << int(table);
    }
}

// Decoding keeps the letter and its mark apart, and compose then looks for a single character.
// Mark n from 1 to 15 corresponds to accent code 0x40 + n, so mark 2 is code 0x42, the acute, and
// gives U+0301.
TEST(Charset, MarksAndComposition)
{
    EXPECT_EQ(unicode_of(1, 0, 0x41, 2), (Unicode { 0x0041, 0x0301 }));
    EXPECT_EQ(compose(0x0041, 0x0301), 0x00C1);
    // There is no precomposed Q with acute, so compose returns nullopt and the caller still has
    // the separate base and mark to draw.
    EXPECT_EQ(compose(0x0051, 0x0301), std::nullopt);
    EXPECT_EQ(unicode_of(1, 0, 0x41, 16), (Unicode { 0x0041, 0x0309 }));
    EXPECT_EQ(unicode_of(1, 0, 0x41, 0).mark, std::nullopt);
    // Mark 16 is the highest that yields a combining character. A larger value leaves the letter
    // without a mark and does not spoil the letter itself.
    EXPECT_EQ(unicode_of(1, 0, 0x41, 17).mark, std::nullopt);
    // Marks 1 to 15 are the G2 accents 0x41 to 0x4F, as spacing characters.
    EXPECT_EQ(unicode_of(19, 0, 0x48).code_point, 0x00A8);  // diaeresis, mark 8
    // The same accent has two code points: U+00A8 when it stands alone as a character, U+0308 when
    // it is applied to a letter as mark 8.
    EXPECT_EQ(unicode_of(1, 0, 0x61, 8), (Unicode { 0x0061, 0x0308 }));
}

// One code here stands for two combining signs, so to_unicode fills the mark field from the code
// itself. Code 0x53 in set 6 gives U+0E31 as the code point and U+0E48 as the mark, although the
// glyph's mark byte is 0.
TEST(Charset, StackedThaiAndLaoMarksSplitIntoVowelAndTone)
{
    EXPECT_EQ(unicode_of(19, 6, 0x53), (Unicode { 0x0E31, 0x0E48 }));
    EXPECT_EQ(unicode_of(19, 6, 0x6B), (Unicode { 0x0E4D, 0x0E4B }));
    EXPECT_EQ(unicode_of(19, 7, 0x50), (Unicode { 0x0EB1, 0x0EC8 }));
    EXPECT_EQ(unicode_of(19, 7, 0x6B), (Unicode { 0x0ECD, 0x0ECB }));
    // A stacked glyph's own mark gives way to its tone mark.
    EXPECT_EQ(unicode_of(19, 6, 0x53, 2), (Unicode { 0x0E31, 0x0E48 }));
}

// Set numbers have meaning only together with the table byte. Code 0x24 of set 0 is U+00A4 with
// table 0xFF but U+0024 with table 19. Positions without a character are expected to give a space,
// as code 0x6A of set 19 does.
TEST(Charset, SetsSpotChecks)
{
    struct Case {
        std::uint8_t table, set, code;
        char32_t expected;
    };
    const Case cases[] = {
        { 0xFF, 1, 0x40, 0x0427 }, { 0xFF, 1, 0x60, 0x0447 }, { 0xFF, 1, 0x7E, 0x0448 },
        { 0xFF, 2, 0x26, 0x044B }, { 0xFF, 2, 0x60, 0x044E }, { 0xFF, 2, 0x7E, 0x0447 }, { 0xFF, 2, 0x5F, 0x042B },
        { 0xFF, 3, 0x79, 0x0456 }, { 0xFF, 9, 0x24, 0x0491 }, { 0xFF, 9, 0x79, 0x0456 },
        { 0xFF, 10, 0x7D, 0x045E }, { 0xFF, 11, 0x7B, 0x045F }, { 0xFF, 12, 0x71, 0x045F },
        { 0xFF, 4, 0x53, 0x03A3 }, { 0xFF, 4, 0x7E, 0x03CE }, { 0xFF, 4, 0x52, 0x0384 },
        { 0xFF, 5, 0x48, 0xFE91 }, { 0xFF, 5, 0x7E, 0xFEFB }, { 0xFF, 6, 0x7A, 0x05EA },
        { 0xFF, 17, 0x7E, 0x0586 }, { 0xFF, 18, 0x7E, 0x2D65 }, { 0xFF, 19, 0x6A, 0x0020 },
        { 0xFF, 27, 0x63, 0x0E25 }, { 0xFF, 28, 0x7E, 0x0E95 }, { 0xFF, 28, 0x4F, 0x0020 },
        { 19, 0, 0x24, 0x0024 }, { 19, 0, 0x56, 0x20AC }, { 19, 1, 0x7F, 0x007A }, { 19, 3, 0x7F, 0x0020 },
        { 19, 2, 0x7E, 0x0388 }, { 19, 5, 0x59, 0x0587 }, { 19, 4, 0x4C, 0x02C0 },
        { 20, 0, 0x20, 0x1FB3C }, { 20, 7, 0x2F, 0x2592 }, { 20, 0, 0x5F, 0x0020 }, { 0xFE, 0, 0x50, 0x2502 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode_of(c.table, c.set, c.code).code_point, c.expected)
            << "table " << int(c.table) << " set " << int(c.set) << " code " << std::hex << int(c.code);
}

TEST(Charset, CyrillicOption1LowerCaseMatchesTheStandardsList)
{
    // Indexed by code - 0x60, with 31 entries for 0x60 to 0x7E, so 0x7E reads entry 30, U+0448.
    // The loop does not check the length, so its bounds and this list must change together. Code
    // 0x7F is left out because it is the black square.
    const char32_t expected[] = {
        0x0447, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0458,
        0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x045C, 0x0440, 0x0441, 0x0442, 0x0443,
        0x0432, 0x0453, 0x0459, 0x045A, 0x0437, 0x045B, 0x0436, 0x0452, 0x0448,
    };
    for (std::uint8_t code = 0x60; code <= 0x7E; ++code)
        EXPECT_EQ(unicode_of(0xFF, 1, code).code_point, expected[code - 0x60]) << std::hex << int(code);
}

// A set number above those in use, or a code with the top bit set, must give a blank cell and not
// index past a table. Sets 28 and 7 are the highest used elsewhere here with tables 0xFF and 19,
// so 29 and 8 probe just above them.
TEST(Charset, OutOfRangeGlyphBytesGiveSpaces)
{
    EXPECT_EQ(unicode_of(0xFF, 29, 0x41).code_point, 0x0020);
    EXPECT_EQ(unicode_of(19, 8, 0x41).code_point, 0x0020);
    EXPECT_EQ(unicode_of(1, 0, 0x80).code_point, 0x0020);
    EXPECT_EQ(unicode_of(1, 0, 0xFF).code_point, 0x0020);
}

// Normalises by way of UTF-8, the form utf8proc_NFC works on. The text must not contain U+0000,
// since that would end the C string early.
std::u32string nfc(std::u32string_view text)
{
    std::string utf8;
    for (char32_t c : text) {
        // Four bytes hold the longest UTF-8 sequence of one code point.
        utf8proc_uint8_t buffer[4];
        auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
        utf8.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    // utf8proc allocates the result with malloc and hands over ownership, so it has to be released
    // with std::free once it has been decoded.
    utf8proc_uint8_t* normalised = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(utf8.c_str()));
    std::u32string result;
    const utf8proc_uint8_t* at = normalised;
    utf8proc_int32_t point = 0;
    while (*at != 0) {
        // A length of -1 tells utf8proc that the string ends at its NUL byte. A result of zero or
        // less is an error or no progress, and adding it to the pointer would loop forever or step
        // backwards.
        auto length = utf8proc_iterate(at, -1, &point);
        if (length <= 0)
            break;
        result.push_back(static_cast<char32_t>(point));
        at += length;
    }
    // Frees the start of the buffer; the reading pointer has moved on by now.
    std::free(normalised);
    return result;
}

TEST(Charset, EveryComposePairIsTheNfcOfItsBaseAndMark)
{
    for (const tables::ComposePair& pair : tables::COMPOSE_PAIRS) {
        std::u32string expected = nfc(std::u32string { pair.base, pair.mark });
        // If NFC left base and mark apart, the size would be 2 and the pair would not belong in
        // the table. The assertion also guards the use of expected[0].
        ASSERT_EQ(expected.size(), 1U) << std::hex << "U+" << unsigned(pair.base) << " U+" << unsigned(pair.mark);
        EXPECT_EQ(pair.composed, expected[0]) << std::hex << "U+" << unsigned(pair.base);
        // Checks the lookup as well as the data: a correct row that compose cannot find fails
        // here.
        EXPECT_EQ(compose(pair.base, pair.mark), pair.composed);
    }
    // The marks of the sets compose with the letters the table lists, and no
    // others: a mark on a letter not listed for it gives none.
    EXPECT_EQ(compose(0x0051, 0x0301), std::nullopt);
    // The result of one composition is not a base for the same mark again.
    EXPECT_EQ(compose(0x00C1, 0x0301), std::nullopt);
    EXPECT_EQ(compose(0x0435, 0x0308), 0x0451);  // Cyrillic ye with diaeresis
}

// Presentation forms from Debian's copy of the Unicode character database:
// (letter, form) -> code point, form 1 final, 2 initial, 3 medial.
std::map<std::pair<char32_t, int>, char32_t> presentation_forms()
{
    // If the file cannot be opened, the map stays empty; the calling test asserts on that.
    std::map<std::pair<char32_t, int>, char32_t> forms;
    std::ifstream file("/usr/share/unicode/UnicodeData.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ';'))
            fields.push_back(field);
        // Field 0 is the code point and field 5 the decomposition, so a shorter line has nothing
        // to read.
        if (fields.size() < 6)
            continue;
        // Each tag includes its trailing space, so removing it leaves just the hexadecimal letter.
        const std::pair<const char*, int> tags[] = { { "<final> ", 1 }, { "<initial> ", 2 }, { "<medial> ", 3 } };
        for (auto [tag, form] : tags) {
            std::string_view decomposition = fields[5];
            if (!decomposition.starts_with(tag))
                continue;
            decomposition.remove_prefix(std::string_view(tag).size());
            // A remaining space means several letters, as in the lam-alef ligature U+FEFC, which
            // is not a form of one letter.
            if (decomposition.find(' ') != std::string_view::npos)
                continue;
            // The line for U+FE91 has "<initial> 0628", so it is stored as letter 0x0628, form 2,
            // giving 0xFE91.
            char32_t letter = static_cast<char32_t>(std::stoul(std::string(decomposition), nullptr, 16));
            forms.emplace(std::pair { letter, form }, static_cast<char32_t>(std::stoul(fields[0], nullptr, 16)));
        }
    }
    return forms;
}

TEST(Charset, ContextualFormsArePresentationFormsOrTheirPrivateUseStandIns)
{
    auto forms = presentation_forms();
    ASSERT_FALSE(forms.empty()) << "unicode-data is not installed";
    char32_t next_private = 0xF0000;
    unsigned dual = 0;
    for (const tables::ContextualForms& entry : tables::CONTEXTUAL_FORMS) {
        const char32_t by_form[] = { entry.final_form, entry.initial_form, entry.medial_form };
        // Counts letters with an initial or medial form, those that can join to the following
        // letter.
        dual += entry.initial_form != 0 || entry.medial_form != 0 ? 1 : 0;
        EXPECT_NE(entry.final_form, 0U) << std::hex << unsigned(entry.letter);
        for (int form = 1; form <= 3; ++form) {
            char32_t point = by_form[form - 1];
            auto found = forms.find({ entry.letter, form });
            if (point >= 0xF0000) {
                EXPECT_EQ(point, next_private++) << std::hex << unsigned(entry.letter);
                EXPECT_EQ(found, forms.end()) << "U+" << std::hex << unsigned(entry.letter)
                                              << " has a presentation form for form " << form;
            } else if (point != 0) {
                ASSERT_NE(found, forms.end()) << std::hex << unsigned(entry.letter) << " form " << form;
                EXPECT_EQ(point, found->second) << std::hex << unsigned(entry.letter) << " form " << form;
            }
        }
    }
    EXPECT_EQ(next_private, 0xF0030U);
    EXPECT_EQ(dual, 59U);
}

// glyph_key finds the letter, then uses the glyph class to pick its form. Where the class asks for
// a form the letter lacks, or the character has no forms, the plain code point comes back.
TEST(Charset, GlyphKeyDrawsArabicLettersInTheirContextualForms)
{
    // U+0628 is code 0x43 of the base-form Arabic set 26 in row 0x42.
    auto key = [](GlyphClass cls, std::uint8_t set, std::uint8_t code) {
        return glyph_base_key_of(Glyph { cls, 0xFF, set, code, 0 });
    };
    // Confirms which letter the code stands for first, so that a failure below points to the
    // choice of form and not to the set table.
    ASSERT_EQ(unicode_of(0xFF, 26, 0x47).code_point, 0x0628);
    EXPECT_EQ(glyph_key(key(GlyphClass::INITIAL, 26, 0x47)), 0xFE91U);  // beh initial
    EXPECT_EQ(glyph_key(key(GlyphClass::FINAL, 26, 0x47)), 0xFE90U);  // final
    EXPECT_EQ(glyph_key(key(GlyphClass::MEDIAL, 26, 0x47)), 0xFE92U);  // medial
    EXPECT_EQ(glyph_key(key(GlyphClass::ISOLATED, 26, 0x47)), 0x0628U);  // isolated
    ASSERT_EQ(unicode_of(0xFF, 26, 0x46).code_point, 0x0627);
    EXPECT_EQ(glyph_key(key(GlyphClass::INITIAL, 26, 0x46)), 0x0627U);  // alef joins to the right only
    EXPECT_EQ(glyph_key(key(GlyphClass::FINAL, 26, 0x46)), 0xFE8EU);
    ASSERT_EQ(unicode_of(0xFF, 21, 0x49).code_point, 0x067C);
    EXPECT_EQ(glyph_key(key(GlyphClass::FINAL, 21, 0x49)), 0xF0000U);
    EXPECT_EQ(glyph_key(key(GlyphClass::BLANK, 26, 0x47)), 0x0628U);  // other classes: the letter itself
    EXPECT_EQ(glyph_key(key(GlyphClass::INITIAL, 0, 0x41)), 0x0041U);   // not an Arabic letter
}

TEST(Charset, ModifiedDesignation)
{
    struct Case {
        std::uint8_t code;
        SetPair expected;
    };
    // The low three bits do not decide alone: 0x27, 0x37 and 0x47 share them but give {4, NO_SET},
    // {4, 2} and {5, 3}. NO_SET in second place means that the code names no second set.
    const Case cases[] = {
        { 0x00, { 0, 0 } }, { 0x1F, { 0, 0 } },
        { 0x20, { 1, 1 } }, { 0x24, { 2, 1 } }, { 0x25, { 3, 1 } }, { 0x21, { 0, 0 } }, { 0x26, { 0, 0 } },
        { 0x27, { 4, NO_SET } },
        { 0x36, { 0, 0 } }, { 0x37, { 4, 2 } }, { 0x30, { 6, NO_SET } },
        { 0x40, { 0, 3 } }, { 0x44, { 0, 3 } }, { 0x47, { 5, 3 } }, { 0x41, { 8, NO_SET } },
        { 0x55, { 6, 3 } }, { 0x57, { 5, 3 } }, { 0x50, { 10, NO_SET } },
        { 0x28, { 5, NO_SET } }, { 0x7F, { 15, NO_SET } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(modified_designation(c.code), c.expected) << std::hex << int(c.code);
    EXPECT_EQ(default_second_g0(), 0xFE);
}

} // namespace

} // namespace charset_test
