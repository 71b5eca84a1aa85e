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
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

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

// The threads of a process, as the kernel lists them now.
std::vector<pid_t> threads_of(pid_t pid)
{
    std::vector<pid_t> threads;
    std::error_code gone;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone))
        threads.push_back(static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10)));
    return threads;
}

// Processes of the test's own that keep a processor busy each, in the
// test's session and so in the browser's scheduling group, on the
// processors the calling thread may use, until the value goes.
class BusyLoops {
public:
    BusyLoops() = default;
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            (void)::waitpid(pid, nullptr, 0);
    }
    void add(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long long turns = 0;
                while (true)
                    turns = turns + 1;
            }
            if (pid > 0) m_pids.push_back(pid);
        }
    }
    [[nodiscard]] std::size_t size() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

// How long every thread of a process has run on a processor and waited in
// the run queue for one, as the kernel counts them.
struct Scheduled {
    std::chrono::nanoseconds running {};
    std::chrono::nanoseconds waiting {};
};

Scheduled scheduled_of(pid_t pid)
{
    Scheduled total;
    for (const pid_t thread : threads_of(pid)) {
        std::ifstream line("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/schedstat");
        long long running = 0;
        long long waiting = 0;
        if (line >> running >> waiting) {
            total.running += std::chrono::nanoseconds(running);
            total.waiting += std::chrono::nanoseconds(waiting);
        }
    }
    return total;
}

// The processor the calling thread may use first, alone.
cpu_set_t first_processor()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    (void)::sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    return one;
}

// The calling thread on `processors` (some of those it may use) while the
// value lives; then on those it had again, however the test leaves the
// scope, so that the test's later steps, and the tests after it, run where
// the test was started.
class Pinned {
public:
    explicit Pinned(const cpu_set_t& processors)
    {
        m_kept = ::sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        m_held = m_kept && ::sched_setaffinity(0, sizeof processors, &processors) == 0;
    }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    ~Pinned()
    {
        if (m_kept) (void)::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    [[nodiscard]] bool held() const { return m_held; }

private:
    cpu_set_t m_before {};
    bool m_kept = false;
    bool m_held = false;
};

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
    expect_busy_decoder_ended(BRIMTAL_SPINNING_DECODER, "spinning-decoder");
}

// The same decoder spinning on threads it ends and replaces every 2 s: the
// time of its threads that ended is still its own, and it is ended alike.
TEST_F(BrowserRun, ADecoderThatKeepsReplacingItsBusyThreadsIsEndedAlike)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    expect_busy_decoder_ended(BRIMTAL_SPINNING_REPLACED_DECODER, "spinning-replaced-decoder");
}

