/*
 * Tests reading cursor and control records out of packets made by the fragment builder.
 * from_packet() has three outcomes: a refusal, success without a record when the packet is not a
 * whole fragment of the right stream, and success with a record. The cursor tests work on stream 4
 * and the control tests on stream 5, through the same packet helper. The last test checks that
 * reading does not allocate.
 */
#include "brimtal_input/control.hpp"
#include "brimtal_input/cursor.hpp"

#include "brimtal_audio/tests/fragment_builder.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

namespace brimtal_input {
namespace records_test {
namespace {

using fragment_builder::Packet;

// The stream number is combined with 0x08: stream 4 gives format 0x0C and stream 5 gives 0x0D. The
// control tests use this helper too, with stream and kind both 5.
Packet cursor_packet(const std::vector<std::uint8_t>& body, std::uint8_t stream = 4, std::uint8_t kind = 4)
{
    return fragment_builder::packet({ .format = static_cast<std::uint8_t>(0x08 | stream) }, fragment_builder::frame(kind, body));
}

std::vector<std::uint8_t> cursor_body(std::uint8_t row, std::uint8_t column, std::uint8_t width, std::uint8_t flags)
{
    return { 0x01, 0x50, 0x00, 0x07, row, column, width, flags };
}

TEST(CursorPacket, TheBodyIsCheckedAsTheCursorRecord)
{
    struct Case {
        std::vector<std::uint8_t> body;
        bool accepted;
    };
    // Row 255 stands for no position and is refused with column 1. Column plus width may reach 40
    // but not pass it: 30 + 10 is taken, 30 + 11 refused. MASKED without ECHO is refused, and so
    // is row 0.
    const Case cases[] = {
        { cursor_body(255, 0, 0, 0), true },
        { cursor_body(255, 1, 0, 0), false },
        { cursor_body(23, 30, 10, 0), true },
        { cursor_body(23, 30, 11, 0), false },
        { cursor_body(5, 0, 0, cursor::ECHO), false },
        { cursor_body(5, 0, 4, cursor::MASKED), false },
        { cursor_body(5, 0, 4, cursor::ECHO | cursor::MASKED), true },
        { cursor_body(0, 0, 1, 0), false },
    };
    for (const auto& c : cases) {
        const auto read = cursor::from_packet(cursor_packet(c.body));
        EXPECT_EQ(read.has_value() && read->has_value(), c.accepted) << int(c.body[4]) << "," << int(c.body[5]);
    }
    const auto none = cursor::from_packet(cursor_packet(cursor_body(255, 0, 0, 0)));
    ASSERT_TRUE(none && *none);
    EXPECT_EQ((*none)->page, 0x150);
    EXPECT_EQ((*none)->position, std::nullopt);
    EXPECT_EQ((*none)->body(), (std::array<std::uint8_t, 8> { 0x01, 0x50, 0x00, 0x07, 255, 0, 0, 0 }));
}

TEST(CursorPacket, OnlySingleFragmentsOfStreamFourWithAnEightByteBody)
{
    // Another stream, or the control stream: no cursor record.
    EXPECT_EQ(cursor::from_packet(cursor_packet(cursor_body(255, 0, 0, 0), 0)).value(), std::nullopt);
    EXPECT_EQ(cursor::from_packet(cursor_packet(cursor_body(255, 0, 0, 0), 5)).value(), std::nullopt);
    // A cursor record spread over two fragments is not taken.
    const auto two = fragment_builder::fragments(fragment_builder::frame(4, std::vector<std::uint8_t>(40, 0)), 0, 4);
    // The 40-byte body has to need a second fragment, or the next check would not be testing a
    // split record.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(cursor::from_packet(two[0]).value(), std::nullopt);
    // The wrong kind or size on stream 4 is refused.
    EXPECT_FALSE(cursor::from_packet(cursor_packet(cursor_body(255, 0, 0, 0), 4, 5)));
    EXPECT_FALSE(cursor::from_packet(cursor_packet({ 1, 2, 3 })));
}

TEST(ControlPacket, BodiesUpToOneFragment)
{
    // The third byte counts what follows it: 3 + 23 = 26 bytes, the longest body taken here.
    std::vector<std::uint8_t> longest { 0xFF, 0x40, 23 };
    longest.resize(26, 0xAB);
    const Packet packet = cursor_packet(longest, 5, 5); // the control's bytes view it
    const auto read = control::from_packet(packet);
    ASSERT_TRUE(read && *read) << (read ? "none" : "refused");
    std::array<std::uint8_t, 26> area {};
    const auto written = control::write_body(**read, area);
    ASSERT_TRUE(written);
    EXPECT_TRUE(std::equal(longest.begin(), longest.end(), area.begin()));
    EXPECT_EQ(*written, 26u);

    // A frame announcing 27 body bytes is dropped.
    auto f = fragment_builder::frame(5, std::vector<std::uint8_t>(26, 0));
    // Changes just the announced length; 26 body bytes are still there.
    f[3] = 27;
    EXPECT_FALSE(control::from_packet(fragment_builder::packet({ .format = 0x0D }, f)));
    // Capabilities control.
    const auto caps = control::from_packet(cursor_packet({ 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 }, 5, 5));
    ASSERT_TRUE(caps && *caps);
    // The number is a varint, seven bits a byte from the low end: 80 80 04 gives 4 << 14 =
    // 0x10000.
    EXPECT_EQ(std::get<control::Control::Capabilities>((*caps)->value).capabilities, 0x10000u);
    // Not stream 5: no control record.
    EXPECT_EQ(control::from_packet(cursor_packet({ 0xFF, 0x03, 0 }, 4, 5)).value(), std::nullopt);
}

TEST(Records, ReadingAllocatesNothing)
{
    const Packet c = cursor_packet(cursor_body(5, 2, 3, 1));
    const Packet k = cursor_packet({ 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 }, 5, 5);
    // The packets are built before the count is taken, so that allocations made in building them
    // are left out.
    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(cursor::from_packet(c));
        EXPECT_TRUE(control::from_packet(k));
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace records_test
} // namespace brimtal_input
