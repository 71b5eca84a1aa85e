// The whole browser with a stand-in interface that floods the core with a
// request it may rightly send, as fast as its pipe takes it: a search of a
// full history, which costs the core a while each, or a new tab past the
// most, which the core refuses each time. The ending signal still ends
// every process at once, and so does the user's quit, a decoder's messages
// are still handled at their pace, and the refusal is written to standard
// error once a second, not once a request.
#include "core/history/history.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <csignal>
#include <cstdio>
#include <ctime>

namespace browser_run_test {

namespace {

namespace interface_flood {

// Every process ends within this of SIGTERM while the flood goes on (three
// times as long in a sanitizer's build).
constexpr std::chrono::milliseconds ENDING_LIMIT = brimtal_base::testing::SANITIZED ? 6s : 2s;
// The stand-in decoder tells this many page changes a second; at least
// half of them reach the window while the interface floods the core.
constexpr int CHANGES_PER_SECOND = 100;
// The flood goes on this long before its cost is looked at, then the
// changes told to the window are counted for as long again.
constexpr auto SETTLING = 2s;
constexpr auto COUNTED = 4s;
// How long the refusals are counted, and the most lines of one refusal
// standard error may hold in that while: the first, one a second, and
// room for the lines' way through the launcher, which may hold the first
// a while longer than the later ones.
constexpr auto REFUSING = 10s;
constexpr std::size_t MOST_REFUSAL_LINES = 14;
constexpr std::string_view TOO_MANY_TABS = "At most 64 tabs are open at once";

long long whole_ms(run::Clock::duration d)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// A history of 50,000 rows, the file's most, visited today, each of whose
// addresses holds "h": every search for "h" goes through all of them.
void write_full_history(const fs::path& folder)
{
    fs::create_directories(folder);
    brimtal::history::History history;
    const std::int64_t now = std::time(nullptr);
    history.rows.reserve(brimtal::history::MAX_ROWS);
    for (std::size_t i = 0; i < brimtal::history::MAX_ROWS; ++i)
        history.rows.push_back({ .address = "https://host" + std::to_string(i) + ".example.org/",
            .channel_title = "Channel " + std::to_string(i),
            .title = "Page " + std::to_string(i),
            .day = now / 86'400,
            .time = now,
            .offset = 0,
            .visits = 1,
            .typed = 0 });
    history.rebuild_index();
    ASSERT_TRUE(history.save(folder).has_value());
}

// The lines of standard error that hold the text and came between the two times.
std::size_t lines_between(
    const run::Browser& browser, std::string_view text, run::Clock::duration from, run::Clock::duration to)
{
    const auto lines = browser.lines();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const run::Line& l) { return l.at >= from && l.at < to && contains(l.text, text); }));
}

} // namespace interface_flood

} // namespace

// A stand-in interface searching a history of 50,000 rows for "h" as fast
// as its pipe takes the searches (some 5 ms of the core's time each),
// beside a decoder telling the window of 100 page changes a second: the
// changes still reach the window at least half as fast, and SIGTERM to the
// launcher ends every process within 2 s.
TEST_F(BrowserRun, AFloodingInterfacesCostlyRequestsLeaveTheEndingAndTheChildrenTheirTurns)
{
    using namespace interface_flood;
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    write_full_history(settings_folder());
    const fs::path programs = programs_with({ { "brimtal-interface", fs::path(BRIMTAL_SEARCHING_INTERFACE) },
        { "brimtal-decoder", fs::path(BRIMTAL_STEADY_DECODER) } });
    auto browser = start({ page_file().native() }, "flooding-searches", programs / "brimtal");
    const auto flooding
        = browser->wait_for([](std::string_view l) { return l == "flooding interface: flooding"; }, WAIT);
    ASSERT_TRUE(flooding) << browser->all_text();
    ASSERT_TRUE(browser->wait_for([](std::string_view l) { return l == "steady decoder: telling"; }, WAIT))
        << browser->all_text();

    std::this_thread::sleep_for(SETTLING + COUNTED);
    const run::Clock::duration counted_from = flooding->at + SETTLING;
    const std::size_t told
        = lines_between(*browser, "flooding interface: page changed", counted_from, counted_from + COUNTED);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(COUNTED).count();
    std::printf("while the interface searched, %zu page changes reached the window in %lld s\n", told,
        static_cast<long long>(seconds));
    EXPECT_GE(told, static_cast<std::size_t>(CHANGES_PER_SECOND / 2 * seconds));

    const std::vector<pid_t> seen = browser->descendants();
    const run::Clock::duration asked = run::Clock::now() - browser->started();
    ASSERT_EQ(::kill(browser->pid(), SIGTERM), 0);
    std::optional<int> status = browser->wait_exit(ENDING_LIMIT);
    const run::Clock::duration took = run::Clock::now() - browser->started() - asked;
    EXPECT_TRUE(status.has_value()) << "the browser did not end within " << ENDING_LIMIT.count()
                                    << " ms of SIGTERM";
    // How long it took after all, for the output.
    if (!status) status = browser->wait_exit(std::chrono::milliseconds(60s));
    ASSERT_TRUE(status.has_value()) << "the browser did not end within a minute";
    std::printf("SIGTERM during the flood: the browser ended %lld ms after it\n",
        whole_ms(took > ENDING_LIMIT ? run::Clock::now() - browser->started() - asked : took));
    std::fflush(stdout);
    EXPECT_EQ(*status, 128 + SIGTERM);
    for (const pid_t pid : seen)
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
}

