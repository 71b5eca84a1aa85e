/*
 * Tests the byte-level reader and writer for varints, zigzag numbers and length-prefixed strings.
 * For round trips a Writer fills a fixed array and a Reader takes its written() bytes; malformed
 * input goes to a Reader directly. Both keep a position in memory the test owns and report errors
 * as values, so the tests also check where they stand after a failure.
 */
#include "brimtal_input/wire.hpp"

#include "support.hpp"

#include <gtest/gtest.h>

#include <array>

namespace brimtal_input::wire {
namespace wire_test {
namespace {

using testing::bytes_of;

TEST(Varint, ReadsTheCanonicalFormsAndRefusesTheRest)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::expected<std::uint32_t, WireError> value;
        std::size_t position;
    };
    // Seven bits a byte, lowest first, with 0x80 meaning that more follow: 80 01 is 1 << 7 = 128.
    // A final 00 adds nothing, so 80 00 is an over-long zero. The fifth byte has room for four
    // bits, so 0F is its highest value.
    const Case cases[] = {
        { { 0x00 }, 0u, 1 },
        { { 0x7F }, 0x7Fu, 1 },
        { { 0x80, 0x01 }, 0x80u, 2 },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, 0xFFFFFFFFu, 5 },
        { { 0x80, 0x00 }, std::unexpected(WireError::BadNumber), 2 },             // over-long
        { { 0xFF, 0x80, 0x00 }, std::unexpected(WireError::BadNumber), 3 },       // over-long
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0x10 }, std::unexpected(WireError::BadNumber), 5 },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0x8F }, std::unexpected(WireError::BadNumber), 5 },
        { { 0x80 }, std::unexpected(WireError::EndsEarly), 1 },
        { {}, std::unexpected(WireError::EndsEarly), 0 },
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(r.uv(), c.value) << ::testing::PrintToString(c.bytes);
        // The position is checked after refusals too: the bytes read up to that point stay
        // consumed.
        EXPECT_EQ(r.position(), c.position) << ::testing::PrintToString(c.bytes);
    }
}

TEST(Varint, EveryWidthRoundTrips)
{
    // The values lie on both sides of the steps in length: 127 takes one byte and 128 two, 16383
    // two and 16384 three, and so on up to five.
    for (const std::uint32_t v : { 0u, 1u, 127u, 128u, 16383u, 16384u, 0x1FFFFFu, 0x200000u, 0xFFFFFFFu,
             0x10000000u, 0xFFFFFFFFu }) {
        std::array<std::uint8_t, 5> area {};
        Writer w(area);
        ASSERT_TRUE(w.uv(v));
        Reader r(w.written());
        EXPECT_EQ(r.uv(), v);
        EXPECT_EQ(r.remaining(), 0u);
    }
}

TEST(Zigzag, SmallNumbersTakeOneByte)
{
    struct Case {
        std::int32_t v;
        std::uint8_t byte;
    };
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so 63 becomes 126 and -64 becomes 127, the last
    // value that fits in one byte.
    for (const Case c : { Case { 0, 0x00 }, Case { -1, 0x01 }, Case { 1, 0x02 }, Case { -2, 0x03 }, Case { 63, 0x7E },
             Case { -64, 0x7F } }) {
        std::array<std::uint8_t, 5> area {};
        Writer w(area);
        ASSERT_TRUE(w.sv(c.v));
        ASSERT_EQ(w.length(), 1u) << c.v;
        EXPECT_EQ(area[0], c.byte) << c.v;
        Reader r(w.written());
        EXPECT_EQ(r.sv(), c.v);
    }
    for (const std::int32_t v : { INT32_MIN, INT32_MAX, -65, 64 }) {
        std::array<std::uint8_t, 5> area {};
        Writer w(area);
        ASSERT_TRUE(w.sv(v));
        Reader r(w.written());
        EXPECT_EQ(r.sv(), v);
    }
}

TEST(Writer, StopsAtItsCapacityKeepingWhatWasWritten)
{
    std::array<std::uint8_t, 3> area {};
    Writer w(area);
    ASSERT_TRUE(w.u8(0x11));
    // This number needs five bytes and two are left. Those two are written and kept, so after an
    // error the area may end in part of a value.
    EXPECT_EQ(w.uv(0xFFFFFFFF), std::unexpected(WireError::NoRoom));
    EXPECT_EQ(w.length(), 3u);
    EXPECT_EQ(area[0], 0x11);
    EXPECT_EQ(area[1], 0xFF);
    EXPECT_EQ(w.u8(0), std::unexpected(WireError::NoRoom));

    Writer none(std::span<std::uint8_t> {});
    EXPECT_EQ(none.u8(0), std::unexpected(WireError::NoRoom));
}

TEST(Strings, LimitsLengthAndUtf8)
{
    std::array<std::uint8_t, 16> area {};
    Writer w(area);
    EXPECT_EQ(w.str("abcd", 3), std::unexpected(WireError::TooLong));
    EXPECT_EQ(w.str("a\xC3", 8), std::unexpected(WireError::NotUtf8));
    // Neither failed call wrote even its length byte.
    EXPECT_EQ(w.length(), 0u);
    ASSERT_TRUE(w.str("\xC3\xA9t\xC3\xA9", 5));
    Reader r(w.written());
    EXPECT_EQ(r.str(5), "\xC3\xA9t\xC3\xA9");

    // The literal is split because a hex escape takes in all hex digits after it, and a, b, c and
    // d are hex digits.
    const auto long_one = bytes_of("\x04" "abcd");
    EXPECT_EQ(Reader(long_one).str(3), std::unexpected(WireError::TooLong));
    const auto short_one = bytes_of("\x05" "abcd");
    EXPECT_EQ(Reader(short_one).str(8), std::unexpected(WireError::EndsEarly));
    const auto bad = bytes_of("\x02" "a\xE2");
    EXPECT_EQ(Reader(bad).str(8), std::unexpected(WireError::NotUtf8));
    // The explicit length is needed because a view made from the bare literal would stop at the
    // zero byte and be empty.
    const auto empty = bytes_of(std::string_view("\x00", 1));
    EXPECT_EQ(Reader(empty).str(0), "");
}

} // namespace

} // namespace wire_test
} // namespace brimtal_input::wire
