/*
 * Turns one row of character codes and its per-column enhancement writes into display cells and
 * checks the result. A row test fills the fixture's codes, writes and attributes, then calls run,
 * which decodes into the carried state's columns and finishes those into cells. Two tests use
 * random rows instead and compare two decoders with each other. Spacing state and carried state
 * stay in the fixture after a run, so one fixture stands for one row, and a test that needs the
 * row below hands the carried state on itself.
 */
#include "brimtal_core/enhance/row.hpp"
#include "brimtal_core/level1/row.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace enhance_row_test {

namespace {

using namespace brimtal_core;
using namespace brimtal_core::enhance;
using namespace brimtal_core::enhance::row;
using render::Cell;
using render::Glyph;
using render::GlyphClass;
namespace cell_attr = render::cell_attr;

// One row being decoded: its codes, the walk's writes for it and the state
// carried through it.
struct RowFixture {
    level1::page::RowCodes codes {};
    std::array<ColumnWrites, WALK_COLUMNS> writes {};
    std::vector<AdaptiveSpan> spans;
    RowAttributes attributes { .double_height_allowed = true };
    // Held by pointer so that a test can move it into the fixture of the next row, as the lower
    // half test does.
    std::unique_ptr<CarriedState> carried = std::make_unique<CarriedState>();
    SpacingState state {};

    // A zero code is a spacing attribute, not a space, so untouched columns get ' ' to keep them
    // from changing colours or modes.
    RowFixture() { codes.codes.fill(' '); }

    void text(std::size_t column, std::string_view s)
    {
        for (std::size_t i = 0; i < s.size() && column + i < 40; ++i)
            codes.codes[column + i] = static_cast<std::uint8_t>(s[i]);
    }

    // Decodes and finishes columns 0 to 39.
    const CellColumns& run(bool lower_half = false)
    {
        // A lower half has no codes of its own, which a null pointer tells the decoder; the writes
        // still apply to it.
        decode_columns(state, lower_half ? nullptr : &codes, 0, 40, writes, spans, attributes, carried->columns);
        // Has to follow decode_columns, which fills the columns in the carried state that the
        // cells are made from.
        finish_cells(*carried, 0, 40, attributes.double_height_allowed);
        return carried->cells;
    }

