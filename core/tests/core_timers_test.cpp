// The core's timers: feeding local sources to a decoder peer, the 200 ms
// tick, geometry, frames, the healthy instant and the stopping keyboard,
// all on a clock the tests move.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/tests/channels_support.hpp"
#include "core/trusted_core/navigation.hpp"
#include "core/trusted_core/run.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/updates.hpp"
#include "core/trusted_core/windows.hpp"
#include "decoder/engine.hpp"

#include <set>
#include <span>

namespace core_timers_test {

namespace {

using namespace channels_testing;
namespace tc = brimtal::trusted_core;
namespace frame = protocol::frame;

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// A tab of a local channel holding the bytes.
brimtal::session::tab::Tab local_tab(std::uint32_t channel, std::vector<std::uint8_t> bytes)
{
    brimtal::session::tab::Tab tab = tab_of(channel);
    tab.record.source = { .bytes = std::move(bytes) };
    return tab;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CoreTimers : public ChannelsTest {
protected:
    // The record prefix of the decoder peer started for the channel's first decoder.
    std::string decoder_record()
    {
        for (const Spawn& spawn : test_broker->spawns())
            if (spawn.program == Program::Decoder) return spawn.record;
        return {};
    }

    // Ticks every 200 ms until the local source of the first tab has sent
    // its end, then gives the data and end lines its decoder peer read.
    std::vector<std::string> feed_all(std::size_t most_ticks)
    {
        for (std::size_t i = 0; i < most_ticks && !core->session.tabs[0].record.source.end_sent; ++i) {
            g_now += tc::TICK_PERIOD;
            EXPECT_TRUE(core->tick());
            hand_over_decoders();
        }
        const std::string log = decoder_record() + ".log";
        for (int i = 0; i < 2000 && read_text(log).find("end\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        std::vector<std::string> fed;
        for (const std::string& line : split_lines(read_text(log)))
            if (line.starts_with("data") || line == "end") fed.push_back(line);
        return fed;
    }
};

TEST_F(CoreTimers, ALocalSourceIsFedInPiecesOfAtMost2688BytesThenItsEnd)
{
    struct Case {
        std::size_t size;
        std::vector<std::string> fed;
    };
    const Case cases[] = {
        { 6000, { "data 2688", "data 2688", "data 624", "end" } },
        { 2688, { "data 2688", "end" } },
    };
    for (const Case& c : cases) {
        restart_world();
        make_core({ local_tab(1, pattern(c.size)) });
        ASSERT_TRUE(tc::start_channel(*core));
        ASSERT_TRUE(core->channels.has_decoder(1));
        // One piece per tick: the first tick feeds the first piece only.
        g_now += tc::TICK_PERIOD;
        ASSERT_TRUE(core->tick());
        EXPECT_EQ(core->session.tabs[0].record.source.position,
            std::min<std::size_t>(c.size, tc::FEED_PIECE_BYTES));
        hand_over_decoders();
        EXPECT_EQ(feed_all(10), c.fed) << c.size;
        const std::vector<std::uint8_t> bytes = pattern(c.size);
        EXPECT_TRUE(read_text(decoder_record() + ".bin") == std::string(bytes.begin(), bytes.end()));
        // Nothing left to feed: the tick no longer keeps the core awake,
        // only the look, a while after the end, at what the end gave, and
        // the looks at its decoder's busy time.
        EXPECT_FALSE(tc::any_source_to_feed(core->session, core->channels));
        const auto check = tc::earliest_end_check(core->session);
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(core->next_deadline(), std::min(*check, core->busy_check_due));
        EXPECT_FALSE(core->session.tabs[0].record.source.read_without_pages);
        g_now = *check;
        ASSERT_TRUE(core->tick());
        // These bytes gave no page: the tab says so.
        EXPECT_TRUE(core->session.tabs[0].record.source.read_without_pages);
        EXPECT_EQ(core->next_deadline(), std::min(core->periodic_due, core->busy_check_due));
    }
}

// Once a recording was read to its end, a page it has not given never
// comes: the shown tab whose view waits for one is told so, with a line on
// standard error and in the console; a tab whose page came is told nothing,
// nor one whose view stepped away from the page before the end: its step
// was taken back, to the channel as it was opened.
TEST_F(CoreTimers, AWaitOpenWhenTheRecordingEndsIsToldThatThePageWillNotCome)
{
    using HyperlinkUpdate = protocol::interface::to_interface::HyperlinkUpdate;
    enum class Then : std::uint8_t { NeverCame, Came, Left };
    for (const Then then : { Then::NeverCame, Then::Came, Then::Left }) {
        const bool came = then == Then::Came;
        SCOPED_TRACE(came ? "page 150 came" : then == Then::Left ? "the view left page 150" : "page 150 never came");
        restart_world();
        brimtal::session::tab::Tab tab = local_tab(1, pattern(3000));
        auto address = brimtal::address::parse("/srv/service.t42");
        ASSERT_TRUE(address.has_value());
        auto at_150 = address->with_page(0x150);
        ASSERT_TRUE(at_150.has_value());
        tab.entries.push_back({ .address = *at_150 });
        // The channel was opened at page 150, which had not come.
        if (!came) tab.awaited = brimtal::session::tab::AwaitedStep { 0, std::move(*at_150) };
        if (came) {
            const auto index = *interface_types::channel::page_index(0x150);
            tab.record.titles[index] = "";
            tab.record.arrivals[index] = 1;
        }
        make_core({ std::move(tab) });
        ASSERT_TRUE(tc::start_channel(*core));
        hand_over_decoders();
        (void)feed_all(10);
        const auto check = tc::earliest_end_check(core->session);
        ASSERT_TRUE(check.has_value());
        if (then == Then::Left) {
            ASSERT_TRUE(tc::end_wait(
                core->session, core->pending_view, *core, core->strip_notice, core->now(), { 1, 0x150 }));
            EXPECT_EQ(core->session.tabs[0].entries.size(), 1u);
            EXPECT_EQ(core->session.tabs[0].current_entry()->address, *address);
        }
        (void)interface_messages();
        EXPECT_FALSE(core->session.tabs[0].record.source.ended);
        g_now = *check;
        ASSERT_TRUE(core->tick());
        EXPECT_TRUE(core->session.tabs[0].record.source.ended);
        std::vector<HyperlinkUpdate> absent;
        for (const ToInterface& message : interface_messages())
            if (const auto* links = std::get_if<ToInterface::Hyperlinks>(&message.value))
                if (std::holds_alternative<HyperlinkUpdate::Absent>(links->update.value))
                    absent.push_back(links->update);
        if (then != Then::NeverCame) {
            EXPECT_TRUE(absent.empty());
            EXPECT_FALSE(std::ranges::any_of(core->console.log_ring().entries(),
                [](const auto& numbered) { return numbered.entry.text == "Page 150 is not in this channel"; }));
        } else {
            EXPECT_EQ(absent, (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Absent { { 1, 0x150 } } } }));
            EXPECT_TRUE(std::ranges::any_of(core->console.log_ring().entries(),
                [](const auto& numbered) { return numbered.entry.text == "Page 150 is not in this channel"; }));
        }
    }
}

// A recording's end still on its way to a decoder that fell behind (its
// pieces wait in the core for the pipe) is not its end yet: the look at
// what the recording gave waits until the decoder has had every piece, so
// a page among them is never told to be missing.
TEST_F(CoreTimers, AnEndStillOnItsWayToTheDecoderIsNotYetTheRecordingsEnd)
{
    make_core({ local_tab(1, pattern(3000)) });
    ASSERT_TRUE(tc::start_channel(*core));
    // Every piece and the end are queued; the last ones never reach the pipe.
    for (std::size_t i = 0; i < 10 && !core->session.tabs[0].record.source.end_sent; ++i) {
        g_now += tc::TICK_PERIOD;
        ASSERT_TRUE(core->tick());
    }
    ASSERT_TRUE(core->session.tabs[0].record.source.end_sent);
    const auto check = tc::earliest_end_check(core->session);
    ASSERT_TRUE(check.has_value());
    g_now = *check;
    ASSERT_TRUE(core->tick());
    EXPECT_FALSE(core->session.tabs[0].record.source.ended);
    EXPECT_FALSE(core->session.tabs[0].record.source.read_without_pages);
    EXPECT_EQ(tc::earliest_end_check(core->session), *check + tc::END_CHECK_DELAY);
    // The pieces reach the decoder, which reads them to the end: the next
    // look finds the recording read, with no page.
    hand_over_decoders();
    EXPECT_EQ(feed_all(0).back(), "end");
    g_now = *check + tc::END_CHECK_DELAY;
    ASSERT_TRUE(core->tick());
    EXPECT_TRUE(core->session.tabs[0].record.source.ended);
    EXPECT_TRUE(core->session.tabs[0].record.source.read_without_pages);
}

// The look at a recording's end is put off only while its decoder reads:
// it took at least END_LOOK_PROGRESS_BYTES of what was on its way since the
// last look, or the core has not handed everything over yet; and at most
// END_LOOK_MOST_PUT_OFFS times. Otherwise the end is judged.
TEST_F(CoreTimers, TheLookAtARecordingsEndIsPutOffOnlyWhileItsDecoderReads)
{
    using Verdict = tc::EndLookVerdict;
    constexpr std::uint64_t STEP = tc::END_LOOK_PROGRESS_BYTES;
    constexpr std::uint64_t MB = 1'000'000;
    struct Case {
        const char* name;
        tc::EndLook before;
        std::optional<tc::OnTheirWay> outbox;
        Verdict verdict;
        tc::EndLook after;
    };
    const Case cases[] = {
        { "no decoder", { MB, 0 }, std::nullopt, Verdict::Judge, { MB, 0 } },
        { "nothing on its way", { MB, 3 }, tc::OnTheirWay { 0, 0 }, Verdict::Judge, { MB, 3 } },
        { "shrank by the progress", { MB, 0 }, tc::OnTheirWay { 0, MB - STEP }, Verdict::PutOff,
            { MB - STEP, 1 } },
        { "shrank by more", { MB, 4 }, tc::OnTheirWay { 0, 10 }, Verdict::PutOff, { 10, 5 } },
        { "shrank by a byte less", { MB, 0 }, tc::OnTheirWay { 0, MB - STEP + 1 }, Verdict::Judge,
            { MB, 0 } },
        { "did not shrink", { MB, 0 }, tc::OnTheirWay { 0, MB }, Verdict::Judge, { MB, 0 } },
        { "grew", { MB, 0 }, tc::OnTheirWay { 0, MB + STEP }, Verdict::Judge, { MB, 0 } },
        { "a byte a second", { MB, 2 }, tc::OnTheirWay { 0, MB - 2 }, Verdict::Judge, { MB, 2 } },
        { "not yet handed over by the core", { 100, 0 }, tc::OnTheirWay { 100, 0 }, Verdict::PutOff,
            { 100, 1 } },
        { "the last put-off", { MB, tc::END_LOOK_MOST_PUT_OFFS - 1 }, tc::OnTheirWay { 0, MB - STEP },
            Verdict::PutOff, { MB - STEP, tc::END_LOOK_MOST_PUT_OFFS } },
        { "put off as often as it may be", { MB, tc::END_LOOK_MOST_PUT_OFFS },
            tc::OnTheirWay { 0, MB - STEP }, Verdict::Judge, { MB, tc::END_LOOK_MOST_PUT_OFFS } },
        { "not handed over, after as many", { 100, tc::END_LOOK_MOST_PUT_OFFS }, tc::OnTheirWay { 100, 0 },
            Verdict::Judge, { 100, tc::END_LOOK_MOST_PUT_OFFS } },        { "a decoder still starting, its pipe holding it all", { 900, 0 }, tc::OnTheirWay { 0, 0, false },
            Verdict::PutOff, { 0, 1 } },
        { "a decoder still starting, after as many", { 0, tc::END_LOOK_MOST_PUT_OFFS },
            tc::OnTheirWay { 0, 0, false }, Verdict::Judge, { 0, tc::END_LOOK_MOST_PUT_OFFS } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tc::EndLookStep step = tc::next_end_look(c.before, c.outbox);
        EXPECT_EQ(step.verdict, c.verdict);
        EXPECT_EQ(step.look, c.after);
    }
    // A decoder that keeps reading a little over the progress per look,
    // from a full outbox, is judged at the look after its 15th put-off.
    tc::EndLook look { .on_their_way = 16 * MB };
    std::uint32_t put_off = 0;
    for (std::uint64_t queued = 16 * MB - STEP; put_off < 100; queued -= STEP) {
        const tc::EndLookStep step = tc::next_end_look(look, tc::OnTheirWay { 0, queued });
        look = step.look;
        if (step.verdict == Verdict::Judge) break;
        ++put_off;
    }
    EXPECT_EQ(put_off, tc::END_LOOK_MOST_PUT_OFFS);
}

TEST_F(CoreTimers, ADecoderStartedBetweenTicksHasItsFirstPieceAtOnceAndTheNextAPeriodLater)
{
    make_core({ local_tab(1, pattern(10'000)) });
    // The tick runs (the console is shown) and is next due 200 ms on.
    core->console.set_shown(true);
    ASSERT_TRUE(core->tick());
    const Instant ticked = g_now;
    ASSERT_EQ(core->tick_due, ticked + tc::TICK_PERIOD);

    g_now += 50ms;
    ASSERT_TRUE(tc::start_channel(*core));
    ASSERT_TRUE(core->channels.has_decoder(1));
    EXPECT_LE(core->next_deadline(), g_now);
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->session.tabs[0].record.source.position, tc::FEED_PIECE_BYTES);
    EXPECT_EQ(core->tick_due, g_now + tc::TICK_PERIOD);
    EXPECT_EQ(core->next_deadline(), g_now + tc::TICK_PERIOD);

    // Where the old period fell, 150 ms after that piece, nothing more goes.
    g_now += 150ms;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->session.tabs[0].record.source.position, tc::FEED_PIECE_BYTES);
    g_now += 50ms;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->session.tabs[0].record.source.position, 2 * tc::FEED_PIECE_BYTES);
}

TEST_F(CoreTimers, TheFirstChannelsStartWithTheirFirstPieceOnItsWay)
{
    make_core({ local_tab(1, pattern(6000)) });
    ASSERT_TRUE(tc::start_first_channels(*core));
    ASSERT_TRUE(core->channels.has_decoder(1));
    // No tick has run and nothing more was handed over: the first piece is
    // already at the decoder, and the next waits a whole period.
    EXPECT_EQ(core->session.tabs[0].record.source.position, tc::FEED_PIECE_BYTES);
    EXPECT_EQ(core->tick_due, g_now + tc::TICK_PERIOD);
    const std::string log = decoder_record() + ".log";
    for (int i = 0; i < 2000 && read_text(log).find("data 2688\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(read_text(log).find("data 2688\n"), std::string::npos) << read_text(log);
    EXPECT_EQ(feed_all(10), (std::vector<std::string> { "data 2688", "data 2688", "data 624", "end" }));
}

TEST_F(CoreTimers, RealRecordingsReachTheDecoderPeerWhole)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42", "t42/vbit2-qtm-examples-10s-framed43.bin");
    struct Case {
        const char* file;
        std::size_t size;
        std::optional<std::size_t> first_piece;
        std::size_t full_pieces;
        std::size_t last_piece;
    };
    const Case cases[] = {
        { "t42/vhs-teletext-template.t42", 1092, std::nullopt, 0, 1092 },
        { "t42/vbit2-qtm-examples-10s-framed43.bin", 348300, 13'500, 124, 1488 },
    };
    for (const Case& c : cases) {
        restart_world();
        const std::string bytes = read_text(brimtal_base::testing::testdata_path(c.file));
        ASSERT_EQ(bytes.size(), c.size) << c.file;
        make_core({ local_tab(1, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) });
        ASSERT_TRUE(tc::start_channel(*core));
        std::vector<std::string> expected;
        if (c.first_piece) expected.push_back("data " + std::to_string(*c.first_piece));
        expected.insert(expected.end(), c.full_pieces, "data 2688");
        expected.push_back("data " + std::to_string(c.last_piece));
        expected.push_back("end");
        EXPECT_EQ(feed_all(c.full_pieces + 4), expected) << c.file;
        EXPECT_TRUE(read_text(decoder_record() + ".bin") == bytes) << c.file;
    }
}

// A local recording's decoder is started with the store size alone and
// finds the format itself: the first piece of a recording at least as long
// as the detection window carries the whole window, so the decoder decides
// on it and reads from it at once; later pieces are as before.
TEST_F(CoreTimers, ALocalRecordingsFirstPieceCarriesTheDetectionWindow)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42", "t42/vbit2-qtm-examples-10s-runin45.bin",
        "t42/vhs-teletext-template.t42");
    struct Case {
        const char* file;
        std::size_t first_piece;
    };
    const Case cases[] = {
        { "t42/vbit2-qtm-examples-10s-bitreversed.t42", 13'500 },
        { "t42/vbit2-qtm-examples-10s-runin45.bin", 13'500 },
        { "t42/vhs-teletext-template.t42", 1092 },
        { nullptr, 13'500 },
    };
    for (const Case& c : cases) {
        restart_world();
        std::vector<std::uint8_t> bytes = pattern(20'000);
        if (c.file != nullptr) {
            const std::string text = read_text(brimtal_base::testing::testdata_path(c.file));
            bytes.assign(text.begin(), text.end());
        }
        make_core({ local_tab(1, std::move(bytes)) });
        ASSERT_TRUE(tc::start_channel(*core));
        ASSERT_FALSE(test_broker->spawns().empty());
        EXPECT_EQ(test_broker->spawns().back().arguments, (std::vector<std::string> { "--store-pages", "256" }))
            << (c.file ? c.file : "pattern");
        g_now += tc::TICK_PERIOD;
        ASSERT_TRUE(core->tick());
        EXPECT_EQ(core->session.tabs[0].record.source.position, c.first_piece) << (c.file ? c.file : "pattern");
        g_now += tc::TICK_PERIOD;
        ASSERT_TRUE(core->tick());
        const std::size_t second = std::min(
            c.first_piece + tc::FEED_PIECE_BYTES, core->session.tabs[0].record.source.bytes.size());
        EXPECT_EQ(core->session.tabs[0].record.source.position, second) << (c.file ? c.file : "pattern");
    }
}

// A recorded container goes at least at the pace of its broadcast, by the
// times of its PES packets, after catching up to the tab's first page:
// until that page has arrived, each piece brings 5 s of the broadcast and
// at least 65,536 bytes, for at most 30 s; then each tick's piece reaches
// 200 ms further. Pieces go in messages of at most 65,536 bytes; where a
// tick's broadcast is less than 2,688 bytes, the piece is 2,688 bytes as
// for any recording.
TEST_F(CoreTimers, ARecordedContainerGoesAtLeastAtThePaceOfItsBroadcast)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts", "ts/tsduck-test012-arte-fr.ts");
    struct Case {
        const char* file;
        bool page_arrives; // the tab's page 100 arrives after the first piece
        std::size_t least_ticks;
        std::size_t most_ticks;
    };
    const Case cases[] = {
        // 3.76 MB of a multiplex in 1.34 s of its broadcast: the first piece.
        { "ts/tsduck-test108-rai-it.ts", false, 1, 1 },
        // 373 KB in 36.6 s: six pieces of 65,536 bytes, each more than 5 s.
        { "ts/tsduck-test012-arte-fr.ts", false, 6, 6 },
        // Page 100 came with the first piece: 2,688 bytes a tick from then on.
        { "ts/tsduck-test012-arte-fr.ts", true, 110, 140 },
    };
    for (const Case& c : cases) {
        restart_world();
        const std::string bytes = read_text(brimtal_base::testing::testdata_path(c.file));
        make_core({ local_tab(1, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) });
        ASSERT_TRUE(tc::start_channel(*core));
        auto& record = core->session.tabs[0].record;
        std::size_t ticks = 0;
        for (; ticks < 1000 && record.source.position < bytes.size(); ++ticks) {
            g_now += tc::TICK_PERIOD;
            ASSERT_TRUE(core->tick());
            hand_over_decoders();
            if (c.page_arrives) record.arrivals[0] = 1;
        }
        EXPECT_GE(ticks, c.least_ticks) << c.file;
        EXPECT_LE(ticks, c.most_ticks) << c.file;
        std::size_t largest = 0;
        for (const std::string& line : feed_all(4))
            if (line.starts_with("data ")) largest = std::max<std::size_t>(largest, std::stoul(line.substr(5)));
        EXPECT_LE(largest, tc::FEED_MESSAGE_BYTES) << c.file;
        EXPECT_GT(largest, tc::FEED_PIECE_BYTES) << c.file;
        EXPECT_TRUE(read_text(decoder_record() + ".bin") == bytes) << c.file;
    }
}

// The first piece of a recorded container holds the page its tab opens
// at, where that page was on air within the first 5 s or 65,536 bytes:
// page 100 of the French capture, 2.5 s into its broadcast, reaches the
// decoder with it, in the transport stream and in its PES stream, whose
// packets carry no times.
TEST_F(CoreTimers, ARecordedContainersFirstPieceReachesItsFirstPage)
{
    const char* const files[] = { "ts/tsduck-test012-arte-fr.ts", "pes/tsduck-test012-arte-fr.pes" };
    SKIP_WITHOUT_TESTDATA(files[0], files[1]);
    for (const char* file : files) {
        restart_world();
        const std::string bytes = read_text(brimtal_base::testing::testdata_path(file));
        make_core({ local_tab(1, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) });
        ASSERT_TRUE(tc::start_channel(*core));
        g_now += tc::TICK_PERIOD;
        ASSERT_TRUE(core->tick());
        const std::size_t first = core->session.tabs[0].record.source.position;
        EXPECT_LE(first, tc::CATCH_UP_PIECE_BYTES) << file;
        const auto pages_in = [&](std::size_t size) {
            auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
            const auto piece = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
            std::set<std::uint16_t> pages;
            for (const auto& added : engine.feed(piece))
                pages.insert(added.page);
            return pages;
        };
        EXPECT_TRUE(pages_in(first).contains(0x100)) << file << ": page 100 is not in the first " << first << " bytes";
        EXPECT_FALSE(pages_in(5 * tc::FEED_PIECE_BYTES).contains(0x100))
            << file << ": page 100 is in the first five ordinary pieces: a poor check";
    }
}

TEST_F(CoreTimers, ASourceWithoutADecoderIsNotFedAndKeepsNoTick)
{
    make_core({ local_tab(1, pattern(100)) }, {}, false);
    EXPECT_FALSE(tc::any_source_to_feed(core->session, core->channels));
    EXPECT_EQ(core->next_deadline(), core->periodic_due);
    g_now += 1s;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->session.tabs[0].record.source.position, 0u);

    // With the console shown the tick keeps running, and sends its updates.
    core->console.set_shown(true);
    EXPECT_EQ(core->next_deadline(), core->tick_due);
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->tick_due, g_now + tc::TICK_PERIOD);
    EXPECT_EQ(core->next_deadline(), g_now + tc::TICK_PERIOD);
}

TEST_F(CoreTimers, TheEarliestDeadlineWins)
{
    make_core({ tab_of(1) }, {}, false);
    const Instant now = g_now;
    EXPECT_EQ(core->next_deadline(), now + tc::SWEEP_PERIOD);
    core->cookie_keeping.cookies_due = now + 30s;
    EXPECT_EQ(core->next_deadline(), now + 30s);
    core->pending_geometry = tc::PendingGeometry { .window = 1, .due = now + 20s };
    EXPECT_EQ(core->next_deadline(), now + 20s);
    core->strip_notice = tc::StripNotice { "n", now + 10s };
    EXPECT_EQ(core->next_deadline(), now + 10s);
    core->update.interface_ready = now;
    EXPECT_EQ(core->next_deadline(), now + tc::HEALTHY_DELAY);

    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 100; ++i)
        (void)core->next_deadline();
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST_F(CoreTimers, TheHealthyInstantIsTwoSecondsAfterReadyAndOnlyWithReadableSettings)
{
    make_core({ tab_of(1) }, {}, false);
    EXPECT_EQ(core->update.deadline(), std::nullopt);
    core->update.interface_ready = g_now;
    core->update.settings_read = false;
    EXPECT_EQ(core->update.deadline(), std::nullopt);
    core->update.settings_read = true;
    EXPECT_EQ(core->update.deadline(), g_now + 2s);

    g_now += 2s;
    ASSERT_TRUE(core->tick());
    EXPECT_TRUE(core->update.healthy_reported);
    EXPECT_EQ(core->update.deadline(), std::nullopt);

    core->update = { .interface_ready = Instant::max() };
    EXPECT_EQ(core->update.deadline(), std::nullopt);
}

TEST_F(CoreTimers, GeometryIsStoredASecondLaterForItsWindowOnly)
{
    make_core({ tab_of(1) }, { { .tabs = { tab_of(2) }, .number = 2 } }, false);
    const interface_types::session::WindowGeometry geometry { .x = 10, .y = 20, .width = 800, .height = 600 };
    tc::note_geometry(core->pending_geometry, core->session.window, core->now(), geometry);
    ASSERT_TRUE(core->pending_geometry);
    EXPECT_EQ(core->next_deadline(), g_now + 1s);
    g_now += 999ms;
    ASSERT_TRUE(core->tick());
    EXPECT_FALSE(core->session.geometry);
    g_now += 1ms;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->session.geometry, geometry);
    EXPECT_FALSE(core->pending_geometry);

    // A report for a window closed before its due time is dropped.
    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 2));
    tc::note_geometry(core->pending_geometry, core->session.window, core->now(),
        { .x = 1, .y = 2, .width = 300, .height = 200 });
    (void)tc::close_window(*core); // no broker: the channels stay as they are
    ASSERT_EQ(core->session.window, 1u);
    g_now += 1s;
    ASSERT_TRUE(core->tick());
    EXPECT_FALSE(core->pending_geometry);
    EXPECT_EQ(core->session.geometry, geometry);
    EXPECT_TRUE(core->session.windows.empty());
}

TEST_F(CoreTimers, DueFramesOfEveryWindowGoOutEachWithItsWindow)
{
    make_core({ tab_of(1) }, { { .tabs = { tab_of(2) }, .number = 2 } }, false);
    const brimtal::frames::PageKey one { 1, 0x100 };
    const brimtal::frames::PageKey two { 2, 0x100 };
    core->frames.set_visible(std::vector { one });
    ASSERT_TRUE(core->frames.accept(one, image(1), g_now));
    EXPECT_FALSE(core->frames.accept(one, image(2), g_now + 1ms));
    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 2));
    core->frames.set_visible(std::vector { two });
    ASSERT_TRUE(core->frames.accept(two, image(1), g_now));
    EXPECT_FALSE(core->frames.accept(two, image(3), g_now + 2ms));
    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 1));
    (void)interface_messages();

    EXPECT_EQ(tc::earliest_frame_due(core->frames, core->parked_views), g_now + brimtal::frames::PACING);
    EXPECT_EQ(core->next_deadline(), g_now + brimtal::frames::PACING);
    EXPECT_EQ(tc::windows_with_due_frames(1, core->frames, core->parked_views, g_now + 20ms),
        (std::vector<std::uint32_t> { 1, 2 }));
    EXPECT_TRUE(tc::windows_with_due_frames(1, core->frames, core->parked_views, g_now + 19ms).empty());

    g_now += 20ms;
    ASSERT_TRUE(core->tick());
    const auto messages = interface_messages();
    std::vector<std::string> seen;
    for (const ToInterface& message : messages) {
        if (const auto* number = std::get_if<ToInterface::WindowNumber>(&message.value))
            seen.push_back("window " + std::to_string(number->window));
        if (const auto* image = std::get_if<ToInterface::PageImage>(&message.value))
            seen.push_back("image " + std::to_string(image->page.channel));
        if (std::holds_alternative<ToInterface::Controls>(message.value)) seen.push_back("controls");
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "image 1", "window 2", "image 2", "window 1", "controls" }));
    EXPECT_EQ(core->session.window, 1u);
    EXPECT_FALSE(core->frames.is_held(one));
}

