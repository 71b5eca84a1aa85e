#include "brimtal_base/testing/spawn.hpp"
#include "confine/broker/server.hpp"
#include "core/trusted_core/decoder_watch.hpp"

#include <array>
#include <csignal>
#include <sched.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {
namespace {

using namespace std::chrono_literals;

struct WatchLook {
    std::chrono::milliseconds at;   // since the first look
    std::chrono::milliseconds busy; // in all, since the decoder started
};

struct WatchCase {
    const char* what;
    std::vector<WatchLook> looks;
    bool spinning; // after the last look
};

// The table gives the answer after the last look; no look before it says
// "busy" where the last does not.
TEST(DecoderWatch, ABusyDecoderIsToldOnlyAfterAWholeWindowOfPacedInput)
{
    const std::vector<WatchCase> cases {
        { "busy the whole window", { { 0ms, 0ms }, { 5s, 5s }, { 10s, 10s } }, true },
        { "busy nine tenths of it", { { 0ms, 2s }, { 10s, 11s } }, true },
        { "busy a little less", { { 0ms, 0ms }, { 10s, 8'999ms } }, false },
        { "not yet a whole window", { { 0ms, 0ms }, { 9'999ms, 9'999ms } }, false },
        { "idle, then busy for 10 s", { { 0s, 0s }, { 10s, 1s }, { 11s, 2s }, { 20s, 11s }, { 21s, 12s } }, true },
        { "busy, then idle", { { 0s, 0s }, { 9s, 8'900ms }, { 10s, 8'900ms }, { 11s, 9'000ms } }, false },
        { "checks late: the span is what counts", { { 0s, 0s }, { 25s, 24s } }, true },
        { "a time that went back starts again", { { 0s, 50s }, { 5s, 1s }, { 14s, 10s } }, false },
    };
    for (const WatchCase& c : cases) {
        std::deque<BusySample> samples;
        const Instant start {};
        bool told = false;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            told = note_busy(samples, { start + c.looks[i].at, c.looks[i].busy });
            if (i + 1 < c.looks.size()) {
                EXPECT_FALSE(told && !c.spinning) << c.what << " at look " << i;
            }
        }
        EXPECT_EQ(told, c.spinning) << c.what;
        // Only the looks still needed are kept: one a window old at most.
        EXPECT_LE(samples.size(), c.looks.size()) << c.what;
        if (samples.size() >= 2) {
            EXPECT_LT(samples.back().at - samples[1].at, SPINNING_WINDOW) << c.what;
        }
    }
}

// A day of looks once a second keeps about a window of them.
TEST(DecoderWatch, LooksOlderThanTheWindowAreDropped)
{
    std::deque<BusySample> samples;
    for (int second = 0; second < 86'400; ++second)
        EXPECT_FALSE(note_busy(
            samples, { Instant {} + std::chrono::seconds(second), std::chrono::milliseconds(second) }));
    EXPECT_LE(samples.size(), 11u);
}

// The watch's looks as states and events: no looks yet, looks short of a
// window, looks spanning one; a later look whose figure grew, stayed or
// fell, a look from before the last one, and faster input. A figure that
// falls is dropped: it neither tells nor starts the window again, so the
// decoder is still told once its figure grows past the window.
TEST(DecoderWatch, EachLookIsKeptDroppedOrStartsTheLooksAgain)
{
    using Looks = std::vector<WatchLook>;
    enum class Event { Look, Restart };
    struct Case {
        const char* what;
        Looks before;    // the state: the looks kept so far
        Event event;
        WatchLook look;  // for Event::Look
        bool told;
        Looks after;     // the looks kept afterwards
    };
    const std::vector<Case> cases {
        { "no looks: the first is kept", {}, Event::Look, { 0s, 5s }, false, { { 0s, 5s } } },
        { "no looks: faster input", {}, Event::Restart, {}, false, {} },
        { "short of a window: a figure that grew is kept", { { 0s, 0s } }, Event::Look, { 5s, 5s }, false,
            { { 0s, 0s }, { 5s, 5s } } },
        { "short of a window: a figure that stayed is kept", { { 0s, 1s } }, Event::Look, { 5s, 1s }, false,
            { { 0s, 1s }, { 5s, 1s } } },
        { "short of a window: a figure that fell is dropped", { { 0s, 0s }, { 5s, 5s } }, Event::Look,
            { 6s, 1s }, false, { { 0s, 0s }, { 5s, 5s } } },
        { "short of a window: a look from before the last starts again", { { 0s, 0s }, { 5s, 5s } },
            Event::Look, { 4s, 6s }, false, { { 4s, 6s } } },
        { "short of a window: faster input starts again", { { 0s, 0s }, { 5s, 5s } }, Event::Restart, {}, false,
            {} },
        { "a window: busy through it is told", { { 0s, 0s }, { 5s, 5s } }, Event::Look, { 10s, 10s }, true,
            { { 0s, 0s }, { 5s, 5s }, { 10s, 10s } } },
        { "a window: busy less is not", { { 0s, 0s }, { 5s, 5s } }, Event::Look, { 10s, 8s }, false,
            { { 0s, 0s }, { 5s, 5s }, { 10s, 8s } } },
        { "a window: a figure that fell is dropped, telling nothing", { { 0s, 0s }, { 5s, 5s } }, Event::Look,
            { 10s, 0s }, false, { { 0s, 0s }, { 5s, 5s } } },
        { "past a window: the oldest look no longer needed goes", { { 0s, 0s }, { 5s, 5s }, { 10s, 10s } },
            Event::Look, { 15s, 13s }, false, { { 5s, 5s }, { 10s, 10s }, { 15s, 13s } } },
        { "a window: a look from before the last starts again", { { 0s, 0s }, { 10s, 10s } }, Event::Look,
            { 9s, 11s }, false, { { 9s, 11s } } },
        { "a window: faster input starts again", { { 0s, 0s }, { 10s, 10s } }, Event::Restart, {}, false, {} },
    };
    const Instant start {};
    for (const Case& c : cases) {
        ChannelLifecycle channels;
        channels.add_decoder(1, DecoderHelper {});
        std::deque<BusySample>& samples = channels.decoder(1)->busy_samples;
        for (const WatchLook& look : c.before)
            samples.push_back({ start + look.at, look.busy });
        bool told = false;
        switch (c.event) {
        case Event::Look:
            told = note_busy(samples, { start + c.look.at, c.look.busy });
            break;
        case Event::Restart:
            restart_busy_watch(channels, 1);
            break;
        }
        EXPECT_EQ(told, c.told) << c.what;
        // Each look as (since the first, busy in all).
        using Kept = std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>;
        std::vector<Kept> kept;
        for (const BusySample& sample : samples)
            kept.emplace_back(sample.at - start, sample.busy);
        std::vector<Kept> wanted;
        for (const WatchLook& look : c.after)
            wanted.emplace_back(look.at, look.busy);
        EXPECT_EQ(kept, wanted) << c.what;
    }
}

// Looks whose figure fell, between looks whose figure grew, hold nothing
// back: a decoder busy through the window is told at the first look a
// window after the first, as if they had not come.
TEST(DecoderWatch, AFigureThatFallsNeverStartsTheWindowAgain)
{
    std::deque<BusySample> samples;
    const Instant start {};
    bool told = false;
    int second = 0;
    for (; second <= 30 && !told; ++second) {
        // Every other look reads low, as a look the launcher misread would.
        const auto busy = second % 2 == 1 ? std::chrono::milliseconds(0) : std::chrono::seconds(second);
        told = note_busy(samples, { start + std::chrono::seconds(second), busy });
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(second - 1, 10);
}

// A child of the test, killed and waited for with the value.
struct Child {
    const char* what;
    pid_t pid = -1;
    std::deque<BusySample> samples {};
    bool given_up = false;

    Child(const char* what, pid_t pid)
        : what(what)
        , pid(pid)
    {
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        (void)::waitpid(pid, nullptr, 0);
    }
};

// A real process, read as the launcher reads it, judged by the core's
// rule, looked at once a second: one that spins, on threads it ends and
// replaces, is given up once a window has passed; one that sleeps, looked
// at over the same time, is not.
//
// The children run where the test runs, on its processors and in its
// session: a run pinned to some processors stays on them. The spinning one
// gets a processor of its own because ctest runs this test alone.
TEST(DecoderWatch, OnlyTimeOnAProcessorGivesADecoderUp)
{
    const std::vector<std::string> environment { "PATH=/usr/bin:/bin" };
    const brimtal_base::testing::Streams quiet { .out = "/dev/null", .err = "/dev/null" };
    std::array<Child, 2> children { {
        { "spinning", brimtal_base::testing::spawn_process({ BRIMTAL_SPINNING_REPLACED_DECODER }, environment, quiet) },
        { "sleeping", brimtal_base::testing::spawn_process({ "/bin/sleep", "600" }, environment, quiet) },
    } };
    cpu_set_t own;
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    for (const Child& child : children) {
        ASSERT_GT(child.pid, 0) << child.what;
        cpu_set_t its;
        ASSERT_EQ(::sched_getaffinity(child.pid, sizeof its, &its), 0) << child.what;
        EXPECT_TRUE(CPU_EQUAL(&its, &own)) << child.what << " runs on processors the test was not given";
        EXPECT_EQ(::getsid(child.pid), ::getsid(0)) << child.what << " left the test's session";
    }
    // As long as a loaded machine, or a sanitizer's build, may take to give
    // the spinning one a window of its time.
    constexpr auto LIMIT = 20 * SPINNING_WINDOW;
    const Instant first = Clock::now();
    Instant last = first;
    while (!children[0].given_up && last - first < LIMIT) {
        last = Clock::now();
        for (Child& child : children) {
            const auto busy = confine::broker::server::busy_nanoseconds(child.pid);
            ASSERT_TRUE(busy) << child.what << ": " << busy.error().display();
            child.given_up = child.given_up
                || note_busy(child.samples, { last, std::chrono::nanoseconds(*busy) });
        }
        std::this_thread::sleep_for(BUSY_CHECK_PERIOD);
    }
    EXPECT_GE(last - first, SPINNING_WINDOW);
    EXPECT_TRUE(children[0].given_up) << children[0].what;
    EXPECT_FALSE(children[1].given_up) << children[1].what;
}

} // namespace
} // namespace brimtal::trusted_core
