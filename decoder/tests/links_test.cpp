// Link finding: declared spans trimmed to the cells the page shows.

#include "decoder/links.hpp"

#include "decoder/engine/render/compose.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace links_test {

namespace {

using decoder::engine::render::ComposedPage;
using decoder::links::Entry;
using decoder::links::Lines;
using decoder::links::Rgb;
using decoder::links::Span;
using brimtal_core::render::Cell;
using brimtal_core::render::Glyph;
using brimtal_core::render::GlyphClass;
namespace glyph_table = brimtal_core::render::glyph_table;
using brimtal_core::render::HeightPart;

// Table, set and mark are fixed, so two characters made here differ only in their code.
constexpr Glyph character(char code)
{
    return {.glyph_class = GlyphClass::ISOLATED, .table = glyph_table::NO_NATIONAL_OPTION, .set = 0,
            .code = static_cast<std::uint8_t>(code), .mark = 0};
}

// The sextant bits travel in the set field, not in code, so mosaic(0) is a mosaic with no sextant
// lit.
constexpr Glyph mosaic(std::uint8_t sextants) { return {.glyph_class = GlyphClass::MOSAIC, .table = 0, .set = sextants}; }

// The default colour map as the palette of a rendering.
std::array<Rgb, 32> default_palette()
{
    std::array<Rgb, 32> palette {};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint16_t entry = brimtal_core::compose::DEFAULT_COLOUR_MAP[i];
        // Each entry holds three four-bit channels, red highest. Multiplying by 17 spreads 0 to 15
        // over 0 to 255: 0xF becomes 255 and 0x7 becomes 119.
        palette[i] = {static_cast<std::uint8_t>((entry >> 8 & 0xF) * 17), static_cast<std::uint8_t>((entry >> 4 & 0xF) * 17),
                      static_cast<std::uint8_t>((entry & 0xF) * 17)};
    }
    return palette;
}

class LinkFinding : public ::testing::Test {
protected:
    // Starts each test from a blank grid, so the only visible cells are those the test writes.
    void SetUp() override { decoder::engine::render::blank_grid(page); }

    // Changes only the glyphs and leaves colours, height and concealment alone, so a test may set
    // those before or after. An underscore puts in an empty glyph instead of a character. The
    // column is not checked, so the text must fit in the row.
    void write(std::size_t row, std::size_t column, std::string_view text)
    {
        for (char c : text)
            page.cells[row][column++].glyph = c == '_' ? Glyph {} : character(c);
    }

    // Runs the finder on the fixture's page and full palette with spans alone; tests that need
    // entries or another palette call find themselves.
    decoder::links::Found find_spans(std::initializer_list<Span> spans)
    {
        Lines lines;
        lines.spans = spans;
        return decoder::links::find(page, palette, &lines);
    }

    ComposedPage page;
    std::array<Rgb, 32> palette = default_palette();
};

// The span covers columns 10 to 17. Two spaces at each end fall away, which leaves columns 12 to
// 15: column 12, width 4.
TEST_F(LinkFinding, SpanIsTrimmedToItsVisibleCells)
{
    write(5, 10, "  NEWS  ");
    const auto found = find_spans({{.row = 5, .column = 10, .length = 8, .target = "news"}});
    ASSERT_EQ(found.candidates.size(), 1U);
    const auto& candidate = found.candidates[0];
    EXPECT_EQ(candidate.target, "news");
    EXPECT_EQ(candidate.row, 5);
    EXPECT_EQ(candidate.column, 12);
    EXPECT_EQ(candidate.width, 4);
    EXPECT_FALSE(candidate.double_height);
    EXPECT_FALSE(candidate.light_background) << "black background";
}

// Puts a different kind of invisible cell at each place of one span, so a single kind wrongly
// taken as visible would give a candidate.
TEST_F(LinkFinding, SpansShowingNothingGiveNoCandidate)
{
    write(3, 0, "   ");                      // spaces
    page.cells[3][3].glyph = Glyph {};       // blank (a spacing attribute)
    page.cells[3][4].glyph = mosaic(0);      // empty mosaic
    page.cells[3][5].glyph = character('X');
    // The X would be visible by its glyph alone; the concealed flag is what keeps it out.
    page.cells[3][5].concealed = 1;          // hidden until revealed
    page.cells[3][6].glyph = character(' ');
    page.cells[3][6].glyph.table = glyph_table::G2;  // the G2 space

    // Row 25 and column 40 are the first positions past the grid, and the last span has length
    // zero. Each must be dropped without reading a cell outside the page.
    const auto found = find_spans({
        {.row = 3, .column = 0, .length = 7, .target = "empty"},
        {.row = 25, .column = 0, .length = 40, .target = "below the grid"},
        {.row = 3, .column = 40, .length = 5, .target = "beside the grid"},
        {.row = 3, .column = 5, .length = 0, .target = "no cells"},
    });
    EXPECT_TRUE(found.candidates.empty());
}

