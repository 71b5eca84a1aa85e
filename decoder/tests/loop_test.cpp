// The main loop's answers to each core message, written into memory: page
// announcements, contents lists, the store-full message, and the links,
// sub-page lists and frames of wanted pages, sent only when they change.

#include "decoder/process/loop.hpp"
#include "decoder_child.hpp"
#include "stream_pages.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace loop_test {

namespace {

using decoder::engine::Engine;
using decoder::process::Loop;
using decoder::testing::t42_bytes;
using decoder::testing::TestPage;
namespace from = protocol::decoder::from;
namespace to = protocol::decoder::to;

// Holds a loop whose output lands in memory. The sink is declared before the loop because members
// are built in declaration order and the loop is initialised from the sink.
struct Fixture {
    protocol::io::MemorySink sink;
    Loop loop;

    explicit Fixture(std::size_t slots = 256)
        : loop { .engine = Engine::with_store(slots), .out = sink }
    {
    }

    // Applies a message and gives what was written.
    std::vector<protocol::decoder::FromDecoder> apply(protocol::decoder::ToDecoder message, std::uint64_t now_us = 0)
    {
        // The time is an argument, not read from a clock, so tests step through flash phases
        // exactly. An error is reported but the written messages are still returned.
        const auto next = decoder::process::handle(loop, std::move(message), now_us);
        EXPECT_TRUE(next) << next.error().display();
        return take();
    }

    // Sends all the pages as one complete packet file, so the answers returned cover the whole
    // list, not one page at a time.
    std::vector<protocol::decoder::FromDecoder> feed(const std::vector<TestPage>& pages, std::uint64_t now_us = 0)
    {
        return apply(to::Whole { .packets = true, .page_source = false, .file = t42_bytes(pages) }, now_us);
    }

    // Empties the sink after decoding, so each call gives only what was written since the one
    // before. An unchanged page therefore shows up as an empty list.
    std::vector<protocol::decoder::FromDecoder> take()
    {
        auto messages = decoder::testing::from_decoder_messages(sink.bytes);
        sink.bytes.clear();
        return messages;
    }
};

// The kinds of the messages, as their letters.
std::string kinds(const std::vector<protocol::decoder::FromDecoder>& messages)
{
    // Lets a test check both which messages were sent and their order with one string comparison.
    std::string letters;
    for (const auto& m : messages) letters += static_cast<char>(protocol::decoder::kind_of(m));
    return letters;
}

// Picks the messages of one type out of the variants, keeping their order. Callers that index the
// result rely on at least one being there.
template <class T> std::vector<T> all_of(const std::vector<protocol::decoder::FromDecoder>& messages)
{
    std::vector<T> found;
    for (const auto& m : messages)
        if (const auto* t = std::get_if<T>(&m)) found.push_back(*t);
    return found;
}

// Follows one page through its states: announced on first arrival, listed again when a second
// sub-page comes, and sent with links, sub-pages and frame only once it is wanted.
TEST(MainLoop, AnUnwantedPageIsAnnouncedButNotDrawnUntilItIsWanted)
{
    Fixture f;
    EXPECT_EQ(kinds(f.feed({ { .page = 0x150, .subcode = 1, .rows = { "FIRST PAGE" } } })), "@");
    const auto second = f.feed({ { .page = 0x150, .subcode = 2, .rows = { "SECOND PAGE" } } });
    EXPECT_EQ(kinds(second), "BO");
    const auto contents = all_of<from::Contents>(second);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].entries,
        (std::vector<from::ContentsEntry> { { 1, "FIRST PAGE" }, { 2, "SECOND PAGE" } }));

    const auto wanted = f.apply(to::Pages { { 0x150 } });
    EXPECT_EQ(kinds(wanted), "DHA");
    EXPECT_TRUE(all_of<from::Links>(wanted)[0].with_image);
    EXPECT_EQ(all_of<from::Subpages>(wanted)[0].subcodes, (std::vector<std::uint16_t> { 1, 2 }));
    EXPECT_EQ(all_of<from::Subpages>(wanted)[0].current, 2);

    EXPECT_TRUE(f.apply(to::Pages { { 0x150 } }).empty()) << "the same list sends nothing";
    EXPECT_TRUE(f.feed({ { .page = 0x150, .subcode = 2, .rows = { "SECOND PAGE" } } }).empty())
        << "an unchanged page is not sent again";

    // Dropped and wanted again: sent in full.
    EXPECT_TRUE(f.apply(to::Pages { {} }).empty());
    // Dropping the page forgets what was sent for it, so the comparison that silenced the repeats
    // above no longer applies.
    EXPECT_EQ(kinds(f.apply(to::Pages { { 0x150 } })), "DHA");
}

