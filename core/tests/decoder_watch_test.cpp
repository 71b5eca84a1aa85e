#include "core/trusted_core/decoder_watch.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace brimtal::trusted_core