TEST_F(CoreTimers, AFailedFrameSendDropsTheRestAndEndsTheLoop)
{
    make_core({ tab_of(1) }, {}, false);
    // The interface refuses an image of a page number that names no page.
    const brimtal::frames::PageKey bad { 1, 0x0FF };
    const brimtal::frames::PageKey good { 1, 0x100 };
    core->frames.set_visible(std::vector { bad, good });
    for (const auto& key : { bad, good }) {
        (void)core->frames.accept(key, image(1), g_now);
        (void)core->frames.accept(key, image(2), g_now + 1ms);
    }
    (void)interface_messages();
    g_now += 20ms;
    const auto ticked = core->tick();
    ASSERT_FALSE(ticked);
    EXPECT_TRUE(ticked.error().starts_with("cannot write to the interface")) << ticked.error();
    EXPECT_TRUE(interface_messages().empty());
    EXPECT_FALSE(core->frames.is_held(good));
}

TEST_F(CoreTimers, AStoppingKeyboardIsKilledAtItsDeadline)
{
    make_core({ tab_of(1) });
    auto spawned = tc::start_helper(*broker_link.broker, Program::PhoneKeyboard, {}, false);
    ASSERT_TRUE(spawned) << spawned.error();
    core->keyboard_link.stopping_keyboard
        = tc::StoppingKeyboard { { std::move(*spawned), nullptr }, 1, g_now + 2s };
    EXPECT_EQ(core->next_deadline(), g_now + 2s);
    g_now += 1999ms;
    ASSERT_TRUE(core->tick());
    EXPECT_TRUE(core->keyboard_link.stopping_keyboard);
    EXPECT_EQ(test_broker->running(), 1u);
    g_now += 1ms;
    ASSERT_TRUE(core->tick());
    EXPECT_FALSE(core->keyboard_link.stopping_keyboard);
    EXPECT_EQ(test_broker->running(), 0u);
}

