/*
 * Gives single decoder messages to on_decoder and checks what they change: the tab's record, the
 * channel's console lines and counts, the messages to the interface, and for a full store the
 * decoder process itself. Page messages are recorded for the tab that shows the channel, but reach
 * the interface just when that tab is the active one of its window. interface_messages() takes
 * what was sent since the last look, so a later check for an empty list speaks of the later
 * messages alone. Tests that look at a decoder start the channel first; the others need no
 * process.
 */
#include "core/tests/channels_support.hpp"

namespace on_decoder_test {

namespace {

using namespace channels_testing;
using brimtal::console::Level;
using brimtal::trusted_core::feed_decoder;
using brimtal::trusted_core::on_decoder;
using brimtal::trusted_core::start_channel;
namespace from = protocol::decoder::from;
namespace to = protocol::decoder::to;
using Line = std::pair<Level, std::string>;
using Lines = std::vector<Line>;

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

// The first tab given is the active one; those after it are background tabs.
brimtal::session::windows::Window window_of(
    std::uint32_t number, std::vector<brimtal::session::tab::Tab> tabs)
{
    return { .tabs = std::move(tabs), .active = 0, .number = number };
}

class OnDecoder : public ChannelsTest {
protected:
    // Handles one message of the channel's decoder; the handling must succeed.
    void handle(std::uint32_t channel, protocol::decoder::FromDecoder message)
    {
        // This calls the handler directly and names just the channel, so the check of the
        // decoder's id in core->handle is passed by and no decoder need be running. A failed
        // ASSERT here leaves this helper, not the test that called it.
        auto handled = on_decoder(*core, channel, std::move(message));
        ASSERT_TRUE(handled) << handled.error();
        EXPECT_TRUE(*handled);
    }
    Lines pages_tab(std::uint32_t channel) { return lines(channel, interface_types::console::TAB_PAGES); }
};

TEST_F(OnDecoder, TheFirstArrivalOfAPageIsRecordedLoggedAndSentWhenShown)
{
    make_core({ tab_of(1) });
    handle(1, from::PageAdded { 0x100, "News" });
    const auto& record = core->session.tabs[0].record;
    // Page 100 has index 0 in the record's arrays, 101 has 1 and 102 has 2. The first page to
    // arrive gets arrival number 1.
    EXPECT_EQ(record.arrivals[0], 1u);
    EXPECT_EQ(record.titles[0], "News");
    EXPECT_EQ(pages_tab(1), (Lines { { Level::Information, "page 100 arrived: News" } }));
    EXPECT_EQ(core->console.channel(1)->counts.pages_arrived, 1u);
    EXPECT_EQ(
        interface_messages(), (std::vector<ToInterface> { { ToInterface::AddPage { 1, 0x100, "News" } } }));

    // A second arrival of the page does nothing at all.
    handle(1, from::PageAdded { 0x100, "Other" });
    EXPECT_EQ(record.titles[0], "News");
    EXPECT_EQ(pages_tab(1).size(), 1u);
    EXPECT_EQ(core->console.channel(1)->counts.pages_arrived, 1u);
    EXPECT_TRUE(interface_messages().empty());
}

// A title can be in the record before its page has arrived. The arrival still counts as the first
// and is logged and sent, but with the title already held and not the decoder's.
TEST_F(OnDecoder, AHeldTitleIsKeptAndInvalidPagesAreIgnored)
{
    make_core({ tab_of(1) });
    core->session.tabs[0].record.titles[1] = "Held";
    handle(1, from::PageAdded { 0x101, "New" });
    EXPECT_EQ(core->session.tabs[0].record.titles[1], "Held");
    EXPECT_EQ(pages_tab(1), (Lines { { Level::Information, "page 101 arrived: Held" } }));
    EXPECT_EQ(
        interface_messages(), (std::vector<ToInterface> { { ToInterface::AddPage { 1, 0x101, "Held" } } }));

    // A page number that names no page, and a channel no tab shows.
    handle(1, from::PageAdded { 0x1FA, "Bad" });
    handle(9, from::PageAdded { 0x100, "Elsewhere" });
    EXPECT_EQ(pages_tab(1).size(), 1u);
    EXPECT_TRUE(pages_tab(9).empty());
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(OnDecoder, TitlesAreCleanedToTheirLimit)
{
    make_core({ tab_of(1) });
    // 201 characters go in and 160 are kept.
    handle(1, from::PageAdded { 0x102, std::string(200, 'x') + "\x07" });
    EXPECT_EQ(core->session.tabs[0].record.titles[2], std::string(160, 'x'));
}

TEST_F(OnDecoder, PageChangesAreLoggedAndSentWhenShown)
{
    make_core({ tab_of(1) });
    // 1A0 is a valid page for the log and the count of changes, though its hexadecimal digit keeps
    // it out of the interface's list; 190 goes to all three.
    handle(1, from::PageUpdated { 0x1A0 });
    handle(1, from::PageUpdated { 0x190 });
    EXPECT_EQ(pages_tab(1),
        (Lines { { Level::Information, "page 1A0 changed" }, { Level::Information, "page 190 changed" } }));
    EXPECT_EQ(core->console.channel(1)->counts.page_changes, 2u);
    // A page the interface cannot list is not sent: the run goes on.
    EXPECT_EQ(interface_messages(), (std::vector<ToInterface> { { ToInterface::PageUpdated { 1, 0x190 } } }));
}

TEST_F(OnDecoder, ABackgroundTabChangesTheRecordAndConsoleButSendsNothing)
{
    make_core({ tab_of(1), tab_of(2) });
    handle(2, from::PageAdded { 0x100, "News" });
    handle(2, from::PageUpdated { 0x100 });
    EXPECT_EQ(core->session.tabs[1].record.titles[0], "News");
    EXPECT_EQ(core->session.tabs[1].record.arrivals[0], 1u);
    EXPECT_EQ(pages_tab(2),
        (Lines {
            { Level::Information, "page 100 arrived: News" }, { Level::Information, "page 100 changed" } }));
    EXPECT_TRUE(interface_messages().empty());
}

// Window 1 is active while window 2 is parked in session.windows. For a message of channel 5 the
// handler makes window 2 active, so that its first tab counts as shown, and then puts window 1
// back.
TEST_F(OnDecoder, TheWindowShowingTheChannelIsActiveDuringTheMessageOnly)
{
    make_core({ tab_of(1) }, { window_of(2, { tab_of(5), tab_of(6) }) });
    handle(5, from::PageAdded { 0x100, "News" });
    EXPECT_EQ(core->session.window, 1u);
    const auto& parked = core->session.windows[0];
    ASSERT_EQ(parked.number, 2u);
    EXPECT_EQ(parked.tabs[0].record.titles[0], "News");
    // The window's number goes ahead of the page, so the interface knows which window the page
    // belongs to. For the background tab below, not even the number is sent.
    EXPECT_EQ(interface_messages(),
        (std::vector<ToInterface> {
            { ToInterface::WindowNumber { 2 } }, { ToInterface::AddPage { 5, 0x100, "News" } } }));

    // The other window's background tab: recorded, nothing sent.
    handle(6, from::PageAdded { 0x100, "Sport" });
    EXPECT_EQ(core->session.windows[0].tabs[1].record.titles[0], "Sport");
    EXPECT_EQ(core->session.window, 1u);
    EXPECT_TRUE(interface_messages().empty());
}

// Without a broker the full store cannot get its new decoder, and the handler returns an error
// from the middle of its work in window 2. If window 1 did not come back on that path too,
// whatever the core handled next would act on the wrong window.
TEST_F(OnDecoder, TheActiveWindowComesBackAlsoWhenTheHandlingFails)
{
    make_core({ tab_of(1) }, { window_of(2, { tab_of(5) }) }, false);
    const auto handled = on_decoder(*core, 5, from::StoreFull {});
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error(), "no broker: this trusted core starts nothing");
    EXPECT_EQ(core->session.window, 1u);
}

TEST_F(OnDecoder, LogLinesAreCutBeforeTheirPrefix)
{
    make_core({ tab_of(1) });
    const std::string long_line(300, 'y');
    handle(1, from::Log { protocol::decoder::LogLevel::Error, std::nullopt, long_line });
    handle(1, from::Log { protocol::decoder::LogLevel::Information, 0x1A3, long_line });
    // The 300 characters are cut to 200 and the prefix is added afterwards, so the first line is
    // 209 characters long and a long message can never push out the page number.
    EXPECT_EQ(lines(1),
        (Lines { { Level::Error, "channel: " + std::string(200, 'y') },
            { Level::Information, "channel, page 1A3: " + std::string(200, 'y') } }));
}

// The refusal is a warning and not an error: the handler still succeeds and the decoder goes on.
// Both kinds of bookmark message give the same line, on standard error and in the channel's
// console.
TEST_F(OnDecoder, BookmarksFromAChannelsDecoderAreRefused)
{
    make_core({ tab_of(1) });
    const std::string line = "the channel's decoder reported bookmarks, which it may not; ignored";
    testing::internal::CaptureStderr();
    handle(1, from::Bookmark { protocol::decoder::bookmarks::Bookmark { "name", "https://example.com/" } });
    // A second apart: the refusal is written once a second at most.
    g_now += brimtal::trusted_core::refusal_limit::WINDOW;
    handle(1, from::BookmarksEnd { 1 });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: " + line + "\nbrimtal: " + line + "\n");
    EXPECT_EQ(lines(1), (Lines { { Level::Warning, line }, { Level::Warning, line } }));
    EXPECT_TRUE(interface_messages().empty());
}

// Starting the process does not yet mark the decoder as started; its own Started message does.
TEST_F(OnDecoder, StartedMarksTheDecoder)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    EXPECT_FALSE(core->channels.decoder(1)->started);
    handle(1, from::Started {});
    EXPECT_TRUE(core->channels.decoder(1)->started);
}

// A full store is answered by replacing the decoder with one of twice the size, which has to be
// given again what the old one had. From 512 the sizes go 1024, 2048 and 4096; at 4096 a further
// report changes nothing.
TEST_F(OnDecoder, StoreFullDoublesTheStoreUpTo4096)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    // These four bytes are kept for the channel as well as fed to the decoder, which is what lets
    // each replacement get them again as "data 4".
    feed_decoder(core->channels, core->sleep, 1, to::Data { bytes_of("kept") });
    core->visible_pages = { { 0x100, 0x101 }, 1 };
    for (const std::uint64_t size : { 512u, 1024u, 2048u, 4096u }) {
        SCOPED_TRACE(size);
        // The id is read before the message because the decoder it belongs to is gone afterwards.
        // The replacement's id is one higher, which tells its messages from those of the old one.
        const std::uint64_t old_id = core->channels.decoder(1)->id;
        handle(1, from::StoreFull {});
        EXPECT_EQ(store_pages(core->channels, 1), size);
        ASSERT_TRUE(core->channels.has_decoder(1));
        EXPECT_EQ(core->channels.decoder(1)->id, old_id + 1);
        const auto spawn = test_broker->spawns().back();
        EXPECT_EQ(spawn.arguments, (std::vector<std::string> { "--store-pages", std::to_string(size) }));
        // The new decoder gets the kept stream, then the visible pages.
        hand_over_decoders();
        EXPECT_TRUE(record_says(spawn.record + ".log", "data 4\npages 2\n"))
            << read_text(spawn.record + ".log");
        EXPECT_TRUE(record_says(spawn.record + ".bin", "kept")) << read_text(spawn.record + ".bin");
    }
    const std::size_t spawned = test_broker->spawns().size();
    handle(1, from::StoreFull {});
    EXPECT_EQ(store_pages(core->channels, 1), 4096u);
    EXPECT_EQ(test_broker->spawns().size(), spawned);
    // Four replacements have been made by now, and one process running means that the old ones
    // were stopped.
    EXPECT_EQ(test_broker->running(), 1u);

