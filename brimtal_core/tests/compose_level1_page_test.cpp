/*
 * Composes stored pages with level1_page and checks the characters, colours and heights that come
 * out. Tests put rows, control bits, packets and overlay settings into a Composed fixture, call
 * compose() and read the cells back, mostly as Unicode through char_at. Several change one input
 * and compose again into the same page, so leftovers of the previous result would show too. The
 * last test reads a page file from the test data and checks the national characters of its eight
 * sub-pages.
 */
#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_core/charset/charset.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include "brimtal_core/tests/acq_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace compose_level1_page_test {

namespace {

using brimtal_core::acq::store::StoredPage;
using brimtal_core::level1::MagazineData;
using brimtal_core::level1::PageFunction;
using brimtal_core::level1::PagePackets;
using brimtal_core::render::BLANK_CELL;
using brimtal_core::render::Glyph;
using brimtal_core::compose::ComposedPage;
using brimtal_core::compose::CompositionOptions;
using brimtal_core::compose::level1_page;
using brimtal_core::compose::PageOverlay;
using brimtal_core::render::GlyphClass;
using brimtal_core::render::HeightPart;
using brimtal_core::render::ViewMode;

// Bit n of control_bits holds control bit Cn.
constexpr std::uint16_t C7 = 1U << 7;
constexpr std::uint16_t C10 = 1U << 10;
constexpr std::uint16_t C12 = 1U << 12;
constexpr std::uint16_t C13 = 1U << 13;
constexpr std::uint16_t C14 = 1U << 14;

using brimtal_core::testing::store_row;

// Copies the label to the start of the overlay's label field. It must not be longer than that
// field; after a shorter one the remaining characters keep their defaults.
PageOverlay labelled(std::string_view label)
{
    PageOverlay overlay;
    std::copy(label.begin(), label.end(), overlay.label.begin());
    return overlay;
}

// Holds all inputs of level1_page together with its output. Inputs stay as they are between calls
// of compose(), so a test has to reset what it no longer wants.
struct Composed {
    std::unique_ptr<StoredPage> stored = std::make_unique<StoredPage>();
    std::unique_ptr<ComposedPage> page = std::make_unique<ComposedPage>();
    PagePackets packets {};
    MagazineData magazine {};
    CompositionOptions options {};
    PageOverlay overlay = labelled("P100   ");

