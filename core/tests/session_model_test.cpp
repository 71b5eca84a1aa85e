/*
 * Drives a session of tabs and windows through its own operations and compares the history
 * entries, channel numbers, strip and lists of closed tabs that result. The session tests each
 * build their own sessions with a file-reading function plugged in, so no state passes from one
 * test to another. No page is really delivered here: tests call page_seen or write into a record's
 * titles to stand for one, and a changed record number shows that a channel was opened afresh. The
 * later tests work on channel records alone, and the last one runs random operations and checks
 * the limits after each step.
 */
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_base/try.hpp"
#include "core/session/session.hpp"
#include "core/start_page.hpp"
#include "interface_types/channel.hpp"
#include "update/testing/temp_folder.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace session_model_test {

namespace {

using brimtal::session::Closed;
using brimtal::session::hand_out;
using brimtal::session::Moved;
using brimtal::session::Session;
using brimtal::session::tab::ChannelRecord;
using brimtal::session::tab::Entry;
using brimtal::session::tab::SubpageTitle;
using brimtal::session::tab::Tab;
using brimtal::session::tab::VisitKind;
using brimtal::trusted_core::LocalSource;

// A text that does not parse is reported as a failure but does not end the test: the caller gets
// an empty Address, because dereferencing the empty result would be undefined.
brimtal::address::Address parsed(std::string_view text)
{
    auto address = brimtal::address::parse(text);
    EXPECT_TRUE(address) << text;
    return address ? *address : brimtal::address::Address {};
}

// Visit time, title and followed are fixed, so entries made here differ in their address alone.
Entry entry(std::string_view text)
{
    return { .address = parsed(text), .title = {}, .visit_time = 0, .followed = false };
}

// Reads files as the broker would, refusing what is not there.
std::expected<LocalSource, std::string> read_file(std::string_view path)
{
    // Binary mode keeps the bytes as they are on platforms that would otherwise translate line
    // endings, which matters because sizes are compared exactly.
    std::ifstream in { std::string(path), std::ios::binary };
    if (!in) return std::unexpected(fmt::format("{} cannot be read", path));
    // The streambuf iterators copy raw bytes, whitespace included, where istream_iterator would
    // skip it. Position and end_sent keep their defaults, which is how a freshly read source
    // looks.
    return LocalSource { .bytes = { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() } };
}

// The reader has to be in place before a file: address is opened, so sessions are built here
// rather than by hand in each test.
Session session_with_reader()
{
    Session session;
    session.source_reader = read_file;
    return session;
}

// Covers the selected window alone, in tab order; parked windows are not looked at. The current
// entry is dereferenced unchecked, so each tab must have one. The texts are copied and stay valid
// when the session changes afterwards.
std::vector<std::string> strip_addresses(const Session& session)
{
    std::vector<std::string> addresses;
    for (const Tab& tab : session.tabs)
        addresses.push_back(tab.current_entry()->address.text);
    return addresses;
}

// The limit is reached from the old end: with 51 pushes e1 falls out, e2 becomes the front, and
// the current index stays at 49, the last of 50.
TEST(SessionTab, PushKeepsFiftyAndDropsForwardEntries)
{
    Tab tab;
    for (int i = 1; i <= 51; ++i)
        tab.push(entry(fmt::format("https://e{}.example/", i)));
    ASSERT_EQ(tab.entries.size(), 50u);
    EXPECT_EQ(tab.entries.front().address.text, "https://e2.example/");
    EXPECT_EQ(tab.current, 49u);

    // Moving back to index 10 makes entries 11 to 49 forward entries. The push drops them, keeps
    // the 11 entries 0 to 10 and adds one, so 12 remain and the new one is current at 11.
    tab.current = 10;
    tab.push(entry("https://new.example/"));
    EXPECT_EQ(tab.entries.size(), 12u);
    EXPECT_EQ(tab.current, 11u);
    EXPECT_EQ(tab.entries.back().address.text, "https://new.example/");
}

// A step goes from the given index to the nearest entry with another name, and consecutive entries
// that differ only in their page count as one name. The indexes here are 0 for other, 1 to 3 for
// same and 4 for last.
TEST(SessionTab, StepsOverRunsOfOneName)
{
    Tab tab;
    for (std::string_view text : { "https://other.example/", "https://same.example/#100",
             "https://same.example/#101", "https://same.example/#102", "https://last.example/" })
        tab.push(entry(text));
    EXPECT_EQ(tab.step(3, false), 0u); // back over three of one name, in one step
    EXPECT_EQ(tab.step(1, false), 0u);
    // Going back enters a run at its newest entry, so from 4 the step lands on 3 and not on 1.
    EXPECT_EQ(tab.step(4, false), 3u);
    // Going forward also lands on the newest entry of the run, so from 0 the step passes 1 and 2
    // and ends on 3. Both directions therefore agree on where a run is entered.
    EXPECT_EQ(tab.step(0, true), 3u); // forward to the end of the next run
    EXPECT_EQ(tab.step(3, true), 4u);
    EXPECT_FALSE(tab.step(4, true));
    EXPECT_FALSE(tab.step(0, false));

    Tab one_name;
    for (std::string_view text : { "https://same.example/#100", "https://same.example/#101" })
        one_name.push(entry(text));
    // There is no entry of another name behind the run, so the step finds no target, although
    // index 0 exists.
    EXPECT_FALSE(one_name.step(1, false));
}

TEST(SessionModel, OpeningNavigatingAndReloading)
{
    Session session = session_with_reader();
    // Without a tab, navigating, opening and reloading are refused and the strip is the default
    // one; nothing opens a tab implicitly.
    EXPECT_EQ(
        session.navigate(parsed("https://a.example/"), false, VisitKind::Ordinary).error(), "no tab is open");
    EXPECT_EQ(session.open_text("https://a.example/", true).error(), "no tab is open");
    EXPECT_FALSE(session.reload());
    EXPECT_EQ(session.strip(), brimtal::session::Strip {});

    MUST(session.open_tab("https://a.example/#100", false));
    const std::uint32_t first_channel = session.tabs[0].record.number;
    // The page after the # is left out of the fetch address: it selects a page within the channel
    // and is not part of what is fetched.
    EXPECT_EQ(session.tabs[0].record.fetch_address, "https://a.example/");
    MUST(session.open_text("https://a.example/#100", true)); // the same address: a reload
    EXPECT_EQ(session.tabs[0].entries.size(), 1u);
    EXPECT_NE(session.tabs[0].record.number, first_channel);
    EXPECT_TRUE(session.tabs[0].reloaded);
    session.page_seen(0x100); // the view showed the page before the next step

    MUST(session.open_text("https://b.example/", true));
    EXPECT_EQ(session.tabs[0].entries.size(), 2u);
    EXPECT_EQ(session.tabs[0].visit_kind, VisitKind::Typed);
    EXPECT_FALSE(session.tabs[0].entries[1].followed);
    EXPECT_FALSE(session.tabs[0].reloaded);
    EXPECT_EQ(
        session.open_text("ftp://x/", false).error(), "ftp: addresses cannot be opened; use https or http");

    const std::uint32_t channel_b = session.tabs[0].record.number;
    // A page of the same channel adds an entry but keeps the record, hence the unchanged channel
    // number. Asking for the page that is already current gives no entry, so a repeated request
    // does not fill the history with duplicates.
    auto page = session.go_to_page(0x200);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->address.text, "https://b.example/#200");
    EXPECT_TRUE(page->followed);
    EXPECT_EQ(session.tabs[0].record.number, channel_b);
    EXPECT_FALSE(session.go_to_page(0x200));

