// The editor's demonstration pages at level 3.5, read from their page files,
// encoded into packets and acquired as a whole file is.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"

#include "engine_fixture.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace enhancements_pages_test {

namespace {

using brimtal_core::compose::ComposedPage;
using brimtal_core::compose::CompositionOptions;

const std::string TTI_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/qteletextmaker-examples/";

struct Acquired {
    explicit Acquired(const std::string& name)
    {
        decoder::testing::acquire_page_file(decoder, TTI_DIR + name);
    }

    // The sub-page composed at level 3.5.
    std::unique_ptr<ComposedPage> composed(std::uint8_t page_byte, std::uint16_t subcode) const
    {
        auto page = std::make_unique<ComposedPage>();
        const auto* stored = decoder.pages.get(1, page_byte, subcode);
        EXPECT_NE(stored, nullptr) << std::hex << int(page_byte) << "/" << subcode;
        if (!stored)
            return page;
        const CompositionOptions options { .level = brimtal_core::PresentationLevel::LEVEL_3_5 };
        const brimtal_core::compose::EnhancementMagazine magazine {
            .designations = {}, .presentation = decoder.magazine(1).packet29 };
        brimtal_core::compose::level1_page(*page, stored, {}, magazine.designations, options, {});
        brimtal_core::compose::apply_enhancements(*page, *stored, {}, magazine, decoder.enhancements, options, {});
        return page;
    }

    std::vector<brimtal_core::acq::store::StoredPage> slots = std::vector<brimtal_core::acq::store::StoredPage>(16);
    std::vector<brimtal_core::acq::enhancement::EnhancementEntry> entries =
        std::vector<brimtal_core::acq::enhancement::EnhancementEntry>(16);
    std::vector<brimtal_core::acq::enhancement::EnhancementPacket> records =
        std::vector<brimtal_core::acq::enhancement::EnhancementPacket>(64);
    brimtal_core::acq::Decoder decoder = brimtal_core::acq::Decoder::with_enhancement_store(
        slots, brimtal_core::acq::enhancement::EnhancementStore(entries, records), {});
};

bool shows_blank(const brimtal_core::render::Cell& cell)
{
    return cell.glyph.glyph_class == brimtal_core::render::GlyphClass::BLANK
        || (cell.glyph.glyph_class == brimtal_core::render::GlyphClass::ISOLATED && cell.glyph.code == ' ');
}

// The object test of clause 13.9 of EN 300 706: on each sub-page, the line
// built with active, adaptive and passive objects over "THE FAST DOG AND CAT
// RAN IN" must show what the line below it, written at level 1, shows. (The
// file's own description: "Adding objects over the top line of each test
// should match the expected result on the line below.")
TEST(EnhancedPages, ObjectTestLinesMatchTheirExpectedLines)
{
    SKIP_WITHOUT_TESTDATA("tti/qteletextmaker-examples");
    const Acquired acquired("Objects-FastDogCat.tti");
    for (const std::uint16_t subcode : { 1, 2, 3 }) {
        const auto page = acquired.composed(0x20, subcode);
        for (const std::size_t row : { 15, 18, 21 }) {
            for (std::size_t c = 10; c < 40; ++c) {
                const auto& built = page->cells[row][c];
                const auto& expected = page->cells[row + 1][c];
                // What shows: a space or a spacing attribute shows only its
                // background; objects write G0 characters without a national
                // option sub-set, which leaves these letters alone.
                SCOPED_TRACE(testing::Message() << "sub-page " << subcode << " row " << row << " column " << c);
                const bool built_blank = shows_blank(built);
                EXPECT_EQ(built_blank, shows_blank(expected));
                if (!built_blank) {
                    EXPECT_EQ(built.glyph.code, expected.glyph.code);
                    EXPECT_EQ(built.foreground, expected.foreground);
                }
                EXPECT_EQ(built.background, expected.background);
            }
        }
    }
}

// The 12-bit colours that the cells of rows 1 to 24 show.
std::set<std::uint16_t> colours_shown(const ComposedPage& page)
{
    std::set<std::uint16_t> colours;
    for (std::size_t r = 1; r < 25; ++r) {
        for (const auto& cell : page.cells[r]) {
            colours.insert(page.colour_map[cell.foreground]);
            colours.insert(page.colour_map[cell.background]);
        }
    }
    return colours;
}

bool is_grey(std::uint16_t colour) { return (colour >> 8) == ((colour >> 4) & 0xF) && (colour >> 8) == (colour & 0xF); }

// The shades pages colour their cells through their colour tables: 16 greys
// of a redefined map dithered into 31 shades; a tartan of 16 colours of
// tables 0 and 1, and of tables 2 and 3 redefined.
TEST(EnhancedPages, ShadesPagesShowTheirColourTables)
{
    SKIP_WITHOUT_TESTDATA("tti/qteletextmaker-examples");
    const auto greys = Acquired("Objects-31Shades.tti").composed(0x29, 1);
    const auto shown = colours_shown(*greys);
    EXPECT_GE(std::count_if(shown.begin(), shown.end(), is_grey), 16);

    const Acquired tartans("Objects-528Shades.tti");
    const auto low_tables = tartans.composed(0x28, 1);
    EXPECT_GE(colours_shown(*low_tables).size(), 15U);  // entries 0 and 8 are both black
    const auto custom = tartans.composed(0x28, 3);
    EXPECT_NE(custom->colour_map, brimtal_core::compose::DEFAULT_COLOUR_MAP);
    std::size_t redefined = 0;
    for (const std::uint16_t colour : colours_shown(*custom))
        redefined += std::ranges::count(custom->colour_map, colour) > 0
            && std::ranges::count(brimtal_core::compose::DEFAULT_COLOUR_MAP, colour) == 0;
    EXPECT_GE(redefined, 8U);
}

} // namespace

} // namespace enhancements_pages_test