    // Needs a column that holds a cell. A lower half leaves some columns empty, so its test looks
    // at the cells directly.
    const Cell& at(std::size_t c) const { return *carried->cells[c]; }
};

std::uint8_t phase_of(const Cell& cell) { return (cell.attributes & cell_attr::FLASH_PHASE_MASK) >> cell_attr::FLASH_PHASE_SHIFT; }
// The bits stay unshifted, so the result compares directly with DOUBLE_WIDTH_LEFT and
// DOUBLE_WIDTH_RIGHT, and 0 means normal width.
std::uint8_t width_of(const Cell& cell) { return cell.attributes & cell_attr::DOUBLE_WIDTH_MASK; }

TEST(GlyphOf, ByCharacterKind)
{
    struct Case {
        CharacterKind kind;
        std::uint8_t code, mark, g0, second;
        bool separated;
        Glyph glyph;
        bool cannot_be_shown;
    };
    // A mosaic's pattern is its code without bit 5: 0x7F gives 0x3F and 0x21 gives 0x01. An at
    // sign arrives as 0x2A and leaves as 0x40. Whether a G2 code can be shown depends on the
    // second set: 0x59 is blank in set 0 but has a glyph in set 1. A character that cannot be
    // shown gives a blank glyph and sets the flag.
    const Case cases[] = {
        { CharacterKind::G0, 0x65, 2, 3, 0, false, { GlyphClass::ISOLATED, 0xFF, 3, 0x65, 2 }, false },
        { CharacterKind::G0, 0x61, 12, 0, 4, false, { GlyphClass::ISOLATED, 0xFF, 0, 0x61, 16 }, false },  // hook above over G2 set 4
        { CharacterKind::G0, 0x61, 12, 0, 3, false, { GlyphClass::ISOLATED, 0xFF, 0, 0x61, 12 }, false },
        { CharacterKind::AtSign, 0x2A, 0, 2, 0, false, { GlyphClass::ISOLATED, 0xFF, 2, 0x40, 0 }, false },
        { CharacterKind::G1, 0x41, 0, 1, 0, false, { GlyphClass::ISOLATED, 0xFF, 1, 0x41, 0 }, false },  // blast-through
        { CharacterKind::G1, 0x7F, 0, 0, 0, false, { GlyphClass::MOSAIC, 0, 0x3F, 2, 0x7F }, false },
        { CharacterKind::G1, 0x21, 0, 0, 0, true, { GlyphClass::MOSAIC, 1, 0x01, 2, 0x21 }, false },
        { CharacterKind::G2, 0x3B, 0, 0, 2, false, { GlyphClass::ISOLATED, 19, 2, 0x3B, 0 }, false },
        { CharacterKind::G2, 0x59, 0, 0, 0, false, { GlyphClass::BLANK, 0, 0, 0, 0 }, true },
        { CharacterKind::G2, 0x59, 0, 0, 1, false, { GlyphClass::ISOLATED, 19, 1, 0x59, 0 }, false },
        { CharacterKind::G2, 0x65, 0, 0, 0, false, { GlyphClass::BLANK, 0, 0, 0, 0 }, true },
        { CharacterKind::G3, 0x50, 0, 0, 0, false, { GlyphClass::ISOLATED, 20, 0, 0x50, 0 }, false },
        { CharacterKind::G3, 0x7E, 0, 0, 0, false, { GlyphClass::BLANK, 0, 0, 0, 0 }, true },
        { CharacterKind::G3, 0x6E, 0, 0, 0, false, { GlyphClass::BLANK, 0, 0, 0, 0 }, true },
    };
    for (const Case& c : cases) {
        const GlyphOf g = glyph_of(c.kind, c.code, c.mark, c.g0, c.second, c.separated);
        EXPECT_EQ(g.glyph, c.glyph) << int(c.kind) << " " << std::hex << int(c.code);
        EXPECT_EQ(g.cannot_be_shown, c.cannot_be_shown) << int(c.kind) << " " << std::hex << int(c.code);
    }
}

TEST(DecodeColumns, WithoutEnhancementsMatchesLevel1)
{
    // Random rows of codes, without the codes that level 1 and level 2.5 treat
    // differently (box codes outside boxed pages, double width and size).
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 0x7F);
    for (int round = 0; round < 2000; ++round) {
        RowFixture f;
        for (auto& code : f.codes.codes) {
            do
                code = static_cast<std::uint8_t>(byte(random));
            while (code == 0x0A || code == 0x0B || code == 0x0E || code == 0x0F);
        }
        f.codes.missing = random() & 0xFFFFFFFFFFULL;
        const auto& cells = f.run();
        // Has to agree with the fixture's double_height_allowed, or the two decoders would differ
        // on rows with 0x0D, which the loop above lets through.
        const level1::row::RowContext context { .double_height_allowed = true };
        const auto level1 = level1::row::decode_row(f.codes.codes, f.codes.missing, context);
        for (std::size_t c = 0; c < 40; ++c) {
            ASSERT_TRUE(cells[c]);
            ASSERT_EQ(*cells[c], level1.cells[c]) << "seed " << seed << " round " << round << " column " << c;
        }
        // A Double Height code in the last column has no column to act on
        // here; level 1 still counts it for the row.
        if (f.codes.codes[39] != 0x0D) {
            EXPECT_EQ(f.state.row_double_height, level1.double_height) << "seed " << seed;
        }
    }
}