    // A later start of the channel keeps the size.
    brimtal::trusted_core::close_channel(*core, 1);
    ASSERT_TRUE(start_channel(*core));
    EXPECT_EQ(test_broker->spawns().back().arguments, (std::vector<std::string> { "--store-pages", "4096" }));
}

// A replacement fed from a kept stream with a part missing could lack pages the old decoder still
// has, so the full decoder is left in place.
TEST_F(OnDecoder, StoreFullWithAnIncompleteKeptStreamDoesNothing)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    // 129 blocks of 65,536 bytes are 8,454,144 bytes, one block more than 8 MiB, and after them
    // the channel's stream is no longer kept whole.
    for (int i = 0; i < 129; ++i)
        feed_decoder(core->channels, core->sleep, 1, to::Data { std::vector<std::uint8_t>(65'536) });
    ASSERT_FALSE(core->sleep.has_everything(1));
    const std::uint64_t id = core->channels.decoder(1)->id;
    handle(1, from::StoreFull {});
    EXPECT_TRUE(core->channels.no_grown_stores());
    EXPECT_EQ(core->channels.decoder(1)->id, id);
    EXPECT_EQ(test_broker->spawns().size(), 1u);
}

TEST_F(OnDecoder, StoreFullWhoseNewDecoderCannotStartGivesTheChannelUp)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    // The refusal is set after the channel has started, so it meets the replacement and not the
    // first decoder.
    test_broker->refuse(Program::Decoder, true);
    testing::internal::CaptureStderr();
    handle(1, from::StoreFull {});
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(), "brimtal: cannot start the decoder: the test refuses it\n");
    // The old decoder is not brought back: the channel is left without one and marked as given up.
    // Unlike a missing broker, this is no error of the handler, so the core goes on.
    EXPECT_FALSE(core->channels.has_decoder(1));
    EXPECT_TRUE(core->channels.is_given_up(1));
    EXPECT_EQ(test_broker->running(), 0u);
}

