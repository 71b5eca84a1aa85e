// The composition driver: the choice of stored sub-page, the header label,
// and the composed page with its clock, link row and markers.

#include "decoder/engine/render/compose.hpp"

#include "decoder/engine.hpp"
#include "brimtal_core/compose/level1_page.hpp"
#include "brimtal_core/tests/enhance_fixture.hpp"
#include "engine_fixture.hpp"
#include "page_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace compose_test {

namespace {

using decoder::engine::Engine;
using decoder::engine::LinkRow;
using decoder::engine::PageSubcode;
using decoder::testing::Feeder;
using decoder::testing::header;
using decoder::testing::row;
namespace render = decoder::engine::render;

std::string label_string(const render::PageLabel& label) { return {label.begin(), label.end()}; }

// Row text of the composed page's cells from `column` on, `length` codes.
std::string cell_text(const render::ComposedPage& page, std::size_t r, std::size_t column, std::size_t length)
{
    std::string text;
    for (std::size_t c = column; c < column + length; ++c)
        text += static_cast<char>(page.cells[r][c].glyph.code);
    return text;
}

// Sends each sub-page in turn (header, row 1 naming the sub-code), then
// closes the stream.
Engine engine_with(std::uint16_t page, std::initializer_list<std::uint16_t> subcodes)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    Feeder feeder {engine};
    for (std::uint16_t subcode : subcodes) {
        feeder.push(header(page, subcode));
        feeder.push(row(page, 1, "SUB " + std::to_string(subcode)));
    }
    feeder.finish();
    return engine;
}

