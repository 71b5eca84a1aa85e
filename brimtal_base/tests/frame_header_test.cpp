#include "brimtal_base/frame_header.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace frame_header_test {

namespace {

namespace frame_header = brimtal_base::frame_header;

// The length is big-endian, every byte of it in its place.
TEST(FrameHeader, TheLengthIsBigEndianAndReadsBackAsWritten)
{
    constexpr std::array<std::uint8_t, 5> bytes { 7, 0x12, 0x34, 0x56, 0x78 };
    EXPECT_EQ(frame_header::read(bytes), (frame_header::Header { 7, 0x1234'5678 }));
    EXPECT_EQ(frame_header::write(7, 0x1234'5678), bytes);
    for (const std::uint32_t length : { 0U, 1U, 255U, 256U, 0xFFFF'FFFFU })
        EXPECT_EQ(frame_header::read(frame_header::write(200, length)), (frame_header::Header { 200, length }));
}

} // namespace

} // namespace frame_header_test
