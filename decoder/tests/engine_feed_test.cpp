// Stream feeding: the packet clock, the filter for pages that whole files
// supply, new and updated pages with their texts and titles, and change
// tracking.

#include "decoder/engine.hpp"
#include "decoder/engine/page_hash.hpp"
#include "decoder/engine/stream_filter.hpp"
#include "stream_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace engine_feed_test {

namespace {

using decoder::engine::Engine;
using decoder::engine::NewPage;
using decoder::engine::WholeFormat;
using decoder::engine::WholeRole;
using decoder::testing::t42_bytes;
using decoder::testing::TestPage;
using brimtal_formats::item::Item;
namespace stream_filter = decoder::engine::stream_filter;

std::vector<NewPage> feed(Engine& engine, const std::vector<TestPage>& pages, WholeRole role = WholeRole::Data)
{
    return engine.feed_whole(WholeFormat::Packets, role, t42_bytes(pages));
}

TEST(PacketClock, TakesALaterTimeAndOtherwiseMovesOn64Microseconds)
{
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t clock;
        std::optional<std::uint64_t> time;
        std::uint64_t after;
    };
    const Case cases[] = {
        { 0, std::nullopt, 64 },
        { 1'000, 500, 1'064 },
        { 1'000, 1'000, 1'000 },
        { 1'000, 5'000, 5'000 },
        { MAX - 10, std::nullopt, MAX },
    };
    for (const Case& c : cases) {
        brimtal_core::packet::PacketMeta meta;
        meta.time_us = c.time;
        EXPECT_EQ(stream_filter::next_packet_time_us(c.clock, meta), c.after) << c.clock;
    }
}

// A byte that no Hamming 8/4 code word is near.
std::uint8_t uncorrectable_byte()
{
    for (unsigned b = 0; b < 256; ++b)
        if (!brimtal_core::ecc::decodes(brimtal_core::ecc::HAMMING84_TABLE[b].status)) return static_cast<std::uint8_t>(b);
    return 0;
}

TEST(WholeFilePages, LivePacketsOfSuppliedPagesAreDroppedUpToTheMagazinesNextHeader)
{
    using decoder::testing::header;
    using decoder::testing::row;
    const std::set<std::uint16_t> supplied { 0x150 };
    std::array<bool, 8> dropping {};

    brimtal_core::packet::Packet broken = row(0x150, 3, "BROKEN ADDRESS");
    broken.bytes[0] = uncorrectable_byte();
    std::vector<Item::Packet> batch {
        { header(0x150), {} },       // dropped: a supplied page
        { row(0x150, 1, "A"), {} },  // dropped
        { header(0x250), {} },       // kept: another magazine
        { row(0x250, 1, "B"), {} },  // kept
        { broken, {} },              // kept: its address cannot be read
        { row(0x150, 2, "C"), {} },  // dropped
    };
    stream_filter::drop_supplied_pages(batch, supplied, dropping);
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].packet, header(0x250));
    EXPECT_EQ(batch[1].packet, row(0x250, 1, "B"));
    EXPECT_EQ(batch[2].packet, broken);

    // The switch of magazine 1 holds across batches until its next header.
    std::vector<Item::Packet> next {
        { row(0x150, 4, "D"), {} },  // dropped
        { header(0x151), {} },       // kept: not supplied
        { row(0x151, 1, "E"), {} },  // kept
    };
    stream_filter::drop_supplied_pages(next, supplied, dropping);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].packet, header(0x151));
}

TEST(WholeFilePages, APageSourceAddsItsPagesAndTheLiveStreamCannotOverwriteThem)
{
    Engine engine = Engine::with_store(256);
    (void)feed(engine, { { .page = 0x150, .rows = { "FROM THE FILE" } } }, WholeRole::PageSource);
    EXPECT_EQ(engine.whole_file_pages, (std::set<std::uint16_t> { 0x150 }));
    // Data that is no page source is filtered like the live stream.
    (void)feed(engine, { { .page = 0x150, .rows = { "FROM THE AIR" } }, { .page = 0x260, .rows = { "OTHER" } } });
    const auto* stored = engine.acquisition.pages.get(1, 0x50, brimtal_core::acq::store::ANY_SUBCODE);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->rows[1][0] & 0x7F, 'F');
    EXPECT_NE(engine.acquisition.pages.get(2, 0x60, brimtal_core::acq::store::ANY_SUBCODE), nullptr);
}

