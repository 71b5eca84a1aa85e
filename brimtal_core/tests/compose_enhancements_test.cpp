/*
 * Runs small hand-made pages through level 1 composition and then through the enhancement pass.
 * Each test sets rows, triplets, control bits or options on the Page fixture, then calls
 * compose(), which keeps the level 1 result beside the enhanced one. Expectations are literal
 * values where an enhancement should act, and equality with the level 1 result where it should
 * not. Inputs have to be in place before compose(), since it reads them all at that moment.
 */
#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_core/tests/enhance_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string_view>

namespace compose_enhancements_test {

namespace {

using namespace brimtal_core::testing;
using brimtal_core::acq::store::StoredPage;
using brimtal_core::level1::PagePackets;
using brimtal_core::render::BLANK_CELL;
using brimtal_core::render::Cell;
using brimtal_core::compose::ComposedPage;
using brimtal_core::compose::CompositionOptions;
using brimtal_core::compose::EnhancementMagazine;
using brimtal_core::compose::PageOverlay;
using brimtal_core::render::HeightPart;

// One bit for each of the 40 columns.
constexpr std::uint64_t ALL_COLUMNS = (1ULL << 40) - 1;
constexpr std::uint16_t C7 = 1U << 7;
constexpr std::uint16_t C10 = 1U << 10;

using brimtal_core::ecc::with_odd_parity;

// A stored page with text rows and packets 26, composed at level 1 and then
// through the enhancement pass.
struct Page {
    std::unique_ptr<StoredPage> stored = std::make_unique<StoredPage>();
    Store store;
    PagePackets packets {};
    EnhancementMagazine magazine {};
    CompositionOptions options { .level = brimtal_core::PresentationLevel::LEVEL_2_5 };
    PageOverlay overlay {};
    // The page as it was before the enhancement pass, kept so that tests can tell what the pass
    // changed from what level 1 had already drawn.
    std::unique_ptr<ComposedPage> level1 = std::make_unique<ComposedPage>();
    std::unique_ptr<ComposedPage> page = std::make_unique<ComposedPage>();

    // The page is 123 with a header and no other rows. The first 8 header columns are spaces, and
    // the text starts at column 8.
    Page()
    {
        stored->magazine = 1;
        stored->page_byte = 0x23;
        stored->state = brimtal_core::acq::store::PageState::Complete;
        row(0, "        HEADER TEXT OF THE PAGE 12:00:00");
    }

    // Stores text as row r as if it had been received without errors: odd parity on each byte,
    // both masks full, and the row marked present. Short text is padded with spaces to 40 columns,
    // and characters beyond column 39 are dropped.
    void row(std::size_t r, std::string_view text)
    {
        for (std::size_t c = 0; c < 40; ++c)
            stored->rows[r][c] = with_odd_parity(c < text.size() ? static_cast<std::uint8_t>(text[c]) : ' ');
        stored->correct_parity_masks[r] = ALL_COLUMNS;
        stored->ever_correct_masks[r] = ALL_COLUMNS;
        stored->rows_present |= 1U << r;
    }

    // Stores the list as the page's packets 26. The order matters beyond the sequence of effects,
    // because an object invocation refers to a definition by its index in this list.
    void triplets(std::initializer_list<Triplet> list)
    {
        const std::vector<Triplet> v(list);
        set_packets26(*stored, v);
    }

