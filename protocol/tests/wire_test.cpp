/*
 * Pins down the big-endian byte layout and the exact error words of Cursor and Payload, using
 * hand-written bytes on one side and a literal list of expected bytes on the other. Refused calls
 * are also checked for what they leave behind: a read that runs short consumes nothing, and a
 * refused write adds nothing to the payload.
 */
#include "protocol/wire.hpp"

#include <gtest/gtest.h>

namespace protocol::wire {
namespace wire_test {
namespace {

std::vector<std::uint8_t> be16(std::uint16_t v)
{
    return { static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v) };
}

TEST(Cursor, TakesFieldsInOrderAndRefusesLeftovers)
{
    const std::vector<std::uint8_t> bytes { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 };
    Cursor c(bytes);
    EXPECT_EQ(c.u8().value(), 0x01);
    EXPECT_EQ(c.u16().value(), 0x0203);
    EXPECT_EQ(c.u32().value(), 0x04050607u);
    // One byte is still unread here. The refusal does not take it, which is why the next read
    // still gets 0x08 and finish then succeeds.
    EXPECT_EQ(c.finish().error(), ProtocolError::invalid("payload longer than its fields"));
    EXPECT_EQ(c.u8().value(), 0x08);
    EXPECT_TRUE(c.finish());
    EXPECT_EQ(c.u16().error(), ProtocolError::invalid("payload ends early"));
}

TEST(Cursor, ShortFieldEndsEarlyWithoutConsuming)
{
    const std::vector<std::uint8_t> bytes { 0x01, 0x00, 0x00 };
    Cursor c(bytes);
    EXPECT_EQ(c.u32().error(), ProtocolError::invalid("payload ends early"));
    EXPECT_EQ(c.remaining(), 3u);
}

TEST(Cursor, PageNumbers)
{
    for (std::uint16_t page : { 0x100, 0x899, 0x555 }) {
        const auto bytes = be16(page);
        Cursor c(bytes);
        EXPECT_EQ(c.page_number().value(), page);
    }
    // 0x900 and 0x0FF lie just outside the accepted ends 0x899 and 0x100. 0x1A0 lies between them
    // and is refused all the same, so a plain range check would not be enough.
    for (std::uint16_t page : { 0x900, 0x1A0, 0x0FF, 0x000 }) {
        const auto bytes = be16(page);
        Cursor c(bytes);
        EXPECT_EQ(c.page_number().error(), ProtocolError::invalid("page number")) << std::hex << page;
    }
    // Zero is an error for page_number but means no page here; other bad numbers still fail.
    const auto none = be16(0);
    Cursor c(none);
    EXPECT_EQ(c.page_number_or_none().value(), std::nullopt);
    const auto bad = be16(0x1A0);
    Cursor d(bad);
    EXPECT_EQ(d.page_number_or_none().error(), ProtocolError::invalid("page number"));
}

TEST(Cursor, PageKeyAndArea)
{
    // Four bytes of channel come first, then two of page: 0, 0, 1, 2 gives 0x102.
    const std::vector<std::uint8_t> key { 0, 0, 1, 2, 0x01, 0x23 };
    Cursor k(key);
    EXPECT_EQ(k.page_key().value(), (brimtal_base::page::PageKey { 0x102, 0x123 }));

    struct Case {
        std::array<std::uint8_t, 4> bytes;
        bool accepted;
    };
    // The bytes are row, column, width and height on a page of 40 columns and 25 rows. Column 39
    // with width 2 would need 41 columns, row 24 with height 2 would need 26 rows, and a zero
    // width or height is refused even at the origin.
    const Case cases[] = {
        { { 24, 39, 1, 1 }, true },
        { { 0, 0, 40, 25 }, true },
        { { 0, 0, 0, 1 }, false },
        { { 0, 39, 2, 1 }, false },
        { { 24, 0, 1, 2 }, false },
        { { 0, 0, 1, 0 }, false },
    };
    for (const auto& tc : cases) {
        Cursor c(tc.bytes);
        auto area = c.area();
        EXPECT_EQ(area.has_value(), tc.accepted);
        if (!tc.accepted) {
            EXPECT_EQ(area.error(), ProtocolError::invalid("area outside the page"));
        }
    }
    const std::vector<std::uint8_t> three { 0, 0, 1 };
    Cursor c(three);
    EXPECT_EQ(c.area().error(), ProtocolError::invalid("payload ends early"));
}

TEST(Cursor, FlagsAndChoices)
{
    const std::vector<std::uint8_t> bytes { 1, 2, 3 };
    Cursor c(bytes);
    EXPECT_EQ(c.flag("reveal").value(), true);
    EXPECT_EQ(c.flag("reveal").error(), ProtocolError::invalid("reveal"));
    EXPECT_EQ(c.choice(2, "mode").error(), ProtocolError::invalid("mode"));
}

TEST(Payload, WritesBigEndianAndChecksFields)
{
    Payload p;
    p.put_u8(1);
    p.put_u16(0x0203);
    p.put_u32(0x04050607);
    ASSERT_TRUE(p.put_page_key({ 7, 0x899 }));
    ASSERT_TRUE(p.put_area({ 24, 39, 1, 1 }));
    EXPECT_EQ(
        p.bytes, (std::vector<std::uint8_t> { 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 7, 0x08, 0x99, 24, 39, 1, 1 }));
    // The page key below has a good channel and a bad page, so an unchanged size shows that the
    // channel was not written before the page was checked.
    const auto size = p.bytes.size();
    EXPECT_EQ(p.put_area({ 24, 0, 1, 2 }).error(), ProtocolError::invalid("area outside the page"));
    EXPECT_EQ(p.put_page_key({ 7, 0x900 }).error(), ProtocolError::invalid("page number"));
    EXPECT_EQ(p.bytes.size(), size);
}

} // namespace

} // namespace wire_test
} // namespace protocol::wire