// Page 150 never arrives and so sends nothing, while page 160 is announced and then sent in answer
// to the same feed.
TEST(MainLoop, AWantedPageNotStoredYetIsSentWhenItArrives)
{
    Fixture f;
    EXPECT_TRUE(f.apply(to::Pages { { 0x150, 0x160 } }).empty());
    EXPECT_EQ(kinds(f.feed({ { .page = 0x160, .rows = { "ARRIVED" } } })), "@DHA");
}

// With two slots, the first page brings the count to one and the second to two, which triggers the
// F. The third page goes past the limit and must not repeat it.
TEST(MainLoop, StoreFullGoesOnceWhenTheSubpagesSeenReachTheSlots)
{
    Fixture f(2);
    EXPECT_EQ(kinds(f.feed({ { .page = 0x150, .rows = { "ONE" } } })), "@");
    EXPECT_EQ(kinds(f.feed({ { .page = 0x151, .rows = { "TWO" } } })), "@F");
    EXPECT_EQ(kinds(f.feed({ { .page = 0x152, .rows = { "THREE" } } })), "@");
}

TEST(MainLoop, AChangeOfTheHeaderClockResendsTheWantedPages)
{
    Fixture f;
    // The two headers differ only in the last digit of the clock, so the clock is the only reason
    // to redraw page 150.
    const std::string before = "TELETEXT                12:00:00";
    const std::string after = "TELETEXT                12:00:01";
    (void)f.feed({ { .page = 0x150, .rows = { "CLOCK PAGE" }, .header_text = before } });
    EXPECT_EQ(kinds(f.apply(to::Pages { { 0x150 } })), "DHA");
    // Another page's header brings the new clock; page 150 shows it.
    EXPECT_EQ(kinds(f.feed({ { .page = 0x160, .rows = { "OTHER" }, .header_text = after } })), "@A");
    // The same clock again: nothing to resend.
    EXPECT_EQ(kinds(f.feed({ { .page = 0x170, .rows = { "THIRD" }, .header_text = after } })), "@");
}

