// The library pages through the core's dispatch: the history page and its
// requests, visits recorded into history, the Back and Forward menus and
// the pruning of back and forward lists, address suggestions and new
// private tabs, against a broker that tells the local time the test sets.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/calendar.hpp"
#include "core/tests/channels_support.hpp"
#include "core/tests/recording_telling.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/updates.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

namespace library_test {

namespace {

using namespace channels_testing;
using core_testing::all_of;
using brimtal::trusted_core::on_interface;
using brimtal::trusted_core::RequestOutcome;
using protocol::interface::to_core::ToCore;
namespace to_core = protocol::interface::to_core;
namespace panels = protocol::interface::panels;
namespace tab = brimtal::session::tab;
using History = to_core::HistoryRequest;

// 29 February 2000, a Tuesday.
constexpr std::int64_t TODAY = 11'016;
// 11,016 days of 86,400 seconds plus 43,200 make 951,825,600. Noon leaves twelve hours on either
// side, so visits a few minutes or two hours earlier still fall on the same day.
constexpr std::int64_t NOON = TODAY * brimtal::calendar::SECONDS_PER_DAY + 12 * 3600;

// Expected addresses go through the same parser as those in the tabs, so a comparison of texts
// does not depend on how the parser spells them.
brimtal::address::Address parsed(std::string_view text)
{
    auto address = brimtal::address::parse(text);
    EXPECT_TRUE(address.has_value()) << text;
    return *address;
}

// The visit time matters to the tests that forget history since a moment; the others can leave it
// at 0.
tab::Entry entry(std::string_view address, std::int64_t visit_time = 0, std::string title = {})
{
    return {
        .address = parsed(address), .title = std::move(title), .visit_time = visit_time, .followed = false
    };
}

// A tab on the channel with these entries, the last one current.
tab::Tab tab_with(std::uint32_t channel, std::vector<tab::Entry> entries, bool is_private = false)
{
    tab::Tab made = tab_of(channel);
    made.entries = std::move(entries);
    // With no entries the index stays 0, as size() - 1 would wrap round to the largest value.
    made.current = made.entries.empty() ? 0 : made.entries.size() - 1;
    made.is_private = is_private;
    // Recorded means that no visit is pending. A test that wants one recorded sets another kind
    // after the tab is made.
    made.visit_kind = tab::VisitKind::Recorded;
    made.record.address = made.entries.empty() ? std::string() : made.entries.back().address.text;
    return made;
}

// Runs a core against the test broker and sends it requests as the interface would. The messages
// the core sends back collect until a test looks at them, so tests often look once just to clear
// away the answers to their own preparations.
class Library : public ChannelsTest {
protected:
    void SetUp() override
    {
        ChannelsTest::SetUp();
        // The same broker, which also tells the local time.
        broker_link.serve([this](const Request& request) -> Answer {
            if (std::holds_alternative<Request::LocalTime>(request.value)) {
                // The handler reads the time under the same lock the tests take when they change
                // it. A refusal, when one is set, wins over the time.
                std::lock_guard lock(time_mutex);
                if (time_refusal) return { Reply { Reply::Refused { *time_refusal } }, {} };
                return { Reply { Reply::Time { local_seconds, local_offset } }, {} };
            }
            // Every other request goes to the ordinary test broker unchanged, so replacing the
            // handler does not take away what the base fixture relies on.
            return (*test_broker)(request);
        });
    }

    // A new core (the last one's children stopped first).
    Core& make(std::vector<tab::Tab> tabs, std::vector<brimtal::session::windows::Window> others = {})
    {
        // A test may call this several times. The helpers of the former core have to be stopped
        // while it still exists, since they are reached through its channels; only then is it
        // dropped.
        if (core) {
            core->channels.each_decoder([](std::uint32_t, brimtal::trusted_core::DecoderHelper& decoder) {
                brimtal::trusted_core::stop_decoder(std::move(decoder));
            });
            core->channels.each_fetcher([](std::uint32_t, brimtal::trusted_core::FetcherHelper& fetcher) {
                brimtal::trusted_core::stop_fetcher(std::move(fetcher));
            });
            core.reset();
        }
        make_core(std::move(tabs), std::move(others));
        // New channels are numbered from 100, clear of the numbers that the tests give their own
        // tabs, which go up to 64.
        core->session.next_channel = 100;
        // The session's clock is fixed at the same noon the broker tells, so a visit at NOON - 60
        // is one minute old wherever the core measures its age.
        core->session.now = NOON;
        return *core;
    }
    // Sends the message through the core's dispatch, so the work done after each request runs too.
    // An outcome of true does not mean that something changed: a request for a row that is gone
    // also gives true.
    template <typename M> RequestOutcome ask(M message)
    {
        return on_interface(*core, ToCore { std::move(message) });
    }
    RequestOutcome ask_history(History request) { return ask(ToCore::HistoryRequest { std::move(request) }); }

    // A row of the history for the address, visited at the time.
    void visited(std::string_view address, std::int64_t time, std::string title = "A page")
    {
        (void)core->history.record({ .address = parsed(address).text,
                                       .channel_title = "Channel",
                                       .title = std::move(title),
                                       .typed = true,
                                       .reload = false },
            time, 0);
    }

