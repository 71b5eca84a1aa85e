/*
 * Feeds an engine the material that arrives beside the page rows and checks what it keeps. Link
 * lines, labelled links and cursor lines of a page file go in through take_page_file, which fills
 * link_lines and link_rows, both keyed by page and subcode, and the cursor queue. Input records of
 * a stream go in packet by packet through take_data_line, which fills the cursor and control
 * queues. The drawing tests at the end also feed the same text to the engine's acquisition,
 * because a page can be composed only once it is stored there.
 */
#include "decoder/engine/side_input.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include "brimtal_audio/tests/fragment_builder.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_formats/tti/reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace decoder::engine {
namespace side_input_test {
namespace {

using brimtal_formats::page::Page;
using fragment_builder::Packet;

// Runs the whole text through the reader in one feed. finish gets the same sink as feed, so pages
// handed over only at the end of the text land in the same list.
std::vector<Page> read_pages(std::string_view text)
{
    brimtal_formats::tti::TtiReader reader;
    std::vector<Page> pages;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        // Items of other kinds are passed over. The page is copied out of the item, as the list
        // outlives the callback.
        if (const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value)) pages.push_back(*page->page);
    };
    reader.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), sink);
    reader.finish(sink);
    return pages;
}

// For texts that hold exactly one page. EXPECT_EQ only records a wrong count and carries on, so
// at(0) is what stops the test, by throwing, when the text gave no page.
Page page_of(std::string_view text)
{
    auto pages = read_pages(text);
    EXPECT_EQ(pages.size(), 1u);
    return pages.at(0);
}

// Makes control codes visible in a comparison: a code below 0x20 is shown as the character that
// many places after '0', so colour code 7 reads as "7" and 2 as "2". Other codes are shown as they
// are.
std::string row_text(const LinkRow& row)
{
    std::string text;
    for (const std::uint8_t c : row.codes) text += c < 0x20 ? static_cast<char>('0' + c) : static_cast<char>(c);
    return text;
}

TEST(PageFileLinks, LinkLinesBecomeTexts)
{
    Engine engine = Engine::with_store(16);
    // "15000" is page 150 with subcode 00, hence the key { 0x150, 0 }. An LT line gives row,
    // column, width and target in that order. An LK line gives its number first, which is read as
    // hexadecimal digits (200 becomes 0x200), while its target stays text even when it is a page
    // number such as 150.
    take_page_file(engine, page_of("PN,15000\nLT,1,0,10,1A0\nLT,2,5,4,ABCD:101\nLK,200,https://example.org/a\nLK,201,150\n"));
    const auto& lines = engine.link_lines.at({ 0x150, 0 });
    ASSERT_EQ(lines.spans.size(), 2u);
    EXPECT_EQ(lines.spans[0], (links::Span { 1, 0, 10, "1A0" }));
    EXPECT_EQ(lines.spans[1], (links::Span { 2, 5, 4, "ABCD:101" }));
    ASSERT_EQ(lines.entries.size(), 2u);
    EXPECT_EQ(lines.entries[0], (links::Entry { "https://example.org/a", 0x200 }));
    EXPECT_EQ(lines.entries[1], (links::Entry { "150", 0x201 }));

    // The page again without link lines loses them.
    take_page_file(engine, page_of("PN,15000\nOL,1,x\n"));
    EXPECT_FALSE(engine.link_lines.contains({ 0x150, 0 }));
}

TEST(PageFileLinks, TheLinkRowFromLabelledLinks)
{
    Engine engine = Engine::with_store(16);
    // The literal is split after \x01 because a hexadecimal escape takes in every hex digit that
    // follows: unsplit, "\x01b" would be the single character 0x1B.
    take_page_file(engine,
        page_of("PN,10000\nLN,R,web:https://a.example/,Web\nLN,G,123,Sport news\nLN,Y,https://b.example/,Website here\n"
                "LN,C,200,a\x01" "b\nLN,I,150,index\n"));
    const LinkRow& row = engine.link_rows.at({ 0x100, 0 });
    // Red and yellow: web links, white, ">" (a marker's column) and 8 label
    // characters; green: a page link, its colour and 9; cyan: a control
    // character shows as a space. The index link has no place in the row.
    EXPECT_EQ(row_text(row), std::string("7>Web     2Sport new7>Website 6a b      "));
    // Each of the four labels fills ten columns, starting at 0, 10, 20 and 30, with the colour
    // code first. A web link's marker comes right after it: 0 + 1 = 1 for red and 20 + 1 = 21 for
    // yellow. Green and cyan are page links and have no marker.
    EXPECT_EQ(std::vector<std::uint8_t>(row.marker_columns().begin(), row.marker_columns().end()),
        (std::vector<std::uint8_t> { 1, 21 }));
    // The red target, written with "web:" in front, leaves its slot without a link although its
    // label and marker are in the row. The yellow one, a bare address, becomes a text link.
    EXPECT_EQ(row.slots[0], links::FastextSlot { links::NoLink {} });
    EXPECT_EQ(row.slots[1], links::FastextSlot { (links::PageLinkSlot { 0x123, 0, false }) });
    EXPECT_EQ(row.slots[2], links::FastextSlot { links::TextLinkSlot { "https://b.example/" } });
    // Slots follow the order red, green, yellow, cyan, index, so the index link is kept in slot 4
    // even though the row does not show it.
    EXPECT_EQ(row.slots[4], links::FastextSlot { (links::PageLinkSlot { 0x150, 0, false }) });

    // The page again without link entries loses its link row.
    take_page_file(engine, page_of("PN,10000\nOL,1,x\n"));
    EXPECT_FALSE(engine.link_rows.contains({ 0x100, 0 }));
}