    // Composes level 1 into its own page, copies that and enhances the copy. The enhancement pass
    // gets the same packets, options and overlay as level 1 did.
    const ComposedPage& compose()
    {
        brimtal_core::compose::level1_page(*level1, stored.get(), packets, magazine.designations, options, overlay);
        *page = *level1;
        brimtal_core::compose::apply_enhancements(*page, *stored, packets, magazine, store.store, options, overlay);
        return *page;
    }
};

TEST(ApplyEnhancements, WithoutEnhancementDataTheRowsAreLevel1)
{
    Page p;
    p.row(1, "\x01Red \x02green \x11\x7f\x7f\x1e\x03held?");
    p.row(2, "plain text \x1d\x04 new background");
    p.row(23, "last row");
    const ComposedPage& page = p.compose();
    for (std::size_t r = 0; r < 25; ++r)
        for (std::size_t c = 0; c < 40; ++c)
            EXPECT_EQ(page.cells[r][c], p.level1->cells[r][c]) << "row " << r << " column " << c;
}

TEST(ApplyEnhancements, LocalDataWritesOverTheRow)
{
    Page p;
    p.row(3, "abcdefghij");
    // The foreground colour set at column 2 holds on to column 9, while the character at column 4
    // replaces one cell, so column 5 still shows the 'f' of the row. The full row colour applies
    // to row 3 and leaves row 4 at 0.
    p.triplets({ tri::set_active_position(3, 0), tri::foreground(2, 1), tri::g0(4, 'X'), tri::full_row_colour(3, 4),
                 tri::terminate() });
    const ComposedPage& page = p.compose();
    EXPECT_EQ(page.cells[3][1].foreground, 7);
    EXPECT_EQ(page.cells[3][2].foreground, 1);
    EXPECT_EQ(page.cells[3][4].glyph.code, 'X');
    EXPECT_EQ(page.cells[3][5].glyph.code, 'f');
    EXPECT_EQ(page.cells[3][9].foreground, 1);
    EXPECT_EQ(page.row_colours[3], 4);
    EXPECT_EQ(page.row_colours[4], 0);
}

TEST(ApplyEnhancements, IncrementalFlashFromAnAdditionalFlashFunctionsTriplet)
{
    Page p;
    p.row(3, "abcdefghijklmnop");
    // Flashing starts at column 5, so column 4 is unaffected. The last argument selects the
    // incremental form, in which the phase moves on with the column.
    p.triplets({ tri::set_active_position(3, 0), tri::flash(5, 1, 4), tri::terminate() });
    const ComposedPage& page = p.compose();
    namespace cell_attr = brimtal_core::render::cell_attr;
    const auto phase = [&](std::size_t c) {
        return (page.cells[3][c].attributes & cell_attr::FLASH_PHASE_MASK) >> cell_attr::FLASH_PHASE_SHIFT;
    };
    EXPECT_EQ(page.cells[3][4].flashing, 0);
    // Columns 5 to 8 get phases 1, 2, 3 and 1: after 3 the count returns to 1, not to 0.
    const std::array<unsigned, 4> phases { 1, 2, 3, 1 };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.cells[3][5 + i].flashing, 1);
        EXPECT_EQ(phase(5 + i), phases[i]) << 5 + i;
    }
}

TEST(ApplyEnhancements, HeaderRow)
{
    // Without C7 the header takes enhancements beyond its first 8 columns;
    // with C7 it stays as level 1 made it.
    for (const std::uint16_t control_bits : { std::uint16_t { 0 }, C7 }) {
        Page p;
        p.stored->control_bits = control_bits;
        // The triplet with address 63 and mode 0x07 moves the active position to row 0. The colour
        // set at column 8 reaches column 12, past the 'Z' written at column 10.
        p.triplets({ Triplet { 63, 0x07, 0 }, tri::foreground(8, 2), tri::g0(10, 'Z'), tri::terminate() });
        const ComposedPage& page = p.compose();
        const bool enhanced = control_bits == 0;
        EXPECT_EQ(page.cells[0][10].glyph.code, enhanced ? 'Z' : p.level1->cells[0][10].glyph.code);
        EXPECT_EQ(page.cells[0][12].foreground, enhanced ? 2 : p.level1->cells[0][12].foreground);
        for (std::size_t c = 0; c < 8; ++c)
            EXPECT_EQ(page.cells[0][c], p.level1->cells[0][c]) << c;
        if (!enhanced) {
            EXPECT_EQ(page.cells[0], p.level1->cells[0]);
        }
    }
}

