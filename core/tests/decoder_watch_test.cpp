#include "confine/broker/server.hpp"
#include "core/trusted_core/decoder_watch.hpp"

#include <gtest/gtest.h>
#include <string_view>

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

// A thread's scheduling statistics line: its time on a processor, its time
// waiting in the run queue, its time slices. Only the first is busy time.
TEST(DecoderWatch, ABusyTimeIsTheTimeOnAProcessorOfTheSchedulingLine)
{
    struct Case {
        std::string_view line;
        std::optional<std::uint64_t> running;
    };
    const Case cases[] {
        { "120000000 42000000000 310\n", 120'000'000 },
        { "0 0 0\n", 0 },
        { "18446744073709551615 1 1", 18'446'744'073'709'551'615ULL },
        { "", std::nullopt },
        { "12", std::nullopt },
        { "12 ", std::nullopt },
        { "x 1 2", std::nullopt },
        { "-5 1 2", std::nullopt },
        { "18446744073709551616 1 1", std::nullopt }, // past 64 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(confine::broker::server::running_nanoseconds(c.line), c.running) << c.line;
}

// The launcher's reading of each thread's line and the core's rule together,
// on lines as a decoder's two threads gave them ten seconds apart: time
// waiting for a processor never makes a decoder busy, so a decoder starved
// on a loaded machine stays; one that spins, on one thread while the other
// reads its input, is given up.
TEST(DecoderWatch, OnlyTimeOnAProcessorGivesADecoderUp)
{
    struct Look {
        std::vector<std::string_view> threads; // one scheduling line each
    };
    struct Case {
        const char* what;
        Look first;
        Look ten_seconds_later;
        bool given_up;
    };
    const std::vector<Case> cases {
        { "starved: 0.12 s running beside 42 s waiting",
            { { "310000000 900000000 120", "20000000 100000000 40" } },
            { { "390000000 21900000000 2100", "60000000 21100000000 800" } }, false },
        { "spinning on one thread while the other reads",
            { { "1000000000 10000000 50", "5000000 1000000 10" } },
            { { "10400000000 600000000 9000", "9000000 2000000 300" } }, true },
        { "running nine tenths of the window", { { "0 0 0" } }, { { "9000000000 1000000000 800" } }, true },
        { "running a little less", { { "0 0 0" } }, { { "8999000000 1001000000 800" } }, false },
        { "busy only while waiting", { { "0 0 0", "0 0 0" } },
            { { "100000000 9900000000 100", "100000000 9900000000 100" } }, false },
    };
    const auto busy_of = [](const Look& look) {
        std::uint64_t total = 0;
        for (const std::string_view line : look.threads)
            total += confine::broker::server::running_nanoseconds(line).value();
        return std::chrono::nanoseconds(total);
    };
    for (const Case& c : cases) {
        std::deque<BusySample> samples;
        const Instant start {};
        EXPECT_FALSE(note_busy(samples, { start, busy_of(c.first) })) << c.what;
        EXPECT_EQ(note_busy(samples, { start + SPINNING_WINDOW, busy_of(c.ten_seconds_later) }), c.given_up)
            << c.what;
    }
}

} // namespace
} // namespace brimtal::trusted_core