TEST(PageFileLinks, ACursorLineIsQueuedAsACursorBody)
{
    Engine engine = Engine::with_store(16);
    take_page_file(engine, page_of("PN,15000\nCU,5,10,8,1\n"));
    ASSERT_EQ(engine.cursor_queue.size(), 1u);
    // The body holds the page number high byte first (0x01, 0x50), two zero bytes, then the four
    // numbers of the CU line, one byte each: 5, 10 (0x0A), 8 and 1.
    EXPECT_EQ(engine.cursor_queue[0], (CursorBody { 0x01, 0x50, 0x00, 0x00, 0x05, 0x0A, 0x08, 0x01 }));
}

// The stream number is merged into the low bits of the format, so stream 4 gives 0x0C and 5 gives
// 0x0D. It must stay below 8, or it would overlap the 0x08 bit.
Packet input_packet(std::uint8_t stream, std::uint8_t kind, const std::vector<std::uint8_t>& body)
{
    return fragment_builder::packet({ .format = static_cast<std::uint8_t>(0x08 | stream) }, fragment_builder::frame(kind, body));
}

// A true result means the packet was a data-line packet and has been dealt with, not that a record
// was queued. Cursor and control records arrive interleaved here; the order is kept within each
// queue.
TEST(DataLine, InputRecordsAreQueuedInArrivalOrderAndNeverReachAcquisition)
{
    Engine engine = Engine::with_store(16);
    const std::vector<std::uint8_t> cursor_a { 0x01, 0x00, 0x00, 0x01, 255, 0, 0, 0 };
    // Column 30 and width 10 end exactly at column 40, the edge of the row. The rejected record
    // below differs in its width of 11, which would end at 41.
    const std::vector<std::uint8_t> cursor_b { 0x01, 0x00, 0x00, 0x02, 23, 30, 10, 1 };
    const std::vector<std::uint8_t> control { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 };
    EXPECT_TRUE(take_data_line(engine, input_packet(4, 4, cursor_a)));
    EXPECT_TRUE(take_data_line(engine, input_packet(5, 5, control)));
    EXPECT_TRUE(take_data_line(engine, input_packet(4, 4, cursor_b)));
    // Invalid records are consumed, and not queued: width 11, echo without width.
    EXPECT_TRUE(take_data_line(engine, input_packet(4, 4, { 0x01, 0x00, 0, 0, 23, 30, 11, 0 })));
    EXPECT_TRUE(take_data_line(engine, input_packet(4, 4, { 0x01, 0x00, 0, 0, 5, 0, 0, 1 })));
    ASSERT_EQ(engine.cursor_queue.size(), 2u);
    EXPECT_TRUE(std::ranges::equal(engine.cursor_queue[0], cursor_a));
    EXPECT_TRUE(std::ranges::equal(engine.cursor_queue[1], cursor_b));
    ASSERT_EQ(engine.control_queue.size(), 1u);
    // ranges::equal compares lengths too, so view() has to cover exactly the six bytes received.
    EXPECT_TRUE(std::ranges::equal(engine.control_queue[0].view(), control));

    // A sound fragment is a data-line packet too; a page packet is not.
    EXPECT_TRUE(take_data_line(engine, fragment_builder::fragments(fragment_builder::frame(1, std::vector<std::uint8_t>(50)))[0]));
    EXPECT_FALSE(take_data_line(engine, fragment_builder::packet({ .address_1 = 0x1, .address_2 = 0x2 }, {})));
}

