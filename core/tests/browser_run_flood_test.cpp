// The whole browser with children that flood the core with messages they
// may rightly send, as fast as their pipes take them: a decoder telling
// that the page the window shows changed, or its sub-page titles; fetchers
// deleting a cookie, or sending their channel's page list. What waits for
// the core costs it no more memory than each child's budget, the window
// stays the user's (keys act at once, and the interface is told no more
// than it can take), and Ctrl+Q or SIGTERM end every process at once.
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace browser_run_test {

namespace {

// The core's resident memory stays below this through a decoder's flood,
// one page zoomed: the browser's own (some 10 MB) and the 16 MiB budget of
// the decoder's waiting messages.
constexpr std::uint64_t FLOODED_CORE_LIMIT_KIB = 48 * 1024;
// With flooding fetchers: this, and for each fetcher its budget with room.
constexpr std::uint64_t CORE_BASE_KIB = 16 * 1024;
constexpr std::uint64_t PER_FETCHER_KIB = 20 * 1024;
// The interface's resident memory grows by less than this through a flood:
// it is told of what the children report at the pace of its images.
constexpr std::uint64_t INTERFACE_GROWTH_LIMIT_KIB = 16 * 1024;
// How long the flood is watched, its memory looked at each second. A
// sanitizer's build, where resident memory tells nothing, watches it for
// 5 s: the run going on, the keys and the end are its checks there, and
// the optimised build watches the memory for the whole while.
constexpr int FLOOD_SECONDS = brimtal_base::testing::SANITIZED ? 5 : 30;
// The floods of every page's titles and of page lists are watched for
// 10 s: a budget that did not hold them would be seen within a second or
// two of their pace, and the serial entry, which has the machine to
// itself, is the longest of the run.
constexpr int SHORT_FLOOD_SECONDS = brimtal_base::testing::SANITIZED ? 5 : 10;
// A key acts, and Ctrl+Q or SIGTERM end every process, within this while
// the flood goes on (three times as long in a sanitizer's build).
constexpr std::chrono::milliseconds ACTING_LIMIT = brimtal_base::testing::SANITIZED ? 6s : 2s;
// A sanitizer's build keeps freed memory aside for a while to catch its
// use, some hundreds of MiB: resident memory there says nothing of what
// the core holds, and is only written to the output.
constexpr bool MEMORY_TELLS = !brimtal_base::testing::SANITIZED;

std::uint64_t resident_kib(pid_t pid)
{
    return std::strtoull(run::status_field(pid, "VmRSS").c_str(), nullptr, 10);
}

// The launcher's time now, as its lines are stamped.
run::Clock::duration since_start(const run::Browser& browser)
{
    return run::Clock::now() - browser.started();
}

long long ms(run::Clock::duration d)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The core and the interface of a running browser.
struct Processes {
    std::optional<pid_t> core;
    std::optional<pid_t> interface;
};

// The window's one page drawn large, once the decoder floods.
void zoom_while_flooding(
    const std::string& display, run::Browser& browser, run::Screen& screen, unsigned long window)
{
    ASSERT_TRUE(zoom_the_one_page(display, screen, window));
    const auto flooding
        = browser.wait_for([](std::string_view l) { return l == "flooding decoder: flooding"; }, WAIT);
    ASSERT_TRUE(flooding) << browser.all_text();
}

// A browser's settings, data and cache as the first run found them: each
// run of a test that starts several begins as the first did.
void fresh_home(const fs::path& root)
{
    for (const char* folder : { "home/config", "home/data", "home/cache" }) {
        fs::remove_all(root / folder);
        fs::create_directories(root / folder);
    }
}

// Each second for `seconds`, the core's and the interface's resident
// memory, and whether the core still runs; written to the test's output.
struct Samples {
    std::vector<std::uint64_t> core;
    std::vector<std::uint64_t> interface;
    bool core_ran_throughout = true;
};

Samples watch_memory(const Processes& processes, int seconds)
{
    Samples samples;
    for (int second = 0; second < seconds; ++second) {
        std::this_thread::sleep_for(1s);
        if (!run::is_running(*processes.core)) {
            samples.core_ran_throughout = false;
            break;
        }
        samples.core.push_back(resident_kib(*processes.core));
        if (processes.interface) samples.interface.push_back(resident_kib(*processes.interface));
    }
    const auto print = [](const char* who, const std::vector<std::uint64_t>& kib) {
        std::printf("%s resident memory each second (MiB):", who);
        for (const std::uint64_t k : kib)
            std::printf(" %.1f", static_cast<double>(k) / 1024);
        std::printf("\n");
    };
    print("the core's", samples.core);
    if (processes.interface) print("the interface's", samples.interface);
    std::fflush(stdout);
    return samples;
}

// Through the flood the core ran, held less than `core_limit_kib`, and was
// never found unable to write to the interface, whose memory stayed flat.
void expect_weathered(const run::Browser& browser, const Samples& samples, std::uint64_t core_limit_kib)
{
    EXPECT_TRUE(samples.core_ran_throughout) << browser.all_text();
    ASSERT_FALSE(samples.core.empty());
    const std::uint64_t core_most = std::ranges::max(samples.core);
    if (MEMORY_TELLS) {
        EXPECT_LT(core_most, core_limit_kib) << "the core held " << core_most << " KiB";
    }
    ASSERT_FALSE(samples.interface.empty());
    const std::uint64_t interface_growth = std::ranges::max(samples.interface) - samples.interface.front();
    if (MEMORY_TELLS) {
        EXPECT_LT(interface_growth, INTERFACE_GROWTH_LIMIT_KIB)
            << "the interface grew by " << interface_growth << " KiB";
    }
    const auto lines = browser.lines();
    EXPECT_FALSE(std::ranges::any_of(lines, [](const run::Line& l) {
        return contains(l.text, "cannot write to the interface");
    })) << browser.all_text();
}

// The console's key asks the core for the console, which comes back to
// the window: the time from the key to the first figures, three times
// (the console closed again a second before each), within ACTING_LIMIT.
void expect_keys_act(run::Browser& browser, const std::string& display, unsigned long window)
{
    run::Clock::duration slowest {};
    for (int round = 1; round <= 3; ++round) {
        const std::size_t from = browser.lines().size();
        const run::Clock::duration pressed = since_start(browser);
        ASSERT_TRUE(run::type_keys(display, window, { "ctrl+shift+i" }));
        const auto figures = browser.wait_for(
            [](std::string_view l) {
                return l.starts_with("brimtal-interface: at ") && contains(l, " ms: console of channel ");
            },
            WAIT, from);
        ASSERT_TRUE(figures) << "the console never came\n" << browser.all_text();
        std::printf("the console's key during the flood: its figures came %lld ms after it\n",
            ms(figures->at - pressed));
        slowest = std::max(slowest, figures->at - pressed);
        ASSERT_TRUE(run::type_keys(display, window, { "ctrl+shift+i" }));
        std::this_thread::sleep_for(1s);
    }
    EXPECT_LT(slowest, ACTING_LIMIT);
    std::fflush(stdout);
}

// Ctrl+Q ends the browser, cleanly, and every process below it within
// ACTING_LIMIT.
void expect_ctrl_q_ends_every_process(run::Browser& browser, const std::string& display, unsigned long window)
{
    const std::vector<pid_t> seen = browser.descendants();
    const run::Clock::duration asked = since_start(browser);
    ASSERT_TRUE(run::type_keys(display, window, { "ctrl+q" }));
    const auto status
        = browser.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(ACTING_LIMIT));
    ASSERT_TRUE(status.has_value()) << "the browser did not end within " << ACTING_LIMIT.count()
                                    << " ms of Ctrl+Q\n"
                                    << browser.all_text();
    std::printf(
        "Ctrl+Q during the flood: the browser ended %lld ms after it\n", ms(since_start(browser) - asked));
    EXPECT_EQ(*status, 0) << browser.all_text();
    for (const pid_t pid : seen)
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
}

} // namespace