    void compose() { level1_page(*page, stored.get(), packets, magazine, options, overlay); }
};

// Reads the glyph that would be shown, not the stored byte, so the result depends on the character
// set chosen for that cell.
char32_t char_at(const ComposedPage& page, std::size_t row, std::size_t column)
{
    return brimtal_core::charset::to_unicode(brimtal_core::render::glyph_key_of(page.cells[row][column].glyph)).code_point;
}

TEST(Level1PageComposition, DoubleHeightOnRowFiveMakesRowSixTheLowerHalf)
{
    Composed c;
    // Column 0 holds Double Height, columns 1 to 3 "BIG", column 4 the red code and columns 5 to 7
    // "red". The split after 0x0D keeps the 'B' from being read as another hex digit of the
    // escape.
    store_row(*c.stored, 5, "\x0D" "BIG\x01" "red");
    store_row(*c.stored, 6, "ignored text on row six");
    store_row(*c.stored, 7, "row seven");
    c.compose();
    const auto& cells = c.page->cells;
    EXPECT_EQ(c.page->double_height_rows, 1U << 5);
    // Double Height takes effect from the column after its code, so the code's own cell stays
    // normal and the cell below it is blank.
    EXPECT_EQ(cells[5][0].height_part, HeightPart::NORMAL);
    for (std::size_t col = 1; col < 40; ++col)
        EXPECT_EQ(cells[5][col].height_part, HeightPart::UPPER) << col;
    EXPECT_EQ(cells[6][0], BLANK_CELL);
    for (std::size_t col = 1; col < 40; ++col) {
        Glyph upper = cells[5][col].glyph;
        EXPECT_EQ(cells[6][col].glyph, upper) << col;
        EXPECT_EQ(cells[6][col].height_part, HeightPart::LOWER) << col;
    }
    EXPECT_EQ(char_at(*c.page, 6, 1), U'B');
    // Column 6 lies under the 'e' of "red": the lower half repeats the colour as well as the
    // glyph.
    EXPECT_EQ(cells[6][6].foreground, 1);
    EXPECT_EQ(char_at(*c.page, 7, 0), U'r');
    EXPECT_EQ(cells[7][0].height_part, HeightPart::NORMAL);

    // The lower half's blanks take the colours of the cells above.
    store_row(*c.stored, 5, "\x04\x1D\x0D" "X");
    c.compose();
    EXPECT_EQ(cells[6][1].glyph.glyph_class, GlyphClass::BLANK);
    EXPECT_EQ(cells[6][1].background, 4);
    EXPECT_EQ(cells[6][1].foreground, 4);
    EXPECT_EQ(cells[6][1].height_part, HeightPart::NORMAL);
}

TEST(Level1PageComposition, DoubleHeightOnRowTwentyThreeDoesNothing)
{
    Composed c;
    // Row 24 must not become a lower half, so the code on row 23 is ignored and row 24 shows its
    // own text.
    store_row(*c.stored, 23, "\x0D" "tall?");
    store_row(*c.stored, 24, "row 24");
    c.packets.link_control = true;
    c.compose();
    EXPECT_EQ(c.page->double_height_rows, 0U);
    EXPECT_EQ(c.page->cells[23][1].height_part, HeightPart::NORMAL);
    EXPECT_EQ(char_at(*c.page, 24, 0), U'r');
    EXPECT_EQ(c.page->cells[24][0].height_part, HeightPart::NORMAL);
}

TEST(Level1PageComposition, SuppressedHeaderIsBlankLabelIncluded)
{
    Composed c;
    // The first 8 columns are left as spaces because the overlay's label is drawn over the start
    // of the header.
    store_row(*c.stored, 0, "        Service 100 Mon 14 Dec 12:00:00");
    store_row(*c.stored, 1, "text");
    c.stored->control_bits = C7;
    c.compose();
    for (const auto& cell : c.page->cells[0])
        EXPECT_EQ(cell, BLANK_CELL);
    EXPECT_EQ(char_at(*c.page, 1, 0), U't');

    // With keep_label the label survives a suppressed header, while the text after it, from column
    // 8 to column 39, stays blank.
    c.overlay.keep_label = true;
    c.compose();
    EXPECT_EQ(char_at(*c.page, 0, 0), U'P');
    EXPECT_EQ(c.page->cells[0][8], BLANK_CELL);
    EXPECT_EQ(c.page->cells[0][39], BLANK_CELL);
}

TEST(Level1PageComposition, HeaderLabelIsPlainLatinWhateverTheNationalOption)
{
    Composed c;
    c.stored->control_bits = C14;  // German
    store_row(*c.stored, 0, "        #[ German");
    // The same two codes stand in the label at columns 1 and 2 and in the header text at columns 8
    // and 9, so the two character sets can be compared within one row.
    c.overlay = labelled("P#[   ");
    c.compose();
    // The middle number is not the value of the three control bits: German is sent as 001 and
    // gives 4 here, Italian as 011 and gives 5.
    EXPECT_EQ(c.page->designation, (std::array<std::uint8_t, 3> { 0, 4, 0 }));
    EXPECT_EQ(char_at(*c.page, 0, 1), U'£');   // English sub-set in the label
    EXPECT_EQ(char_at(*c.page, 0, 2), U'←');
    EXPECT_EQ(char_at(*c.page, 0, 8), U'#');   // German after it
    EXPECT_EQ(char_at(*c.page, 0, 9), U'Ä');
}

TEST(Level1PageComposition, HiddenRows)
{
    Composed c;
    store_row(*c.stored, 0, "        header");
    store_row(*c.stored, 3, "\x0D" "shown?");
    // Three causes are tried in turn: a page function from packet 28/0, one from packet 28/3, and
    // control bit C10. Each is removed before the next is set, so that a single cause has to hide
    // the rows. The header stays visible.
    c.packets.function_28_0 = PageFunction { 2, 0 };
    c.compose();
    EXPECT_EQ(char_at(*c.page, 0, 8), U'h');
    for (std::size_t r = 1; r < 25; ++r)
        EXPECT_TRUE(std::ranges::all_of(c.page->cells[r], [](const auto& cell) { return cell == BLANK_CELL; })) << r;
    // A Double Height code on a hidden row must not mark the row either, or row 4 would be treated
    // as a lower half.
    EXPECT_EQ(c.page->double_height_rows, 0U);

    c.packets = {};
    c.packets.function_28_3 = PageFunction { 0, 1 };
    c.compose();
    EXPECT_EQ(c.page->cells[3][1], BLANK_CELL);

    c.packets = {};
    c.stored->control_bits = C10;
    c.compose();
    EXPECT_EQ(c.page->cells[3][1], BLANK_CELL);

    // With no cause left the text returns, which shows that the blank rows came from the causes
    // and that composing again restores them.
    c.stored->control_bits = 0;
    c.compose();
    EXPECT_EQ(char_at(*c.page, 3, 1), U's');
}

TEST(Level1PageComposition, WithoutAStoredPageOnlyTheLabelShows)
{
    auto page = std::make_unique<ComposedPage>();
    PageOverlay overlay = labelled("P1FF   ");
    // The view mode is taken from the overlay even though there is no page to compose.
    overlay.view_mode = ViewMode::NOT_RENDERED;
    overlay.clock_shown = true;
    level1_page(*page, nullptr, {}, {}, {}, overlay);
    EXPECT_EQ(char_at(*page, 0, 3), U'F');
    EXPECT_EQ(char_at(*page, 0, 32), U' ');  // no clock without a stored page
    EXPECT_EQ(page->view_mode, ViewMode::NOT_RENDERED);
    // The cells hold an ordinary space from a character set, not the glyph of class BLANK that
    // BLANK_CELL has, and they are not flagged as missing codes.
    EXPECT_EQ(page->cells[12][0].glyph, (Glyph { GlyphClass::ISOLATED, 1, 0, 0x20, 0 }));
    EXPECT_EQ(page->cells[12][0].code_missing, 0);
}

TEST(Level1PageComposition, BoxedPageFromNewsflashSubtitleOrOverlay)
{
    Composed c;
    c.compose();
    EXPECT_EQ(c.page->boxed_page, 0);
    // Tries bits 5 and 6 one at a time, since either alone must box the page. The overlay is then
    // tested with both bits cleared.
    for (std::uint16_t bits : { std::uint16_t { 1U << 5 }, std::uint16_t { 1U << 6 } }) {
        c.stored->control_bits = bits;
        c.compose();
        EXPECT_EQ(c.page->boxed_page, 1) << bits;
    }
    c.stored->control_bits = 0;
    c.overlay.boxed = true;
    c.compose();
    EXPECT_EQ(c.page->boxed_page, 1);
}

TEST(Level1PageComposition, HeaderBitsZeroOneOneGiveItalian)
{
    Composed c;
    c.stored->control_bits = C13 | C14;
    // These three codes are national positions. In the Italian sub-set they give pound sign, e
    // acute and a grave.
    store_row(*c.stored, 1, "#@{");
    c.compose();
    EXPECT_EQ(c.page->designation, (std::array<std::uint8_t, 3> { 0, 5, 0 }));
    EXPECT_EQ(char_at(*c.page, 1, 0), U'£');
    EXPECT_EQ(char_at(*c.page, 1, 1), U'é');
    EXPECT_EQ(char_at(*c.page, 1, 2), U'à');
}

// A test-only reading of a page file's PN, PS and OL lines: enough to put the
// national-option test page into stored pages.
struct FilePage {
    std::string number;
    unsigned status = 0;
    std::map<int, std::string> rows;  // decoded 7-bit codes
};

// Turns the text of an OL line into 7-bit codes. An escape byte and its successor make one control
// code, and other bytes lose their top bit. An escape at the very end has no successor and is kept
// as code 0x1B.
std::string decode_row_text(std::string_view text)
{
    std::string codes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == 0x1B && i + 1 < text.size()) {
            // Clears the top bit and flips bit 6: ESC 'A' (0x41) becomes 0x01, and ESC 'M' (0x4D)
            // becomes 0x0D.
            codes.push_back(static_cast<char>((static_cast<std::uint8_t>(text[++i]) & 0x7F) ^ 0x40));
            continue;
        }
        byte &= 0x7F;
        // A plain 0x10 stands for Double Height in these files. The replacement does not reach
        // escaped codes, so ESC 'P' stays 0x10.
        codes.push_back(static_cast<char>(byte == 0x10 ? 0x0D : byte));
    }
    return codes;
}