TEST(PageTexts, APageIsNewOnceAndUpdatedOnlyWhenItsTextChanges)
{
    Engine engine = Engine::with_store(256);
    EXPECT_EQ(feed(engine, { { .page = 0x150, .rows = { "FIRST EDITION" } } }),
        (std::vector<NewPage> { { 0x150, "FIRST EDITION" } }));
    EXPECT_TRUE(engine.updated_pages.empty());

    EXPECT_TRUE(feed(engine, { { .page = 0x150, .rows = { "FIRST EDITION" } } }).empty());
    EXPECT_TRUE(engine.updated_pages.empty()) << "the same text is no update";

    // Two new texts in one batch: one entry.
    EXPECT_TRUE(feed(engine, { { .page = 0x150, .rows = { "SECOND EDITION" } },
                                 { .page = 0x150, .rows = { "THIRD EDITION" } } })
                    .empty());
    EXPECT_EQ(engine.updated_pages, (std::vector<std::uint16_t> { 0x150 }));
}

TEST(PageTexts, ACarouselSentBackToBackIsNewAndUpdatedThoughItsNextSubpageIsAlwaysInReception)
{
    // A magazine that carries one carousel of three sub-pages and nothing
    // else, round after round, in pieces that each end inside a sub-page:
    // each sub-page's header completes the one before, so when a piece ends
    // the newest sub-page is always still in reception. The page is new
    // with the first piece that completes a sub-page, and each later one
    // that completes a sub-page of other text is an update.
    const std::array<std::string, 3> subpages { "PN,15001\nSC,0001\nOL,1,FIRST OF THREE\n",
        "PN,15002\nSC,0002\nOL,1,SECOND OF THREE\n", "PN,15003\nSC,0003\nOL,1,THIRD OF THREE\n" };
    Engine engine = Engine::with_store(256);
    const auto feed_text = [&](const std::string& text) {
        return engine.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // Sub-page 1 goes out as a page when sub-page 2's first line is read.
    EXPECT_TRUE(feed_text(subpages[0]).empty());
    EXPECT_TRUE(feed_text(subpages[1]).empty()) << "sub-page 1 has no following header yet";
    const auto added = feed_text(subpages[2]);
    ASSERT_EQ(added.size(), 1u) << "sub-page 2's header completed sub-page 1";
    EXPECT_EQ(added[0].page, 0x150);
    for (int round = 0; round < 3; ++round)
        for (const std::string& subpage : subpages) {
            engine.updated_pages.clear();
            EXPECT_TRUE(feed_text(subpage).empty());
            EXPECT_EQ(engine.updated_pages, (std::vector<std::uint16_t> { 0x150 })) << "round " << round;
        }
}

TEST(PageTexts, NewPagesComeInAscendingOrderAndHexadecimalPagesAreNotAnnounced)
{
    Engine engine = Engine::with_store(256);
    const auto added = feed(engine, { { .page = 0x170, .rows = { "SEVENTY" } }, { .page = 0x1A0, .rows = { "HEX" } },
                                      { .page = 0x150, .rows = { "FIFTY" } } });
    EXPECT_EQ(added, (std::vector<NewPage> { { 0x150, "FIFTY" }, { 0x170, "SEVENTY" } }));
}

TEST(PageTitles, TheFirstRowOfTextWithMoreThanTwoLettersOrDigits)
{
    struct Case {
        std::vector<std::string> rows;
        std::string title;
    };
    const std::string mosaics = "\x11\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f";
    const std::vector<Case> cases {
        { { "AB", "NEWS    AND      WEATHER  " }, "NEWS AND WEATHER" },
        { { "  A  B  ", "X1 " }, "" },
        { { mosaics, "SPORT" }, "SPORT" },
        { { mosaics, mosaics }, "" },
        { { "123" }, "123" },
        { { "", "", "A.B.C" }, "A.B.C" },
    };
    for (const Case& c : cases) {
        Engine engine = Engine::with_store(256);
        const auto added = feed(engine, { { .page = 0x150, .rows = c.rows } });
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].title, c.title) << c.rows[0];
    }
}