// The span asks for columns 38 to 42, but the row ends at 39, so only C and D remain: width 2.
TEST_F(LinkFinding, SpanIsClippedToTheGrid)
{
    write(7, 36, "ABCD");
    const auto found = find_spans({{.row = 7, .column = 38, .length = 5, .target = "edge"}});
    ASSERT_EQ(found.candidates.size(), 1U);
    EXPECT_EQ(found.candidates[0].column, 38);
    EXPECT_EQ(found.candidates[0].width, 2);
}

// Trimming works from the two ends only. The empty mosaic in column 1 lies between lit ones and
// stays inside the span, while the one in column 3 is cut off, giving width 3.
TEST_F(LinkFinding, MosaicsCountBySextants)
{
    page.cells[2][0].glyph = mosaic(0x3F);  // full block
    page.cells[2][1].glyph = mosaic(0);
    page.cells[2][2].glyph = mosaic(0x01);
    page.cells[2][3].glyph = mosaic(0);
    const auto found = find_spans({{.row = 2, .column = 0, .length = 4, .target = "m"}});
    ASSERT_EQ(found.candidates.size(), 1U);
    EXPECT_EQ(found.candidates[0].column, 0);
    EXPECT_EQ(found.candidates[0].width, 3);
}

TEST_F(LinkFinding, LightBackgroundAndDoubleHeightComeFromTheFirstVisibleCell)
{
    // The leading space makes column 1 the first visible cell, so its white background and upper
    // half decide. The differing backgrounds in columns 0 and 2 show that neither neighbour is
    // consulted.
    write(10, 0, " AB");
    page.cells[10][0].background = 4;  // not looked at: not visible
    page.cells[10][1].background = 7;  // white
    page.cells[10][1].height_part = HeightPart::UPPER;
    page.cells[10][2].background = 4;
    write(12, 0, "CD");
    page.cells[12][0].background = 4;  // blue: 0.0722 x 255 is dark
    write(14, 0, "EF");
    page.cells[14][0].background = 31;

    const auto found = find_spans({
        {.row = 10, .column = 0, .length = 3, .target = "white"},
        {.row = 12, .column = 0, .length = 2, .target = "blue"},
        {.row = 14, .column = 0, .length = 2, .target = "beyond the palette"},
    });
    ASSERT_EQ(found.candidates.size(), 3U);
    EXPECT_TRUE(found.candidates[0].light_background);
    EXPECT_TRUE(found.candidates[0].double_height);
    EXPECT_FALSE(found.candidates[1].light_background);
    EXPECT_FALSE(found.candidates[1].double_height);
    EXPECT_TRUE(found.candidates[2].light_background) << "entry 31 of the default map is light grey";

    // Sixteen colours leave 0 to 15 as valid indexes. The same cell with background 31, light
    // under the full palette, now has no colour to look up and counts as dark.
    const auto short_palette = std::span(palette).first(16);
    Lines lines;
    lines.spans = {{.row = 14, .column = 0, .length = 2, .target = "beyond"}};
    EXPECT_FALSE(decoder::links::find(page, short_palette, &lines).candidates.at(0).light_background)
        << "an index at or beyond the palette count is not light";
}

// Half of full luminance is 127.5, and a grey's luminance equals its channel value, so 127 falls
// just below and 128 just above. The pure colours show that channels are weighted: green alone
// passes, while red and blue alone do not.
TEST(LinkLuminance, ThresholdIsHalfTheFullLuminance)
{
    EXPECT_TRUE(decoder::links::is_light({255, 255, 255}));
    EXPECT_FALSE(decoder::links::is_light({0, 0, 255}));
    EXPECT_FALSE(decoder::links::is_light({255, 0, 0}));  // 54.2
    EXPECT_TRUE(decoder::links::is_light({0, 255, 0}));   // 182.4
    EXPECT_FALSE(decoder::links::is_light({127, 127, 127}));
    EXPECT_TRUE(decoder::links::is_light({128, 128, 128}));
}

TEST_F(LinkFinding, CandidatesKeepDeclarationOrderAndEntriesPassUnchanged)
{
    write(1, 0, "ONE");
    write(2, 0, "TWO");
    Lines lines;
    // The lower row is declared first, so a finder that sorted by position would swap the two
    // candidates.
    lines.spans = {{.row = 2, .column = 0, .length = 3, .target = "second row"},
                   {.row = 1, .column = 0, .length = 3, .target = "first row"}};
    // The second entry has an empty target and a zero value; it must come through as well, since
    // entries are not filtered as spans are.
    lines.entries = {{.target = "https://example.org/", .value = 0x1234}, {.target = "", .value = 0}};
    const auto found = decoder::links::find(page, palette, &lines);
    ASSERT_EQ(found.candidates.size(), 2U);
    EXPECT_EQ(found.candidates[0].target, "second row");
    EXPECT_EQ(found.candidates[1].target, "first row");
    EXPECT_EQ(found.entries, lines.entries);

    // A page without declared lines is passed as null and gives an empty result.
    const auto none = decoder::links::find(page, palette, nullptr);
    EXPECT_TRUE(none.candidates.empty());
    EXPECT_TRUE(none.entries.empty());
}

} // namespace

} // namespace links_test