// The packets are built before the first count, since building them allocates. Nothing drains the
// queues during the 100 rounds, so even records that pile up must be handled without the heap.
TEST(DataLine, TakingAPacketAllocatesNothing)
{
    Engine engine = Engine::with_store(16);
    const Packet cursor = input_packet(4, 4, { 0x01, 0x00, 0x00, 0x01, 255, 0, 0, 0 });
    const Packet control = input_packet(5, 5, { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 });
    const auto sound = fragment_builder::fragments(fragment_builder::frame(1, std::vector<std::uint8_t>(50)));
    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 100; ++i) {
        (void)take_data_line(engine, cursor);
        (void)take_data_line(engine, control);
        for (const auto& packet : sound) (void)take_data_line(engine, packet);
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(DataLine, RealRecordingsYieldNoInputRecords)
{
    const char* files[] = { "t42/vbit2-qtm-examples-10s-framed43.bin", "ts/tsduck-test012-arte-fr.ts",
        "ts/tsduck-test108-rai-it.ts", "pes/tsduck-test012-arte-fr.pes" };
    for (const char* name : files) {
        SKIP_WITHOUT_TESTDATA(name);
        const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        // Every 42-byte window stepped by one byte: far more packet-like
        // inputs than the recording's own packets, none of which may crash.
        Engine engine = Engine::with_store(16);
        std::size_t taken = 0;
        // Starting at every byte gives 43 windows for an 84-byte file instead of 2. The sum at +
        // 42 keeps the last window inside the file, a file shorter than 42 bytes gives none, and
        // the cap bounds the running time on large recordings.
        for (std::size_t at = 0; at + 42 <= bytes.size() && at < 2'000'000; at += 1) {
            Packet p;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 42, p.begin());
            taken += take_data_line(engine, p);
        }
        // Nothing in the loop empties the queues, so finding them empty here speaks for all the
        // windows of the file.
        EXPECT_TRUE(engine.cursor_queue.empty()) << name;
        EXPECT_TRUE(engine.control_queue.empty()) << name;
        (void)taken;
    }
}

} // namespace

} // namespace side_input_test
} // namespace decoder::engine

#include "brimtal_core/compose/compose.hpp"
#include "decoder/engine/render/compose.hpp"
#include "engine_fixture.hpp"
#include "page_text.hpp"
#include "png_writer.hpp"

namespace decoder::engine {
namespace side_input_test {
namespace {

// A hand-made page with a green page link and a cyan link to a web address:
// its link row shows both labels and the marker of the web link at column 31.
TEST(PageFileLinks, TheLinkRowIsDrawnWithItsMarker)
{
    // The literal is split after \x1b because C is a hex digit and would otherwise be read as part
    // of the escape.
    const std::string_view file = "PN,15000\nOL,1,\x1b" "CLINKS\nLN,G,123,Sport\nLN,C,https://example.org/,Web site\n";
    Engine engine = Engine::with_store(16);
    // Both calls are needed: this one stores the page that is composed below, and take_page_file
    // supplies the link row drawn over it.
    decoder::testing::acquire_page_file(engine.acquisition,
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    take_page_file(engine, page_of(file));

    const auto* stored = render::stored_page(engine, 0x150, std::nullopt);
    ASSERT_NE(stored, nullptr);
    const auto composed = render::compose_page(engine, 0x150, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    // Cyan is the fourth label and starts at column 30 with its colour code, so its marker is at
    // 31. The loop below shows that the green page link brought none.
    EXPECT_EQ(composed.cells[24][31].glyph, brimtal_core::compose::LINK_MARKER_GLYPH);
    for (std::size_t c = 0; c < 40; ++c)
        if (c != 31) {
            EXPECT_NE(composed.cells[24][c].glyph, brimtal_core::compose::LINK_MARKER_GLYPH) << c;
        }

    const auto rendered = engine.render_over(0x150, 0, std::nullopt, {});
    ASSERT_TRUE(rendered);
    const std::string path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/link-row-P150.png";
    // write_png returns the error text, empty on success, so a failure prints its reason.
    EXPECT_EQ(decoder::testing::write_png(path, rendered->raster, 480, 500, rendered->palette), "");
}

// The labelled links of a page file: row 24 drawn over the page is the row
// the page itself brought, each label at its full width (a page link's 9
// characters, a web link's arrow and 8), not a narrower row of its own.
TEST(PageFileLinks, TheLinkRowDrawnIsTheRowThePageBrought)
{
    const std::string_view file = "PN,10000\nOL,1,LINKS\nLN,R,200,Red 200\nLN,G,777,Green 777\n"
                                  "LN,Y,web:https://example.org/,Yellow web\n";
    Engine engine = Engine::with_store(16);
    decoder::testing::acquire_page_file(engine.acquisition,
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    const auto* stored = render::stored_page(engine, 0x100, std::nullopt);
    ASSERT_NE(stored, nullptr);
    // Composed before take_page_file, while link_rows is still empty, so this row 24 is the one
    // stored with the page.
    const auto brought = render::compose_page(engine, 0x100, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    // Three labels of ten columns and ten blanks make 40. Colour codes show as spaces, and "Yellow
    // web" is cut to the 8 characters left after the colour code and the arrow.
    const std::string wanted = " Red 200   Green 777 \u00BBYellow w          ";
    ASSERT_EQ(decoder::testing::row_text(brought, 24), wanted);

    take_page_file(engine, page_of(file));
    // Without this check the comparison below could pass by drawing the stored row a second time.
    ASSERT_TRUE(engine.link_rows.contains({ 0x100, 0 }));
    const auto drawn = render::compose_page(engine, 0x100, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    EXPECT_EQ(decoder::testing::row_text(drawn, 24), wanted);
    // In the colours it came in, cell by cell.
    const auto colours = [](const brimtal_core::compose::ComposedPage& page) {
        std::vector<std::pair<int, int>> row;
        for (const auto& cell : page.cells[24]) row.emplace_back(cell.foreground, cell.background);
        return row;
    };
    EXPECT_EQ(colours(drawn), colours(brought));
}

} // namespace

} // namespace side_input_test
} // namespace decoder::engine
