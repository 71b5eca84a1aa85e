/*
 * Checks the text form of a saved session in both directions, and its storage on disk. Writing
 * cuts a session down to the limits without a report, while reading turns bad input into a usable
 * session plus a list of what was dropped, so the reading checks look at both. Small builders make
 * numbered entries and the expected report texts, tables of cases drive trimming and reading, and
 * a random test joins the two directions by demanding equality. The steps of the last test build
 * on each other: the file saved early must survive a later save that fails.
 */
#include "core/restore/session.hpp"
#include "update/testing/temp_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace session_test {

namespace {

using namespace brimtal::restore;
using interface_types::session::WindowGeometry;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;

// Address, title and time all depend on i, so comparing a single entry shows which position of the
// original list it came from.
Entry entry(int i)
{
    return Entry { fmt::format("https://x.org/a{}", i), fmt::format("Page {}", i), 1'700'000'000 + i, false };
}

std::vector<Entry> entries(int n)
{
    std::vector<Entry> out;
    for (int i = 0; i < n; ++i)
        out.push_back(entry(i));
    return out;
}

// The current index is not checked against n, so a caller can build a tab whose index is out of
// range.
Tab tab_of(int n, std::uint64_t current = 0)
{
    return Tab { entries(n), current, 0, false };
}

// Open and closed tabs share this text, and it carries no line number, unlike the report for a
// single line.
std::string tab_dropped()
{
    return "a tab of the session file dropped";
}
std::string line_dropped(int n)
{
    return fmt::format("line {} of the session file dropped", n);
}

TEST(SessionFile, Trimming)
{
    // One row: n entries with the given current index go in; first is the number of the entry
    // expected at the front, and new_current the same page's index after the cut.
    struct Case {
        int n;
        std::uint64_t current;
        int first;
        std::size_t kept;
        std::uint64_t new_current;
    };
    // The 50 entries kept start 25 before the current one, moved as needed to stay inside the
    // list. For 60 that is 35, and 60 - 35 = 25; for 99 the start 74 would run past the end, so it
    // is 50 and the index 49. An index past the end, 7 of 3 entries, becomes the last one, 2.
    for (const Case& c : {
             Case { 100, 99, 50, 50, 49 },
             Case { 100, 10, 0, 50, 10 },
             Case { 100, 60, 35, 50, 25 },
             Case { 50, 49, 0, 50, 49 },
             Case { 3, 7, 0, 3, 2 },
             Case { 0, 0, 0, 0, 0 },
         }) {
        const Tab tab = Tab::trimmed(entries(c.n), c.current, true);
        ASSERT_EQ(tab.entries.size(), c.kept) << c.n << " " << c.current;
        // front() of an empty vector is undefined, so the row without entries skips this check.
        if (c.kept > 0) {
            EXPECT_EQ(tab.entries.front(), entry(c.first));
        }
        EXPECT_EQ(tab.current, c.new_current);
        EXPECT_TRUE(tab.muted);
        EXPECT_EQ(tab.closed_window, 0U);
    }
}

TEST(SessionFile, WritingKeepsTheLimits)
{
    // 20 windows of 5 tabs make 100 tabs, but 64 in all are written: 12 full windows take 60, and
    // the 13th gets the remaining 4.
    Saved saved;
    for (int w = 0; w < 20; ++w) {
        Window window;
        for (int t = 0; t < 5; ++t)
            window.tabs.push_back(tab_of(1));
        saved.windows.push_back(window);
    }
    const std::string text = saved.text();
    EXPECT_TRUE(text.ends_with('\n'));
    const auto read = Saved::read(text);
    ASSERT_TRUE(read.saved);
    // The limits are applied while writing, so the reader finds nothing in excess to report.
    EXPECT_EQ(read.dropped.count(), 0U);
    ASSERT_EQ(read.saved->windows.size(), 13U);
    EXPECT_EQ(read.saved->windows[12].tabs.size(), 4U);

    Saved one { { Window { { tab_of(60, 3) }, 0, WindowGeometry { -5, 7, 800, 600, true } } }, {} };
    // The window number doubles as the position in the list, which shows below that the first 25
    // closed tabs are kept and the later ones cut.
    for (int i = 0; i < 30; ++i)
        one.closed.push_back(Tab { entries(1), 0, static_cast<std::uint32_t>(i), true });
    const auto again = Saved::read(one.text());
    ASSERT_TRUE(again.saved);
    EXPECT_EQ(again.saved->windows[0].tabs[0].entries.size(), 50U);
    EXPECT_EQ(again.saved->closed.size(), 25U);
    EXPECT_EQ(again.saved->closed[1].closed_window, 1U);
    EXPECT_EQ(again.saved->windows[0].geometry, (WindowGeometry { -5, 7, 800, 600, true }));
    EXPECT_EQ(Saved {}.text(), "brimtal-session 3\n");
}

TEST(SessionFile, ReadingReports)
{
    // One row: the text to read, how many windows must come out of it, and the exact reports in
    // order.
    struct Case {
        std::string text;
        std::size_t windows;
        std::vector<std::string> lines;
    };
    const std::string e = "entry\t0\t5\thttps://x.org/a\tTitle\n";
    for (const Case& c : {
             Case { "brimtal-session 3", 0, {} },
             Case { "", 0, {} },
             Case { "brimtal-session 2\nwindow\n", 0,
                 { "the session file's first line is not \"brimtal-session 3\"; none read" } },
             Case { "brimtal-session 3\r\nwindow\r\ntab\t0\t0\r\n" + e, 1, {} },
             // Implausible windows: the tabs go to the previous window, or are dropped.
             Case { "brimtal-session 3\nwindow\t0\t0\t0\t10\t0\ntab\t0\t0\n" + e, 0,
                 { line_dropped(2), tab_dropped() } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n" + e + "window\t40000\t0\t10\t10\t0\ntab\t0\t0\n"
                     + e,
                 1, { line_dropped(5) } },
             // The current index must be below the number of entries; a tab needs entries.
             Case { "brimtal-session 3\nwindow\ntab\t0\t1\n" + e, 0, { tab_dropped() } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n", 0, { tab_dropped() } },
             // A bad entry loses the whole tab.
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n" + e + "entry\t2\t5\thttps://x.org/a\tT\n", 0,
                 { line_dropped(5), tab_dropped() } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n" + e + "entry\t0\t-1\thttps://x.org/a\tT\n", 0,
                 { line_dropped(5), tab_dropped() } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\t1\n" + e, 0, { line_dropped(3), tab_dropped() } },
             // An entry line of another field count is no entry record: only the line goes.
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n" + e + "entry\t0\t5\thttps://x.org/a\n", 1,
                 { line_dropped(5) } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\nentry\t0\t5\thttps://x.org/a\tT\tmore\n" + e, 1,
                 { line_dropped(4) } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n" + e + "entry\n", 1, { line_dropped(5) } },
             Case { "brimtal-session 3\nentry\t0\t5\n", 0, { line_dropped(2) } },
             Case { "brimtal-session 3\nactive\t0\nwindow\nactive\t9\ntab\t0\t0\n" + e + "bogus\n", 1,
                 { line_dropped(2), line_dropped(7) } },
             Case { "brimtal-session 3\nwindow\ntab\t0\t0\n" + e + std::string(2334, 'x') + "\n", 1,
                 { line_dropped(5) } },
         }) {
        // Even a wrong first line gives a session, an empty one with a report, so callers need not
        // treat bad text as a failure.
        const auto read = Saved::read(c.text);
        ASSERT_TRUE(read.saved) << c.text;
        EXPECT_EQ(read.saved->windows.size(), c.windows) << c.text;
        EXPECT_EQ(read.dropped.lines(), c.lines) << c.text;
        // Covers the row with "active 9" in a window of one tab: that line is not reported, yet
        // the index that results must still be usable.
        for (const Window& w : read.saved->windows)
            EXPECT_LT(w.active, w.tabs.size());
    }
    // A closed record with the window number 0 reads like one without.
    const auto closed = Saved::read("brimtal-session 3\nclosed\t1\t0\t0\n" + e + "closed\t1\t0\t12\n" + e);
    ASSERT_EQ(closed.saved->closed.size(), 2U);
    EXPECT_EQ(closed.saved->closed[0].closed_window, 0U);
    EXPECT_EQ(closed.saved->closed[1].closed_window, 12U);
    EXPECT_TRUE(closed.saved->closed[1].muted);
    // The 17th window, the 65th tab and the 26th closed tab are dropped.
    std::string text = "brimtal-session 3\n";
    for (int w = 0; w < 17; ++w)
        text += "window\n";
    EXPECT_EQ(Saved::read(text).dropped.lines(), std::vector<std::string> { line_dropped(18) });
    text = "brimtal-session 3\nwindow\n";
    for (int t = 0; t < 65; ++t)
        text += "tab\t0\t0\n" + e;
    for (int t = 0; t < 26; ++t)
        text += "closed\t0\t0\n" + e;
    const auto many = Saved::read(text);
    EXPECT_EQ(many.saved->windows[0].tabs.size(), 64U);
    EXPECT_EQ(many.saved->closed.size(), 25U);
    EXPECT_EQ(many.dropped.lines(), (std::vector<std::string> { tab_dropped(), tab_dropped() }));
}

TEST(SessionFile, RandomSessionsReadBackEqual)
{
    const auto seed = std::random_device {}();
    // The seed differs on each run, so it is printed to identify the sequence behind a failure.
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    // Gives 0 to n - 1; n must not be 0, as it is the divisor.
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    // A value that is not a number makes atoi return 0, and then the loop below runs no session at
    // all.
    const int iterations = env ? std::atoi(env) : 100;
    const auto random_tab = [&](bool closed) {
        Tab tab;
        // At least one entry is made, since a tab without entries would be dropped on reading and
        // pick below would divide by 0.
        for (std::uint32_t n = 1 + pick(MAX_ENTRIES); tab.entries.size() < n;)
            tab.entries.push_back(
                Entry { fmt::format("https://h{}.example/p/{}#{}", pick(9), pick(99), 100 + pick(700)),
                    fmt::format("Title {} é", pick(1000)), static_cast<std::int64_t>(random()) * 1000,
                    pick(2) == 1 });
        tab.current = pick(static_cast<std::uint32_t>(tab.entries.size()));
        tab.muted = pick(2);
        // An open tab keeps 0 here, because the form of its record has no place for a window
        // number.
        tab.closed_window = closed && pick(2) ? static_cast<std::uint32_t>(random()) : 0;
        return tab;
    };
    for (int i = 0; i < iterations; ++i) {
        Saved s;
        std::size_t tabs = 0;
        // Checking the tab total before a window is begun ensures that it gets at least one tab. A
        // window without tabs would not read back, and would make pick(0) for its active index.
        for (std::uint32_t w = pick(MAX_WINDOWS + 1); s.windows.size() < w && tabs < MAX_TABS;) {
            Window window;
            for (std::uint32_t t = 1 + pick(6); window.tabs.size() < t && tabs < MAX_TABS; ++tabs)
                window.tabs.push_back(random_tab(false));
            window.active = pick(static_cast<std::uint32_t>(window.tabs.size()));
            // Positions run from -32768 to 32768 and sizes from 1 to 32768, both ends included, so
            // the reader must accept the extremes too.
            if (pick(2))
                window.geometry = WindowGeometry { static_cast<std::int32_t>(pick(65537)) - 32768,
                    static_cast<std::int32_t>(pick(65537)) - 32768, 1 + pick(32768), 1 + pick(32768),
                    pick(2) == 1 };
            s.windows.push_back(std::move(window));
        }
        for (std::uint32_t c = pick(MAX_CLOSED + 1); s.closed.size() < c;)
            s.closed.push_back(random_tab(true));
        const auto read = Saved::read(s.text());
        ASSERT_EQ(read.dropped.count(), 0U) << s.text();
        ASSERT_EQ(read.saved, s) << s.text();
    }
}

TEST(SessionFile, SaveAndLoad)
{
    TempFolder folder;
    const auto place = folder / "config" / "brimtal";
    // A missing folder is no error: loading succeeds, with neither a session nor a report.
    auto missing = Saved::load(place);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->saved);
    EXPECT_EQ(missing->dropped.count(), 0U);

    const Saved saved { { Window { { tab_of(3, 1) }, 0, std::nullopt } }, {} };
    ASSERT_TRUE(Saved::save(place, saved.text()));
    struct stat status { };
    ASSERT_EQ(::stat((place / "session.txt").c_str(), &status), 0);
    // The session holds addresses visited, so the file is readable by its owner alone, and the
    // folder that save creates is closed to others as well.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(place.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    auto loaded = Saved::load(place);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->saved, saved);

    // Saving needs the name session.txt.new, so a folder with something in it there makes it fail.
    // The earlier session.txt must then be left whole.
    std::filesystem::create_directories(place / "session.txt.new" / "x");
    EXPECT_FALSE(Saved::save(place, Saved {}.text()));
    EXPECT_EQ(read_file(place / "session.txt"), saved.text());

    // One byte over the limit of 16777216. The whole file is refused with a report, but the load
    // itself still succeeds.
    write_file(place / "session.txt", std::string(16'777'217, '\n'));
    loaded = Saved::load(place);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->saved);
    EXPECT_EQ(loaded->dropped.lines(),
        std::vector<std::string> { "the session file is longer than 16777216 bytes; none read" });
}

} // namespace

} // namespace session_test