    // The entries are a#100, b and b#200, with the last one current. One step back reaches b, on
    // the same channel, and the empty page says that this entry names none.
    EXPECT_EQ(session.go(false, 1), (Moved { Moved::WithinChannel { std::nullopt } }));
    // Only one entry lies behind b, so a count of 5 is cut to what exists and ends at a#100. That
    // is another channel, so it is opened afresh under a new number.
    EXPECT_EQ(session.go(false, 5), (Moved { Moved::OtherChannel {} }));
    EXPECT_NE(session.tabs[0].record.number, channel_b);
    EXPECT_EQ(session.go(false, 1), (Moved { Moved::Nothing {} }));
    const auto strip = session.strip();
    EXPECT_EQ(strip.address, "https://a.example/#100");
    EXPECT_FALSE(strip.can_go_back);
    EXPECT_TRUE(strip.can_go_forward);
    EXPECT_TRUE(strip.secure);
}

// The step to a page the view left before it came is taken back: after
// a step within the channel the entry goes; where the entry opened the
// channel, or followed another channel's, it names the channel alone.
TEST(SessionModel, AStepToAPageLeftBeforeItCameIsTakenBack)
{
    struct Case {
        // Printed through SCOPED_TRACE, so that a failure inside the loop shows which case it
        // belongs to.
        std::string_view name;
        std::vector<std::string_view> entries;
        std::uint16_t page;
        bool taken = true;
        std::vector<std::string_view> after = {};
    };
    const std::vector<Case> cases {
        { "a step within the channel", { "https://a.example/#100", "https://a.example/#199" }, 0x199, true,
            { "https://a.example/#100" } },
        { "the channel opened at the page", { "https://a.example/#199" }, 0x199, true, { "https://a.example/" } },
        { "a link from another channel", { "https://b.example/#100", "https://a.example/#199" }, 0x199, true,
            { "https://b.example/#100", "https://a.example/" } },
        { "another page than the entry's", { "https://a.example/#100", "https://a.example/#199" }, 0x150, false,
            { "https://a.example/#100", "https://a.example/#199" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = session_with_reader();
        MUST(session.open_tab(std::string(c.entries.front()), false));
        // Each page but the last was shown before the next step.
        for (std::size_t i = 1; i < c.entries.size(); ++i) {
            // The page is dereferenced, so in each case the entries before the last must name one.
            // Marking it seen keeps the setup's own steps from being taken back before
            // take_back_step is tried.
            session.page_seen(*session.tabs[0].current_entry()->address.page);
            MUST(session.open_text(c.entries[i], false));
        }
        Tab& tab = session.tabs[0];
        // Set to a known value, because a step taken back is expected to turn it into Recorded and
        // a refused one to leave it alone.
        tab.visit_kind = VisitKind::Ordinary;
        const std::uint32_t channel = tab.record.number;
        // The counter is compared before and after the call: it must grow when the step is taken
        // back and stay equal when it is refused.
        const std::uint64_t changes = session.changes;
        EXPECT_EQ(session.take_back_step(c.page), c.taken);
        // These views point into the tab's entries, so they are compared before anything else
        // changes the tab.
        std::vector<std::string_view> after;
        for (const Entry& e : tab.entries)
            after.push_back(e.address.text);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(tab.current, tab.entries.size() - 1);
        // The tab stays on its channel, and is kept again only when it changed.
        EXPECT_EQ(tab.record.number, channel);
        EXPECT_EQ(session.changes > changes, c.taken);
        EXPECT_EQ(tab.visit_kind, c.taken ? VisitKind::Recorded : VisitKind::Ordinary);
    }
}

// The step to a page not yet come is the one a step away takes back, by
// one rule, whatever the step: Escape, Home, a typed address, a link to
// another channel, another page. Back and Forward keep it, and so does a
// reload; a page the user saw (one shown, or one the channel had listed
// when the step was made) is never taken back, a reload between the two
// included. Each case starts on page 100 of a.example, seen, and ends with
// the entries and the current one.
TEST(SessionModel, AStepAwayTakesBackTheStepToAPageNotYetSeen)
{
    // Page asks for a page, Came marks a page as listed by the channel, Seen reports it shown, and
    // Escape takes back the step to the page given. The others open an address, move through the
    // history or reload.
    enum class Do : std::uint8_t { Page, Came, Seen, Escape, Home, Typed, Link, Back, Forward, Reload };
    struct Event {
        Do what;
        std::uint16_t page = 0;
    };
    struct Case {
        std::string_view name;
        std::vector<Event> events;
        std::vector<std::string_view> entries;
        std::size_t current;
        // Kept as the last member so that cases starting at page 100 of a.example can leave it
        // out; one case sets it, to begin at a page that has not come.
        std::string_view start = "https://a.example/#100";
    };
    constexpr std::string_view A100 = "https://a.example/#100";
    constexpr std::string_view HOME = "https://b.example/";
    constexpr std::string_view OTHER = "https://c.example/#300";
    // Read each case as events, then the entries left, then the current index. In "Home, then
    // Back", page 199 is awaited, Home takes that entry back and adds its own, and Back moves to
    // index 0, leaving A100 and HOME. In "Back keeps it", the Escape finds page 100 current, not
    // 199, so the entry for 199 stays ahead.
    const std::vector<Case> cases {
        { "Escape", { { Do::Page, 0x199 }, { Do::Escape, 0x199 } }, { A100 }, 0 },
        { "Home, then Back", { { Do::Page, 0x199 }, { Do::Home }, { Do::Back } }, { A100, HOME }, 0 },
        { "a typed address", { { Do::Page, 0x199 }, { Do::Typed } }, { A100, OTHER }, 1 },
        { "a link to another channel", { { Do::Page, 0x199 }, { Do::Link } }, { A100, OTHER }, 1 },
        { "another page in its place", { { Do::Page, 0x199 }, { Do::Page, 0x150 } },
            { A100, "https://a.example/#150" }, 1 },
        { "that page left too", { { Do::Page, 0x199 }, { Do::Page, 0x150 }, { Do::Escape, 0x150 } }, { A100 }, 0 },
        { "Escape for another page", { { Do::Page, 0x199 }, { Do::Escape, 0x150 } },
            { A100, "https://a.example/#199" }, 1 },
        { "the page seen, then Home",
            { { Do::Page, 0x199 }, { Do::Came, 0x199 }, { Do::Seen, 0x199 }, { Do::Home } },
            { A100, "https://a.example/#199", HOME }, 2 },
        { "a page the channel listed, then Home", { { Do::Came, 0x199 }, { Do::Page, 0x199 }, { Do::Home } },
            { A100, "https://a.example/#199", HOME }, 2 },
        { "a step right after a reload keeps the page reloaded",
            { { Do::Came, 0x101 }, { Do::Page, 0x101 }, { Do::Seen, 0x101 }, { Do::Reload }, { Do::Page, 0x150 },
                { Do::Escape, 0x150 } },
            { A100, "https://a.example/#101" }, 1 },
        { "Home right after a reload", { { Do::Reload }, { Do::Home } }, { A100, HOME }, 1 },
        { "a reload of the page awaited keeps the wait",
            { { Do::Page, 0x199 }, { Do::Reload }, { Do::Escape, 0x199 } }, { A100 }, 0 },
        { "Back keeps it", { { Do::Page, 0x199 }, { Do::Back }, { Do::Escape, 0x199 } },
            { A100, "https://a.example/#199" }, 0 },
        { "reached again by Forward, then Escape",
            { { Do::Page, 0x199 }, { Do::Back }, { Do::Forward }, { Do::Escape, 0x199 } }, { A100 }, 0 },
        { "Back, then Home: it goes with the forward entries",
            { { Do::Page, 0x199 }, { Do::Back }, { Do::Home } }, { A100, HOME }, 1 },
        { "another channel's page reached again by Forward, then Home",
            { { Do::Link }, { Do::Back }, { Do::Forward }, { Do::Home } },
            { A100, "https://c.example/", HOME }, 2 },
        { "a tab opened at a page not come, then Home", { { Do::Home } }, { "https://c.example/", HOME }, 1,
            OTHER },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = session_with_reader();
        MUST(session.open_tab(std::string(c.start), false));
        if (c.start == A100) {
            // An empty title still counts as a listed page; it is the presence of a title, not its
            // text, that matters. Index 0 belongs to page 100.
            session.tabs[0].record.titles[0] = "";
            session.page_seen(0x100);
        }
        for (const Event& e : c.events) {
            // Fetched again for each event, so no reference into the tabs is carried across a
            // session call.
            Tab& tab = session.tabs[0];
            switch (e.what) {
            // The second argument is the page shown when the step is made. It is taken from the
            // current entry, so it may be empty.
            case Do::Page: (void)session.go_to_page(e.page, tab.current_entry()->address.page); break;
            // page_index is dereferenced unchecked, so cases must name valid pages. Each magazine
            // has 100 slots, so page 199 is index 99.
            case Do::Came: tab.record.titles[*interface_types::channel::page_index(e.page)] = ""; break;
            case Do::Seen: session.page_seen(e.page); break;
            // The result is ignored here, since some cases expect a refusal; the entries compared
            // after the loop show whether the step was taken back.
            case Do::Escape: (void)session.take_back_step(e.page); break;
            case Do::Home: MUST(session.open_text(HOME, false)); break;
            case Do::Typed: MUST(session.open_text(OTHER, true)); break;
            case Do::Link: MUST(session.open(parsed(OTHER))); break;
            case Do::Back: (void)session.go(false, 1); break;
            case Do::Forward: (void)session.go(true, 1); break;
            case Do::Reload: EXPECT_TRUE(session.reload()); break;
            }
        }
        std::vector<std::string_view> entries;
        for (const Entry& e : session.tabs[0].entries)
            entries.push_back(e.address.text);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(session.tabs[0].current, c.current);
    }
}

// Opening an address reloads the tab only when the address, its page
// included, is the current entry's; a recording's address names the same
// text for every page, so opened at its start, or at another page, from a
// page still awaited it is a step, which takes that step back.
TEST(SessionModel, TheCurrentAddressAgainIsAReloadOnlyWithItsPage)
{
    constexpr std::string_view RECORDING = "file:///recordings/teefax";
    constexpr std::string_view WEB = "https://a.example/";
    enum class Open : std::uint8_t { Typed, Link };
    struct Case {
        std::string_view name;
        std::string_view start;
        // Left empty where the tab should simply stay at its start address, with no wait in
        // progress.
        std::optional<std::uint16_t> awaited; // a step to this page, not come
        Open how;
        std::optional<std::uint16_t> page; // the page the address opened names
        bool reloads;
        // Pages are compared instead of address texts because a recording's text is the same for
        // each of its pages and would hide the difference between entries.
        std::vector<std::optional<std::uint16_t>> pages; // of the entries afterwards
    };
    const std::vector<Case> cases {
        { "a recording awaiting a page, typed", RECORDING, 0x200, Open::Typed, std::nullopt, false,
            { 0x100, std::nullopt } },
        { "a recording awaiting a page, opened at its start", RECORDING, 0x200, Open::Link, std::nullopt,
            false, { 0x100, std::nullopt } },
        { "a recording awaiting a page, opened at another", RECORDING, 0x200, Open::Link, 0x150, false,
            { 0x100, 0x150 } },
        { "a recording awaiting a page, opened at that page", RECORDING, 0x200, Open::Link, 0x200, true,
            { 0x100, 0x200 } },
        { "a recording at its start, typed", RECORDING, std::nullopt, Open::Typed, std::nullopt, true,
            { std::nullopt } },
        { "a channel awaiting a page, typed without it", WEB, 0x200, Open::Typed, std::nullopt, false,
            { 0x100, std::nullopt } },
        { "a channel awaiting a page, typed with it", WEB, 0x200, Open::Typed, 0x200, true,
            { 0x100, 0x200 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = session_with_reader();
        MUST(session.open_tab(c.start, false));
        Tab& tab = session.tabs[0];
        // Passing 0x100 as the page left writes it into the first entry, which was opened without
        // a page. That is why the cases with an awaited page expect 0x100 first.
        if (c.awaited) {
            (void)session.go_to_page(*c.awaited, 0x100);
            // Checks the precondition of the case: if the step were not awaited, the later checks
            // would say nothing about taking it back.
            ASSERT_TRUE(tab.awaits_current());
        }
        const std::uint32_t before = tab.record.number;
        // The page travels in the Address itself, because the text of a recording cannot carry it.
        // with_page is dereferenced unchecked, so a case must give a page that can be added.
        const brimtal::address::Address opened
            = c.page ? *parsed(c.start).with_page(*c.page) : parsed(c.start);
        // Typing passes text and so loses a recording's page, while a link passes the whole
        // Address. The case opened at the awaited page 200 therefore uses Link, the one way here
        // to name that page in a recording.
        if (c.how == Open::Typed)
            MUST(session.open_text(opened.text, true));
        else
            MUST(session.open(opened));
        std::vector<std::optional<std::uint16_t>> pages;
        for (const Entry& e : tab.entries)
            pages.push_back(e.address.page);
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(tab.current, c.pages.size() - 1);
        EXPECT_EQ(tab.current_entry()->address.text, opened.text);
        EXPECT_NE(tab.record.number, before); // the channel opened afresh either way
        // The channel number changes for a step as well as for a reload, so this flag and the
        // number of entries tell the two apart.
        EXPECT_EQ(tab.reloaded, c.reloads);
        // A reload keeps a wait; a step takes it back and waits only for
        // a page its own address names.
        EXPECT_EQ(tab.awaits_current(), c.reloads ? c.awaited.has_value() : c.page.has_value());
    }
}

TEST(SessionModel, StartPageAndItsBookmarks)
{
    Session session = session_with_reader();
    // Added before the tab is opened, so that the start page's generated text already lists it.
    MUST(session.bookmarks.add(brimtal::bookmarks::BAR, "Ceefax", "https://ceefax.example/"));
    MUST(session.open_tab("brimtal:home#100", false));
    const Tab& tab = session.tabs[0];
    // The start page is made locally: there is no address to fetch and no problem, and its bytes
    // sit in the record as a local source that has not been read from yet.
    EXPECT_FALSE(tab.record.fetch_address);
    EXPECT_FALSE(tab.record.problem);
    const std::string text = brimtal::start_page::pages(session.bookmarks.listed());
    EXPECT_EQ(tab.record.source,
        (LocalSource { .bytes = { text.begin(), text.end() }, .position = 0, .end_sent = false }));
    EXPECT_EQ(tab.record.magazine_names[0], "Brimtal");
    EXPECT_EQ(tab.record.magazine_names[1], "Bookmarks");
    // With 100 slots per magazine, index 101 is page 201, the second page of magazine 2, which is
    // the one named Bookmarks.
    EXPECT_EQ(tab.record.titles[101], "Ceefax");
    EXPECT_TRUE(session.strip().start_page);

    EXPECT_EQ(session.start_page_bookmark(tab.record.number, 0x201), "https://ceefax.example/");
    // The lookup needs the channel number as well as the page, so a request made for another
    // channel finds nothing even when the page has a bookmark. The line after it covers the right
    // channel with a page that holds none.
    EXPECT_FALSE(session.start_page_bookmark(tab.record.number + 1, 0x201));
    EXPECT_FALSE(session.start_page_bookmark(tab.record.number, 0x202));

    MUST(session.open_from_start_page("https://ceefax.example/"));
    // The entry left behind no longer carries the #100 the tab was opened with.
    EXPECT_EQ(session.tabs[0].entries[0].address.text, "brimtal:home");
    EXPECT_TRUE(session.strip().bookmarked);
}

TEST(SessionModel, ClosingAndPlacingTabs)
{
    Session session = session_with_reader();
    for (int i = 0; i < 4; ++i)
        MUST(session.open_tab(fmt::format("https://t{}.example/", i), false));
    EXPECT_EQ(session.active, 3u);
    const std::uint32_t last = session.tabs[3].record.number;
    // Closing returns the channel number of the closed tab, read beforehand because the tab is
    // gone afterwards.
    EXPECT_EQ(session.close_tab(3), last); // the last, active: the one before it
    EXPECT_EQ(session.active, 2u);
    session.close_tab(0); // before the active one: the same tab stays active
    EXPECT_EQ(session.active, 1u);
    EXPECT_EQ(session.tabs[session.active].current_entry()->address.text, "https://t2.example/");
    // An index past the end returns nothing and adds no closed record, which is why the list below
    // still holds two.
    EXPECT_FALSE(session.close_tab(9));
    ASSERT_EQ(session.closed.size(), 2u);
    // The newest closed tab comes first: t3 was closed before t0. Without a title of its own the
    // tab is listed by its host name.
    EXPECT_EQ(session.closed[0].title, "t0.example");
    // Window 0 marks a tab closed by itself, as opposed to one closed along with its window, which
    // carries that window's number.
    EXPECT_EQ(session.closed[0].window, 0u);

    // Closing after the active tab, which is not the last: the next becomes active.
    MUST(session.open_tab("https://t4.example/", false));
    MUST(session.open_tab("https://t5.example/", false));
    // The tabs are now t1, t2, t4 and t5. Closing t2 at index 1 moves t4 into its place, so the
    // active index stays 1 but means the next tab.
    session.active = 1;
    session.close_tab(1);
    EXPECT_EQ(session.active, 1u);

    Session placing = session_with_reader();
    for (int i = 0; i < 5; ++i)
        MUST(placing.open_tab(fmt::format("https://p{}.example/", i), false));
    // The active tab is followed by identity, not by index. Starting from p2 at 2, moving 1 to 3
    // gives p0 p2 p3 p1 p4 with p2 at 1; moving 4 to 0 gives p4 p0 p2 p3 p1 with p2 at 2; moving 2
    // to 4 puts p2 itself last, at 4.
    placing.active = 2;
    EXPECT_TRUE(placing.place_tab(1, 3)); // f < a <= t
    EXPECT_EQ(placing.active, 1u);
    EXPECT_TRUE(placing.place_tab(4, 0)); // t <= a < f
    EXPECT_EQ(placing.active, 2u);
    EXPECT_TRUE(placing.place_tab(2, 4)); // the active one itself
    EXPECT_EQ(placing.active, 4u);
    // A move onto its own place and a target past the end are both refused, so the result also
    // tells whether anything changed.
    EXPECT_FALSE(placing.place_tab(1, 1));
    EXPECT_FALSE(placing.place_tab(1, 5));

    auto taken = placing.take_tab(4);
    ASSERT_TRUE(taken);
    // Four tabs remain after the take, so position 99 is cut to the end, index 4, and the inserted
    // tab becomes the active one.
    placing.insert_tab(std::move(*taken), 99);
    EXPECT_EQ(placing.active, 4u);
}

TEST(SessionModel, Limits)
{
    Session session = session_with_reader();
    for (std::size_t i = 0; i < brimtal::session::MAX_TABS; ++i)
        MUST(session.open_tab("https://a.example/", false));
    const std::size_t before = session.tabs.size();
    EXPECT_EQ(session.open_tab("https://a.example/", false).error(), "At most 64 tabs are open at once");
    EXPECT_EQ(session.tabs.size(), before);
    // The session is full here too, but the answer is about the empty closed list, so that is
    // checked before the tab limit.
    EXPECT_EQ(session.reopen_closed(std::nullopt).error(), "No closed tab to reopen");
    // Closing one tab and opening another fills the session again while leaving one closed record,
    // so this time reopening meets the tab limit.
    session.close_tab(0);
    MUST(session.open_tab("https://a.example/", false));
    EXPECT_EQ(session.reopen_closed(std::nullopt).error(), "At most 64 tabs are open at once");

    Session windows = session_with_reader();
    MUST(windows.open_tab("https://w.example/", false));
    MUST(windows.open_tab("https://x.example/", false));
    // The window the session starts with is parked by the first new_window, so the loop leaves the
    // parked windows full and one more selected, 16 in total.
    for (std::size_t i = 0; i < brimtal::session::MAX_PARKED_WINDOWS; ++i) {
        MUST(windows.new_window(false));
        MUST(windows.open_tab("https://y.example/", false));
    }
    EXPECT_EQ(windows.new_window(false).error(), "At most 16 windows are open at once");
    // A closed window cannot come back while 15 others are parked.
    ASSERT_TRUE(windows.select_window(1));
    auto closed = windows.close_window();
    ASSERT_TRUE(closed);
    // Two tabs show that window 1 was the first one, holding w.example and x.example.
    EXPECT_EQ(closed->size(), 2u);
    MUST(windows.new_window(false));
    EXPECT_EQ(windows.windows.size(), 15u);
    // There is room for the tabs themselves. They were closed with their window, though, so they
    // need a window to return to, and the new one has taken the last place.
    EXPECT_EQ(windows.reopen_closed(std::nullopt).error(), "No room for another window");
}

TEST(SessionModel, ClosedWindowsComeBackInOrder)
{
    Session session = session_with_reader();
    MUST(session.open_tab("https://keep.example/", false));
    const std::uint32_t first_window = session.window;
    const std::uint32_t second_window = MUST(session.new_window(false));
    for (std::string_view text : { "https://one.example/", "https://two.example/", "https://three.example/" })
        MUST(session.open_tab(text, false));
    // A state other than the default, set on the middle tab, shows that it is kept through closing
    // and lands on the right tab again.
    session.tabs[1].muted = true;
    EXPECT_EQ(session.window_numbers(), (std::vector<std::uint32_t> { first_window, second_window }));
    MUST(session.close_window());
    EXPECT_EQ(session.window, first_window);
    ASSERT_EQ(session.closed.size(), 3u);
    EXPECT_EQ(session.closed[0].window, second_window);

    // With no id the newest closed record is chosen, and since it belongs to a closed window, the
    // records sharing that window's number come back together and leave the list.
    MUST(session.reopen_closed(std::nullopt));
    EXPECT_TRUE(session.closed.empty());
    // The window returns under a number newly handed out, so its old number must not be used to
    // find it again.
    EXPECT_NE(session.window, first_window);
    EXPECT_NE(session.window, second_window);
    EXPECT_EQ(strip_addresses(session),
        (std::vector<std::string> {
            "https://one.example/", "https://two.example/", "https://three.example/" }));
    EXPECT_TRUE(session.tabs[1].muted);
    // The third tab was active when the window closed, being opened last; after reopening, the
    // first one is active.
    EXPECT_EQ(session.active, 0u);

    // Private tabs and windows leave nothing behind.
    MUST(session.open_tab("https://private.example/", true));
    session.close_tab(session.active);
    MUST(session.new_window(true));
    // The tab is opened with false, yet it becomes private because its window is.
    MUST(session.open_tab("https://private-window.example/", false));
    EXPECT_TRUE(session.tabs[0].is_private);
    MUST(session.close_window());
    EXPECT_TRUE(session.closed.empty());

    // Reopening one tab by its id; at most 25 are kept.
    for (int i = 0; i < 30; ++i) {
        MUST(session.open_tab(fmt::format("https://c{}.example/", i), false));
        session.close_tab(session.active);
    }
    EXPECT_EQ(session.closed.size(), 25u);
    // Copied, because reopening removes the record from the list. With the newest first, c29 is at
    // 0 and this is c26, so it also shows that reopening by id need not take the newest.
    const Closed wanted = session.closed[3];
    MUST(session.reopen_closed(wanted.id));
    EXPECT_EQ(session.tabs[session.active].current_entry()->address.text, wanted.entries[0].address.text);
    EXPECT_EQ(session.reopen_closed(wanted.id).error(), "No closed tab to reopen");
}

// Parked windows are not kept in a fixed order: selecting one changes the places of others, so
// windows must be found by number and never by position.
TEST(SessionModel, SelectingAWindowSwapsItWithTheLast)
{
    Session session = session_with_reader();
    const std::uint32_t a = session.window;
    const std::uint32_t b = MUST(session.new_window(false));
    const std::uint32_t c = MUST(session.new_window(true));
    const std::uint32_t x = MUST(session.new_window(false));
    MUST(session.open_tab("https://x.example/", false));
    const auto parked = [&session] {
        std::vector<std::uint32_t> numbers;
        for (const auto& window : session.windows)
            numbers.push_back(window.number);
        return numbers;
    };
    EXPECT_EQ(parked(), (std::vector<std::uint32_t> { a, b, c }));
    // Selecting the window that is already selected succeeds and changes nothing, while an unknown
    // number is refused.
    EXPECT_TRUE(session.select_window(x));
    EXPECT_FALSE(session.select_window(999));
    EXPECT_TRUE(session.select_window(a));
    EXPECT_EQ(session.window, a);
    // The last parked window, c, fills the place a leaves, and the window that was selected, x, is
    // added at the end: a b c becomes c b x.
    EXPECT_EQ(parked(), (std::vector<std::uint32_t> { c, b, x }));
    EXPECT_TRUE(session.tabs.empty());
    EXPECT_TRUE(session.select_window(c));
    // Privacy belongs to the window and is swapped along with its tabs, so it holds for c and is
    // gone again once x is selected.
    EXPECT_TRUE(session.is_private);
    EXPECT_TRUE(session.select_window(x));
    EXPECT_EQ(strip_addresses(session), std::vector<std::string> { "https://x.example/" });
    EXPECT_FALSE(session.is_private);
}

// The counters are unsigned 32-bit numbers: after 4294967295 the next value would wrap to 0, and 1
// is handed out instead. Zero has to stay free because a closed record uses window 0 for a tab
// closed by itself.
TEST(SessionModel, CountersSkipZero)
{
    std::uint32_t counter = 4294967295u;
    EXPECT_EQ(hand_out(counter), 4294967295u);
    EXPECT_EQ(counter, 1u);
    Session session = session_with_reader();
    session.next_channel = 4294967295u;
    session.next_window = 4294967295u;
    MUST(session.open_tab("https://a.example/", false));
    MUST(session.open_tab("https://b.example/", false));
    EXPECT_EQ(session.tabs[0].record.number, 4294967295u);
    EXPECT_EQ(session.tabs[1].record.number, 1u);
    EXPECT_EQ(MUST(session.new_window(false)), 4294967295u);
    EXPECT_EQ(MUST(session.new_window(false)), 1u);
}

TEST(SessionModel, StepListStartsTwelveAway)
{
    Session session = session_with_reader();
    MUST(session.open_tab("https://e0.example/", false));
    for (int i = 1; i < 20; ++i)
        MUST(session.open_text(fmt::format("https://e{}.example/", i), false));
    // The current entry is the newest, so there is nothing to list forward.
    EXPECT_EQ(session.step_list(true), (std::vector<std::pair<std::size_t, std::size_t>> {}));
    // Each pair holds the number of steps and the index of the entry reached, farthest first. With
    // 20 entries the current index is 19, so 6 steps lead to 13 and 2 steps to 17; the entry one
    // step away is not listed.
    const auto back = session.step_list(false);
    EXPECT_EQ(back,
        (std::vector<std::pair<std::size_t, std::size_t>> {
            { 6, 13 }, { 5, 14 }, { 4, 15 }, { 3, 16 }, { 2, 17 } }));
}

TEST(ChannelRecord, PageListsAndMagazineNames)
{
    using protocol::fetcher::Entry;
    ChannelRecord record = ChannelRecord::make(7, "https://x.example/", {}, std::nullopt, std::nullopt);
    // An entry without a page is a heading that names the magazine of the next valid page. News
    // goes to magazine 1 through page 100; Later also meets magazine 1, which already has a name,
    // and is dropped. The Sport heading outlasts the invalid 0x9A0 and names magazine 3 through
    // page 300.
    const std::vector<Entry> entries {
        { std::nullopt, "News" },
        { 0x100, "Front" },
        { std::nullopt, "Later" },
        { 0x101, "Second" },
        { 0x9A0, "Not a page" },
        { std::nullopt, "Sport " + std::string(100, 's') },
        { 0x9A0, "Skipped" },
        { 0x300, std::string(200, 't') },
    };
    record.apply_entries(entries);
    EXPECT_EQ(record.magazine_names[0], "News");
    // Magazine names are cut to 64 characters, and page titles, further down, to 160.
    EXPECT_EQ(record.magazine_names[2], ("Sport " + std::string(100, 's')).substr(0, 64));
    EXPECT_EQ(record.magazine_names[1], "");
    EXPECT_EQ(record.titles[0], "Front");
    EXPECT_EQ(record.titles[1], "Second");
    EXPECT_EQ(record.titles[200], std::string(160, 't'));
    // A second list is merged into the record: it replaces the titles it mentions and leaves the
    // magazine names as they were.
    record.apply_entries(std::vector<Entry> { { 0x100, "Renamed" } });
    EXPECT_EQ(record.titles[0], "Renamed");
    EXPECT_EQ(record.magazine_names[0], "News");

    // What the interface is sent: listed and arrived 2, listed 1, unlisted nothing.
    record.arrivals[0] = 1;
    // Page 105 has arrived but was never listed, so its slot must still be sent as empty.
    record.arrivals[5] = 1;
    const auto channel = record.for_interface();
    EXPECT_EQ(channel.number, 7u);
    EXPECT_EQ(channel.address, "https://x.example/");
    EXPECT_EQ(channel.magazines[0], "News");
    EXPECT_EQ(channel.slots[0], (interface_types::channel::PageSlot { "Renamed", 2 }));
    EXPECT_EQ(channel.slots[1], (interface_types::channel::PageSlot { "Second", 1 }));
    EXPECT_EQ(channel.slots[5], interface_types::channel::PageSlot {});
}

TEST(ChannelRecord, SubpageTitles)
{
    ChannelRecord record;
    std::vector<SubpageTitle> list;
    // Seventy titles exceed the 64 that are kept, and each ends in a control character that must
    // not reach the record, so the last one kept is subpage 63 with the plain text "Title 63".
    for (std::uint16_t i = 0; i < 70; ++i)
        list.emplace_back(i, fmt::format("Title {}\x01", i));
    auto kept = record.set_contents(0x100, list);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 64u);
    EXPECT_EQ(kept->back(), (SubpageTitle { 63, "Title 63" }));
    EXPECT_EQ(record.contents.at(0x100), *kept);
    EXPECT_FALSE(record.set_contents(0x9A0, list));
    // An empty list removes what was stored for the page. That the contents are then empty also
    // shows that the refused page 0x9A0 left nothing behind.
    EXPECT_FALSE(record.set_contents(0x100, {}));
    EXPECT_TRUE(record.contents.empty());
}

TEST(ChannelRecord, LocalFilesThroughTheReader)
{
    // The test depends on a sample file that may be absent, and it is skipped then instead of
    // failing.
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    const std::string path = brimtal_base::testing::testdata_path("t42/vhs-teletext-template.t42");
    const brimtal::bookmarks::Bookmarks bookmarks;
    const auto record = ChannelRecord::open(3, parsed("file://" + path), bookmarks, read_file);
    EXPECT_EQ(record.source.bytes.size(), 1092u);
    EXPECT_EQ(record.source.position, 0u);
    EXPECT_FALSE(record.source.end_sent);
    EXPECT_FALSE(record.fetch_address);
    EXPECT_FALSE(record.problem);

    const update::testing::TempFolder folder;
    // The folder is new and nothing is written to it, so the path is certain to name no file.
    const std::string missing = (folder / "file.t42").native();
    const auto refused = ChannelRecord::open(4, parsed("file://" + missing), bookmarks, read_file);
    EXPECT_EQ(refused.problem, missing + " cannot be read");
    // A refused read leaves no bytes and counts as already ended, while the reader's message is
    // kept word for word as the problem.
    EXPECT_EQ(refused.source, (LocalSource { .bytes = {}, .position = 0, .end_sent = true }));

    // A source left for later is read once.
    ChannelRecord later = ChannelRecord::make(5, "file://" + path, {}, std::nullopt, std::nullopt);
    // The result is a problem, if there is one, so it is empty both when no path is pending and
    // when a read succeeds; the byte count below tells the two apart.
    EXPECT_FALSE(later.read_pending_source(read_file));
    later.pending_source_path = path;
    EXPECT_FALSE(later.read_pending_source(read_file));
    EXPECT_EQ(later.source.bytes.size(), 1092u);
    // The pending path is cleared by the read, which is what keeps a later call from reading the
    // file a second time.
    EXPECT_FALSE(later.pending_source_path);
    later.pending_source_path = missing;
    // On failure the message is returned and also stored in the record, so either can be used.
    EXPECT_EQ(later.read_pending_source(read_file), missing + " cannot be read");
    EXPECT_EQ(later.problem, missing + " cannot be read");
}

// Random sequences of the session's operations keep its rules.
TEST(SessionModel, RandomOperationsKeepTheLimits)
{
    // A new seed for each run, printed here and repeated in the failure messages, so that a
    // failing sequence can be played again by putting the seed in its place.
    const std::uint64_t seed = std::random_device {}();
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    // The variable's value is multiplied by 100, so 40 equals the default of 4000 steps. Text that
    // is not a number gives 0, and then no step is run.
    const int steps = env != nullptr ? std::atoi(env) * 100 : 4000;
    std::printf("session operations: seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    // Gives 0 to n - 1. n must be at least 1, as 0 would wrap around to the largest value, so
    // callers add to a size that may be 0 or check for emptiness first.
    const auto pick
        = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::string_view addresses[] = { "https://a.example/#100", "https://a.example/#101",
        "https://b.example/", "brimtal:home", "file:///no/such.t42", "not an address" };

    Session session = session_with_reader();
    // The counters start just below their maximum so that the run passes the wrap: 6 channel
    // numbers, 3 window numbers and 16 closed ids remain before it.
    session.next_channel = 4294967290u;
    session.next_window = 4294967293u;
    session.next_closed_id = 4294967280u;
    for (int step = 0; step < steps; ++step) {
        switch (pick(16)) {
        case 0:
        case 1:
            (void)session.open_tab(addresses[pick(6)], pick(5) == 0);
            break;
        case 2:
            (void)session.open_text(addresses[pick(6)], pick(2) == 0);
            break;
        case 3:
            (void)session.open_from_start_page(addresses[pick(6)]);
            break;
        case 4:
            session.reload();
            break;
        case 5:
            session.go_to_page(static_cast<std::uint16_t>(0x100 + pick(3)));
            break;
        case 6:
            session.go(pick(2) == 0, 1 + pick(3));
            break;
        case 7:
            // One more than the number of tabs, so that an index past the end is sometimes tried;
            // it also keeps pick valid when no tab is open.
            session.close_tab(pick(session.tabs.size() + 1));
            break;
        case 8:
            session.place_tab(pick(session.tabs.size() + 1), pick(session.tabs.size() + 1));
            break;
        case 9:
            (void)session.new_window(pick(4) == 0);
            break;
        case 10: {
            const auto numbers = session.window_numbers();
            session.select_window(numbers[pick(numbers.size())]);
            break;
        }
        case 11:
            session.close_window();
            break;
        case 12:
            (void)session.reopen_closed(std::nullopt);
            break;
        case 13:
            if (!session.closed.empty())
                (void)session.reopen_closed(session.closed[pick(session.closed.size())].id);
            break;
        case 14:
            // The sizes for the insertion are read after the tab was taken, and the range goes one
            // past the appending position, so cutting the position to the end is covered too.
            if (auto taken = session.take_tab(pick(session.tabs.size() + 1)))
                session.insert_tab(std::move(*taken), pick(session.tabs.size() + 2));
            break;
        case 15:
            // Written directly so that the operations meet each position of the active tab. It has
            // to follow the rule checked below: within the tabs, or 0 when there are none.
            session.active = session.tabs.empty() ? 0 : pick(session.tabs.size());
            break;
        }
        const std::string where = fmt::format("seed {} step {}", seed, step);
        ASSERT_LE(session.tab_count(), 64u) << where;
        ASSERT_LE(session.windows.size(), 15u) << where;
        ASSERT_LE(session.closed.size(), 25u) << where;
        ASSERT_NE(session.next_channel, 0u) << where;
        ASSERT_NE(session.next_window, 0u) << where;
        ASSERT_NE(session.next_closed_id, 0u) << where;
        ASSERT_NE(session.window, 0u) << where;
        ASSERT_TRUE(session.tabs.empty() ? session.active == 0 : session.active < session.tabs.size())
            << where;
        // A failed ASSERT returns from the function it stands in, which must return void, so
        // inside this lambda it ends the check of that window and not the whole test.
        const auto check_tabs = [&](const std::vector<Tab>& tabs, bool private_window) {
            for (const Tab& tab : tabs) {
                ASSERT_LE(tab.entries.size(), 50u) << where;
                ASSERT_LT(tab.current, tab.entries.size()) << where;
                ASSERT_NE(tab.record.number, 0u) << where;
                // Checked in one direction alone: a private window holds private tabs, but an
                // ordinary window may hold them as well.
                if (private_window) {
                    ASSERT_TRUE(tab.is_private) << where;
                }
            }
        };
        check_tabs(session.tabs, session.is_private);
        // Parked windows must keep the same rules as the selected one, since selecting one makes
        // its tabs and active index the session's own.
        for (const auto& parked : session.windows) {
            check_tabs(parked.tabs, parked.is_private);
            ASSERT_TRUE(parked.tabs.empty() ? parked.active == 0 : parked.active < parked.tabs.size())
                << where;
            ASSERT_NE(parked.number, 0u) << where;
        }
        for (const Closed& record : session.closed) {
            ASSERT_NE(record.id, 0u) << where;
            ASSERT_LE(record.entries.size(), 50u) << where;
        }
    }
}

} // namespace

} // namespace session_model_test