TEST(ChangeTracking, TakingTheChangesEmptiesThemAndKeepsTheSubpagesSeen)
{
    Engine engine = Engine::with_store(256);
    (void)feed(engine, { { .page = 0x150, .subcode = 1, .rows = { "ONE" } },
                         { .page = 0x150, .subcode = 2, .rows = { "TWO" } },
                         { .page = 0x160, .rows = { "OTHER" } } });
    const auto changed = engine.take_changed();
    EXPECT_EQ(changed.pages, (std::set<std::uint16_t> { 0x150, 0x160 }));
    EXPECT_FALSE(changed.all);
    EXPECT_EQ(engine.known_subpages.size(), 3u);
    EXPECT_TRUE(engine.take_changed().pages.empty());
    EXPECT_EQ(engine.known_subpages.size(), 3u);
}

// Reference values: SipHash-1-3 with zero keys, as CPython hashes bytes
// with PYTHONHASHSEED=0.
TEST(Reset, AResetEngineActsAsANewOneAndKeepsItsSoundReceiver)
{
    const std::vector<TestPage> before { { .page = 0x150, .rows = { "BEFORE THE RESET", "A SECOND ROW", "A THIRD ROW" } },
        { .page = 0x150, .subcode = 1, .rows = { "A SUB-PAGE" } }, { .page = 0x260, .rows = { "ANOTHER PAGE" } } };
    const std::vector<TestPage> after { { .page = 0x150, .rows = { "AFTER THE RESET" } } };
    Engine used = Engine::with_store(64);
    (void)feed(used, before, WholeRole::PageSource);
    (void)used.take_changed();
    const auto* receiver = used.sound.receiver.get();
    const auto* slots = used.acquisition.pages.slots().data();
    // Records waiting for the main loop are dropped; the queues keep their room.
    used.log_queue.push_back({ .text = "A LINE OF THE OLD STREAM", .page = std::nullopt, .level = brimtal_formats::log::Level::Information });
    used.cursor_queue.push_back({});
    used.control_queue.push_back({});
    const auto* logs = used.log_queue.data();
    const auto* cursors = used.cursor_queue.data();
    const auto* controls = used.control_queue.data();
    used.reset();
    EXPECT_EQ(used.sound.receiver.get(), receiver);
    EXPECT_TRUE(used.log_queue.empty() && used.cursor_queue.empty() && used.control_queue.empty());
    EXPECT_EQ(used.log_queue.data(), logs);
    EXPECT_EQ(used.cursor_queue.data(), cursors);
    EXPECT_EQ(used.control_queue.data(), controls);
    // The slots are reused, and back to the zero bytes a new store is made over.
    ASSERT_EQ(used.acquisition.pages.slots().data(), slots);
    const auto bytes = std::as_bytes(used.acquisition.pages.slots());
    EXPECT_TRUE(std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte {0}; }));
    for (const auto& record : used.acquisition.enhancements.pool())
        EXPECT_TRUE(std::ranges::all_of(record.bytes, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(used.whole_file_pages.empty());
    EXPECT_EQ(used.acquisition.pages.get(2, 0x60, brimtal_core::acq::store::ANY_SUBCODE), nullptr);

    Engine fresh = Engine::with_store(64);
    EXPECT_EQ(feed(used, after), feed(fresh, after)) << "the page is new again";
    EXPECT_EQ(used.slot_count, fresh.slot_count);
    const auto one = used.render_over(0x150, 0, std::nullopt, {});
    const auto two = fresh.render_over(0x150, 0, std::nullopt, {});
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->raster, two->raster);
}

TEST(PageHash, IsSipHash13WithZeroKeys)
{
    std::vector<std::uint8_t> fifteen(15);
    std::vector<std::uint8_t> sixty_four(64);
    for (std::size_t i = 0; i < sixty_four.size(); ++i) sixty_four[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < fifteen.size(); ++i) fifteen[i] = static_cast<std::uint8_t>(i);
    const std::uint8_t abc[] = { 'a', 'b', 'c' };
    EXPECT_EQ(decoder::engine::page_hash::siphash13(0, 0, abc), 13851880170939887858ULL);
    EXPECT_EQ(decoder::engine::page_hash::siphash13(0, 0, fifteen), 17514137373579004394ULL);
    EXPECT_EQ(decoder::engine::page_hash::siphash13(0, 0, sixty_four), 8493894268803903686ULL);
}

} // namespace

} // namespace engine_feed_test
