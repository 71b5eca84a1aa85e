/*
 * Checks that frame::split takes a built frame apart into its kind and body, and that each kind of
 * damage gives its own error. Both tests take frames from fragment_builder, and the second damages
 * copies by hand. The CRC is also held to a known value, so a mistake shared by builder and
 * splitter would still show.
 */
#include "brimtal_audio/record/frame.hpp"

#include "fragment_builder.hpp"

#include <gtest/gtest.h>

namespace brimtal_audio::record {
namespace frame_test {
namespace {

TEST(RecordFrame, SplitsAValidFrame)
{
    const std::vector<std::uint8_t> body { 1, 2, 3 };
    const auto f = fragment_builder::frame(3, body);
    const auto split = frame::split(f);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->kind, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(split->body.begin(), split->body.end()), body);

    const auto largest = fragment_builder::frame(2, std::vector<std::uint8_t>(frame::MAX_BODY_BYTES, 0xA5));
    ASSERT_EQ(largest.size(), frame::MAX_FRAME_BYTES);
    EXPECT_TRUE(frame::split(largest));
    // The CRC is zlib's: the check value of "123456789".
    const std::vector<std::uint8_t> check { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ(frame::crc32(check), 0xCBF43926u);
}

TEST(RecordFrame, RefusalsInTheirOrder)
{
    const auto good = fragment_builder::frame(1, std::vector<std::uint8_t>(20, 7));
    auto short_by_one = good;
    short_by_one.resize(short_by_one.size() - 1);
    auto long_by_one = good;
    long_by_one.push_back(0);
    auto flipped = good;
    // One bit changes but the size does not, so the length checks pass and the checksum has to
    // catch it.
    flipped[10] ^= 0x10;
    auto bad_length = fragment_builder::frame(1, {});
    // The length is big-endian in bytes 2 and 3. No body follows, so this frame also ends early;
    // expecting too_long shows that the limit is checked first.
    bad_length[2] = 0x03;
    bad_length[3] = 0xF9; // 1,017
    struct Case {
        std::vector<std::uint8_t> frame;
        RecordError error;
    };
    const Case cases[] = {
        { fragment_builder::frame(1, {}, 3), RecordError::version(3) },
        { bad_length, RecordError::too_long() },
        { std::vector<std::uint8_t>(1025), RecordError::too_long() },
        { { 2, 1, 0 }, RecordError::ends_early() },
        { short_by_one, RecordError::ends_early() },
        { long_by_one, RecordError::longer_than_fields() },
        { flipped, RecordError::checksum() },
    };
    for (const auto& c : cases) {
        const auto split = frame::split(c.frame);
        ASSERT_FALSE(split);
        EXPECT_EQ(split.error(), c.error) << static_cast<int>(c.error.kind);
    }
}

} // namespace

} // namespace frame_test
} // namespace brimtal_audio::record