    // The only history page among what was sent since the last look.
    panels::History page()
    {
        // Looking takes the messages, so a second call without a new request finds none. If there
        // is no page, the check fails and an empty one is returned, which spares the caller from
        // reading the back of an empty list.
        const auto pages = all_of<panels::History>(interface_messages());
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? panels::History {} : pages.back();
    }

    std::mutex time_mutex;
    // While this is set, the broker refuses to tell the time and gives this text as the reason.
    std::optional<std::string> time_refusal;
    std::uint64_t local_seconds = NOON;
    std::int32_t local_offset = 0;
};

// Clearing forgets the rows but not the counter: after "a" and "b" the next row is 3, not 1. A
// number from a former page therefore finds nothing instead of pointing to a different row.
TEST(RowMap, IdsStartAtOneWrapPastTheLastAndGoOnAcrossRebuilds)
{
    brimtal::trusted_core::RowMap<std::string> rows;
    EXPECT_EQ(rows.add("a"), 1u);
    EXPECT_EQ(rows.add("b"), 2u);
    rows.clear();
    EXPECT_EQ(rows.find(1), nullptr);
    EXPECT_EQ(rows.add("c"), 3u);
    ASSERT_NE(rows.find(3), nullptr);
    EXPECT_EQ(*rows.find(3), "c");

    // From 4,294,967,295 the counter goes on to 1 and skips 0, which is not given to a row.
    rows.next = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(rows.add("last"), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(rows.add("first again"), 1u);
}

// The limit is 512 bytes, the mark included. An address of exactly 512 is left whole.
TEST(ClampAddress, LongAddressesAreCutOnACharacterAndMarked)
{
    const std::string short_one = "https://example.com/";
    EXPECT_EQ(brimtal::trusted_core::clamp_address(short_one), short_one);
    const std::string exact(512, 'a');
    EXPECT_EQ(brimtal::trusted_core::clamp_address(exact), exact);

    // 20 bytes and 580 make 600. The ellipsis takes three bytes in UTF-8, so 509 bytes of the
    // address are kept and the result is 512 again.
    const std::string long_one = "https://example.com/" + std::string(580, 'x');
    ASSERT_EQ(long_one.size(), 600u);
    const std::string clamped = brimtal::trusted_core::clamp_address(long_one);
    EXPECT_EQ(clamped.size(), 512u);
    EXPECT_EQ(clamped, long_one.substr(0, 509) + "\u2026");

    // A two-byte character across byte 509 is left out whole.
    std::string letters = std::string(508, 'a');
    for (int i = 0; i < 40; ++i)
        letters += "\u00e9";
    // The first two-byte letter takes up bytes 508 and 509, counted from 0, so a cut after 509
    // bytes would split it. The cut moves back to 508, and the result is 511 bytes long.
    EXPECT_EQ(brimtal::trusted_core::clamp_address(letters), std::string(508, 'a') + "\u2026");
}

// Reads each value from a frame as it arrives and follows it to its span in seconds, so both the
// numbers on the wire and the spans are held fixed. The values do not run in order of length: 6 is
// the shortest span.
TEST(ClearRange, WireValuesMeanTheirSpans)
{
    // The spans are a quarter of an hour, an hour, a day, seven days and 28 days; all time has no
    // number of seconds and is none.
    const std::vector<std::pair<std::uint8_t, std::optional<std::int64_t>>> cases { { 6, 900 }, { 1, 3'600 },
        { 2, 86'400 }, { 3, 604'800 }, { 4, 2'419'200 }, { 5, std::nullopt } };
    for (const auto& [byte, seconds] : cases) {
        // Only the last byte differs between the cases: it is the range.
        const std::vector<std::uint8_t> frame { 60, 0, 0, 0, 2, 6, byte };
        protocol::io::MemorySource source(frame);
        auto message = to_core::read_from_interface(source);
        // Two things are checked here: that reading did not fail, and that it gave a message.
        ASSERT_TRUE(message && *message) << int(byte);
        const auto& request = std::get<ToCore::HistoryRequest>((*message)->value).request;
        const auto& clear = std::get<History::Clear>(request.value);
        EXPECT_EQ(
            brimtal::trusted_core::range_seconds(brimtal::trusted_core::clear_range(clear.range)), seconds)
            << int(byte);
    }
}

TEST_F(Library, LocalTimeComesFromTheBrokerOrIsUtcWithTheReasonSaid)
{
    {
        std::lock_guard lock(time_mutex);
        local_offset = 3600;
    }
    brimtal::trusted_core::RecordingTelling telling;
    auto told = brimtal::trusted_core::local_now(broker_link.broker.get(), telling);
    EXPECT_EQ(told.seconds, NOON);
    EXPECT_EQ(told.offset, 3600);

    {
        std::lock_guard lock(time_mutex);
        time_refusal = "x";
    }
    // Without the broker's time the real clock is used, so the exact second cannot be known. The
    // result must lie between a reading taken before the call and one taken after it.
    const std::int64_t before = brimtal::calendar::utc_now();
    told = brimtal::trusted_core::local_now(broker_link.broker.get(), telling);
    EXPECT_EQ(telling.told,
        std::vector<std::string> { "report - 1: the local time is not known, so history uses UTC: x" });
    EXPECT_EQ(telling.refusals,
        std::vector<brimtal::trusted_core::Refusal> { brimtal::trusted_core::Refusal::LocalTimeUnknown });
    EXPECT_EQ(told.offset, 0);
    EXPECT_GE(told.seconds, before);
    EXPECT_LE(told.seconds, brimtal::calendar::utc_now());

    // With no broker at all the time is UTC as well, but there is no refusal to pass on and so
    // nothing is told.
    telling.told.clear();
    told = brimtal::trusted_core::local_now(nullptr, telling);
    EXPECT_TRUE(telling.told.empty());
    EXPECT_EQ(told.offset, 0);
}

TEST_F(Library, DaysAreHeadedOncePerPageAndForgottenWhenHidden)
{
    make({});
    // Two visits today, one yesterday and one three days ago. The rows come newest first, in the
    // order they are recorded here.
    visited("https://a.example/", NOON - 60);
    visited("https://b.example/", NOON - 120);
    visited("https://c.example/", NOON - 86'400);
    visited("https://d.example/", NOON - 3 * 86'400);

    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    panels::History shown = page();
    ASSERT_EQ(shown.rows.size(), 4u);
    EXPECT_EQ(shown.rows[0].day, "Today: Tuesday 29 February 2000");
    // The second row falls on the same day as the one above it, so it has no heading of its own.
    EXPECT_EQ(shown.rows[1].day, std::nullopt);
    EXPECT_EQ(shown.rows[2].day, "Yesterday: Monday 28 February 2000");
    EXPECT_EQ(shown.rows[3].day, "Saturday 26 February 2000");
    // One minute before noon, with an offset of 0 from UTC.
    EXPECT_EQ(shown.rows[0].time, "11:59");
    EXPECT_EQ(shown.rows[0].title, "Channel");
    EXPECT_EQ(shown.rows[0].second, "A page");
    EXPECT_EQ(shown.total, 4u);

    // A page that starts inside a day heads its first row.
    ASSERT_EQ(ask_history(History { History::Search { "", 1 } }), true);
    shown = page();
    // The number in the search is the row to start from: starting at 1 leaves out the newest of
    // the four rows, while the total still counts all of them.
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(shown.first, 1u);
    EXPECT_EQ(shown.rows[0].day, "Today: Tuesday 29 February 2000");

    // Beyond the matches: no rows, the first shown is the number of matches.
    ASSERT_EQ(ask_history(History { History::Search { "example", 9 } }), true);
    shown = page();
    EXPECT_TRUE(shown.rows.empty());
    EXPECT_EQ(shown.first, 4u);
    EXPECT_EQ(shown.total, 4u);

    ASSERT_EQ(ask_history(History { History::Search { "", 0 } }), true);
    // Kept to be used after the page is hidden. Hiding sends no message and forgets the row
    // numbers, so the request to open this row below neither opens a tab nor sends an answer.
    const std::uint32_t old_row = page().rows.at(0).number;
    ASSERT_EQ(ask_history(History { History::Shown { false } }), true);
    EXPECT_TRUE(interface_messages().empty());
    ASSERT_EQ(ask_history(History { History::Open { old_row, true } }), true);
    EXPECT_TRUE(interface_messages().empty());
    EXPECT_TRUE(core->session.tabs.empty());
}

TEST_F(Library, OpeningARowOpensItsAddressAndTheVisitRefreshesThePage)
{
    make({ tab_with(1, { entry("https://start.example/") }) });
    visited("https://a.example/#100", NOON - 60);
    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    const panels::History shown = page();
    ASSERT_EQ(shown.rows.size(), 1u);
    // The digits of a page number are kept as hexadecimal, so "#100" becomes 0x100 and not 100.
    EXPECT_EQ(shown.rows[0].page, 0x100);

    // With false the row opens in the tab that is already there, so the number of tabs stays at
    // one.
    ASSERT_EQ(ask_history(History { History::Open { shown.rows[0].number, false } }), true);
    ASSERT_EQ(core->session.tabs.size(), 1u);
    EXPECT_EQ(core->session.tabs[0].current_entry()->address.text, parsed("https://a.example/#100").text);
    // Opening a row does not by itself send a new history page. That happens when the visit is
    // recorded, which is tested further down.
    EXPECT_TRUE(all_of<panels::History>(interface_messages()).empty());
}

TEST_F(Library, StatusLinesOfClearingRemovingAndUnstarring)
{
    make({});
    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    (void)page();
    // Clearing an empty history is still answered, with a count of 0.
    ASSERT_EQ(ask_history(History { History::Clear { to_core::ClearRange::AllTime } }), true);
    EXPECT_EQ(page().notice, "History cleared: 0 removed");

    const std::string address = parsed("https://a.example/").text;
    // One visit lies within the last hour and one two hours back, so that clearing the last hour
    // further down takes one and leaves the other.
    visited(address, NOON - 60);
    visited("https://b.example/", NOON - 7200);
    ASSERT_EQ(ask_history(History { History::Search { "", 0 } }), true);
    panels::History shown = page();
    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_FALSE(shown.rows[0].starred);

    auto& bookmarks = core->session.bookmarks;
    // Returns the page sent in answer, whose row numbers are the ones to use in the next request.
    const auto unstar = [&](std::uint32_t row) {
        EXPECT_EQ(ask_history(History { History::Unstar { row } }), true);
        return page();
    };
    // The singular is used when exactly one bookmark went. None at all, as here, and two, as
    // further down, both give the plural.
    EXPECT_EQ(unstar(shown.rows[0].number).notice, "Bookmarks removed");
    ASSERT_TRUE(bookmarks.add(brimtal::bookmarks::OTHER, "A", address));
    ASSERT_EQ(ask_history(History { History::Search { "", 0 } }), true);
    shown = page();
    EXPECT_TRUE(shown.rows[0].starred);
    // The page is kept along with its notice, since the next unstarring needs a row number from
    // it.
    shown = unstar(shown.rows[0].number);
    EXPECT_EQ(shown.notice, "Bookmark removed");
    EXPECT_FALSE(bookmarks.find(address));
    // The same address is bookmarked in two folders; unstarring its row has to remove both.
    ASSERT_TRUE(bookmarks.add(brimtal::bookmarks::OTHER, "A", address));
    ASSERT_TRUE(bookmarks.add(brimtal::bookmarks::BAR, "A again", address));
    EXPECT_EQ(unstar(shown.rows[0].number).notice, "Bookmarks removed");
    EXPECT_FALSE(bookmarks.find(address));

    ASSERT_EQ(ask_history(History { History::Clear { to_core::ClearRange::LastHour } }), true);
    shown = page();
    EXPECT_EQ(shown.notice, "History cleared: 1 removed");
    ASSERT_EQ(shown.rows.size(), 1u);
    // 12345 is no row of the page. It is passed over without stopping the removal of the other,
    // and the notice counts just the row that went.
    EXPECT_EQ(ask_history(History { History::Remove { { shown.rows[0].number, 12345 } } }), true);
    shown = page();
    EXPECT_EQ(shown.notice, "1 removed from history");
    EXPECT_TRUE(shown.rows.empty());
}

TEST_F(Library, MoreFromTheSiteReopeningAndClearingCookies)
{
    make({ tab_with(1, { entry("https://start.example/") }) });
    visited("https://a.example/tv/#100", NOON - 60);
    visited("https://b.example/", NOON - 120);
    // The closed tab is put straight into the session. Its entry has no title, so the history page
    // lists it by its host.
    core->session.keep_closed(tab_with(9, { entry("https://closed.example/") }), 0);
    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    panels::History shown = page();
    ASSERT_EQ(shown.rows.size(), 2u);
    ASSERT_EQ(shown.closed.size(), 1u);
    EXPECT_EQ(shown.closed[0].title, "closed.example");

    // The request becomes an ordinary search for "host:" and the row's host. The page shows that
    // search, and the row from the other host drops out.
    ASSERT_EQ(ask_history(History { History::SameHost { shown.rows[0].number } }), true);
    shown = page();
    EXPECT_EQ(shown.search, "host:a.example");
    ASSERT_EQ(shown.rows.size(), 1u);

    // A row id of no closed tab reopens nothing; the closed tab's own does.
    ASSERT_EQ(ask_history(History { History::Reopen { 999 } }), true);
    EXPECT_EQ(page().closed.size(), 1u);
    EXPECT_EQ(core->session.tabs.size(), 1u);
    // Without a number the request means the closed tab kept last, here the only one.
    ASSERT_EQ(ask_history(History { History::Reopen { std::nullopt } }), true);
    EXPECT_EQ(core->session.tabs.size(), 2u);
    // The first history page is picked out of all the messages, because reopening changes more
    // than the history page.
    EXPECT_TRUE(all_of<panels::History>(interface_messages()).at(0).closed.empty());

    ASSERT_EQ(ask_history(History { History::ClearCookies { to_core::ClearRange::LastHour } }), true);
    EXPECT_EQ(page().notice, "Cookies cleared: 0 removed");
}

TEST_F(Library, RemovingTheLastRowOfAnAddressTakesItOffTheBackList)
{
    const std::string gone = parsed("https://gone.example/").text;
    // The last entry is current, so the address to be removed is the one that Back would lead to.
    make({ tab_with(1, { entry(gone, NOON - 100), entry("https://kept.example/", NOON - 50) }) });
    // The same address on two different days makes two rows, and both must go before the address
    // counts as gone.
    visited(gone, NOON - 100);
    visited(gone, NOON - 3 * 86'400);
    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    const panels::History shown = page();
    ASSERT_EQ(shown.rows.size(), 2u);

    // One of two rows: the address is still in the history.
    ASSERT_EQ(ask_history(History { History::Remove { { shown.rows[0].number } } }), true);
    EXPECT_EQ(core->session.tabs[0].entries.size(), 2u);
    // The messages are taken once and searched twice, as a second look would find none.
    const auto after_first = interface_messages();
    // The tab's list did not change, so its strip is not sent again.
    EXPECT_TRUE(all_of<ToInterface::Strip>(after_first).empty());
    const auto pages = all_of<panels::History>(after_first);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].rows.size(), 1u);

    // Now no row has the address any more. The entry leaves the tab, and a single new strip says
    // that there is nothing to go back to.
    ASSERT_EQ(ask_history(History { History::Remove { { pages[0].rows[0].number } } }), true);
    ASSERT_EQ(core->session.tabs[0].entries.size(), 1u);
    const auto strips = all_of<ToInterface::Strip>(interface_messages());
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_FALSE(core->session.strip().can_go_back);
}

TEST_F(Library, ClearingAllHistoryLeavesOnlyTheCurrentPagesOfTabsThatAreNotPrivate)
{
    // A window besides the one shown. Clearing has to reach the tabs of such windows too.
    brimtal::session::windows::Window parked {
        .tabs = { tab_with(3, { entry("https://p.example/"), entry("https://q.example/") }) }, .number = 2
    };
    make({ tab_with(1, { entry("https://a.example/"), entry("https://b.example/") }),
             tab_with(2, { entry("https://c.example/"), entry("https://d.example/") }, true) },
        { parked });
    // A closed tab is history as well: it is listed now and must be gone after the clearing.
    core->session.keep_closed(tab_with(9, { entry("https://closed.example/") }), 0);
    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    EXPECT_EQ(page().closed.size(), 1u);

    ASSERT_EQ(ask_history(History { History::Clear { to_core::ClearRange::AllTime } }), true);
    const auto messages = interface_messages();
    const auto pages = all_of<panels::History>(messages);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].closed.empty());
    // A tab that is not private keeps just the page it shows, so it stays open but has nowhere to
    // go back to. The private tab keeps both its entries.
    const auto& session = core->session;
    EXPECT_EQ(session.tabs[0].entries.size(), 1u);
    EXPECT_EQ(session.tabs[0].current_entry()->address.text, parsed("https://b.example/").text);
    EXPECT_EQ(session.tabs[1].entries.size(), 2u); // private
    EXPECT_EQ(session.windows[0].tabs[0].entries.size(), 1u);
    EXPECT_EQ(session.windows[0].tabs[0].current_entry()->address.text, parsed("https://q.example/").text);
}

// Pruning: the entries kept, by their visit times, and the current index after.
TEST(Pruning, TheCurrentEntryStaysAndTheIndexFollowsIt)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;
        std::size_t current;
        std::int64_t since;
        // The visit times serve as names for the entries, since they differ within each case.
        std::vector<std::int64_t> kept;
        std::size_t kept_current;
    };
    // In the first case 400 and 500 are later than 350 and go; both lie after the current entry,
    // so its index stays 2. In the second the current entry is 500, which stays although it is
    // later than 350, while 400 before it goes, so its index moves from 2 to 1. In the third every
    // visit is earlier than 1000 and nothing goes.
    const std::vector<Case> cases {
        { "an older current keeps its older neighbours", { 100, 200, 300, 400, 500 }, 2, 350,
            { 100, 200, 300 }, 2 },
        { "a newer current stays among the older ones", { 400, 100, 500, 200 }, 2, 350, { 100, 500, 200 },
            1 },
        { "nothing new", { 100, 200 }, 1, 1000, { 100, 200 }, 1 },
    };
    for (const Case& c : cases) {
        brimtal::session::Session session;
        tab::Tab shown;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            shown.entries.push_back(entry(fmt::format("https://h{}.example/", i), c.times[i]));
        shown.current = c.current;
        // The list takes a copy, so marking the tab private below changes just the second one.
        // That twin has the same entries and must come through untouched.
        session.tabs.push_back(shown);
        shown.is_private = true;
        session.tabs.push_back(shown);
        const bool changed = session.forget_history_since(c.since);
        // The return value says whether any entry went.
        EXPECT_EQ(changed, c.kept.size() != c.times.size()) << c.name;
        std::vector<std::int64_t> kept;
        for (const tab::Entry& e : session.tabs[0].entries)
            kept.push_back(e.visit_time);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(session.tabs[0].current, c.kept_current) << c.name;
        EXPECT_EQ(session.tabs[1].entries.size(), c.times.size()) << c.name << ": a private tab";
    }
}

TEST(Pruning, ClosedTabsGoWhenTheirCurrentEntryGoes)
{
    brimtal::session::Session session;
    // Closed tabs are kept newest first, so the one added last is at index 0 below.
    const auto closed = [&](std::vector<tab::Entry> entries, std::size_t current) {
        tab::Tab t;
        t.entries = std::move(entries);
        t.current = current;
        session.keep_closed(t, 0);
    };
    // Forgetting b treats the three differently. The first shows b and goes as a whole. The second
    // shows c and loses b from the middle, so its index moves from 2 to 1. The third also shows c
    // and is left with that entry alone.
    closed({ entry("https://a.example/", 100), entry("https://b.example/", 500) }, 1);
    closed({ entry("https://a.example/", 100), entry("https://b.example/", 500),
               entry("https://c.example/", 200) },
        2);
    closed({ entry("https://b.example/", 100), entry("https://c.example/", 200) }, 1);

    const std::vector<std::string> addresses { parsed("https://b.example/").text };
    EXPECT_TRUE(session.forget_addresses(addresses));
    // Newest first: the one on c lost b, the one on b went.
    ASSERT_EQ(session.closed.size(), 2u);
    EXPECT_EQ(session.closed[0].entries.size(), 1u);
    EXPECT_EQ(session.closed[1].entries.size(), 2u);
    EXPECT_EQ(session.closed[1].current, 1u);
    EXPECT_EQ(
        session.closed[1].entries[session.closed[1].current].address.text, parsed("https://c.example/").text);

    // c was visited at 200, after 150, and is the current entry of both tabs left. Unlike an open
    // tab, a closed one is not kept for its current entry: both go, even the one that still holds
    // a from 100.
    EXPECT_TRUE(session.forget_history_since(150));
    ASSERT_EQ(session.closed.size(), 0u);
    // With no tabs left there is nothing to forget, and the call says so.
    EXPECT_FALSE(session.forget_history());
}

TEST_F(Library, VisitsAreRecordedOnceAndNeverForPrivateTabsOrTheStartPage)
{
    struct Case {
        const char* name;
        const char* address;
        bool is_private;
        // None means the page has given no title, which is a separate case from giving an empty
        // one.
        std::optional<std::string> page_title;
        std::optional<std::string> recorded_title; // none: nothing recorded
    };
    const std::vector<Case> cases {
        // A page without a title of its own has none: never the address.
        { "an untitled page", "https://a.example/#100", false, std::nullopt, "" },
        { "a titled page", "https://a.example/#100", false, "News", "News" },
        { "an empty title", "https://a.example/#100", false, "", "" },
        { "a private tab", "https://a.example/#100", true, "News", std::nullopt },
        { "the start page", "brimtal:home", false, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        make({ tab_with(1, { entry(c.address) }, c.is_private) });
        tab::Tab& shown = core->session.tabs[0];
        shown.record.address
            = c.address == std::string_view("brimtal:home") ? "brimtal:home" : "https://a.example/";
        if (c.page_title) shown.record.titles[0] = *c.page_title;
        // The history page is shown first, because a recorded visit sends a new page just while it
        // is open. The answer to this request is then cleared away.
        ASSERT_EQ(ask_history(History { History::Shown { true } }), true) << c.name;
        (void)interface_messages();
        // The visit is now pending and ready, so the check after the next request picks it up.
        // That it was typed is counted in the row.
        shown.visit_kind = tab::VisitKind::Typed;
        shown.visit_ready = true;

        // The epilogue records the visit, and a second call finds nothing pending.
        ASSERT_EQ(ask(ToCore::FirstFrame {}), true) << c.name;
        EXPECT_TRUE(brimtal::trusted_core::record_visit(*core, 0).has_value());
        // The visit is settled even where nothing was recorded, so a private tab or the start page
        // is not looked at again after every request.
        EXPECT_EQ(shown.visit_kind, tab::VisitKind::Recorded) << c.name;
        const auto pages = all_of<panels::History>(interface_messages());
        if (!c.recorded_title) {
            EXPECT_TRUE(core->history.rows.empty()) << c.name;
            EXPECT_TRUE(pages.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(core->history.rows.size(), 1u) << c.name;
        // Still one after the second call: recording a visit twice would give 2 here.
        EXPECT_EQ(core->history.rows[0].visits, 1u) << c.name;
        EXPECT_EQ(core->history.rows[0].typed, 1u) << c.name;
        EXPECT_EQ(core->history.rows[0].title, *c.recorded_title) << c.name;
        // The title is also written into the tab's own entry, where the Back and Forward menus
        // take it from.
        EXPECT_EQ(shown.entries[0].title, *c.recorded_title) << c.name;
        // The row is labelled with the channel's name, not its address.
        EXPECT_EQ(core->history.rows[0].channel_title, "a.example") << c.name;
        ASSERT_EQ(pages.size(), 1u) << c.name;
        ASSERT_EQ(pages[0].rows.size(), 1u) << c.name;
        EXPECT_EQ(pages[0].rows[0].title, "a.example") << c.name;
        EXPECT_EQ(pages[0].rows[0].second, *c.recorded_title) << c.name;
    }
}

// Rows kept when a visit's label and title were the channel's address show
// the channel's name and no title: no row reads as an address in capitals.
TEST_F(Library, RowsKeptWithAddressesForTitlesShowTheChannelsName)
{
    make({});
    // Writes the texts to the history just as given, without the parser, so a row can hold an
    // address where a label or title belongs.
    const auto keep = [&](std::string_view address, std::string_view label, std::string_view title,
                          std::int64_t time) {
        (void)core->history.record({ .address = std::string(address),
                                       .channel_title = std::string(label),
                                       .title = std::string(title),
                                       .typed = false,
                                       .reload = false },
            time, 0);
    };
    // The three rows differ in what repeats the address. In the first both label and title do, so
    // it shows the file's name and no title. In the second just the label does, so the host
    // replaces it and "Weather" stays. In the third the title does, so "Teefax" stays and the
    // title is dropped.
    keep("file:///home/u/teletext/one.t42", "file:///home/u/teletext/one.t42", "file:///home/u/teletext/one.t42",
        NOON - 60);
    keep("https://b.example/#200", "https://b.example/", "Weather", NOON - 120);
    keep("file:///home/u/teletext/", "Teefax", "file:///home/u/teletext/", NOON - 180);
    ASSERT_EQ(ask_history(History { History::Shown { true } }), true);
    const panels::History shown = page();
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(shown.rows[0].title, "one.t42");
    EXPECT_EQ(shown.rows[0].second, "");
    EXPECT_EQ(shown.rows[1].title, "b.example");
    EXPECT_EQ(shown.rows[1].second, "Weather");
    EXPECT_EQ(shown.rows[2].title, "Teefax");
    EXPECT_EQ(shown.rows[2].second, "");
    // Just the shown label and title are replaced; the row's address remains whole.
    EXPECT_EQ(shown.rows[2].address, "file:///home/u/teletext/");
}

TEST_F(Library, APageImageRecordsTheVisitOfTheFirstTabWaitingOnItsChannel)
{
    // Both tabs are on channel 1, so the one image below could settle either visit.
    make({ tab_with(1, { entry("https://a.example/") }), tab_with(1, { entry("https://b.example/") }) });
    for (tab::Tab& waiting : core->session.tabs)
        waiting.visit_kind = tab::VisitKind::Ordinary;
    // One image counts as one visit. It goes to the first tab waiting on the channel, and the
    // second goes on waiting.
    ASSERT_TRUE(brimtal::trusted_core::send_frame(*core, 1, 0x100, 1, { 1, 2, 3 }));
    ASSERT_EQ(core->history.rows.size(), 1u);
    EXPECT_EQ(core->history.rows[0].address, parsed("https://a.example/").text);
    EXPECT_EQ(core->session.tabs[1].visit_kind, tab::VisitKind::Ordinary);
}

TEST_F(Library, WithNoVisitPendingTheCheckAfterEachRequestAllocatesNothing)
{
    make({ tab_with(1, { entry("https://a.example/") }), tab_with(2, { entry("https://b.example/") }) });
    // Read after the core is made, so that just the check itself is measured. It runs after every
    // request, which is why it must cost nothing when no visit is pending.
    const std::size_t before = brimtal_base::testing::allocation_count();
    EXPECT_TRUE(brimtal::trusted_core::record_ready_visits(*core).has_value());
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST_F(Library, TheFileIsRewrittenOnceItHoldsMoreThanTwiceAsManyLinesAsRows)
{
    const std::filesystem::path settings = std::filesystem::path(folder) / "settings";
    std::filesystem::create_directory(settings);
    // The two sides of the limit for ten rows. The visit adds a line: 19 and 1 make 20, which is
    // not more than twice ten, so the line is appended; 20 and 1 make 21, and the file is written
    // anew.
    for (const std::uint64_t lines_before : { 19u, 20u }) {
        // Removes what the first round wrote, as the lines of the file are counted below.
        std::filesystem::remove(settings / "history.txt");
        make({ tab_with(1, { entry("https://h0.example/") }) });
        core->settings_folder = settings;
        for (int i = 0; i < 10; ++i)
            visited(fmt::format("https://h{}.example/", i), NOON - 100 - i);
        // The count is set by hand and no such file exists, so after an append the file holds just
        // the version line and the new one.
        core->history.lines = lines_before;
        // The tab is on h0, which already has a row for that day, so the visit adds a line to the
        // file but no row to the history.
        core->session.tabs[0].visit_kind = tab::VisitKind::Ordinary;
        ASSERT_TRUE(brimtal::trusted_core::record_visit(*core, 0).has_value());
        ASSERT_EQ(core->history.rows.size(), 10u);
        const std::string text = read_text((settings / "history.txt").string());
        const auto lines = std::ranges::count(text, '\n');
        // The version line, then all ten rows; or the version line and the appended one.
        EXPECT_EQ(lines, lines_before == 20 ? 11 : 2) << lines_before;
        // The count leaves out the version line: 10 after rewriting, against the 11 lines in the
        // file.
        EXPECT_EQ(core->history.lines, lines_before == 20 ? 10u : 20u);
    }
}

TEST_F(Library, StepListsNameEntriesNearAndFar)
{
    make({ tab_with(1,
        { entry("https://a.example/", 0, "First"), entry("https://b.example/"),
            entry("https://c.example/", 0, "Third"), entry("https://d.example/") }) });
    // False asks for the entries behind the current one and true for those ahead.
    ASSERT_EQ(ask(ToCore::StepList { false }), true);
    auto lists = all_of<panels::TabList>(interface_messages());
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].near.size(), 3u);
    EXPECT_FALSE(lists[0].forward);
    // The nearest entry comes first, and steps is the distance to go, counted from the current
    // entry. An entry without a title is listed by its host.
    EXPECT_EQ(lists[0].near[0].steps, 1);
    EXPECT_EQ(lists[0].near[0].title, "Third");
    EXPECT_EQ(lists[0].near[1].steps, 2);
    EXPECT_EQ(lists[0].near[1].title, "b.example");
    EXPECT_EQ(lists[0].near[2].steps, 3);
    EXPECT_EQ(lists[0].near[2].title, "First");
    EXPECT_TRUE(lists[0].far.empty());

    ASSERT_EQ(ask(ToCore::StepList { true }), true);
    lists = all_of<panels::TabList>(interface_messages());
    ASSERT_EQ(lists.size(), 1u);
    // The last entry is current, so nothing lies ahead. The answer is still sent, with an empty
    // list.
    EXPECT_TRUE(lists[0].near.empty());

    // Far rows follow a full near list.
    std::vector<tab::Entry> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(entry(fmt::format("https://h{}.example/", i)));
    make({ tab_with(1, std::move(many)) });
    ASSERT_EQ(ask(ToCore::StepList { false }), true);
    lists = all_of<panels::TabList>(interface_messages());
    ASSERT_EQ(lists.size(), 1u);
    // Of the 19 entries behind the current one, 12 are near and 5 far, so the two furthest are not
    // listed. The far rows go on counting where the near ones end, at 13.
    EXPECT_EQ(lists[0].near.size(), 12u);
    ASSERT_EQ(lists[0].far.size(), 5u);
    EXPECT_EQ(lists[0].far[0].steps, 13);

    ASSERT_EQ(ask(ToCore::GoSteps { false, 3 }), true);
    // Three steps back from index 19.
    EXPECT_EQ(core->session.tabs[0].current, 16u);
}

TEST_F(Library, SuggestionsPutBookmarksFirstOncePerAddress)
{
    make({ tab_with(1, { entry("https://start.example/") }) });
    const std::string shared = parsed("https://news.example/").text;
    // This address is both in the history and bookmarked, and must appear once, as the bookmark.
    visited(shared, NOON - 10, "Visited news");
    visited("https://news2.example/", NOON - 20, "More news");
    ASSERT_TRUE(core->session.bookmarks.add(brimtal::bookmarks::OTHER, "News bookmark", shared));

    ASSERT_EQ(ask(ToCore::AddressTyped { "   " }), true);
    auto answers = all_of<panels::Suggestions>(interface_messages());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].rows.empty());
    // The query comes back exactly as typed, spaces included, although blanks alone match nothing.
    EXPECT_EQ(answers[0].query, "   ");
    EXPECT_EQ(answers[0].completion, "");

    // The spaces around the word do not take part in the matching.
    ASSERT_EQ(ask(ToCore::AddressTyped { " news " }), true);
    answers = all_of<panels::Suggestions>(interface_messages());
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].rows.size(), 2u);
    EXPECT_EQ(answers[0].rows[0].address, shared);
    EXPECT_EQ(answers[0].rows[0].title, "News bookmark");
    // 1 marks a row that comes from a bookmark and 0 one from the history.
    EXPECT_EQ(answers[0].rows[0].link_flags, 1);
    EXPECT_EQ(answers[0].rows[1].title, "More news");
    EXPECT_EQ(answers[0].rows[1].link_flags, 0);
    // The completion leaves out the scheme, so it can carry on from what was typed.
    EXPECT_EQ(answers[0].completion, "news.example/");
    const std::uint32_t stale = answers[0].rows[1].number;

    // With the first one this makes 13 matching bookmarks for the 8 rows of an answer, so no row
    // is left for the history.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(core->session.bookmarks.add(
            brimtal::bookmarks::OTHER, fmt::format("News {}", i), fmt::format("https://n{}.example/", i)));
    ASSERT_EQ(ask(ToCore::AddressTyped { "news" }), true);
    answers = all_of<panels::Suggestions>(interface_messages());
    ASSERT_EQ(answers[0].rows.size(), 8u);
    EXPECT_TRUE(std::ranges::all_of(answers[0].rows, [](const auto& row) { return row.link_flags == 1; }));

    // A row of an earlier answer opens nothing; a row of this one does.
    ASSERT_EQ(ask(ToCore::OpenSuggestion { stale, false }), true);
    EXPECT_EQ(core->session.tabs[0].entries.size(), 1u);
    ASSERT_EQ(ask(ToCore::OpenSuggestion { answers[0].rows[1].number, true }), true);
    ASSERT_EQ(core->session.tabs.size(), 2u);
    // Row 0 is the bookmark added first, so row 1 is "News 0". The true in the request opens it in
    // a new tab.
    EXPECT_EQ(core->session.tabs[1].current_entry()->address.text, parsed("https://n0.example/").text);
}

