/*
 * Exercises the saved form of a browsing session in three layers: Session::saved() turning live
 * windows and tabs into a Saved, Session::restore() turning one back, and keep_session() writing
 * its text to session.txt. The helpers at the top build Saved values by hand, so restoring can be
 * given input that saved() would not produce. Keeping relies on a change count the session moves:
 * an unchanged count skips all work, and a changed one still leads to a write only if the text
 * differs from the text last kept. A randomized test guards that shortcut, and the fixture at the
 * end runs the keeping on a real core with a temporary settings folder.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/session/session.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/session_keeping.hpp"
#include "update/testing/temp_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace session_keeping_test {

namespace {

using brimtal::restore::Saved;
using brimtal::session::Session;
namespace restore = brimtal::restore;
namespace tab = brimtal::session::tab;
using update::testing::TempFolder;

// The title is empty unless given. The closed-tab test needs that: with no title saved, the
// restored tab is expected to take its host, such as h0.example, as its title.
restore::Entry saved_entry(std::string address, std::string title = {})
{
    return { .address = std::move(address), .title = std::move(title), .number = 1'700'000'000, .flag = false };
}

// The current index is stored unchecked, so a test can ask for one past the end: one address with
// current 1 makes a tab that restoring has to refuse.
restore::Tab saved_tab(std::vector<std::string> addresses, std::uint64_t current = 0, bool muted = false)
{
    restore::Tab tab;
    for (std::string& address : addresses)
        tab.entries.push_back(saved_entry(std::move(address)));
    tab.current = current;
    tab.muted = muted;
    return tab;
}

// The active index counts the tabs as saved, before restoring drops any of them, and is not
// checked here.
restore::Window window_of(std::vector<restore::Tab> tabs, std::uint64_t active = 0,
    std::optional<interface_types::session::WindowGeometry> geometry = {})
{
    return { .tabs = std::move(tabs), .active = active, .geometry = geometry };
}

restore::Window saved_window(std::size_t tabs, std::string_view host, std::uint64_t active = 0)
{
    std::vector<restore::Tab> saved;
    for (std::size_t t = 0; t < tabs; ++t)
        saved.push_back(saved_tab({ fmt::format("https://{}.example/t{}/", host, t) }));
    return window_of(std::move(saved), active);
}

Saved saved_of(std::vector<restore::Window> windows)
{
    return { .windows = std::move(windows), .closed = {} };
}

// Counts the reads a session asks of its local-source reader.
struct CountingReader {
    // Shared because the reader is handed over to the session: the closure holds a copy of this
    // pointer, so the test still sees the count through its own.
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    tab::SourceReader reader()
    {
        return [reads = reads](std::string_view) -> std::expected<brimtal::trusted_core::LocalSource, std::string> {
            ++*reads;
            return brimtal::trusted_core::LocalSource { .bytes = { 1, 2, 3 } };
        };
    }
};

// The active window's tabs live in session.tabs and the parked windows in session.windows, so the
// active window's count comes last, whatever its number.
std::vector<std::size_t> tabs_per_window(const Session& session)
{
    std::vector<std::size_t> counts;
    for (const auto& window : session.windows)
        counts.push_back(window.tabs.size());
    counts.push_back(session.tabs.size());
    return counts;
}

// Returns how many open tabs were restored; closed tabs are not part of that number. What was
// written to standard error replaces the previous content of err, so one string can serve several
// calls.
std::size_t restore_quietly(Session& session, const Saved& saved, std::string& err)
{
    testing::internal::CaptureStderr();
    const std::size_t added = session.restore(saved);
    err = testing::internal::GetCapturedStderr();
    return added;
}

// An active index cannot be copied as it stands once private tabs are left out. With tabs public,
// private, public and the third active, one public tab precedes it, so index 2 is saved as 1; if
// the active tab is itself private, these cases expect 0.
TEST(SessionSaved, PrivateTabsAreLeftOutAndTheActiveIndexCountsTheRest)
{
    struct Case {
        std::vector<bool> is_private;
        std::size_t active;
        std::size_t saved_tabs;
        std::uint64_t saved_active;
    };
    for (const Case& c : {
             Case { { false, true, false }, 1, 2, 0 }, // the private middle tab was active
             Case { { false, true, false }, 2, 2, 1 },
             Case { { true, false, false }, 0, 2, 0 },
             Case { { true, true }, 1, 0, 0 }, // all private: the window is saved empty
             Case { { false, false, false }, 2, 3, 2 },
         }) {
        Session session;
        for (std::size_t t = 0; t < c.is_private.size(); ++t)
            ASSERT_TRUE(session.open_tab(fmt::format("https://h{}.example/", t), c.is_private[t]));
        // Set directly, so a case does not depend on which tab is left active after the opening.
        session.active = c.active;
        const Saved saved = session.saved();
        ASSERT_EQ(saved.windows.size(), 1u);
        EXPECT_EQ(saved.windows[0].tabs.size(), c.saved_tabs) << c.active;
        EXPECT_EQ(saved.windows[0].active, c.saved_active) << c.active;
    }
}

// Three windows are made and the middle one is selected last, so the order in memory (1 and 3
// parked, 2 active) differs from the order by number that the saved form must have.
TEST(SessionSaved, WindowsGoByNumberAndClosedTabsKeepTheirWindow)
{
    Session session;
    ASSERT_TRUE(session.open_tab("https://one.example/", false));
    session.geometry = interface_types::session::WindowGeometry { 10, 20, 800, 600, false };
    ASSERT_EQ(session.new_window(false), 2u);
    ASSERT_TRUE(session.open_tab("https://two.example/", false));
    // This tab is opened only to be closed again, so that the saved form has one closed tab from
    // window 2.
    ASSERT_TRUE(session.open_tab("https://gone.example/", false));
    (void)session.close_tab(1);
    ASSERT_EQ(session.new_window(false), 3u);
    ASSERT_TRUE(session.open_tab("https://three.example/", false));
    ASSERT_TRUE(session.select_window(2)); // windows 1, 3 parked; 2 active
    session.tabs[0].muted = true;
    // The title is longer than the saved form takes: of 300 letters and a control byte, the first
    // 256 letters are expected back.
    session.tabs[0].entries[0].title = std::string(300, 'x') + "\x01";

    const Saved saved = session.saved();
    ASSERT_EQ(saved.windows.size(), 3u);
    EXPECT_EQ(saved.windows[0].tabs[0].entries[0].address, "https://one.example/");
    // Window 1 is parked by now, so its geometry is found in session.windows and no longer in
    // session.geometry.
    EXPECT_EQ(saved.windows[0].geometry, session.windows[0].geometry);
    EXPECT_EQ(saved.windows[1].tabs[0].entries[0].address, "https://two.example/");
    EXPECT_TRUE(saved.windows[1].tabs[0].muted);
    EXPECT_EQ(saved.windows[1].tabs[0].entries[0].title, std::string(256, 'x'));
    EXPECT_EQ(saved.windows[2].tabs[0].entries[0].address, "https://three.example/");
    ASSERT_EQ(saved.closed.size(), 1u);
    EXPECT_EQ(saved.closed[0].entries[0].address, "https://gone.example/");
    // Window 2, where the tab was closed, is still open, and the saved field is 0.
    EXPECT_EQ(saved.closed[0].closed_window, 0u);
}

TEST(SessionSaved, ATabOfManyEntriesIsTrimmedAroundItsCurrentOne)
{
    Session session;
    ASSERT_TRUE(session.open_tab("https://h.example/#100", false));
    tab::Tab& shown = session.tabs[0];
    // Together with the entry from opening, these 59 make 60, pages 0x100 to 0x13b. They are
    // pushed straight into the tab, so no navigation rule has a say in how many it holds.
    for (std::uint16_t page = 0x101; page < 0x101 + 59; ++page)
        shown.entries.push_back({ .address = *brimtal::address::parse(fmt::format("https://h.example/#{:x}", page)) });
    // The current index has to move with the entries: once the ten oldest are dropped, entry 40
    // stands at 30 and entry 10 is the first.
    shown.current = 40;
    const restore::Tab saved = session.saved().windows[0].tabs[0];
    EXPECT_EQ(saved.entries.size(), restore::MAX_ENTRIES);
    EXPECT_EQ(saved.current, 30u); // the ten oldest went
    EXPECT_EQ(saved.entries.front().address, shown.entries[10].address.text);
    EXPECT_EQ(saved.entries[saved.current].address, shown.entries[40].address.text);
}

TEST(SessionRestore, LimitsAndDroppedTabs)
{
    std::string err;
    {
        // Three windows of 30 tabs: 64 tabs open, the third window holds 4.
        const Saved saved = saved_of({ saved_window(30, "a", 5), saved_window(30, "b"), saved_window(30, "c") });
        Session session;
        // The limit counts tabs across windows: 30 and 30 leave room for 4 of the third window,
        // and its other 26 are dropped.
        EXPECT_EQ(restore_quietly(session, saved, err), 64u);
        EXPECT_EQ(session.tab_count(), 64u);
        EXPECT_EQ(session.window, 1u);
        EXPECT_EQ(session.tabs.size(), 30u);
        EXPECT_EQ(session.active, 5u);
        ASSERT_EQ(session.windows.size(), 2u);
        EXPECT_EQ(tabs_per_window(session), (std::vector<std::size_t> { 30, 4, 30 })); // windows 2, 3, then 1
        EXPECT_EQ(session.window_numbers(), (std::vector<std::uint32_t> { 1, 2, 3 }));
        std::set<std::uint32_t> channels;
        // A set drops duplicates, so its size matches the 30 tabs of the active window only if no
        // two share a number.
        for (const auto& t : session.tabs)
            channels.insert(t.record.number);
        EXPECT_EQ(channels.size(), 30u); // every tab a channel number of its own
        // Tabs beyond the limit are left out without a line, unlike a tab whose address does not
        // parse.
        EXPECT_EQ(err, "");
    }
    {
        // A current index past the entries drops the tab without a line; an
        // address that no longer parses drops it with one.
        const Saved saved = saved_of({ window_of({ saved_tab({ "https://a.example/" }, 1), saved_tab({ "ftp://x" }),
            saved_tab({ "https://b.example/", "https://c.example/" }, 1, true) }) });
        Session session;
        // Of the three saved tabs only the last is usable: it has two entries, so its current
        // index 1 is in range.
        EXPECT_EQ(restore_quietly(session, saved, err), 1u);
        EXPECT_EQ(err, "brimtal: a tab of the last session is not restored: ftp: addresses cannot be opened; use https or http\n");
        ASSERT_EQ(session.tabs.size(), 1u);
        // The tab saved as active was dropped: the first restored one is active.
        EXPECT_EQ(session.active, 0u);
        // The tab comes back on its second entry, and the address to fetch must follow that entry
        // rather than the first.
        EXPECT_EQ(session.tabs[0].current, 1u);
        EXPECT_TRUE(session.tabs[0].muted);
        EXPECT_FALSE(session.tabs[0].is_private);
        EXPECT_EQ(session.tabs[0].record.fetch_address, "https://c.example/");
    }
    {
        // A further window whose tabs all fail leaves no window behind; the
        // first window stays as the start window even when empty.
        Saved saved = saved_of({ window_of({ saved_tab({ "ftp://x" }) }), window_of({ saved_tab({ "ftp://y" }) }),
            saved_window(2, "d") });
        // The geometry is given to the only window with usable tabs, to show that it stays with
        // its own window although the one before it is dropped.
        saved.windows[2].geometry = interface_types::session::WindowGeometry { 1, 2, 640, 480, false };
        Session session;
        EXPECT_EQ(restore_quietly(session, saved, err), 2u);
        EXPECT_EQ(session.tabs.size(), 0u);
        // One parked window, not two: the second saved window restored no tab and must not stay
        // behind empty. The empty window 1 is not in this list because it is the active one.
        ASSERT_EQ(session.windows.size(), 1u);
        EXPECT_EQ(session.windows[0].tabs.size(), 2u);
        EXPECT_EQ(session.windows[0].geometry, saved.windows[2].geometry);
        EXPECT_EQ(session.window, 1u);
    }
}

// Thirty closed tabs are offered, one of them unusable, and 25 are expected. They are taken in
// saved order, and one that is refused does not use up a place.
TEST(SessionRestore, ClosedTabsUpToTheLimit)
{
    Saved saved;
    for (std::size_t t = 0; t < 30; ++t) {
        // Even tabs stand on their first entry and odd ones on last.example, so the restored title
        // shows whether it was taken from the current entry.
        restore::Tab closed = saved_tab({ fmt::format("https://h{}.example/", t), "https://last.example/" }, t % 2);
        // No window 7 exists in this session; the number has to come back as it was saved.
        closed.closed_window = t == 0 ? 7 : 0;
        saved.closed.push_back(std::move(closed));
    }
    saved.closed[1].current = 2; // out of range: not restored, and the next one takes its place
    Session session;
    std::string err;
    EXPECT_EQ(restore_quietly(session, saved, err), 0u);
    ASSERT_EQ(session.closed.size(), 25u);
    EXPECT_EQ(session.closed[0].window, 7u);
    EXPECT_EQ(session.closed[0].title, "h0.example");
    // Tab 1 was refused, so tab 2 moves up to index 1 and tab 3, which is odd, to index 2. That is
    // why the title expected there is last.example.
    EXPECT_EQ(session.closed[1].entries[0].address.text, "https://h2.example/");
    EXPECT_EQ(session.closed[1].title, "h2.example");
    EXPECT_EQ(session.closed[2].title, "last.example");
    EXPECT_NE(session.closed[0].id, session.closed[1].id);
    EXPECT_EQ(err, "");
}

// Restoring must only note the path of a local file. The read waits for read_pending_source(), so
// a session with many file tabs does not read them all at once when it is restored.
TEST(SessionRestore, ARestoredFileTabIsReadOnlyWhenItsChannelStarts)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    const std::string path = brimtal_base::testing::testdata_path("t42/vhs-teletext-template.t42");
    // The path is made canonical before it goes into the address, because the pending path is
    // compared with the canonical one below.
    const std::string address = "file://" + std::filesystem::canonical(path).string();
    const Saved saved = saved_of({ window_of({ saved_tab({ address }) }) });

    int reads = 0;
    std::size_t read_bytes = 0;
    Session session;
    session.source_reader = [&](std::string_view file) -> std::expected<brimtal::trusted_core::LocalSource, std::string> {
        ++reads;
        const std::string bytes = update::testing::read_file(std::string(file));
        read_bytes = bytes.size();
        return brimtal::trusted_core::LocalSource { .bytes = { bytes.begin(), bytes.end() } };
    };
    std::string err;
    ASSERT_EQ(restore_quietly(session, saved, err), 1u);
    tab::ChannelRecord& record = session.tabs[0].record;
    // Still zero after restoring: the record holds the file name to show and the full path to
    // read, but no bytes.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(record.address, "vhs-teletext-template.t42");
    EXPECT_EQ(record.pending_source_path, std::filesystem::canonical(path).string());
    EXPECT_TRUE(record.source.bytes.empty());

    EXPECT_EQ(record.read_pending_source(session.source_reader), std::nullopt);
    // The second call finds nothing pending and must not reach the reader again, hence the single
    // read counted below.
    EXPECT_EQ(record.read_pending_source(session.source_reader), std::nullopt);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(read_bytes, 1092u);
    // Equal to what the reader saw, so the whole file reached the record.
    EXPECT_EQ(record.source.bytes.size(), 1092u);
}

// A full round trip through text: save, parse, restore and save again. Comparing the two texts
// covers everything the saved form holds, so the session is given two entries in a tab, a title, a
// geometry, a mute, a second window, a private tab and a closed one.
TEST(SessionRestore, WhatIsSavedComesBack)
{
    Session before;
    ASSERT_TRUE(before.open_tab("https://a.example/#100", false));
    ASSERT_TRUE(before.open_text("https://a.example/#200", false));
    (void)before.go(false, 1);
    before.tabs[0].entries[1].title = "Two hundred";
    ASSERT_TRUE(before.open_tab("brimtal:home", false));
    ASSERT_TRUE(before.open_tab("https://private.example/", true));
    before.active = 0;
    before.geometry = interface_types::session::WindowGeometry { 5, 6, 700, 500, true };
    ASSERT_TRUE(before.new_window(false));
    ASSERT_TRUE(before.open_tab("http://b.example:8080/x/", false));
    before.tabs[0].muted = true;
    ASSERT_TRUE(before.open_tab("https://closed.example/", false));
    (void)before.close_tab(1);
    const std::string text = before.saved().text();

    auto read = Saved::read(text);
    ASSERT_TRUE(read.saved);
    CountingReader counting;
    Session after;
    // Set before restoring, so that a read made during the restore would be counted.
    after.source_reader = counting.reader();
    std::string err;
    // The three are a.example, the start page and b.example; the private tab was not saved, and
    // the closed one is restored but not counted.
    EXPECT_EQ(restore_quietly(after, *read.saved, err), 3u);
    // Window 2 was active before and window 1 is now, yet the texts must agree: which window is
    // active is not part of the saved form.
    EXPECT_EQ(after.saved().text(), text);
    EXPECT_FALSE(after.tabs[1].record.source.bytes.empty()); // the start page is made, not read
    EXPECT_EQ(*counting.reads, 0);
}

// Whatever a sequence of session operations does, a change of the saved
// text moves the change count: keeping may skip a session whose count stands.
TEST(SessionChanges, EveryChangeOfTheSavedFormMovesTheCount)
{
    // A new seed on each run explores other sequences; the failure message prints it, and putting
    // it here in place of the random one repeats the run.
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    Session session;
    ASSERT_TRUE(session.open_tab("https://start.example/", false));
    std::string text = session.saved().text();
    std::uint64_t changes = session.changes;
    for (int step = 0; step < 3000; ++step) {
        // Gives an index below n, and 0 for an empty range, where the remainder would divide by
        // zero.
        const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
        // Must equal the number of cases below, or a new case would not be reached.
        const unsigned operation = random() % 14;
        switch (operation) {
        case 0:
            (void)session.open_tab(fmt::format("https://h{}.example/#{}", pick(5), 100 + pick(3)), pick(4) == 0);
            break;
        case 1:
            (void)session.open_text(fmt::format("https://h{}.example/", pick(5)), pick(2) == 0);
            break;
        case 2:
            (void)session.go(pick(2) == 0, 1 + pick(3));
            break;
        case 3:
            (void)session.reload();
            break;
        case 4:
            (void)session.go_to_page(static_cast<std::uint16_t>(0x100 + pick(9)));
            break;
        case 5:
            // The last tab is not closed here, so the steps that follow still have a tab to act
            // on.
            if (session.tabs.size() > 1) (void)session.close_tab(pick(session.tabs.size()));
            break;
        case 6:
            (void)session.place_tab(pick(session.tabs.size()), pick(session.tabs.size()));
            break;
        case 7:
            // Bounds the windows: with fewer than four parked a new one may be made, so at most
            // five exist with the active one. A window that comes up empty is given a tab at once.
            if (session.windows.size() < 4) (void)session.new_window(pick(3) == 0);
            if (session.tabs.empty()) (void)session.open_tab("https://new.example/", false);
            break;
        case 8:
            (void)session.select_window(static_cast<std::uint32_t>(1 + pick(session.next_window)));
            break;
        case 9:
            (void)session.close_window();
            if (session.tabs.empty()) (void)session.open_tab("https://again.example/", false);
            break;
        case 10:
            (void)session.reopen_closed(std::nullopt);
            break;
        case 11:
            // Taking a tab may fail, and then nothing is put back. The place is picked from one
            // more than the remaining tabs, so the end is a possible place too.
            if (auto moved = session.take_tab(pick(session.tabs.size()))) {
                session.insert_tab(std::move(*moved), pick(session.tabs.size() + 1));
            }
            break;
        case 12:
            (void)session.open(*brimtal::address::parse(fmt::format("https://l{}.example/", pick(3))));
            break;
        case 13:
            (void)session.open_from_start_page(fmt::format("https://s{}.example/", pick(3)));
            break;
        }
        // The clock moves after the operation but before the text is taken, so a text that changed
        // merely because time passed would be caught as well.
        session.now += static_cast<std::int64_t>(pick(2));
        std::string next = session.saved().text();
        // The rule holds one way only: a changed text demands a moved count, while a count that
        // moves without a change of text merely costs a comparison.
        if (next != text) {
            ASSERT_NE(session.changes, changes) << "operation " << operation << " at step " << step << ", seed " << seed;
        }
        text = std::move(next);
        // Taken anew after every step, even if the text stood still; otherwise a move left over
        // from an earlier step could hide one that is missing later.
        changes = session.changes;
    }
}

// The core's keeping of the session file.
class KeepSession : public testing::Test {
protected:
    void SetUp() override
    {
        // The core gets the temporary folder as its settings folder, and its outbox writes to the
        // null device, so messages to the window go nowhere.
        core.emplace(brimtal::trusted_core::Core::make(Session {}, {}, {}, folder.path(), *events.sender,
            brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        ASSERT_TRUE(core->session.open_tab("https://h.example/", false));
    }
    void TearDown() override
    {
        // A core that was made is shut down through finish() here, before the fixture's members
        // are destroyed.
        if (core) finish(std::move(*core));
    }
    // The keeping on the core's session and kept text, as the core runs it.
    void keep_session()
    {
        brimtal::trusted_core::keep_session(core->kept_session, core->kept_session_changes, core->failed_saves, *core,
            core->session, core->settings_folder);
    }
    // Looks only at whether the file is there, so a test removes it first to find out whether the
    // next keeping writes.
    [[nodiscard]] bool written() const { return std::filesystem::exists(folder / "session.txt"); }

    TempFolder folder;
    brimtal::trusted_core::channel::Pair<brimtal::trusted_core::CoreEvent> events
        = brimtal::trusted_core::channel::make<brimtal::trusted_core::CoreEvent>();
    // Declared after the folder and the events it was made with, so it is destroyed before them.
    std::optional<brimtal::trusted_core::Core> core;
};

TEST_F(KeepSession, KeepingTwiceWithoutAChangeWritesOnce)
{
    keep_session();
    ASSERT_TRUE(written());
    EXPECT_EQ(update::testing::read_file(folder / "session.txt"), core->session.saved().text());
    // With the file gone, a second write would show as its return. The keeping compares with the
    // text it remembers, not with the file, so it does not notice the removal.
    std::filesystem::remove(folder / "session.txt");

    const std::size_t before = brimtal_base::testing::allocation_count();
    keep_session();
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before); // nothing built while nothing changed
    EXPECT_FALSE(written());

    // A change that leaves the text as it was writes nothing either.
    core->session.note_change();
    // The count has moved, so this time the text is built, found equal to the kept one and not
    // written.
    keep_session();
    EXPECT_FALSE(written());

    ASSERT_TRUE(core->session.open_tab("https://other.example/", false));
    keep_session();
    EXPECT_TRUE(written());
}

// The failure is told once, however often the write is tried again; the
// first write that succeeds says so, and a later failure is told again.
TEST_F(KeepSession, AFailedWriteIsReportedOnceAndTriedAgain)
{
    std::filesystem::create_directory(folder / "session.txt"); // the rename over it fails
    testing::internal::CaptureStderr();
    keep_session();
    keep_session();
    std::string err = testing::internal::GetCapturedStderr();
    const std::string line = fmt::format("brimtal: the session could not be kept in {}: ", folder.path().native());
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // The search starts one character after the first match, so a hit would be a second telling.
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "told twice: " << err;
    // A failed write must not pass for a kept one: the remembered text stays empty, so the next
    // try still has something to write.
    EXPECT_EQ(core->kept_session, "");
    EXPECT_TRUE(core->strip_notice.has_value());
    // Still failing: the second try found the same obstacle.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "session.txt"));

    // Only the obstacle goes; the session is not touched. The next keeping therefore has to try
    // again because the last one failed, not because of a change.
    std::filesystem::remove(folder / "session.txt");
    testing::internal::CaptureStderr();
    keep_session();
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written());
    EXPECT_EQ(core->kept_session, core->session.saved().text());
    EXPECT_NE(err.find("brimtal: the open windows and tabs are saved again"), std::string::npos) << err;

    std::filesystem::remove(folder / "session.txt");
    std::filesystem::create_directory(folder / "session.txt");
    // A change is needed here: after the successful write, an unchanged session would be skipped
    // and the new obstacle never met.
    ASSERT_TRUE(core->session.open_tab("https://other.example/", false));
    testing::internal::CaptureStderr();
    keep_session();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(line), std::string::npos) << err;
}

// Requests that change the session outside its operations reach the file too.
TEST_F(KeepSession, MutesAndGeometriesAreKept)
{
    using protocol::interface::to_core::ToCore;
    const auto file = [&] { return update::testing::read_file(folder / "session.txt"); };
    // The test does not call the keeping itself: handling the request must bring the file up to
    // date before it returns.
    ASSERT_TRUE(brimtal::trusted_core::on_interface(*core, ToCore { ToCore::MuteTab { 0 } }));
    EXPECT_NE(file().find("tab\t1\t0\n"), std::string::npos) << file();
    ASSERT_TRUE(brimtal::trusted_core::on_interface(*core, ToCore { ToCore::MuteAll { false } }));
    EXPECT_NE(file().find("tab\t0\t0\n"), std::string::npos) << file();

    const interface_types::session::WindowGeometry geometry { 3, 4, 900, 700, false };
    ASSERT_TRUE(brimtal::trusted_core::on_interface(*core, ToCore { ToCore::Geometry { geometry } }));
    // A geometry is not written with the request, unlike a mute, so that the many sizes of a
    // window being dragged do not each cost a write.
    EXPECT_EQ(file().find("window\t3\t4"), std::string::npos) << "stored a second later";
    // Moves the core's clock two seconds ahead in place of waiting; the next tick then finds the
    // delay over and writes.
    core->clock = [] { return brimtal::trusted_core::Clock::now() + std::chrono::seconds(2); };
    ASSERT_TRUE(core->tick());
    EXPECT_NE(file().find("window\t3\t4\t900\t700\t0\n"), std::string::npos) << file();
}

TEST_F(KeepSession, NothingIsKeptWithoutASettingsFolder)
{
    // The temporary folder itself still exists, so a file written there in spite of this would be
    // seen.
    core->settings_folder.reset();
    keep_session();
    EXPECT_FALSE(written());
    // Nothing was kept, so no change count may be remembered as kept.
    EXPECT_FALSE(core->kept_session_changes);
}

} // namespace

} // namespace session_keeping_test