TEST(ApplyEnhancements, HiddenRowsStayAsLevel1)
{
    Page p;
    p.stored->control_bits = C10;
    p.row(3, "abc");
    // The first triplet addresses the header, which still takes its 'Z'. The 'Y' for row 3 must
    // have no effect, because C10 hides rows 1 to 24 from enhancements as well.
    p.triplets({ Triplet { 63, 0x07, 0 }, tri::g0(10, 'Z'), tri::set_active_position(3, 0), tri::g0(1, 'Y'),
                 tri::terminate() });
    const ComposedPage& page = p.compose();
    EXPECT_EQ(page.cells[0][10].glyph.code, 'Z');
    for (std::size_t r = 1; r < 25; ++r)
        EXPECT_EQ(page.cells[r], p.level1->cells[r]) << r;
}

TEST(ApplyEnhancements, MagazineOrganisationTableShowsBlankRows)
{
    // No triplets are set: page byte FE alone is enough for the pass to blank rows 1 to 24.
    Page p;
    p.stored->page_byte = 0xFE;
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // the 'D' would otherwise become part of it.
    p.row(3, "\x0d" "DOUBLE HEIGHT");
    const ComposedPage& page = p.compose();
    // Shows that level 1 did draw the row, so the blank cells below are the work of the
    // enhancement pass. The pass must also clear the double height bit that row 3 had set.
    EXPECT_NE(p.level1->cells[3][1].glyph, BLANK_CELL.glyph);
    for (std::size_t r = 1; r < 25; ++r)
        for (const Cell& cell : page.cells[r])
            EXPECT_EQ(cell, BLANK_CELL) << r;
    EXPECT_EQ(page.double_height_rows, 0U);
    EXPECT_EQ(page.cells[0], p.level1->cells[0]);
}

TEST(ApplyEnhancements, Row24SuppliedByTheOverlay)
{
    for (const bool supplied : { false, true }) {
        Page p;
        p.options.row24_rule = brimtal_core::render::Row24Rule::Received;
        p.row(24, "row 24 text");
        p.overlay.row24_supplied = supplied;
        p.overlay.row24.fill('-');
        // The full row colour starts at row 20 and, with the last argument 3, carries on to the
        // rows below. A supplied row 24 is outside its reach: row 23 gets colour 5 in both cases,
        // row 24 only when the overlay does not supply it. The 'Q' follows the same rule.
        p.triplets({ tri::full_row_colour(20, 5, 3), tri::set_active_position(24, 0), tri::g0(1, 'Q'), tri::terminate() });
        const ComposedPage& page = p.compose();
        EXPECT_EQ(page.row_colours[23], 5);
        EXPECT_EQ(page.row_colours[24], supplied ? 0 : 5) << supplied;
        EXPECT_EQ(page.cells[24][1].glyph.code, supplied ? '-' : 'Q') << supplied;
    }
}

TEST(ApplyEnhancements, Level1DoubleHeightMakesTheNextRowALowerHalf)
{
    // Row 6 is the lower half of row 5; its own Double Height code is not
    // shown and does not make row 7 a lower half.
    Page p;
    // Column 0 holds the Double Height code, columns 1 to 4 "TALL", column 5 the return to normal
    // height, and columns 6 to 11 "normal".
    p.row(5, "\x0dTALL\x0cnormal");
    p.row(6, "\x0dhidden under the lower half");
    p.row(7, "shown");
    const ComposedPage& page = p.compose();
    EXPECT_EQ(page.cells[5][1].height_part, HeightPart::UPPER);
    EXPECT_EQ(page.cells[6][1].height_part, HeightPart::LOWER);
    EXPECT_EQ(page.cells[6][1].glyph.code, 'T');
    // Column 10 lies under the normal-height 'a' of "normal". The lower row is blank there and
    // does not show the 'd' that row 6 itself has in that column.
    EXPECT_EQ(page.cells[6][10].glyph, BLANK_CELL.glyph);
    EXPECT_EQ(page.cells[7][0].glyph.code, 's');
    EXPECT_EQ(page.cells[7][0].height_part, HeightPart::NORMAL);
    EXPECT_EQ(page.double_height_rows, 1U << 5);
    for (std::size_t r = 5; r <= 7; ++r)
        for (std::size_t c = 0; c < 40; ++c)
            EXPECT_EQ(page.cells[r][c].glyph, p.level1->cells[r][c].glyph) << r << " " << c;
}