// The same flood of searches, then the user's quit: the stand-in closes its
// output behind the thousands of searches still waiting in its pipe and
// the core's budget, as the interface does at Ctrl+Q. Its reader tells the
// core of the end ahead of them, those still waiting after the grace are
// left, and every process ends within 2 s.
TEST_F(BrowserRun, AFloodingInterfacesQuitEndsTheRunAheadOfTheRequestsBeforeIt)
{
    using namespace interface_flood;
    write_full_history(settings_folder());
    const fs::path programs
        = programs_with({ { "brimtal-interface", fs::path(BRIMTAL_SEARCHING_INTERFACE) } });
    auto browser = start({}, "flooding-searches-then-quit", programs / "brimtal");
    ASSERT_TRUE(browser->wait_for([](std::string_view l) { return l == "flooding interface: flooding"; }, WAIT))
        << browser->all_text();
    // Long enough for the searches to fill the core's budget and the pipe.
    std::this_thread::sleep_for(SETTLING);

    const std::vector<pid_t> seen = browser->descendants();
    const auto interface = std::ranges::find_if(
        seen, [](pid_t pid) { return contains(run::command_of(pid), "brimtal-interface"); });
    ASSERT_NE(interface, seen.end()) << "no interface among the browser's processes";
    const run::Clock::duration asked = run::Clock::now() - browser->started();
    ASSERT_EQ(::kill(*interface, SIGUSR1), 0);
    std::optional<int> status = browser->wait_exit(ENDING_LIMIT);
    const run::Clock::duration took = run::Clock::now() - browser->started() - asked;
    EXPECT_TRUE(status.has_value()) << "the browser did not end within " << ENDING_LIMIT.count()
                                    << " ms of the quit";
    if (!status) status = browser->wait_exit(std::chrono::milliseconds(60s));
    ASSERT_TRUE(status.has_value()) << "the browser did not end within a minute";
    std::printf("the quit during the flood: the browser ended %lld ms after it\n",
        whole_ms(took > ENDING_LIMIT ? run::Clock::now() - browser->started() - asked : took));
    std::fflush(stdout);
    EXPECT_EQ(*status, 0) << browser->all_text();
    EXPECT_TRUE(browser->wait_for([](std::string_view l) { return l == "flooding interface: quit"; }, WAIT));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return contains(l, "requests still waited 500 ms after it quit and were left"); },
        WAIT))
        << browser->all_text();
    for (const pid_t pid : seen)
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
}

// A stand-in interface asking for a new tab as fast as its pipe takes the
// requests, so that all but the first 63 are refused: through 10 s of
// refusals standard error holds at most about 10 lines of the refusal, the
// first of them as it always was and the others counting those left out,
// and the run goes on.
TEST_F(BrowserRun, AFloodingInterfacesRefusalsAreWrittenOnceASecond)
{
    using namespace interface_flood;
    const fs::path programs
        = programs_with({ { "brimtal-interface", fs::path(BRIMTAL_TAB_OPENING_INTERFACE) } });
    auto browser = start({}, "flooding-new-tabs", programs / "brimtal");
    const std::string refusal = "brimtal: " + std::string(TOO_MANY_TABS);
    const auto first = browser->wait_for([&](std::string_view l) { return l == refusal; }, WAIT);
    ASSERT_TRUE(first) << browser->all_text();
    std::this_thread::sleep_for(REFUSING);

    const std::size_t written = lines_between(*browser, TOO_MANY_TABS, first->at, first->at + REFUSING);
    std::printf("in %lld s of refused new tabs, standard error held %zu lines of the refusal\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(REFUSING).count()), written);
    std::fflush(stdout);
    EXPECT_LE(written, MOST_REFUSAL_LINES);
    EXPECT_GT(lines_between(*browser, "more like", first->at, first->at + REFUSING), 0u)
        << "no line counts the refusals left out";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(run::is_running(browser->pid()));
    ASSERT_EQ(::kill(browser->pid(), SIGTERM), 0);
    const auto status = browser->wait_exit(ENDING_LIMIT);
    ASSERT_TRUE(status.has_value()) << "the browser did not end within " << ENDING_LIMIT.count()
                                    << " ms of SIGTERM";
    EXPECT_EQ(*status, 128 + SIGTERM);
    for (const pid_t pid : seen)
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
}

} // namespace browser_run_test