// A decoder that tells the core, as fast as its pipe takes it, that page
// 100 changed, while the window shows page 100 large: through 30 s of the
// flood the core's resident memory stays under 48 MB and the interface's
// stays flat, the run goes on (the interface is never told more than it
// reads), the console's key reaches the core and its figures come back to
// the window within 2 s, and Ctrl+Q ends every process within 2 s.
TEST_F(BrowserRun, AFloodingDecoderCostsTheCoreItsBudgetAndLeavesTheWindowToTheUser)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(BRIMTAL_FLOODING_DECODER) } });
    Opened opened = open_on({ page_file().native() }, "flooding-decoder", programs / "brimtal", {});
    ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
    run::Browser& browser = *opened.browser;

    ASSERT_NO_FATAL_FAILURE(zoom_while_flooding(display->name(), browser, *opened.screen, opened.window));
    const Processes processes { process_named(browser, " --core"),
        process_named(browser, "brimtal-interface") };
    ASSERT_TRUE(processes.core && processes.interface) << browser.all_text();

    const Samples samples = watch_memory(processes, FLOOD_SECONDS);
    (void)shoot(*opened.screen, opened.window, "flooding-decoder");
    expect_weathered(browser, samples, FLOODED_CORE_LIMIT_KIB);
    // The window heard of the page's changes, at the pace of its images.
    const std::size_t told = count_lines(browser, "page 100 of channel ");
    std::printf(
        "the window was told of %zu changes of page 100 in the flood's first %d s\n", told, FLOOD_SECONDS);
    EXPECT_GT(told, 0u);

    expect_keys_act(browser, display->name(), opened.window);
    expect_ctrl_q_ends_every_process(browser, display->name(), opened.window);
}