// The console lists and counts a local recording's packets as its decoder
// reads them: whole records of its framing, the teletext of a container,
// and a page file's pages as the packets a broadcaster would send.
TEST_F(CoreTimers, ALocalRecordingsPacketsAreCountedOnItsConsole)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42", "t42/vbit2-qtm-examples-10s-framed43.bin",
        "t42/vbit2-qtm-examples-10s-runin45.bin", "ts/tsduck-test012-arte-fr.ts",
        "pes/tsduck-test012-arte-fr.pes", "tti/teefax-mirror/P100-Index.tti");
    struct Case {
        const char* file;
        std::size_t packets; // 0: some
    };
    const Case cases[] = {
        { "t42/vhs-teletext-template.t42", 26 },
        { "t42/vbit2-qtm-examples-10s-framed43.bin", 8100 },
        { "t42/vbit2-qtm-examples-10s-runin45.bin", 8100 },
        { "ts/tsduck-test012-arte-fr.ts", 0 },
        { "pes/tsduck-test012-arte-fr.pes", 0 },
        { "tti/teefax-mirror/P100-Index.tti", 0 },
    };
    for (const Case& c : cases) {
        restart_world();
        const std::string bytes = read_text(brimtal_base::testing::testdata_path(c.file));
        make_core({ local_tab(1, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) });
        ASSERT_TRUE(tc::start_channel(*core));
        (void)feed_all(1000);
        const brimtal::console::ChannelConsole* record = core->console.channel(1);
        ASSERT_NE(record, nullptr) << c.file;
        const std::size_t counted = record->counts.packets;
        if (c.packets != 0) {
            EXPECT_EQ(counted, c.packets) << c.file;
        }
        EXPECT_GT(counted, 0u) << c.file;
        const auto& lines = record->rings[interface_types::console::TAB_PACKETS].entries();
        ASSERT_EQ(lines.size(), std::min<std::size_t>(counted, brimtal::console::RING_ENTRIES)) << c.file;
        EXPECT_TRUE(lines.back().entry.text.starts_with("read M")) << lines.back().entry.text;
        EXPECT_EQ(record->counts.fetch_bytes + record->counts.push_bytes, 0u) << "nothing came from a server";
    }
}

} // namespace

} // namespace core_timers_test