TEST(Engine, StoreSizeIsClampedToItsLimits)
{
    EXPECT_EQ(Engine::with_store(0).acquisition.pages.slots().size(), 1U);
    EXPECT_EQ(Engine::with_store(256).acquisition.pages.slots().size(), 256U);
    EXPECT_EQ(Engine::with_store(100'000).acquisition.pages.slots().size(), 4096U);
    EXPECT_EQ(Engine::with_store(1).acquisition.pages.size(), 1U);
}

TEST(StoredPage, PageNumbersOutsideTheStoreGiveNone)
{
    Engine engine = engine_with(0x100, {0});
    Feeder feeder {engine};
    feeder.push(header(0x8FD));  // page byte 0xFF is a time filler, never stored
    feeder.finish();

    EXPECT_NE(render::stored_page(engine, 0x100, std::nullopt), nullptr);
    EXPECT_NE(render::stored_page(engine, 0x8FD, std::nullopt), nullptr);
    EXPECT_EQ(render::stored_page(engine, 0x0FF, std::nullopt), nullptr);
    EXPECT_EQ(render::stored_page(engine, 0x900, std::nullopt), nullptr);
    EXPECT_EQ(render::stored_page(engine, 0x000, std::nullopt), nullptr);
    EXPECT_EQ(render::stored_page(engine, 0x101, std::nullopt), nullptr) << "not stored";
}

TEST(StoredPage, ChoosesTheRequestedTheNewestOrTheFirstSubPage)
{
    // Received in the order 1, 3, 2: the newest is 2, the lowest 1.
    Engine engine = engine_with(0x200, {0x0001, 0x0003, 0x0002});
    const auto subcode_of = [&](std::optional<std::uint16_t> requested) {
        const auto* stored = render::stored_page(engine, 0x200, requested);
        return stored ? int(stored->subcode) : -1;
    };

    EXPECT_EQ(subcode_of(0x0003), 0x0003);
    EXPECT_EQ(subcode_of(0x0005), 0x0002) << "a sub-code not held falls back to the newest, not the lowest";
    EXPECT_EQ(subcode_of(0xC003), 0x0003) << "the request is taken AND 0x3F7F";
    EXPECT_EQ(subcode_of(std::nullopt), 0x0002);

    engine.whole_file_pages.insert(0x200);
    EXPECT_EQ(subcode_of(std::nullopt), 0x0001) << "a page file's page starts at its lowest sub-code";
    EXPECT_EQ(subcode_of(0x0003), 0x0003);
}

TEST(PageLabel, NumberAndPositionAmongTheHeldSubCodes)
{
    Engine engine = engine_with(0x1A0, {0x0001, 0x0002});
    struct Case {
        std::uint16_t page;
        bool with_position;
        std::uint16_t subcode;
        std::string_view label;
    };
    for (const Case& c : {
             Case {0x1A0, false, 0x0002, "P1A0   "},
             Case {0x1A0, true, 0x0002, "P1A0/2 "},
             Case {0x1A0, true, 0x0001, "P1A0/1 "},
             Case {0x1A0, true, 0x0005, "P1A0/0 "},  // not held
             Case {0x1FF, false, 0, "P1FF   "},
             Case {0x0FF, true, 0x0001, "PFF/0  "},   // outside the store: no position
             Case {0x900, true, 0x0001, "P900/0 "},
             Case {0xFFFF, true, 0x0001, "PFFFF/0"},
             Case {0x1A1, true, 0x3F7F, "P1A1/0 "},   // nothing held: the filler does not count
         }) {
        EXPECT_EQ(label_string(render::page_label(engine, c.page, c.with_position, c.subcode)), c.label)
            << std::hex << c.page << " " << c.subcode;
    }
}

TEST(ComposePage, HeaderShowsTheLabelAndTheLatestClockOfAnyMagazine)
{
    Engine engine = Engine::with_store(16);
    Feeder feeder {engine};
    feeder.push(header(0x100, 0x0002, "CHANNEL 100 TUE 14 DEC  12:00:00"));
    feeder.push(row(0x100, 1, "HELLO"));
    feeder.push(header(0x100, 0x0003, "CHANNEL 100 TUE 14 DEC  12:00:01"));
    feeder.push(header(0x200, 0x0000, "CHANNEL 200 TUE 14 DEC  12:00:09"));
    feeder.finish();

    const auto* stored = render::stored_page(engine, 0x100, std::uint16_t {0x0002});
    ASSERT_NE(stored, nullptr);
    const auto plain = render::compose_page(engine, 0x100, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    EXPECT_EQ(cell_text(plain, 0, 0, 7), "P100   ");
    EXPECT_EQ(cell_text(plain, 0, 8, 11), "CHANNEL 100");
    EXPECT_EQ(cell_text(plain, 0, 32, 8), "12:00:09") << "the rolling clock of the latest header";
    EXPECT_EQ(cell_text(plain, 1, 0, 5), "HELLO");

    const auto chosen = render::compose_page(engine, 0x100, *stored, true, brimtal_core::render::ViewMode::NORMAL);
    EXPECT_EQ(cell_text(chosen, 0, 0, 7), "P100/1 ");

    engine.composition.rolling_clock = false;
    const auto own_clock = render::compose_page(engine, 0x100, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    EXPECT_EQ(cell_text(own_clock, 0, 32, 8), "12:00:00");
}

TEST(ComposePage, LinkRowReplacesRow24WithMarkersInsideTheGrid)
{
    Engine engine = engine_with(0x150, {0x0000});
    LinkRow link_row;
    link_row.codes.fill(' ');
    const std::string_view labels = "    NEWS     SPORT";
    std::copy(labels.begin(), labels.end(), link_row.codes.begin());
    link_row.marker_list = {3, 45};
    link_row.marker_count = 2;
    engine.link_rows[PageSubcode {0x150, 0x0000}] = link_row;

    const auto* stored = render::stored_page(engine, 0x150, std::nullopt);
    ASSERT_NE(stored, nullptr);
    const auto page = render::compose_page(engine, 0x150, *stored, false, brimtal_core::render::ViewMode::NORMAL);

    EXPECT_EQ(page.cells[24][3].glyph, brimtal_core::compose::LINK_MARKER_GLYPH);
    EXPECT_EQ(cell_text(page, 24, 4, 4), "NEWS");
    EXPECT_EQ(cell_text(page, 24, 13, 5), "SPORT");
    for (std::size_t c = 0; c < 40; ++c) {
        if (c != 3) {
            EXPECT_NE(page.cells[24][c].glyph, brimtal_core::compose::LINK_MARKER_GLYPH) << "column " << c;
        }
    }
    // The marked cell keeps the colours and attributes it had without marker.
    engine.link_rows[PageSubcode {0x150, 0x0000}].marker_count = 0;
    const auto unmarked = render::compose_page(engine, 0x150, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    auto marked = page.cells[24][3];
    marked.glyph = unmarked.cells[24][3].glyph;
    EXPECT_EQ(marked, unmarked.cells[24][3]);

    // Another sub-code has no link row: row 24 is the page's own.
    EXPECT_EQ(render::compose_page(engine, 0x151, *stored, false, brimtal_core::render::ViewMode::NORMAL).cells[24][3].glyph.code, ' ');
}

TEST(ComposePage, EveryLevelIsTheLevel1PageForNow)
{
    Engine engine = engine_with(0x300, {0x0000});
    const auto* stored = render::stored_page(engine, 0x300, std::nullopt);
    ASSERT_NE(stored, nullptr);

    engine.composition.level = brimtal_core::PresentationLevel::LEVEL_1;
    brimtal_core::render::PageOverlay overlay;
    overlay.label = {'P', '3', '0', '0', ' ', ' ', ' '};
    overlay.clock_shown = false;  // the rolling header holds only spaces
    render::ComposedPage level1;
    brimtal_core::compose::level1_page(level1, stored, brimtal_core::compose::page_packets(*stored),
                        brimtal_core::compose::magazine_data(engine.acquisition.magazine(3)), engine.composition, overlay);
    EXPECT_EQ(render::compose_page(engine, 0x300, *stored, false, brimtal_core::render::ViewMode::NORMAL), level1);

    for (const auto level : {brimtal_core::PresentationLevel::LEVEL_1_5, brimtal_core::PresentationLevel::LEVEL_2_5, brimtal_core::PresentationLevel::LEVEL_3_5}) {
        engine.composition.level = level;
        EXPECT_EQ(render::compose_page(engine, 0x300, *stored, false, brimtal_core::render::ViewMode::NORMAL), level1) << static_cast<int>(level);
    }
}

TEST(ComposePage, ViewModeIsCarriedToThePage)
{
    Engine engine = engine_with(0x400, {0x0000});
    const auto* stored = render::stored_page(engine, 0x400, std::nullopt);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(render::compose_page(engine, 0x400, *stored, false, brimtal_core::render::ViewMode::NOT_RENDERED).view_mode, brimtal_core::render::ViewMode::NOT_RENDERED);
    EXPECT_EQ(render::compose_page(engine, 0x400, *stored, false, brimtal_core::render::ViewMode::TRANSPARENT_BACKGROUNDS).view_mode, brimtal_core::render::ViewMode::TRANSPARENT_BACKGROUNDS);
}

// A page file's 40 characters of an object-page packet: the designation
// code, then the triplets packed three characters each, the rest
// Termination Markers.
std::string object_row(std::uint8_t designation, std::vector<brimtal_core::packet::triplets::Triplet> triplets)
{
    triplets.resize(13, brimtal_core::testing::tri::terminate());
    std::string row(1, static_cast<char>(0x40 | designation));
    for (const auto& t : triplets) {
        row += static_cast<char>(0x40 | t.address);
        row += static_cast<char>(0x40 | t.mode | (t.data & 1) << 5);
        row += static_cast<char>(0x40 | t.data >> 1);
    }
    return row;
}

// An object page whose only object, an active one at pointer 0 (pointer
// packet 1 all zeros: the object starts packet 3), writes `word` on `row`
// from column 2.
std::string object_page(std::string_view number, int function, std::uint8_t row, std::string_view word)
{
    namespace tri = brimtal_core::testing::tri;
    std::vector body {tri::define(brimtal_core::packet::triplets::ObjectType::Active), tri::set_active_position(row, 0)};
    for (std::size_t i = 0; i < word.size(); ++i)
        body.push_back(tri::g0(static_cast<std::uint8_t>(2 + i), static_cast<std::uint8_t>(word[i])));
    return fmt::format("PN,{}00\r\nPF,{},2\r\nOL,1,{}\r\nOL,3,{}\r\n", number, function,
                       std::string(40, '@').replace(0, 1, "A"), object_row(0, body));
}

// Magazine 1: its organisation table gives pages 110 to 113 the entries
// (uses the GPOP, POP link number) yes/0, no/0, no/1 and yes/1; its GPOP
// 1E0 and its POP link 1, page 1E1, each name an active default object, one
// that writes "GLOBAL" on row 5 and one that writes "NORMAL" on row 6. The
// pages hold a row of text and no enhancement data of their own.
TEST(ComposePage, OnlyPagesThatUseTheGpopShowItsDefaultObjects)
{
    std::string entries(40, '@');
    entries[2 * 10] = 'H';  // page 110: 8, the GPOP flag
    entries[2 * 11] = '@';  // page 111: 0
    entries[2 * 12] = 'A';  // page 112: POP link 1
    entries[2 * 13] = 'I';  // page 113: both
    // Object-page links: magazine, page tens and units, sub-code, no side
    // panels, an active object 1 of reference 0.
    const std::string links = "AN@@AA@@@@"   // GPOP 1E0
                              "ANA@AA@@@@"   // POP link 1: 1E1
                              "AOO@A@@@@@"   // none
                              "AOO@A@@@@@";  // none
    std::string file = fmt::format("PN,1FE00\r\nPF,6,3\r\nOL,1,{}\r\nOL,19,{}\r\n", entries, links);
    file += object_page("1E0", 2, 5, "GLOBAL");
    file += object_page("1E1", 3, 6, "NORMAL");
    for (const char* page : {"110", "111", "112", "113"})
        file += fmt::format("PN,{}00\r\nOL,1,PAGE {}\r\n", page, page);

    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::acquire_page_file(engine.acquisition,
                                        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    struct Case {
        std::uint16_t page;
        bool global;
        bool normal;
    };
    for (const Case c : {Case {0x110, true, false}, Case {0x111, false, false}, Case {0x112, false, true},
                         Case {0x113, true, true}}) {
        const auto* stored = render::stored_page(engine, c.page, std::nullopt);
        ASSERT_NE(stored, nullptr) << std::hex << c.page;
        const auto composed = render::compose_page(engine, c.page, *stored, false, brimtal_core::render::ViewMode::NORMAL);
        std::string shown;
        for (std::size_t r = 0; r < render::PAGE_ROWS; ++r)
            shown += decoder::testing::row_text(composed, r) + "\n";
        EXPECT_NE(shown.find("PAGE " + fmt::format("{:X}", c.page)), std::string::npos) << shown;
        EXPECT_EQ(decoder::testing::row_text(composed, 5).substr(2, 6) == "GLOBAL", c.global) << shown;
        EXPECT_EQ(shown.find("GLOBAL") != std::string::npos, c.global) << shown;
        EXPECT_EQ(decoder::testing::row_text(composed, 6).substr(2, 6) == "NORMAL", c.normal) << shown;
        EXPECT_EQ(shown.find("NORMAL") != std::string::npos, c.normal) << shown;
    }
}

} // namespace

} // namespace compose_test
