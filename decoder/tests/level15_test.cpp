/*
 * Checks the level 1.5 pass, which puts the characters of packets 26 onto a page already composed
 * at level 1. The first tests build triplets by hand, put them into a Pass with a blank page, run
 * it and look at single cells, so each rule of the pass is tried alone. The last test takes real
 * page files through acquisition and level 1 composition before the same pass. In both cases the
 * order matters: cells and options are prepared first, since the pass alters the page in place.
 */
#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/level15.hpp"

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/charset/charset.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"

#include "engine_fixture.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace level15_test {

namespace {

using brimtal_core::packet::triplets::Triplet;
using brimtal_core::render::Glyph;
using brimtal_core::level15::apply_level15;
using brimtal_core::compose::ComposedPage;
using brimtal_core::compose::CompositionOptions;
using brimtal_core::level15::HeaderPlacements;
using brimtal_core::level15::Packets26;
namespace cell_attr = brimtal_core::render::cell_attr;
using brimtal_core::render::HeightPart;
namespace level = brimtal_core::render::level;

// Moves the active position to a row. The address is 40 plus the row, so row 3 is 43, but row 24
// is sent as 40. Row 0 therefore cannot be asked for with this helper, as it would produce the
// address of row 24.
constexpr Triplet row_triplet(std::uint8_t row) { return {static_cast<std::uint8_t>(row == 24 ? 40 : 40 + row), 0x04, 0}; }
// The column, 0 to 39, is the address itself; addresses from 40 up are rows.
constexpr Triplet g2(std::uint8_t column, std::uint8_t code) { return {column, 0x0F, code}; }
constexpr Triplet g3(std::uint8_t column, std::uint8_t code) { return {column, 0x02, code}; }
// The low four bits of the mode carry the mark, so mark 2 gives mode 0x12 and mark 12 gives 0x1C.
// The mark must lie in 0 to 15.
constexpr Triplet marked(std::uint8_t column, std::uint8_t code, std::uint8_t mark)
{
    return {column, static_cast<std::uint8_t>(0x10 | mark), code};
}
// Its mode equals that of a character with mark 15; the address 63, which is no column, sets it
// apart.
constexpr Triplet TERMINATION {63, 0x1F, 0};

using brimtal_core::render::source_of;
using brimtal_core::render::CellSource;

// A level 1 page of blank cells and packets 26 filled triplet by triplet.
struct Pass {
    std::unique_ptr<ComposedPage> page = std::make_unique<ComposedPage>();
    Packets26 packets {};
    // Bit n stands for the packet with designation n. packet() sets the bit as it fills the slots;
    // a test that writes to packets directly has to set it itself.
    std::uint16_t received = 0;
    CompositionOptions options {.level = level::LEVEL_1_5};

    // The triplets of packet 26 with `designation`, from its first slot.
    void packet(std::uint8_t designation, std::initializer_list<std::optional<Triplet>> triplets)
    {
        // Slots after the given triplets stay as they were initialised. The list must not be
        // longer than a packet has slots.
        std::size_t k = 0;
        for (const auto& t : triplets)
            packets[designation][k++] = t;
        received |= static_cast<std::uint16_t>(1u << designation);
    }

    // Works on the page in place, so whatever a test wants the cells to hold beforehand must be
    // set before this call.
    void run(HeaderPlacements header = HeaderPlacements::Allowed) { apply_level15(*page, packets, received, options, header); }