// A decoder that tells the core, as fast as its pipe takes them, page
// 100's sub-page titles (64 sub-pages, each with an empty title), or those
// of each of the channel's 800 pages in turn, while the window shows page
// 100 large: the window is told them at the pace of its images, within an
// allowance, so through 30 s of the flood (10 s of every page's) the run goes on, the core's
// resident memory stays under 48 MB and the interface's stays flat, the
// console's key acts within 2 s, page 100's titles keep coming, and Ctrl+Q
// ends every process within 2 s.
TEST_F(BrowserRun, AFloodingDecoderOfSubPageTitlesLeavesTheWindowToTheUser)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    struct Flood {
        const char* pages;
        const char* decoder;
        int seconds;
    };
    const fs::path page = page_file();
    for (const Flood& flood : { Flood { "one", BRIMTAL_FLOODING_CONTENTS_ONE_DECODER, FLOOD_SECONDS },
             Flood { "every", BRIMTAL_FLOODING_CONTENTS_EVERY_DECODER, SHORT_FLOOD_SECONDS } }) {
        SCOPED_TRACE(std::string("the titles of ") + flood.pages + " page");
        fresh_home(root);
        const std::string name = std::string("flooding-contents-") + flood.pages;
        const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(flood.decoder) } });
        Opened opened = open_on({ page.native() }, name, programs / "brimtal", {});
        ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
        run::Browser& browser = *opened.browser;

        ASSERT_NO_FATAL_FAILURE(zoom_while_flooding(display->name(), browser, *opened.screen, opened.window));
        const Processes processes { process_named(browser, " --core"),
            process_named(browser, "brimtal-interface") };
        ASSERT_TRUE(processes.core && processes.interface) << browser.all_text();

        const Samples samples = watch_memory(processes, flood.seconds);
        (void)shoot(*opened.screen, opened.window, name);
        expect_weathered(browser, samples, FLOODED_CORE_LIMIT_KIB);
        const std::size_t told = count_lines(browser, ": 64 sub-page titles for page 100");
        std::printf("the window was told page 100's sub-page titles %zu times in the flood's first %d s\n",
            told, flood.seconds);
        EXPECT_GT(told, 0u);

        expect_keys_act(browser, display->name(), opened.window);
        expect_ctrl_q_ends_every_process(browser, display->name(), opened.window);
    }
}