TEST_F(Library, NewPrivateTabsFallBackToTheStartPageAndRespectTheTabLimit)
{
    make({ tab_with(1, { entry("https://start.example/") }) });
    // A home address that cannot be opened. The private tab must still come up, on the start page,
    // with one warning on the console.
    core->settings.home = "gopher://example.com/";
    ASSERT_EQ(ask(ToCore::NewPrivateTab {}), true);
    ASSERT_EQ(core->session.tabs.size(), 2u);
    EXPECT_TRUE(core->session.tabs[1].is_private);
    EXPECT_EQ(core->session.tabs[1].current_entry()->address.text, "brimtal:home");
    const auto warnings = std::ranges::count_if(
        lines(), [](const auto& line) { return line.first == brimtal::console::Level::Warning; });
    EXPECT_EQ(warnings, 1);

    // Exactly as many tabs as may be open, so the next one is refused. The request still counts as
    // handled, and the strip carries the reason to the user.
    std::vector<tab::Tab> full;
    for (std::uint32_t i = 0; i < 64; ++i)
        full.push_back(tab_with(i + 1, { entry("https://start.example/") }));
    make(std::move(full));
    ASSERT_EQ(ask(ToCore::NewPrivateTab {}), true);
    EXPECT_EQ(core->session.tabs.size(), 64u);
    const auto strips = all_of<ToInterface::Strip>(interface_messages());
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips.back().notice, "At most 64 tabs are open at once");
}

} // namespace

} // namespace library_test