    const Glyph& glyph(std::size_t row, std::size_t column) const { return page->cells[row][column].glyph; }
};

TEST(Level15Pass, PlacesG2AndMarkedCharactersAtTheActivePosition)
{
    Pass pass;
    pass.page->cells[3][10].attributes = cell_attr::UNDERLINE;
    pass.page->cells[3][10].foreground = 3;
    pass.page->cells[3][10].held_mosaic = 1;
    // The first row triplet sends code 0x3B to row 24, column 5; the second moves to row 3 for the
    // two marked characters in columns 10 and 11.
    pass.packet(0, {row_triplet(24), g2(5, 0x3B), row_triplet(3), marked(10, 0x65, 2), marked(11, 0x2A, 0)});
    pass.run();

    // The values of a glyph are its class, table, character set, code and mark. Table 19 is
    // expected for G2 characters, 20 for G3 and 0xFF for marked ones.
    EXPECT_EQ(pass.glyph(24, 5), (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 19, 0, 0x3B, 0}));
    EXPECT_EQ(pass.glyph(3, 10), (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 0xFF, 0, 0x65, 2}));
    // Code 0x2A with mark 0 is a special case and arrives as code 0x40.
    EXPECT_EQ(pass.glyph(3, 11), (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 0xFF, 0, 0x40, 0}));
    // The source becomes local enhancement data; colours and other
    // attributes stay, the held mosaic goes.
    const auto& cell = pass.page->cells[3][10];
    EXPECT_EQ(source_of(cell), CellSource::LOCAL_ENHANCEMENT);
    EXPECT_EQ(cell.attributes & cell_attr::UNDERLINE, cell_attr::UNDERLINE);
    EXPECT_EQ(cell.foreground, 3);
    EXPECT_EQ(cell.held_mosaic, 0);
    // Nothing else changed.
    EXPECT_EQ(pass.page->cells[3][12], brimtal_core::render::BLANK_CELL);
}

TEST(Level15Pass, CharactersComeFromThePagesSets)
{
    Pass pass;
    pass.page->designation = {4, 0xFF, 5};  // G2 set 4, G0 set 5
    // The last two triplets aim at the same cell. The second would replace 0x50 by 0x51 if the
    // pass took it, so the code found there shows whether it was ignored.
    pass.packet(0, {row_triplet(2), g2(1, 0x41), marked(2, 0x61, 12), g3(3, 0x50), Triplet {3, 0x0B, 0x51}});
    pass.run();
    EXPECT_EQ(pass.glyph(2, 1), (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 19, 4, 0x41, 0}));
    EXPECT_EQ(pass.glyph(2, 2), (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 0xFF, 5, 0x61, 16}));  // the caron as a hook above
    EXPECT_EQ(pass.glyph(2, 3), (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 20, 0, 0x50, 0}));     // level 3.5 G3 ignored
}

TEST(Level15Pass, TerminationMarkerEndsThePass)
{
    Pass pass;
    // What follows the marker is valid and marked as received, both in this packet and in the
    // next. The cells can stay blank only because the marker ends the whole pass, not just its
    // packet.
    pass.packet(0, {row_triplet(1), g2(1, 0x41), TERMINATION, g2(2, 0x42)});
    pass.packet(1, {row_triplet(2), g2(1, 0x43)});
    pass.run();
    EXPECT_EQ(pass.glyph(1, 1).code, 0x41);
    EXPECT_EQ(pass.page->cells[1][2], brimtal_core::render::BLANK_CELL);
    EXPECT_EQ(pass.page->cells[2][1], brimtal_core::render::BLANK_CELL);
}

TEST(Level15Pass, ActivePositionCarriesAcrossPacketsAndSkipsDamage)
{
    Pass pass;
    // The row set here has to survive a packet that never came and an empty first slot in packet
    // 2, so that 0x41 lands at row 6, column 7.
    pass.packet(0, {row_triplet(6)});
    pass.packet(2, {std::nullopt, g2(7, 0x41)});  // packet 1 not received
    pass.run();
    EXPECT_EQ(pass.glyph(6, 7).code, 0x41);
}

TEST(Level15Pass, HeaderPlacementsOnlyFromColumn8)
{
    for (const auto header : {HeaderPlacements::Allowed, HeaderPlacements::Refused}) {
        Pass pass;
        // No row triplet comes first, so the pass begins in row 0, the header. Column 5 is too far
        // left under either setting, column 8 depends on the setting, and row 24 is not affected
        // by it.
        pass.packet(0, {g2(5, 0x41), g2(8, 0x42), row_triplet(24), g2(39, 0x43)});
        pass.run(header);
        EXPECT_EQ(pass.page->cells[0][5], brimtal_core::render::BLANK_CELL);
        EXPECT_EQ(pass.glyph(0, 8).code, header == HeaderPlacements::Allowed ? 0x42 : 0);
        EXPECT_EQ(pass.glyph(24, 39).code, 0x43);
    }
}

