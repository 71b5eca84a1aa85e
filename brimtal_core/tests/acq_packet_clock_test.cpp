#include "brimtal_core/acq/packet_clock.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace acq_packet_clock_test {

namespace {

using brimtal_core::acq::packet_clock::PacketClock;
using brimtal_core::packet::PacketMeta;

PacketMeta at(std::uint64_t time_us)
{
    PacketMeta meta {};
    meta.time_us = time_us;
    return meta;
}

// A packet's own time is taken unless it lies before the clock; untimed
// packets and late ones step one packet time; the closing tick is 200 ms on.
TEST(PacketClock, FollowsTheStreamsTimeOrStepsOnePacket)
{
    PacketClock clock;
    EXPECT_EQ(clock.advance({}), 64u);
    EXPECT_EQ(clock.advance({}), 128u);
    EXPECT_EQ(clock.advance(at(1'000)), 1'000u);
    EXPECT_EQ(clock.advance(at(1'000)), 1'000u);  // the same time again
    EXPECT_EQ(clock.advance(at(500)), 1'064u);    // a time gone back is not followed
    EXPECT_EQ(clock.finish(), 201'064u);
}

TEST(PacketClock, StopsAtTheLargestTime)
{
    PacketClock clock {.now_us = std::numeric_limits<std::uint64_t>::max() - 10};
    EXPECT_EQ(clock.advance({}), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(clock.finish(), std::numeric_limits<std::uint64_t>::max());
}

} // namespace

} // namespace acq_packet_clock_test