// decode_unwritten_columns takes neither writes nor spans, so it has to give what decode_columns
// gives for empty ones. A change to how codes are decoded in one of them must hold in the other
// too.
TEST(DecodeColumns, UnwrittenColumnsDecodeAsWithEmptyWrites)
{
    // Random rows of every code, as a row, a lower half and a side panel,
    // under random row attributes.
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 0xFF);
    const std::array<ColumnWrites, WALK_COLUMNS> no_writes {};
    for (int round = 0; round < 2000; ++round) {
        level1::page::RowCodes codes {};
        for (auto& code : codes.codes)
            code = static_cast<std::uint8_t>(byte(random));
        codes.missing = random() & 0xFFFFFFFFFFULL;
        // Members in braces are initialised in order, so one seed draws the same attributes each
        // time.
        const RowAttributes attributes {
            .black_background_substitution = (random() & 1) != 0,
            .boxed_page = (random() & 1) != 0,
            .strict_start_box = (random() & 1) != 0,
            .double_height_allowed = (random() & 1) != 0,
            .g2_set = static_cast<std::uint8_t>(random() % 8),
            .first_g0 = { static_cast<std::uint8_t>(random() % 19), static_cast<std::uint8_t>(random() % 29) },
            .second_g0 = { (random() & 1) != 0 ? NO_SECOND_G0 : std::uint8_t { 3 }, 2 },
            .foreground_table = static_cast<std::uint8_t>(random() % 4),
            .background_table = static_cast<std::uint8_t>(random() % 4),
            .row_colour = static_cast<std::uint8_t>(random() % 32),
        };
        const level1::page::RowCodes* row_codes = (random() % 4) == 0 ? nullptr : &codes;
        const bool panel = (random() % 4) == 0;
        const std::uint8_t first = panel ? 40 : 0;
        // A panel starts at column 40 and is 1 to 40 columns wide: a remainder of 0 ends it before
        // column 41, one of 39 before column 80.
        const std::uint8_t end = panel ? static_cast<std::uint8_t>(41 + random() % 40) : 40;

        // make_unique value-initialises both, so columns outside the decoded range start out equal
        // and the whole structures can be compared.
        auto written = std::make_unique<DecodedColumns>();
        auto unwritten = std::make_unique<DecodedColumns>();
        SpacingState written_state {};
        SpacingState unwritten_state {};
        decode_columns(written_state, row_codes, first, end, no_writes, {}, attributes, *written);
        decode_unwritten_columns(unwritten_state, row_codes, first, end, attributes, *unwritten);
        ASSERT_EQ(*unwritten, *written) << "seed " << seed << " round " << round;
        ASSERT_EQ(unwritten_state.row_double_height, written_state.row_double_height) << "seed " << seed;
        ASSERT_EQ(unwritten_state.foreground, written_state.foreground) << "seed " << seed;
        ASSERT_EQ(unwritten_state.background, written_state.background) << "seed " << seed;
    }
}

TEST(DecodeColumns, DoubleWidthPairsHalvesButNotAtTheLastColumn)
{
    // Code 0x0E acts from the next column, code 0x0C at its own. Columns 10 and 11 therefore form
    // one wide 'A' and column 12 is normal again. The code in column 38 would start a pair at 39,
    // but its right half would fall on column 40, so 'Z' keeps normal width.
    RowFixture f;
    f.codes.codes[9] = 0x0E;  // double width from column 10
    f.text(10, "AB");
    f.codes.codes[12] = 0x0C;  // normal size at 12
    f.codes.codes[38] = 0x0E;
    f.codes.codes[39] = 'Z';
    f.run();
    EXPECT_EQ(width_of(f.at(9)), 0);
    EXPECT_EQ(width_of(f.at(10)), cell_attr::DOUBLE_WIDTH_LEFT);
    EXPECT_EQ(width_of(f.at(11)), cell_attr::DOUBLE_WIDTH_RIGHT);
    EXPECT_EQ(f.at(11).glyph.code, 'A');  // column 11 repeats column 10; its "B" is not decoded
    EXPECT_EQ(width_of(f.at(12)), 0);
    EXPECT_EQ(f.at(39).glyph.code, 'Z');
    EXPECT_EQ(width_of(f.at(39)), 0);
}