TEST(Level15Pass, DoubleHeightHalves)
{
    Pass pass;
    // The height parts are set by hand in place of level 1 composition. Rows 4 and 5 make a full
    // pair, row 8 has a lower half without an upper one, and row 24 is the last row.
    pass.page->cells[4][2].height_part = HeightPart::UPPER;
    pass.page->cells[5][2].height_part = HeightPart::LOWER;
    pass.page->cells[8][3].height_part = HeightPart::LOWER;
    pass.page->cells[24][1].height_part = HeightPart::UPPER;
    pass.packet(0, {row_triplet(4), g2(2, 0x41), row_triplet(8), g2(3, 0x42), row_triplet(24), g2(1, 0x43)});
    pass.run();
    // The upper half carries its lower half along; a lower half alone is
    // left; row 24 has nothing below.
    EXPECT_EQ(pass.glyph(4, 2).code, 0x41);
    EXPECT_EQ(pass.glyph(5, 2).code, 0x41);
    EXPECT_EQ(source_of(pass.page->cells[5][2]), CellSource::LOCAL_ENHANCEMENT);
    EXPECT_EQ(pass.glyph(8, 3).code, 0);
    EXPECT_EQ(pass.glyph(24, 1).code, 0x43);
}

TEST(Level15Pass, OptionsOfThePass)
{
    // Level 1: nothing.
    Pass level1;
    level1.options.level = level::LEVEL_1;
    level1.packet(0, {row_triplet(1), g2(1, 0x41)});
    level1.run();
    EXPECT_EQ(level1.page->cells[1][1], brimtal_core::render::BLANK_CELL);

    // Designation code 15 only with its option.
    for (const bool include : {true, false}) {
        // Each round needs a new Pass, or the character placed in the first would still be on the
        // page in the second.
        Pass pass;
        pass.options.include_designation_15 = include;
        pass.packet(15, {row_triplet(1), g2(1, 0x41)});
        pass.run();
        EXPECT_EQ(pass.glyph(1, 1).code, include ? 0x41 : 0);
    }

    // Refusing placements that go back: (2,5) after (3,1) is dropped, and
    // the refused position still counts as the last one.
    Pass refusing;
    refusing.options.refuse_backward_placements = true;
    // After (3,1), position (2,5) goes back and is refused but remembered. (2,6) lies ahead of it
    // and is placed; measured against (3,1) it would have been refused as well.
    refusing.packet(0, {row_triplet(3), g2(1, 0x41), row_triplet(2), g2(5, 0x42), g2(6, 0x43)});
    refusing.run();
    EXPECT_EQ(refusing.glyph(3, 1).code, 0x41);
    EXPECT_EQ(refusing.glyph(2, 5).code, 0);
    EXPECT_EQ(refusing.glyph(2, 6).code, 0x43);
}

TEST(Level15Pass, AllocatesNothing)
{
    Pass pass;
    // Fills all 16 packets so that the pass has the most to do. Packet d writes to row d + 1,
    // column 2d.
    for (std::uint8_t d = 0; d < 16; ++d) {
        for (auto& t : pass.packets[d])
            t = g2(static_cast<std::uint8_t>(d * 2), 0x41);
        // Overwrites the first slot, so it has to follow the loop that fills them all.
        pass.packets[d][0] = row_triplet(static_cast<std::uint8_t>(d + 1));
    }
    pass.received = 0xFFFF;
    // No gtest check stands between the two counts, as one could allocate memory of its own.
    const std::size_t before = brimtal_base::testing::allocation_count();
    pass.run();
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Packet 15 writes to row 16, column 30, so this shows that the pass got as far as the last
    // packet. It relies on designation 15 being included by default.
    EXPECT_EQ(pass.glyph(16, 30).code, 0x41);
}

// ---- Real pages ---------------------------------------------------------

const std::string TTI_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/qteletextmaker-examples/";

// The pages of a page file, encoded into packets and acquired as a whole
// file is.
struct Acquired {
    // Acquisition can run here because all members, the decoder among them, are initialised before
    // the constructor's body starts.
    explicit Acquired(const std::string& name)
    {
        decoder::testing::acquire_page_file(decoder, TTI_DIR + name);
    }