// A machine busy with other work starves the decoder, which runs 10 nicer:
// the decoder shares its processor with busy loops in the browser's own
// scheduling group, so many that it waits for the processor nearly all the
// time, through more than two of the watch's windows. Waiting is not being
// busy: no notice comes, the decoder goes on, and a page typed afterwards
// is shown.
TEST_F(BrowserRun, ADecoderStarvedOfAProcessorIsNotTakenForASpinningOne)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    Opened opened = open_recording(brimtal_base::testing::testdata_path("tti/teefax-mirror"), "starved-decoder");
    ASSERT_NE(opened.window, 0u) << opened.browser->all_text();
    run::Browser& browser = *opened.browser;
    const auto in_view = [](std::string_view page) {
        return [wanted = "pages in view: " + std::string(page)](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && l.ends_with(wanted);
        };
    };
    // Page 100 drawn large, where a typed number leads.
    ASSERT_TRUE(run::click(display->name(), opened.window, 700, 300));
    ASSERT_TRUE(run::move_pointer(display->name(), opened.window, 60, 860));
    ASSERT_TRUE(browser.wait_for(in_view("100"), WAIT)) << browser.all_text();

    {
        // The decoder's processor is the one the busy loops share. A look
        // at the decoder puts it there; looks at one decoder in a row are
        // compared (one that replaced another, its store grown, is looked
        // at afresh).
        const cpu_set_t one = first_processor();
        struct Look {
            std::optional<pid_t> decoder;
            Scheduled scheduled;
            std::chrono::steady_clock::time_point at;
        };
        const auto look = [&] {
            const auto decoder = process_named(browser, "brimtal-decoder");
            if (decoder)
                for (const pid_t thread : threads_of(*decoder))
                    (void)::sched_setaffinity(thread, sizeof one, &one);
            return Look { decoder, decoder ? scheduled_of(*decoder) : Scheduled {}, std::chrono::steady_clock::now() };
        };
        // What the decoder did over `seconds` seconds, looked at each second.
        struct Watched {
            std::chrono::nanoseconds span {};
            Scheduled scheduled {};
            [[nodiscard]] bool starved(int percent) const
            {
                return span > 0s && (scheduled.running + scheduled.waiting) * 100 >= span * percent;
            }
        };
        const auto watch = [&](int seconds) {
            Watched watched;
            Look last = look();
            for (int second = 0; second < seconds; ++second) {
                std::this_thread::sleep_for(1s);
                const Look next = look();
                if (next.decoder && next.decoder == last.decoder) {
                    watched.span += next.at - last.at;
                    watched.scheduled.running += next.scheduled.running - last.scheduled.running;
                    watched.scheduled.waiting += next.scheduled.waiting - last.scheduled.waiting;
                }
                last = next;
            }
            return watched;
        };
        // As many loops as it takes, on a machine of any speed, for the
        // decoder to be waiting for the processor nearly all the time.
        BusyLoops loops;
        (void)look();
        {
            // The loops start on the decoder's processor.
            const Pinned pinned(one);
            ASSERT_TRUE(pinned.held());
            for (std::size_t more = 16; more > 0 && loops.size() < 256; more = loops.size()) {
                loops.add(more);
                if (watch(4).starved(97)) break;
            }
        }
        const Watched starved = watch(25);
        const auto ms = [](std::chrono::nanoseconds n) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(n).count());
        };
        std::printf("beside %zu busy loops, in %lld ms the decoder ran %lld ms and waited for a processor %lld ms\n",
            loops.size(), ms(starved.span), ms(starved.scheduled.running), ms(starved.scheduled.waiting));
        // It waited far longer than it ran. (Counted with its waits, as the
        // watch once counted, it looked busy, and was given up within one
        // window.)
        EXPECT_GE(starved.span, 10s);
        EXPECT_GT(starved.scheduled.waiting, 10 * starved.scheduled.running) << "the decoder was not starved";
    }
    const auto added_199 = [](std::string_view l) {
        return l.starts_with("brimtal-interface: at ") && contains(l, "page 199 of channel") && l.ends_with(" added");
    };
    EXPECT_TRUE(browser.wait_for(added_199, WAIT + WAIT)) << "page 199 never came";
    const std::size_t from = browser.lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), opened.window, { "1", "9", "9" }));
    EXPECT_TRUE(browser.wait_for(in_view("199"), WAIT, from)) << browser.all_text();
    shoot_at_rest(browser, *opened.screen, opened.window, "starved-decoder", from);
    EXPECT_EQ(count_lines(browser, "kept a processor busy"), 0u) << browser.all_text();
    EXPECT_EQ(count_lines(browser, "given up"), 0u) << browser.all_text();

    const std::vector<pid_t> seen = browser.descendants();
    ASSERT_TRUE(opened.screen->close(opened.window));
    expect_clean_end(browser, seen);
}

} // namespace

void BrowserRun::expect_busy_decoder_ended(const fs::path& decoder, std::string_view log_name)
{
    const fs::path programs = programs_with({ { "brimtal-decoder", decoder } });
    const fs::path recording = page_file();

    // Every process of the browser on the one processor this thread gets.
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::unique_ptr<run::Browser> browser;
    {
        const Pinned pinned(first_processor());
        ASSERT_TRUE(pinned.held());
        browser = start({ recording.native() }, log_name, programs / "brimtal");
    }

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

    // Only time on a processor counts as busy, and the one processor is
    // shared with the browser: the decoder's threads may now use every
    // processor the test was given, the others free of tests since ctest
    // runs this one alone, and the watch is given as long as a loaded
    // machine may take to leave it a window of ten seconds.
    for (const pid_t thread : threads_of(*decoder))
        (void)::sched_setaffinity(thread, sizeof all, &all);
    const Scheduled widened = scheduled_of(*decoder);
    const auto given_up = browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal: the decoder for channel ")
                && l.ends_with(" kept a processor busy for 10 seconds while its input came at the broadcast's "
                               "pace; it is ended and the channel is given up until it is reloaded");
        },
        10 * WAIT, spinning->number);
    if (!given_up) {
        // Whether the machine left the decoder no window of its time: how
        // long it ran, and waited for a processor, since it was widened.
        const Scheduled now = scheduled_of(*decoder);
        const auto ms = [](std::chrono::nanoseconds n) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(n).count();
        };
        ADD_FAILURE() << "the decoder was not ended; since it could use every processor the test was given it ran "
                      << ms(now.running - widened.running) << " ms and waited for a processor "
                      << ms(now.waiting - widened.waiting) << " ms";
    }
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
    shoot_at_rest(*browser, screen, *window, log_name, after(notice, given_up->number));
    // Ended, and no other started in its place.
    EXPECT_FALSE(run::is_running(*decoder));
    EXPECT_EQ(count_lines(*browser, "spinning decoder: spinning"), 1u) << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

} // namespace browser_run_test
