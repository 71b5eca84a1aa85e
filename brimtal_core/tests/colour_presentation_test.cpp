/*
 * Checks how a page's colours and display settings are chosen from competing packets, and how they
 * then become screen and row colours. The tests fill Sources by hand or store packets on a fixture
 * page, resolve them at a given presentation level, and look at which source won. Colours and
 * display fields are searched for separately, so one result can mix packets. Page colours come
 * from that result combined with colours set by enhancement data, and a last test decides which
 * pages count as enhancement pages.
 */
#include "brimtal_core/colour/presentation.hpp"

#include "brimtal_core/enhance/page.hpp"
#include "enhancement_fixture.hpp"

#include <gtest/gtest.h>

namespace colour_presentation_test {

namespace {

using brimtal_core::colour::ColourMap;
using brimtal_core::colour::presentation::ColourTables;
using brimtal_core::colour::presentation::DEFAULT_COLOUR_MAP;
using brimtal_core::colour::presentation::Presentation;
using brimtal_core::colour::presentation::remap;
using brimtal_core::colour::presentation::resolve;
using brimtal_core::colour::presentation::Sources;
using brimtal_core::packet::page_data::DisplayFields;
using brimtal_core::packet::page_data::PageEnhancement;
using brimtal_core::packet::page_data::PresentationFields;
namespace page = brimtal_core::enhance::page;

using enum brimtal_core::PresentationLevel;

// 16 colour entries all `colour`.
PresentationFields colours(std::uint16_t colour)
{
    // The display fields stay unset, so this record can supply colours but is passed over in the
    // search for display settings.
    PresentationFields fields;
    // The entries are optional and must exist before they can be filled.
    fields.colour_entries.emplace();
    fields.colour_entries->fill(colour);
    return fields;
}

// The counterpart of colours(): it sets no colour entries, so the colour search moves on to the
// next source.
PresentationFields display(std::uint8_t screen, std::uint8_t row, std::uint8_t remapping, bool substitution)
{
    PresentationFields fields;
    // The substitution flag comes first in the struct although it is the last parameter.
    fields.display = DisplayFields {substitution, screen, row, remapping};
    return fields;
}

// One remapping number selects two tables, foreground first and background second, so 4 means
// foreground table 1 with background table 2.
TEST(Presentation, RemapTable)
{
    EXPECT_EQ(remap(0), (ColourTables {0, 0}));
    EXPECT_EQ(remap(1), (ColourTables {0, 1}));
    EXPECT_EQ(remap(4), (ColourTables {1, 2}));
    EXPECT_EQ(remap(5), (ColourTables {2, 1}));
    EXPECT_EQ(remap(7), (ColourTables {2, 3}));
}

// The map has two halves with separate sources: 28/4 or 29/4 fill entries 0 to 15, and 28/0 or
// 29/0 fill entries 16 to 31. Within each half the page's packet goes before the magazine's.
TEST(Presentation, ColourTablesByLevelAndSource)
{
    // Level 2.5 keeps CLUTs 0 and 1 from 28/4; level 3.5 takes them, but
    // not entry 8.
    Sources sources;
    sources.page_28_4 = colours(0x123);
    const Presentation at25 = resolve(sources, LEVEL_2_5, DEFAULT_COLOUR_MAP);
    EXPECT_EQ(at25.colour_map, DEFAULT_COLOUR_MAP);
    const Presentation at35 = resolve(sources, LEVEL_3_5, DEFAULT_COLOUR_MAP);
    // Entry 8 keeps its default although it lies in the half that 28/4 fills, and entries 16 to 31
    // keep theirs because no packet here supplies them.
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(at35.colour_map[i], i < 16 && i != 8 ? 0x123 : DEFAULT_COLOUR_MAP[i]) << i;

    // The page's 28/0 before the magazine's 29/0; 29/4 when 28/4 has none.
    sources = {};
    // Each source gets a different colour, so the value found in the map tells which packet it
    // came from.
    sources.page_28_0 = colours(0x456);
    sources.magazine_29_0 = colours(0x789);
    sources.magazine_29_4 = colours(0xABC);
    const Presentation both = resolve(sources, LEVEL_3_5, DEFAULT_COLOUR_MAP);
    EXPECT_EQ(both.colour_map[16], 0x456);
    EXPECT_EQ(both.colour_map[31], 0x456);
    EXPECT_EQ(both.colour_map[0], 0xABC);
    EXPECT_EQ(both.colour_map[8], DEFAULT_COLOUR_MAP[8]);

    // Below level 2.5 nothing counts.
    sources.page_28_0 = display(5, 6, 7, true);
    // The magazine colours set above are still present, so this shows that both they and the new
    // display fields are ignored at level 1.5.
    EXPECT_EQ(resolve(sources, LEVEL_1_5, DEFAULT_COLOUR_MAP), Presentation {});
}

TEST(Presentation, DisplayFieldsFromTheFirstSourceThatHasThem)
{
    // 28/0 with display fields but no colour entries: colours from 29/0,
    // display fields from 28/0.
    Sources sources;
    sources.page_28_0 = display(5, 6, 7, true);
    sources.magazine_29_0 = colours(0x111);
    // 29/0 now has both kinds of data. Its colours must be used while its 1, 2 and 3 must not
    // appear, because 28/0 already has display fields.
    sources.magazine_29_0->display = DisplayFields {false, 1, 2, 3};
    const Presentation got = resolve(sources, LEVEL_2_5, DEFAULT_COLOUR_MAP);
    EXPECT_EQ(got.colour_map[16], 0x111);
    EXPECT_EQ(got.default_screen_colour, 5);
    EXPECT_EQ(got.default_row_colour, 6);
    // Remapping 7 gives tables 2 and 3; the 3 stored in 29/0 would have given a different pair.
    EXPECT_EQ(got.foreground_table, 2);
    EXPECT_EQ(got.background_table, 3);
    EXPECT_TRUE(got.black_background_substitution);
    EXPECT_EQ(got.left_panel_columns, 0);
    EXPECT_EQ(got.right_panel_columns, 0);

    // 28/4 counts only at level 3.5, before 29/0.
    sources = {};
    sources.page_28_4 = display(9, 9, 1, false);
    sources.magazine_29_0 = display(1, 2, 3, false);
    // The same sources give 9 or 1 depending on the level alone: at 2.5 the 28/4 packet is skipped
    // and the search falls through to 29/0.
    EXPECT_EQ(resolve(sources, LEVEL_3_5, DEFAULT_COLOUR_MAP).default_screen_colour, 9);
    EXPECT_EQ(resolve(sources, LEVEL_2_5, DEFAULT_COLOUR_MAP).default_screen_colour, 1);

    // No display fields at all: the object-page link's black background bit.
    sources = {};
    EXPECT_FALSE(resolve(sources, LEVEL_2_5, DEFAULT_COLOUR_MAP).black_background_substitution);
    // Nothing else is set in sources, so the flag can come only from this link data.
    sources.side_panels = brimtal_core::objects::links::SidePanels {0, 0, 1, 0, 1};
    EXPECT_TRUE(resolve(sources, LEVEL_2_5, DEFAULT_COLOUR_MAP).black_background_substitution);
}

// Takes the same choices from stored data instead of hand-filled Sources. Index 1 of the page's
// enhancements is 28/4 and index 0 of the magazine's is 29/0, so the colours come from the page
// and the screen colour from the magazine.
TEST(Presentation, OfAStoredPage)
{
    brimtal_core::testing::EnhancementFixture f;
    PageEnhancement enhancement;
    enhancement.fields = colours(0x222);
    f.page->page_enhancement[1] = enhancement;  // 28/4
    page::MagazinePresentation magazine {};
    magazine[0] = display(3, 4, 0, false);  // 29/0
    brimtal_core::objects::links::ObjectLinks links;
    const Presentation got = page::presentation(*f.page, magazine, links, LEVEL_3_5);
    EXPECT_EQ(got.colour_map[0], 0x222);
    EXPECT_EQ(got.default_screen_colour, 3);
    // An MOT without packet 24 makes it level 2.5: 28/4 is ignored.
    EXPECT_EQ(page::presentation(*f.page, magazine, links, LEVEL_2_5).colour_map[0], 0x000);
}

TEST(PageColours, ScreenAndRowColours)
{
    Presentation presentation;
    presentation.default_screen_colour = 4;
    presentation.default_row_colour = 5;

    // A fresh walk has set no colours, so the screen and the rows fall back to the two defaults in
    // the presentation.
    page::WalkColours walk;
    page::PageColours got = page::page_colours(walk, presentation);
    EXPECT_EQ(got.screen_colour, 4);
    EXPECT_EQ(got.row_colours[24], 5);

    // A Full Screen Colour colours the rows too, whatever the default row
    // colour; Full Row Colours win in their rows.
    walk.screen_colour = 17;
    // Order of precedence for a row: its own Full Row Colour, then the Full Screen Colour, then
    // the default row colour. Row 3 gets 9, while row 24 changes from 5 to 17.
    walk.row_colours[3] = 9;
    got = page::page_colours(walk, presentation);
    EXPECT_EQ(got.screen_colour, 17);
    EXPECT_EQ(got.row_colours[0], 17);
    EXPECT_EQ(got.row_colours[3], 9);
    EXPECT_EQ(got.row_colours[24], 17);
}

TEST(EnhancementPage, FunctionsOfEnhancementDataPages)
{
    brimtal_core::testing::EnhancementFixture f;
    f.page->magazine = 2;
    f.page->page_byte = 0xFE;
    // Page byte 0xFE is recognised by its number alone, before the store has an entry for it.
    EXPECT_TRUE(page::is_enhancement_page(*f.page, f.store));

    f.page->page_byte = 0x40;
    f.page->subcode = 0x0003;
    EXPECT_FALSE(page::is_enhancement_page(*f.page, f.store));  // no entry
    // Storing a packet creates the entry, but the page does not count until its function is known.
    f.put(2, 0x40, 0x0003, 1, brimtal_core::testing::hamming84_zeros());
    EXPECT_FALSE(page::is_enhancement_page(*f.page, f.store));  // function unknown
    // A reference, so the changes below reach the entry that the store looks up.
    auto& entry = f.entries[0];
    entry.page_function_known = true;
    // Tries all 16 values of the function nibble; just 2 to 6 mark enhancement data.
    for (std::uint8_t function = 0; function < 16; ++function) {
        entry.page_function = function;
        EXPECT_EQ(page::is_enhancement_page(*f.page, f.store), function >= 2 && function <= 6) << int(function);
    }
    // Another sub-code nibble is another entry.
    f.page->subcode = 0x0004;
    EXPECT_FALSE(page::is_enhancement_page(*f.page, f.store));
}

} // namespace

} // namespace colour_presentation_test