// The control code and the text are separate literals because a hex escape takes in every hex
// digit after it: joined, the F of FLASHING would become part of the number.
TEST(MainLoop, AFlashingPageIsResentWhenItsPhaseChangesAndNotBetween)
{
    Fixture f;
    EXPECT_EQ(decoder::process::deadline_us(f.loop, 0), std::nullopt) << "nothing flashes: no deadline";
    (void)f.feed({ { .page = 0x150, .rows = { "\x08" "FLASHING" } } });
    EXPECT_EQ(kinds(f.apply(to::Pages { { 0x150 } }, 100'000)), "DHA");
    ASSERT_TRUE(f.loop.flashing.pages.contains(0x150));

    // The slow flash turns off 750 ms into the second.
    const auto deadline = decoder::process::deadline_us(f.loop, 100'000);
    ASSERT_TRUE(deadline);
    // The deadline is a point in time, not a wait: asked at 100,000 it answers 750,000, not
    // 650,000.
    EXPECT_EQ(*deadline, 750'000u);
    // Waking early must be harmless: the phase is still the one last drawn, so nothing is written.
    ASSERT_TRUE(decoder::process::on_timeout(f.loop, 700'000));
    EXPECT_TRUE(f.take().empty()) << "the phase did not change";
    ASSERT_TRUE(decoder::process::on_timeout(f.loop, 750'000));
    EXPECT_EQ(kinds(f.take()), "A");
    // The last microsecond of the off phase; the next one starts a new second and turns the text
    // on again.
    ASSERT_TRUE(decoder::process::on_timeout(f.loop, 999'999));
    EXPECT_TRUE(f.take().empty());
    ASSERT_TRUE(decoder::process::on_timeout(f.loop, 1'000'000));
    EXPECT_EQ(kinds(f.take()), "A");

    // Unwanted, it no longer wakes the loop.
    (void)f.apply(to::Pages { {} });
    // Without a wanted flashing page there is no deadline, so the loop can wait for input alone.
    EXPECT_EQ(decoder::process::deadline_us(f.loop, 1'000'000), std::nullopt);
}

TEST(MainLoop, ViewsAndPressesOfAWantedPageSendIt)
{
    Fixture f;
    (void)f.feed({ { .page = 0x150, .subcode = 1, .rows = { "ONE" } }, { .page = 0x150, .subcode = 2, .rows = { "TWO" } } });
    (void)f.apply(to::Pages { { 0x150 } });
    // Sub-page 2 arrived last, so asking for 1 changes the current sub-page, and the sub-page list
    // goes out along with the frame.
    const auto view = f.apply(to::View { .page = 0x150, .subcode = 1 });
    EXPECT_EQ(kinds(view), "HA");
    EXPECT_EQ(all_of<from::Subpages>(view)[0].current, 1);

    // Pressing and releasing change only the picture, so each sends a frame and no links or
    // sub-page list.
    const to::PressedArea area { .area = { 1, 0, 3, 1 }, .pressed = 1 };
    EXPECT_EQ(kinds(f.apply(to::Press { .page = 0x150, .area = area })), "A");
    EXPECT_EQ(kinds(f.apply(to::Press { .page = 0x150, .area = std::nullopt })), "A");
    EXPECT_TRUE(f.apply(to::View { .page = 0x160, .subcode = std::nullopt }).empty()) << "an unwanted page is not sent";
    // The end of input writes nothing and does not close the loop: the view after it is still
    // answered.
    EXPECT_TRUE(f.apply(to::End {}).empty());
    EXPECT_EQ(kinds(f.apply(to::View { .page = 0x150, .subcode = std::nullopt })), "HA") << "views are served after the end";
}

TEST(MainLoop, QuitEndsTheRunWithNothingWritten)
{
    Fixture f;
    // Calls handle directly because the fixture's apply throws away the returned Next value.
    const auto next = decoder::process::handle(f.loop, to::Quit {}, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, decoder::process::Next::Quit);
    EXPECT_TRUE(f.sink.bytes.empty());
}

TEST(MainLoop, AFailedWriteEndsWithThePipeError)
{
    Fixture f;
    // Page 150 is new and would be announced, so handling the file has to write. The failure must
    // come back as the result, not be swallowed.
    f.sink.fail_writes(protocol::error::IoError::system(EPIPE));
    const auto next = decoder::process::handle(f.loop,
        to::Whole { .packets = true, .page_source = false, .file = t42_bytes({ { .page = 0x150, .rows = { "X" } } }) }, 0);
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().display().starts_with("pipe input or output failed: ")) << next.error().display();
}

} // namespace

namespace {

// The rasters in use: those of the pages sent and the scratch raster.
std::set<const std::uint8_t*> rasters_of(const Loop& loop)
{
    // Buffers are told apart by address, so a reallocated raster shows up as a new pointer. A
    // scratch raster with no capacity owns no buffer and is left out.
    std::set<const std::uint8_t*> in_use;
    for (const auto& [page, rendered] : loop.sent) in_use.insert(rendered.raster.data());
    if (loop.scratch.capacity() > 0) in_use.insert(loop.scratch.data());
    return in_use;
}

TEST(MainLoop, RedrawingAfterWarmUpReusesTheRasters)
{
    Fixture f;
    (void)f.feed({ { .page = 0x150, .rows = { "\x08" "FLASHING" } }, { .page = 0x160, .rows = { "STILL" } } });
    (void)f.apply(to::Pages { { 0x150, 0x160 } });
    std::uint64_t now_us = 0;
    // Jumps straight to the next phase change: 750,000, then 1,000,000, then 1,750,000. The
    // deadline is dereferenced unchecked, so a flashing page must be wanted. The single A shows
    // that the still page is not redrawn.
    const auto next_phase = [&] {
        now_us = *decoder::process::deadline_us(f.loop, now_us);
        EXPECT_TRUE(decoder::process::on_timeout(f.loop, now_us));
        EXPECT_EQ(kinds(f.take()), "A");
    };
    next_phase(); // the first redraw has no scratch raster yet
    // Taken after the first redraw, so it holds the rasters of both pages and the scratch one.
    // From here each redraw must draw into one of these.
    const auto warm = rasters_of(f.loop);
    for (int i = 0; i < 6; ++i) {
        next_phase();
        for (const auto* raster : rasters_of(f.loop)) EXPECT_TRUE(warm.contains(raster)) << "a new raster at " << now_us;
    }
}

// Page files may carry log lines; at most 64 wait for the core at a time.
TEST(MainLoop, LogLinesOfAPageFileGoOutAfterThePagesAtMost64AtATime)
{
    // Builds five pages, 150 to 154, with 16 log lines each: 80 lines in all, 16 more than may
    // wait.
    std::string file;
    for (int page = 0; page < 5; ++page) {
        file += "PN,1" + std::to_string(50 + page) + "00\r\nOL,1,PAGE " + std::to_string(page) + "\r\n";
        for (int line = 0; line < 16; ++line) file += "LG,W,line " + std::to_string(line) + "\r\n";
    }
    Fixture f;
    const auto messages = f.apply(to::Whole { .packets = false, .page_source = false,
        .file = std::vector<std::uint8_t>(file.begin(), file.end()) });
    const auto logs = all_of<from::Log>(messages);
    ASSERT_EQ(logs.size(), 64u);
    EXPECT_EQ(logs[0], (from::Log { protocol::decoder::LogLevel::Warning, 0x150, "line 0" }));
    EXPECT_EQ(kinds(messages).substr(0, 6), "@@@@@M");
}

} // namespace

} // namespace loop_test
