/*
 * Checks the built-in glyph table against the font list it should match, then the lookup, the
 * loaded-font flag and the marks' spacing forms. The first test parses the list a second time and
 * compares record by record in file order, so the table must keep the order of the list. The later
 * tests go through GLYPH_SET, whose glyph data is first shown to be that same table.
 */
#include "brimtal_core/glyphs/glyphs.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brimtal_core/glyphs/bedstead.hpp"

namespace glyphs_test {

namespace {

using brimtal_core::glyphs::GLYPH_SET;
using brimtal_core::glyphs::GlyphRecord;
using brimtal_core::glyphs::GlyphRows;
using brimtal_core::glyphs::spacing_mark;
namespace bedstead = brimtal_core::glyphs::bedstead;

// The records of the font list that fit 5 x 9, read here independently of
// the build's generator.
std::vector<GlyphRecord> records_of_font_list()
{
    // A list that cannot be opened gives an empty vector, as this check does not stop the
    // function; the size comparison in the caller then fails.
    std::ifstream in(BRIMTAL_SOURCE_DIR "/fonts/bedstead/bedstead-glyphs.tsv");
    EXPECT_TRUE(in.good());
    std::vector<GlyphRecord> records;
    std::string line;
    while (std::getline(in, line)) {
        // Comment and heading lines do not start with a code point and are passed over.
        if (!line.starts_with("U+"))
            continue;
        std::istringstream fields(line);
        std::string code_point;
        std::array<std::string, 9> rows;
        std::string fits;
        fields >> code_point;
        for (auto& row : rows)
            fields >> row;
        fields >> fits;
        // The flag follows the nine rows, so all of them are read before a record can be dropped.
        if (fits != "1")
            continue;
        GlyphRecord record;
        // The text after "U+" is hexadecimal: "U+0041" gives 0x41.
        record.code_point = static_cast<std::uint32_t>(std::stoul(code_point.substr(2), nullptr, 16));
        for (std::size_t i = 0; i < rows.size(); ++i)
            record.rows[i] = static_cast<std::uint8_t>(std::stoul(rows[i], nullptr, 16));
        records.push_back(record);
    }
    return records;
}

TEST(Glyphs, GeneratedTableHoldsEveryRecordThatFitsFiveByNine)
{
    const auto expected = records_of_font_list();
    ASSERT_EQ(bedstead::GLYPHS.size(), expected.size());
    EXPECT_EQ(bedstead::GLYPHS.size(), 1952u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The index is printed before std::hex takes effect, so it stays decimal while the code
        // point is in hexadecimal.
        SCOPED_TRACE(testing::Message() << "record " << i << " U+" << std::hex << expected[i].code_point);
        EXPECT_EQ(bedstead::GLYPHS[i].code_point, expected[i].code_point);
        EXPECT_EQ(bedstead::GLYPHS[i].rows, expected[i].rows);
        EXPECT_EQ(bedstead::GLYPHS[i].reserved, (std::array<std::uint8_t, 3> {}));
    }
    // Equal data pointers show that the set refers to the generated table itself and not to a
    // copy.
    EXPECT_EQ(GLYPH_SET.glyphs.data(), bedstead::GLYPHS.data());
    EXPECT_EQ(GLYPH_SET.glyphs_name, "Bedstead 3.261");
}

TEST(Glyphs, LookupFindsOnlyExactCodePoints)
{
    // One byte a row from the top, five dots wide: 0x04 is the single dot of the apex, 0x1F the
    // full crossbar, and the last two rows are empty.
    EXPECT_EQ(GLYPH_SET.lookup(U'A'), (GlyphRows {0x04, 0x0A, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00, 0x00}));
    // A space is a record with empty rows, which differs from a code point without a record.
    EXPECT_EQ(GLYPH_SET.lookup(U' '), GlyphRows {});
    EXPECT_TRUE(GLYPH_SET.lookup(U'\U0001FBCA').has_value());  // the last record

    EXPECT_FALSE(GLYPH_SET.lookup(U'\u007F').has_value());  // between U+007E and U+00A0
    EXPECT_FALSE(GLYPH_SET.lookup(U'\u001F').has_value());
    EXPECT_FALSE(GLYPH_SET.lookup(0).has_value());
    EXPECT_FALSE(GLYPH_SET.lookup(U'\U0001FBCB').has_value());
    EXPECT_FALSE(GLYPH_SET.lookup(U'\U0010FFFF').has_value());

    // Every record is found, and every gap between two records is empty.
    for (std::size_t i = 0; i < bedstead::GLYPHS.size(); ++i) {
        const auto& record = bedstead::GLYPHS[i];
        ASSERT_EQ(GLYPH_SET.lookup(record.code_point), record.rows);
        // The first code point after a record is tried only where the next record leaves a gap:
        // after U+007E comes U+00A0, so U+007F is looked up.
        if (i + 1 < bedstead::GLYPHS.size() && bedstead::GLYPHS[i + 1].code_point > record.code_point + 1) {
            ASSERT_FALSE(GLYPH_SET.lookup(record.code_point + 1).has_value()) << std::hex << record.code_point + 1;
        }
    }
}

TEST(Glyphs, ShippedSetHasNoLoadedFonts)
{
    EXPECT_FALSE(GLYPH_SET.has_fonts());

    static constexpr std::array<brimtal_core::glyphs::FontGlyph, 1> loaded {{{.code_point = U'A', .lines = {}}}};
    // The slot is filled in a copy, so GLYPH_SET stays as it is for the other tests.
    auto with_font = GLYPH_SET;
    with_font.fonts[56] = loaded;
    EXPECT_TRUE(with_font.has_fonts());
}

TEST(Glyphs, SpacingMarks)
{
    struct Case {
        char32_t mark;
        std::optional<char32_t> spacing;
    };
    // The last row has no spacing form to find: U+02FF lies just below the combining marks and A
    // is a letter.
    const Case cases[] = {
        {U'\u0300', U'\u0060'}, {U'\u0301', U'\u00B4'}, {U'\u0302', U'\u02C6'}, {U'\u0303', U'\u02DC'},
        {U'\u0304', U'\u00AF'}, {U'\u0306', U'\u02D8'}, {U'\u0307', U'\u02D9'}, {U'\u0308', U'\u00A8'},
        {U'\u0309', U'\u02C0'}, {U'\u030A', U'\u02DA'}, {U'\u030B', U'\u02DD'}, {U'\u030C', U'\u02C7'},
        {U'\u0323', U'\u002E'}, {U'\u0327', U'\u00B8'}, {U'\u0328', U'\u02DB'}, {U'\u0332', U'\u005F'},
        {U'\u0305', std::nullopt}, {U'\u0310', std::nullopt}, {U'\u0333', std::nullopt},
        {U'\u02FF', std::nullopt}, {U'A', std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spacing_mark(c.mark), c.spacing) << std::hex << static_cast<std::uint32_t>(c.mark);

    // Every spacing form can be drawn but that of the hook above (U+02C0),
    // which the font lacks: a hook above over a letter without a composed
    // form shows the letter alone.
    for (const auto& entry : brimtal_core::glyphs::SPACING_MARKS)
        EXPECT_EQ(GLYPH_SET.lookup(entry.spacing).has_value(), entry.spacing != U'\u02C0')
            << std::hex << static_cast<std::uint32_t>(entry.spacing);
}

} // namespace

} // namespace glyphs_test
