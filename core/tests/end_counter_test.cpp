#include "core/trusted_core/end_counter.hpp"

#include <gtest/gtest.h>

namespace end_counter_test {

namespace {

using brimtal::trusted_core::count_end;
using brimtal::trusted_core::EndCounter;
using std::chrono::seconds;
using Instant = std::chrono::steady_clock::time_point;

// Three ends within ten seconds reach the limit; an end ten seconds old
// no longer counts, and each channel counts alone.
TEST(EndCounter, ReachesItsLimitWithinItsWindowOnly)
{
    EndCounter counter { .limit = 3, .window = seconds(10) };
    const Instant start {};
    EXPECT_FALSE(count_end(counter, 1, start));
    EXPECT_FALSE(count_end(counter, 1, start + seconds(5)));
    EXPECT_FALSE(count_end(counter, 2, start + seconds(6)));
    EXPECT_FALSE(count_end(counter, 1, start + seconds(10))); // the first is out
    EXPECT_TRUE(count_end(counter, 1, start + seconds(14)));
    EXPECT_EQ(counter.ends.at(1).size(), 3u);
    EXPECT_EQ(counter.ends.at(2).size(), 1u);
    EXPECT_FALSE(count_end(counter, 1, start + seconds(40))); // all out
    EXPECT_EQ(counter.ends.at(1).size(), 1u);
}

} // namespace

} // namespace end_counter_test