    // The page composed at level 1 and then with the level 1.5 pass.
    std::unique_ptr<ComposedPage> composed(std::uint8_t magazine, std::uint8_t page_byte) const
    {
        auto page = std::make_unique<ComposedPage>();
        const auto* stored = decoder.pages.get(magazine, page_byte, brimtal_core::packet::ANY_SUBCODE);
        // A function that returns a value cannot use ASSERT, so a page that is not found is
        // recorded as a failure and an untouched page is returned.
        EXPECT_NE(stored, nullptr);
        if (!stored) return page;
        const CompositionOptions options {.level = level::LEVEL_1_5};
        // Level 1 has to be composed first: the pass replaces characters in finished cells and
        // reads their height parts.
        brimtal_core::compose::level1_page(*page, stored, {}, {}, options, {});
        apply_level15(*page, stored->packet26, stored->packet26_present, options, HeaderPlacements::Allowed);
        return page;
    }

    // The three vectors must stay declared ahead of decoder. Members are initialised in the order
    // of declaration, and the decoder's initialiser uses all of them.
    std::vector<brimtal_core::acq::store::StoredPage> slots = std::vector<brimtal_core::acq::store::StoredPage>(16);
    std::vector<brimtal_core::acq::enhancement::EnhancementEntry> entries =
        std::vector<brimtal_core::acq::enhancement::EnhancementEntry>(16);
    std::vector<brimtal_core::acq::enhancement::EnhancementPacket> records =
        std::vector<brimtal_core::acq::enhancement::EnhancementPacket>(64);
    brimtal_core::acq::Decoder decoder = brimtal_core::acq::Decoder::with_enhancement_store(
        slots, brimtal_core::acq::enhancement::EnhancementStore(entries, records), {});
};

struct Placed {
    std::uint8_t row;
    std::uint8_t column;
    std::uint8_t g3_code;
};

// Characters of the G3 set that the pages' packets 26 place (read from the
// page files by hand), the first and the last of each page among them.
TEST(Level15Pass, DemonstrationPagesShowTheirG3Characters)
{
    SKIP_WITHOUT_TESTDATA("tti/qteletextmaker-examples");
    struct Case {
        std::string file;
        std::uint8_t page_byte;
        std::vector<Placed> placed;
        // The number of G3 cells expected on the whole page, not just those listed in placed.
        std::size_t count;
    };
    const std::vector<Case> cases {
        {"Level1p5-Defcon.tti", 0x16, {{4, 9, 0x39}, {4, 32, 0x3A}, {5, 8, 0x76}, {17, 22, 0x73}}, 53},  // Defcon
        {"Level1p5-KLF.tti", 0x15, {{4, 13, 0x2A}, {10, 14, 0x6A}, {17, 17, 0x24}}, 24},              // KLF
        {"Level1p5-PleaseHammer.tti", 0x99, {{1, 5, 0x21}, {2, 8, 0x2B}, {23, 24, 0x67}}, 57},                 // Please Hammer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The Acquired object is gone at the end of this statement, while the page is held by its
        // own pointer and stays.
        const auto page = Acquired(c.file).composed(1, c.page_byte);
        for (const Placed& p : c.placed) {
            EXPECT_EQ(page->cells[p.row][p.column].glyph, (Glyph {brimtal_core::render::GlyphClass::ISOLATED, 20, 0, p.g3_code, 0}))
                << int(p.row) << "," << int(p.column);
            EXPECT_EQ(source_of(page->cells[p.row][p.column]), CellSource::LOCAL_ENHANCEMENT);
            // A G3 glyph exists for it.
            EXPECT_NE(brimtal_core::charset::glyph_key(brimtal_core::render::glyph_base_key_of(page->cells[p.row][p.column].glyph)), 0u);
        }
        // Counting over the whole page catches characters that are missing or placed in excess,
        // which the few listed positions could not show.
        std::size_t g3_cells = 0;
        for (const auto& row : page->cells)
            for (const auto& cell : row)
                g3_cells += cell.glyph.table == 20 ? 1 : 0;
        EXPECT_EQ(g3_cells, c.count);
    }
}

} // namespace

} // namespace level15_test
