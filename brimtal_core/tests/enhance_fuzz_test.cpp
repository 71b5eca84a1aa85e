// Random enhancement data, local and on object pages, walked for every row:
// the walk must end, stay inside its limits and read nothing out of bounds
// (this program runs under AddressSanitizer in CI). The seed is printed on
// failure; BRIMTAL_FUZZ_SEED replays one and BRIMTAL_FUZZ_ITERATIONS runs
// more (millions: BRIMTAL_FUZZ_ITERATIONS=3000000).

#include "brimtal_core/enhance/walk.hpp"
#include "enhance_fixture.hpp"
#include "enhance_random.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace enhance_fuzz_test {

namespace {

using namespace brimtal_core;
using namespace brimtal_core::testing;

constexpr std::size_t DEFAULT_ITERATIONS = 20000;
// Every transition of a walk reads one triplet or ends a source; with at
// most 381 objects of at most 507 triplets each, and the local data and four
// default objects, a walk cannot take more steps than this.
constexpr std::size_t MOST_STEPS = (enhance::MAX_INVOCATIONS + 5) * (objects::body::OBJECT_PAGE_POSITIONS + 4) + 16;

void expect_within_limits(const enhance::Walker& walker, const enhance::WalkSink& sink, unsigned seed,
                          std::size_t iteration)
{
    const enhance::WalkStats stats = walker.stats();
    ASSERT_LE(stats.most_records_open, enhance::MAX_WALK_RECORDS) << "seed " << seed << " iteration " << iteration;
    ASSERT_LE(stats.invocations, enhance::MAX_INVOCATIONS) << "seed " << seed << " iteration " << iteration;
    for (const std::uint16_t count : stats.type_counts)
        ASSERT_LE(count, enhance::MAX_INVOCATIONS_PER_TYPE) << "seed " << seed << " iteration " << iteration;
    ASSERT_LE(stats.steps, MOST_STEPS) << "seed " << seed << " iteration " << iteration;
    ASSERT_LE(sink.span_count, enhance::MAX_ADAPTIVE_SPANS) << "seed " << seed << " iteration " << iteration;
    ASSERT_EQ(sink.row_mask >> 25, 0U) << "seed " << seed << " iteration " << iteration;
}

TEST(WalkFuzz, RandomEnhancementDataStaysWithinTheLimits)
{
    const unsigned s = fuzz_seed();
    Generator g { std::mt19937(s) };
    const std::size_t count = fuzz_iterations(DEFAULT_ITERATIONS);
    auto sink = std::make_unique<enhance::WalkSink>();
    std::size_t deepest = 0;
    std::size_t most_invocations = 0;
    for (std::size_t i = 0; i < count; ++i) {
        WalkFixture f;
        f.level = g.below(2) == 0 ? brimtal_core::PresentationLevel::LEVEL_2_5 : brimtal_core::PresentationLevel::LEVEL_3_5;
        g.fill_page(f.page);
        g.fill_object_page(f.store.store, 0xF0);
        g.fill_object_page(f.store.store, 0xF1);
        f.links = g.links();

        *sink = enhance::WalkSink::page(static_cast<std::uint8_t>(23 + g.below(2)));
        {
            enhance::Walker walker(f.context());
            walker.walk(*sink);
            expect_within_limits(walker, *sink, s, i);
            deepest = std::max(deepest, walker.stats().most_records_open);
            most_invocations = std::max(most_invocations, walker.stats().invocations);
        }
        // Row walks for a few rows each time (all of them now and then).
        const bool every_row = i % 128 == 0;
        for (std::uint8_t r = 0; r < 25; ++r) {
            if (!every_row && g.below(16) != 0)
                continue;
            sink->reset_row(r, 23);
            enhance::Walker walker(f.context());
            walker.walk(*sink);
            expect_within_limits(walker, *sink, s, i);
        }
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // The generator reaches nested objects.
    if (count >= DEFAULT_ITERATIONS) {
        EXPECT_EQ(deepest, enhance::MAX_WALK_RECORDS) << "seed " << s;
        EXPECT_GT(most_invocations, 15U) << "seed " << s;
    }
}

} // namespace

} // namespace enhance_fuzz_test