TEST(DecodeColumns, IncrementalAndDecrementalFlash)
{
    struct Case {
        std::uint8_t rate;
        std::array<std::uint8_t, 4> phases;
    };
    // One write at column 5 sets the flash for the columns after it. Rate 4 moves the phase up by
    // one per column, from 3 back to 1; rate 5 moves it down, from 1 to 3; rate 2 keeps phase 2
    // throughout.
    for (const Case& c : { Case { 4, { 1, 2, 3, 1 } }, Case { 5, { 1, 3, 2, 1 } }, Case { 2, { 2, 2, 2, 2 } } }) {
        RowFixture f;
        f.text(0, "0123456789");
        f.writes[5].changes.flash = Flash { 1, c.rate };
        f.run();
        EXPECT_EQ(f.at(4).flashing, 0);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(f.at(5 + i).flashing, 1);
            EXPECT_EQ(phase_of(f.at(5 + i)), c.phases[i]) << "rate " << int(c.rate) << " column " << 5 + i;
        }
    }
}

TEST(DecodeColumns, PassiveCharacterWinsWithItsOwnAttributes)
{
    RowFixture f;
    f.text(0, "abcdef");
    f.writes[3].local = CharacterWrite { CharacterKind::G0, 'L', 0 };
    f.writes[3].active = CharacterWrite { CharacterKind::G0, 'A', 0 };
    f.writes[3].changes.foreground = 1;
    // The passive character shows its own colours 2 and 4, not the foreground 1 set for the same
    // column. That change is still taken into the row's state, which is why column 4 shows colour
    // 1.
    f.writes[3].passive = PassiveWrite { { CharacterKind::G0, 'P', 0 }, { .foreground = 2, .background = 4 }, {} };
    f.writes[4].local = CharacterWrite { CharacterKind::G0, 'L', 0 };
    f.writes[4].active = CharacterWrite { CharacterKind::G0, 'A', 0 };
    f.writes[5].active = CharacterWrite { CharacterKind::G0, 'A', 0 };
    f.run();
    EXPECT_EQ(f.at(3).glyph.code, 'P');
    EXPECT_EQ(f.at(3).foreground, 2);
    EXPECT_EQ(f.at(3).background, 4);
    EXPECT_EQ(source_of(f.at(3)), render::CellSource::PASSIVE_OBJECT);
    EXPECT_EQ(f.at(4).glyph.code, 'L');  // local before active
    EXPECT_EQ(f.at(4).foreground, 1);    // the local colour holds on
    EXPECT_EQ(source_of(f.at(4)), render::CellSource::LOCAL_ENHANCEMENT);
    EXPECT_EQ(f.at(5).glyph.code, 'A');
    EXPECT_EQ(source_of(f.at(5)), render::CellSource::ACTIVE_OBJECT);
    EXPECT_EQ(f.at(6).glyph.code, ' ');
    EXPECT_EQ(source_of(f.at(6)), render::CellSource::LEVEL1);
}

TEST(DecodeColumns, AdaptiveColoursOnlyInsideTheSpan)
{
    RowFixture f;
    f.text(0, "abcdefghijklmnopqrst");
    // Object 5 covers columns 10 to 12, both included. Column 11 has no write of its own, so it
    // keeps its level 1 'l' but takes the object's colour 3; column 13 is back at 7.
    f.spans = { AdaptiveSpan { 5, 10, 12 } };
    f.writes[10].adaptive_object = 5;
    f.writes[10].adaptive_changes.foreground = 3;
    f.writes[10].adaptive = AdaptiveCharacter { { CharacterKind::G0, 'X', 0 }, {} };
    f.writes[12].adaptive_object = 5;
    f.writes[12].adaptive = AdaptiveCharacter { { CharacterKind::G0, 'Y', 0 }, {} };
    f.run();
    EXPECT_EQ(f.at(9).foreground, 7);
    for (std::size_t c = 10; c <= 12; ++c)
        EXPECT_EQ(f.at(c).foreground, 3) << c;
    EXPECT_EQ(f.at(11).glyph.code, 'l');
    EXPECT_EQ(f.at(12).glyph.code, 'Y');
    EXPECT_EQ(f.at(13).foreground, 7);
    // The adaptive colour is laid over the span and does not enter the spacing state, so nothing
    // has to be restored after column 12.
    EXPECT_EQ(f.state.foreground, 7);
}