// Starts a new page at each PN line and adds the PS and OL lines that follow to it; those before
// the first PN line are ignored, as are other lines. A file that cannot be opened gives an empty
// list, which the caller's check of the page count catches.
std::vector<FilePage> read_page_file(const std::string& path)
{
    std::vector<FilePage> pages;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        // The file is opened in binary mode, so the carriage returns of CRLF line ends are still
        // there and would otherwise end up in the row text.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("PN,")) {
            pages.push_back({ line.substr(3), 0, {} });
        } else if (line.starts_with("PS,") && !pages.empty()) {
            pages.back().status = static_cast<unsigned>(std::stoul(line.substr(3), nullptr, 16));
        } else if (line.starts_with("OL,") && !pages.empty()) {
            // Finds the comma after the row number. In "OL,9,a,b" it is at index 4, the row is 9
            // and the text is "a,b": later commas belong to the text.
            std::size_t comma = line.find(',', 3);
            int row = std::stoi(line.substr(3, comma - 3));
            pages.back().rows[row] = decode_row_text(std::string_view(line).substr(comma + 1));
        }
    }
    return pages;
}

TEST(Level1PageComposition, NationalOptionTestPageShowsEachSubset)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P760-national-option-subsets.tti");
    auto pages = read_page_file(std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/P760-national-option-subsets.tti");
    ASSERT_EQ(pages.size(), 8U);

    // The 13 national positions as the page lays them out on row 9 (under
    // the codes listed on row 7), and what each sub-page's sub-set puts there.
    const std::size_t columns[] = { 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39 };
    const std::u32string expected[] = {
        U"£$@←½→↑#—¼‖¾÷",  // English (000)
        U"#$§ÄÖÜ^_°äöüß",  // German (001)
        U"#¤ÉÄÖÅÜ_éäöåü",  // Swedish/Finnish (010)
        U"£$é°ç→↑#ùàòèì",  // Italian (011)
        U"éïàëêùî#èâôûç",  // French (100)
        U"ç$¡áéíóú¿üñèà",  // Portuguese/Spanish (101)
        U"#ůčťžýířéáěúš",  // Czech/Slovak (110)
        U"£$@←½→↑#—¼‖¾÷",  // Invalid (111): the default, English
    };
    // The sub-page's place in the file selects its expected string, so the order of the file and
    // of the table must agree. A status of 0x280, for example, has bits 7 and 9 set, which gives
    // C12 and C14, or 101: Portuguese/Spanish.
    for (std::size_t sub = 0; sub < pages.size(); ++sub) {
        const FilePage& file_page = pages[sub];
        Composed c;
        // The page status word carries the national option bits C12, C13
        // and C14 in its bits 7, 8 and 9.
        c.stored->control_bits = static_cast<std::uint16_t>(((file_page.status >> 7) & 1U) * C12
                                                          | ((file_page.status >> 8) & 1U) * C13
                                                          | ((file_page.status >> 9) & 1U) * C14);
        for (const auto& [row, text] : file_page.rows) {
            // The first 8 header columns become spaces. The min keeps substr from throwing when
            // the text is shorter than 8 characters. Rows above 24 are not display rows and are
            // skipped.
            if (row == 0)
                store_row(*c.stored, 0, std::string(8, ' ') + text.substr(std::min<std::size_t>(8, text.size())));
            else if (row <= 24)
                store_row(*c.stored, static_cast<std::size_t>(row), text);
        }
        c.packets.link_control = true;
        c.compose();
        SCOPED_TRACE(file_page.number);
        // Rows 1, 3, 7 and 9 of the test page are double height. Row 10 is thus the lower half of
        // row 9, and must show the same national characters.
        EXPECT_EQ(c.page->double_height_rows, (1U << 1) | (1U << 3) | (1U << 7) | (1U << 9));
        for (std::size_t i = 0; i < 13; ++i) {
            EXPECT_EQ(char_at(*c.page, 9, columns[i]), expected[sub][i]) << "position " << i;
            EXPECT_EQ(c.page->cells[10][columns[i]].height_part, HeightPart::LOWER);
            EXPECT_EQ(char_at(*c.page, 10, columns[i]), expected[sub][i]) << "lower half " << i;
        }
        EXPECT_EQ(char_at(*c.page, 12, 1), U'T');
        EXPECT_EQ(char_at(*c.page, 24, 1), U'N');
    }
}

} // namespace

} // namespace compose_level1_page_test