// Three https channels whose fetchers each ask the core to delete a cookie
// as fast as their pipes take it: through 30 s the core's resident memory
// stays under 16 MB and 20 MB for each fetcher, and SIGTERM ends every
// process within 2 s.
TEST_F(BrowserRun, AFloodingFetcherCostsTheCoreItsBudget)
{
    constexpr std::size_t FETCHERS = 3;
    const fs::path programs = programs_with({ { "brimtal-fetcher", fs::path(BRIMTAL_FLOODING_FETCHER) } });
    std::vector<std::string> channels;
    for (std::size_t i = 1; i <= FETCHERS; ++i)
        channels.push_back("https://flood" + std::to_string(i) + ".example.org/sign-out");
    auto browser = start(channels, "flooding-fetchers", programs / "brimtal");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    ASSERT_TRUE(screen.wait_window(WAIT).has_value()) << browser->all_text();
    std::size_t from = 0;
    for (std::size_t i = 0; i < FETCHERS; ++i) {
        const auto flooding = browser->wait_for(
            [](std::string_view l) { return l == "brimtal-fetcher: flooding"; }, WAIT, from);
        ASSERT_TRUE(flooding) << "only " << i << " fetchers flood\n" << browser->all_text();
        from = flooding->number + 1;
    }
    const Processes processes { process_named(*browser, " --core"), std::nullopt };
    ASSERT_TRUE(processes.core) << browser->all_text();

    const Samples samples = watch_memory(processes, FLOOD_SECONDS);
    EXPECT_TRUE(samples.core_ran_throughout) << browser->all_text();
    ASSERT_FALSE(samples.core.empty());
    const std::uint64_t core_most = std::ranges::max(samples.core);
    if (MEMORY_TELLS) {
        EXPECT_LT(core_most, CORE_BASE_KIB + FETCHERS * PER_FETCHER_KIB)
            << "the core held " << core_most << " KiB";
    }

    const std::vector<pid_t> seen = browser->descendants();
    const run::Clock::duration asked = since_start(*browser);
    ASSERT_EQ(::kill(browser->pid(), SIGTERM), 0);
    const auto status
        = browser->wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(ACTING_LIMIT));
    ASSERT_TRUE(status.has_value()) << "the browser did not end within " << ACTING_LIMIT.count()
                                    << " ms of SIGTERM\n"
                                    << browser->all_text();
    std::printf(
        "SIGTERM during the flood: the browser ended %lld ms after it\n", ms(since_start(*browser) - asked));
    EXPECT_EQ(*status, 128 + SIGTERM) << browser->all_text();
    for (const pid_t pid : seen)
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
}

// https channels whose fetchers send their channel's page list again and
// again, as fast as their pipes take it: 1,000 entries, each an empty
// text. The window, which shows one of them, is told its list at the pace
// of its images: through 10 s, on one channel and on eight, the run goes
// on, the core's resident memory stays under 16 MB and 20 MB for each
// fetcher, the interface's stays flat, and Ctrl+Q ends every process
// within 2 s.
TEST_F(BrowserRun, AFloodingFetcherOfPageListsCostsTheCoreItsBudgetAndLeavesTheWindowFlat)
{
    const fs::path programs
        = programs_with({ { "brimtal-fetcher", fs::path(BRIMTAL_FLOODING_ENTRIES_FETCHER) } });
    for (const std::size_t fetchers : { 1uz, 8uz }) {
        SCOPED_TRACE(std::to_string(fetchers) + " flooding fetchers");
        fresh_home(root);
        std::vector<std::string> channels;
        for (std::size_t i = 1; i <= fetchers; ++i)
            channels.push_back("https://list" + std::to_string(i) + ".example.org/");
        auto browser = start(channels, "flooding-lists-" + std::to_string(fetchers), programs / "brimtal");
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value()) << browser->all_text();
        std::size_t from = 0;
        for (std::size_t i = 0; i < fetchers; ++i) {
            const auto flooding = browser->wait_for(
                [](std::string_view l) { return l == "brimtal-fetcher: flooding"; }, WAIT, from);
            ASSERT_TRUE(flooding) << "only " << i << " fetchers flood\n" << browser->all_text();
            from = flooding->number + 1;
        }
        const Processes processes { process_named(*browser, " --core"),
            process_named(*browser, "brimtal-interface") };
        ASSERT_TRUE(processes.core && processes.interface) << browser->all_text();

        const Samples samples = watch_memory(processes, SHORT_FLOOD_SECONDS);
        expect_weathered(*browser, samples, CORE_BASE_KIB + fetchers * PER_FETCHER_KIB);
        const std::size_t told = count_lines(*browser, "'s page list");
        std::printf("the window was told its channel's page list %zu times in the flood's first %d s\n", told,
            SHORT_FLOOD_SECONDS);
        EXPECT_GT(told, 0u);

        expect_ctrl_q_ends_every_process(*browser, display->name(), *window);
    }
}

} // namespace browser_run_test