TEST(ApplyEnhancements, EnhancementDoubleHeightCoversTheRowBelow)
{
    Page p;
    p.row(10, "abcdefgh");
    p.row(11, "ijklmnop");
    // Double height is switched on at column 2 and off at column 3, so one cell is tall. Its lower
    // half hides the 'k' of row 11, while the 'l' beside it stays. Even a single tall cell sets
    // the row's bit in double_height_rows.
    p.triplets({ tri::set_active_position(10, 0), tri::display_attributes(2, 1), tri::g0(2, 'D'),
                 tri::display_attributes(3, 0), tri::terminate() });
    const ComposedPage& page = p.compose();
    EXPECT_EQ(page.cells[10][2].height_part, HeightPart::UPPER);
    EXPECT_EQ(page.cells[11][2].height_part, HeightPart::LOWER);
    EXPECT_EQ(page.cells[11][2].glyph.code, 'D');
    EXPECT_EQ(page.cells[11][3].glyph.code, 'l');  // row 11 keeps its own codes elsewhere
    EXPECT_EQ(page.double_height_rows, 1U << 10);
}

TEST(ApplyEnhancements, Level15PageLeftAlone)
{
    Page p;
    p.options.level = brimtal_core::PresentationLevel::LEVEL_1_5;
    p.triplets({ tri::set_active_position(3, 0), tri::g0(1, 'Y'), tri::terminate() });
    // Compares the whole page and not just the cells, so colours, panels and the other fields must
    // be untouched too.
    EXPECT_EQ(p.compose(), *p.level1);
}

} // namespace

namespace {

TEST(ApplyEnhancements, Level35WithoutItsMotPacketsIsComposedAtLevel25)
{
    // A local object marked for level 3.5 only (address 48: level bits 10).
    const Triplet level35_only { 48, 0x15, 0 };
    for (const bool partial_mot : { false, true }) {
        Page p;
        p.options.level = brimtal_core::PresentationLevel::LEVEL_3_5;
        // Pointer 3 is the index of level35_only in this list: 0 sets the position, 1 invokes, 2
        // ends the page's own data and 3 defines the object. The object is placed at row 4, so its
        // 'H' at column 2 lands in cell [4][2].
        p.triplets({ tri::set_active_position(4, 0), tri::invoke(ObjectType::Active, 1, tri::local_pointer(3)),
                     tri::terminate(), level35_only, tri::g0(2, 'H'), tri::terminate() });
        if (partial_mot) {
            // An organisation table of the magazine with packet 19 but not 24.
            const auto entry = p.store.store.claim({ 1, 0xFE, 0 }, 0, 1, {});
            ASSERT_TRUE(entry);
            std::array<std::uint8_t, brimtal_core::acq::enhancement::PACKET_BYTES> bytes {};
            bytes.fill(brimtal_core::ecc::hamming84_encode(0));
            // Indexes count from 0, so 18 is packet 19. The bytes are valid code words for 0,
            // which means that the missing packet 24 and not a decoding error causes the fallback.
            p.store.store.store_packet(*entry, 18, bytes, 1, {});
        }
        const ComposedPage& page = p.compose();
        // With no table at all the page is composed at level 3.5 and the object appears. With the
        // incomplete table it is composed at level 2.5, where an object for level 3.5 only is
        // skipped.
        EXPECT_EQ(page.cells[4][2].glyph.code == 'H', !partial_mot) << partial_mot;
    }
}

} // namespace

} // namespace compose_enhancements_test
