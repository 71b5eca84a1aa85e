/*
 * Checks that an eight-byte body and a Cursor turn into each other without loss, and that broken
 * bodies are refused with a field word naming the rule. Bytes go in through from_bytes, or
 * from_body for a 64-bit integer whose highest byte comes first, and come back out through body().
 * The rule table also pins the order of the checks, because some of its rows break several rules
 * at once.
 */
#include "brimtal_input/cursor.hpp"

#include "support.hpp"

#include <gtest/gtest.h>

namespace brimtal_input::cursor {
namespace cursor_test {
namespace {

using Body = std::array<std::uint8_t, BODY_BYTES>;

TEST(Cursor, ReadsABodyWithoutACursor)
{
    // Split by bytes: page 01 00, acknowledged 00 05, row FF, then column, width and flags at 0.
    // Row 0xFF stands for no position, so the three bytes after it must be 0.
    const auto c = from_body(0x01000005FF000000);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->page, 0x100);
    EXPECT_EQ(c->acknowledged, 5);
    EXPECT_EQ(c->position, std::nullopt);
    EXPECT_EQ(c->width, 0);
    EXPECT_EQ(c->flags, 0);
    EXPECT_EQ(c->body(), (Body { 0x01, 0x00, 0x00, 0x05, 0xFF, 0x00, 0x00, 0x00 }));
}

TEST(Cursor, ReadsAndWritesEveryField)
{
    // Column 32 plus width 8 ends exactly at 40, the furthest a field may reach.
    const Body bytes { 0x08, 0xFF, 0xAB, 0xCD, 23, 32, 8, ECHO | MASKED | CARRIED };
    const auto c = from_bytes(bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (Cursor { 0x8FF, 0xABCD, Position { 23, 32 }, 8, 7 }));
    EXPECT_EQ(c->body(), bytes);
}

TEST(Cursor, EachRuleGivesItsFieldWord)
{
    struct Case {
        Body bytes;
        std::expected<void, InputError> want;
    };
    const auto bad = [](error::FieldWord w) { return std::unexpected(InputError::invalid(w)); };
    // Rows sit on both sides of a limit: column 39 with width 1 ends at 40 and passes, while width
    // 2 would end at 41 and fails.
    const Case cases[] = {
        { { 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00 }, bad("a cursor's fields with no cursor") },
        { { 0x01, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00 }, bad("a cursor's fields with no cursor") },
        { { 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x04 }, bad("a cursor's fields with no cursor") },
        { { 0x01, 0x00, 0x00, 0x00, 0, 0, 1, 0 }, bad("row") },
        { { 0x01, 0x00, 0x00, 0x00, 24, 0, 1, 0 }, bad("row") },
        { { 0x01, 0x00, 0x00, 0x00, 1, 40, 0, 0 }, bad("column") },
        { { 0x01, 0x00, 0x00, 0x00, 1, 39, 1, 0 }, {} },
        { { 0x01, 0x00, 0x00, 0x00, 1, 39, 2, 0 }, bad("width") },
        { { 0x01, 0x00, 0x00, 0x00, 1, 0, 255, 0 }, bad("width") },
        { { 0x01, 0x00, 0x00, 0x00, 1, 0, 0, 1 }, bad("echo with no width") },
        { { 0x01, 0x00, 0x00, 0x00, 1, 0, 5, 2 }, bad("masked with no echo") },
        { { 0x01, 0x00, 0x00, 0x00, 1, 0, 8, 3 }, {} },
        { { 0x01, 0x00, 0x00, 0x00, 1, 0, 0, 4 }, {} },
        { { 0x01, 0x00, 0x00, 0x00, 1, 0, 5, 8 }, bad("flags") },
        { { 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x08 }, bad("flags") }, // flags before no-cursor
        { { 0x09, 0x00, 0x00, 0x00, 1, 0, 5, 1 }, bad("page") },
        { { 0x00, 0xFF, 0x00, 0x00, 1, 0, 5, 1 }, bad("page") },
        { { 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00 }, bad("page") },
        { { 0x09, 0x00, 0x00, 0x00, 0, 0, 0, 9 }, bad("page") }, // page first
    };
    for (const Case& c : cases) {
        const auto r = from_bytes(c.bytes);
        if (c.want) {
            ASSERT_TRUE(r) << ::testing::PrintToString(c.bytes) << " " << ::testing::PrintToString(r.error());
            // An accepted body must also write back to the same bytes.
            EXPECT_EQ(r->body(), c.bytes);
        } else {
            EXPECT_EQ(r.error(), c.want.error()) << ::testing::PrintToString(c.bytes);
        }
    }
}

TEST(Cursor, FlagsFourAreKept)
{
    // Row 1, column 0, width 0, flags 4: CARRIED needs no width, unlike ECHO.
    const auto c = from_body(0x0100000001000004);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->flags, CARRIED);
    EXPECT_EQ(c->position, (Position { 1, 0 }));
}

} // namespace

} // namespace cursor_test
} // namespace brimtal_input::cursor