// A later list for the same channel and page replaces the earlier one whole. The key holds the
// channel too, so page 100 of channel 2 has a list of its own, and that channel needs no tab for
// it.
TEST_F(OnDecoder, SubpageListsAreKeptPerChannelAndPage)
{
    make_core({ tab_of(1) });
    handle(1, from::Subpages { 0x100, { 1, 2, 3 }, 2 });
    handle(1, from::Subpages { 0x100, { 1, 2 }, 1 });
    handle(2, from::Subpages { 0x100, { 7 }, 7 });
    ASSERT_EQ(core->subpage_lists.size(), 2u);
    EXPECT_EQ(core->subpage_lists.at({ 1, 0x100 }), (brimtal::trusted_core::SubpageList { { 1, 2 }, 1 }));
    EXPECT_EQ(core->subpage_lists.at({ 2, 0x100 }), (brimtal::trusted_core::SubpageList { { 7 }, 7 }));
}

// The titles are recorded for shown and background tabs alike, but sent for the shown one alone.
TEST_F(OnDecoder, SubpageTitlesGoToTheRecordAndToTheShownTab)
{
    make_core({ tab_of(1), tab_of(2) });
    handle(1, from::Contents { 0x100, { { 1, "One" }, { 2, "Two" } } });
    EXPECT_EQ(core->session.tabs[0].record.contents.at(0x100).size(), 2u);
    EXPECT_EQ(interface_messages(),
        (std::vector<ToInterface> {
            { ToInterface::Subpages { 1, 0x100, { { 1, "One" }, { 2, "Two" } } } } }));

    handle(2, from::Contents { 0x100, { { 1, "Background" } } });
    EXPECT_EQ(core->session.tabs[1].record.contents.at(0x100).size(), 1u);
    EXPECT_TRUE(interface_messages().empty());

    // An empty list forgets the page's titles and sends nothing.
    handle(1, from::Contents { 0x100, {} });
    EXPECT_FALSE(core->session.tabs[0].record.contents.contains(0x100));
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(OnDecoder, LinksAreRecordedInTheLinksModel)
{
    make_core({ tab_of(1) });
    from::Links links;
    links.page = 0x100;
    links.with_image = true;
    links.number_links = { { 0x200, "200" } };
    handle(1, std::move(links));
    // Links are filed under channel and page together, since page numbers repeat from channel to
    // channel.
    EXPECT_TRUE(core->links.pages.contains(brimtal_base::page::PageKey { 1, 0x100 }));
}

// Messages of a decoder that has been replaced can still be waiting in the queue. This test
// therefore goes through core->handle, which compares the event's id with that of the channel's
// present decoder and drops a stranger's message without an error.
TEST_F(OnDecoder, AReplacedDecodersMessagesNeverReachTheHandler)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    const std::uint64_t id = core->channels.decoder(1)->id;
    auto handled = core->handle(
        CoreEvent { brimtal::trusted_core::event::Decoder { from::PageAdded { 0x100, "Old" }, 1, id + 7 } });
    ASSERT_TRUE(handled);
    // Had the old message got through, its title would be held, and "New" could not take its place
    // below.
    EXPECT_FALSE(core->session.tabs[0].record.titles[0].has_value());
    handled = core->handle(
        CoreEvent { brimtal::trusted_core::event::Decoder { from::PageAdded { 0x100, "New" }, 1, id } });
    ASSERT_TRUE(handled);
    EXPECT_EQ(core->session.tabs[0].record.titles[0], "New");
}

} // namespace

} // namespace on_decoder_test
