// The whole browser with a decoder that behaves as hostile code inside the
// decoder's role would: one that takes all the memory it can is stopped at
// its role's limit and the browser goes on; one that keeps a processor busy
// leaves the window drawing, and is ended with a notice in its tab.
#include "brimtal_base/testing/sanitized.hpp"
#include "confine/sandbox/limits.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>

namespace browser_run_test {

namespace {

namespace role_limits = confine::sandbox::limits;

// The number after `prefix` in a line, if the line starts so.
// The figure after `prefix` in the line. The prefix may stand anywhere in
// it: a line the launcher's sound libraries write straight to its standard
// error can be cut into by a line it relays.
std::optional<unsigned long long> figure_after(std::string_view line, std::string_view prefix)
{
    const auto at = line.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    return std::strtoull(std::string(line.substr(at + prefix.size())).c_str(), nullptr, 10);
}

// A decoder that takes memory until the system refuses gets no more than
// its role's limit, each time it is started: it ends for want of memory,
// the core counts its ends and gives the channel up with a notice in its
// tab, and the browser goes on and ends cleanly.
TEST_F(BrowserRun, ADecoderThatTakesAllTheMemoryItCanStopsAtItsLimit)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    // Nothing is missing there: the build itself cannot limit memory.
    if (brimtal_base::testing::SANITIZED) GTEST_SKIP() << "a sanitizer's build leaves the address space unlimited";
    const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(BRIMTAL_GREEDY_DECODER) } });
    const fs::path recording = page_file();
    auto browser = start({ recording.native() }, "greedy-decoder", programs / "brimtal");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();

    ASSERT_TRUE(wait_decoder_given_up(*browser)) << browser->all_text();
    const auto notice = wait_notice(*browser, DECODER_GIVEN_UP_NOTICE);
    EXPECT_TRUE(notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "greedy-decoder", after(notice, 0));

    // Each start had the decoder's limit and was refused within it, by it:
    // what it held and what the program maps reach the limit.
    const std::uint64_t limit_mib = role_limits::DECODER_ADDRESS_SPACE >> 20;
    std::size_t limits_seen = 0;
    std::vector<unsigned long long> held;
    for (const run::Line& l : browser->lines()) {
        if (const auto said = figure_after(l.text, "greedy decoder: address space limit ")) {
            ++limits_seen;
            EXPECT_EQ(*said, limit_mib) << l.text;
        }
        if (const auto mib = figure_after(l.text, "greedy decoder: refused after ")) held.push_back(*mib);
    }
    EXPECT_EQ(limits_seen, 3u) << browser->all_text();
    ASSERT_EQ(held.size(), 3u) << browser->all_text();
    for (const unsigned long long mib : held) {
        EXPECT_LT(mib, limit_mib);
        EXPECT_GE(mib + (role_limits::PROGRAM_ROOM >> 20), limit_mib);
    }
    std::printf("the decoder's limit: %llu MiB; a greedy decoder held %llu MiB before it was refused\n",
        static_cast<unsigned long long>(limit_mib), held.front());
    EXPECT_EQ(count_lines(*browser, " stopped: exited with status 1"), 3u) << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A decoder that keeps a processor busy, all the browser's processes on one
// processor: the decoder runs nicer than the window and cannot undo it, the
// window keeps drawing (its caret and typed text, told by the frame trace)
// while the decoder spins, and the core ends the decoder once it has been
// busy for 10 s with its input paced, at once and without starting another,
// and its tab says so.
TEST_F(BrowserRun, ADecoderThatKeepsAProcessorBusyIsEndedWhileTheWindowDraws)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(BRIMTAL_SPINNING_DECODER) } });
    const fs::path recording = page_file();

    // Every process of the browser on the one processor this thread gets.
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    auto browser = start({ recording.native() }, "spinning-decoder", programs / "brimtal");
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);

    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    const auto spinning = browser->wait_for(
        [](std::string_view l) { return l == "spinning decoder: spinning"; }, WAIT);
    ASSERT_TRUE(spinning) << browser->all_text();
    const auto decoder = process_named(*browser, "brimtal-decoder");
    ASSERT_TRUE(decoder) << browser->all_text();

    errno = 0;
    const int own_nice = ::getpriority(PRIO_PROCESS, 0);
    const int decoder_nice = std::min(own_nice + role_limits::DECODER_NICE, 19);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(*decoder)), decoder_nice);
    EXPECT_EQ(count_lines(*browser, "spinning decoder: making itself less nice refused"), 1u)
        << browser->all_text();

    // The window answers typing while the decoder spins: each key's frame
    // comes, and the caret goes on blinking.
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    for (const char* key : { "a", "b", "c" }) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { key }));
        EXPECT_TRUE(browser->wait_for(run::is_presented_frame, WAIT, from)) << browser->all_text();
    }

    const auto given_up = browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal: the decoder for channel ")
                && l.ends_with(" kept a processor busy for 10 seconds while its input came at the broadcast's "
                               "pace; it is ended and the channel is given up until it is reloaded");
        },
        WAIT + WAIT, spinning->number);
    ASSERT_TRUE(given_up) << browser->all_text();

    // The frames the window presented while the decoder spun.
    std::size_t frames = 0;
    run::Clock::duration longest_pause {};
    std::optional<run::Clock::duration> last = spinning->at;
    for (const run::Line& l : browser->lines()) {
        if (l.number <= spinning->number || l.number >= given_up->number || !run::is_presented_frame(l.text))
            continue;
        ++frames;
        longest_pause = std::max(longest_pause, l.at - *last);
        last = l.at;
    }
    EXPECT_GE(frames, 4u) << browser->all_text();
    std::printf("spinning for %lld ms before it was ended; the window presented %zu frames meanwhile, the "
                "longest pause between two %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(given_up->at - spinning->at).count()),
        frames,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest_pause).count()));

    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Escape" }));
    const auto notice = wait_notice(*browser,
        "This channel's decoder kept a processor busy for 10 seconds; reload the tab to try again",
        given_up->number);
    EXPECT_TRUE(notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "spinning-decoder", after(notice, given_up->number));
    // Ended, and no other started in its place.
    EXPECT_FALSE(run::is_running(*decoder));
    EXPECT_EQ(count_lines(*browser, "spinning decoder: spinning"), 1u) << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

} // namespace

} // namespace browser_run_test