TEST(DecodeColumns, StartBoxOnBoxedPagesOnly)
{
    struct Case {
        bool boxed_page;
        bool strict;
        bool doubled;
        std::array<std::uint8_t, 3> boxed;  // columns 10, 11, 12
    };
    // A strict start needs two 0x0B codes in a row, and the box then opens between them, at column
    // 11. Without strictness the single code in column 10 opens it at the same place. On a page
    // that is not boxed even the doubled code does nothing.
    const Case cases[] = {
        { true, true, true, { 0, 1, 1 } },
        { true, true, false, { 0, 0, 0 } },
        { true, false, false, { 0, 1, 1 } },
        { false, true, true, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        RowFixture f;
        f.attributes.boxed_page = c.boxed_page;
        f.attributes.strict_start_box = c.strict;
        f.codes.codes[10] = 0x0B;
        if (c.doubled)
            f.codes.codes[11] = 0x0B;
        f.run();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(f.at(10 + i).boxed, c.boxed[i]) << c.boxed_page << c.strict << c.doubled << " column " << 10 + i;
    }
}

TEST(DecodeColumns, DoubleHeightOnlyWhereAllowed)
{
    for (const bool allowed : { true, false }) {
        RowFixture f;
        f.attributes.double_height_allowed = allowed;
        f.codes.codes[0] = 0x0D;
        f.text(1, "Tall");
        f.run();
        // The code in column 0 acts from column 1. Where double height is refused, the row flag
        // and the cover mark for the next row have to stay off too, or the row below would lose
        // its own text.
        EXPECT_EQ(f.at(1).height_part, allowed ? render::HeightPart::UPPER : render::HeightPart::NORMAL);
        EXPECT_EQ(f.state.row_double_height, allowed);
        EXPECT_EQ(f.carried->covered_next[1], allowed);
    }
}

TEST(FinishCells, LowerHalfCopiesTheUpperHalfAndLeavesOtherColumnsEmpty)
{
    RowFixture f;
    f.codes.codes[0] = 0x0D;
    f.text(1, "Tall");
    f.codes.codes[6] = 0x0C;  // normal size again from column 6
    f.run();
    // The step from one row to the next: the finished cells become the last row, the cover marks
    // move along with them, and the new marks start out clear. Without it the lower half would
    // find nothing to copy.
    f.carried->last_row = f.carried->cells;
    f.carried->covered = f.carried->covered_next;
    f.carried->covered_next.fill(false);

    RowFixture lower;
    lower.carried = std::move(f.carried);
    // Column 20 was normal size above, so it is not covered; with no codes in this row, the write
    // alone makes its cell.
    lower.writes[20].local = CharacterWrite { CharacterKind::G0, 'E', 0 };
    const auto& cells = lower.run(true);
    EXPECT_EQ(cells[1]->glyph.code, 'T');
    EXPECT_EQ(cells[1]->height_part, render::HeightPart::LOWER);
    // The double height code's own column is still normal size, so no lower half lies below it.
    EXPECT_FALSE(cells[0]);
    EXPECT_FALSE(cells[10]);
    ASSERT_TRUE(cells[20]);
    EXPECT_EQ(cells[20]->glyph.code, 'E');
}

} // namespace

} // namespace enhance_row_test
