/*
 * Pins down the byte form of control records from both sides, with read_body turning bytes into a
 * Control and write_body doing the reverse. A body is 0xFF, a type byte and what that type calls
 * for: a byte and a number for capabilities, a length and that many bytes for types such as 0x40.
 * Refusals are compared by their exact error, so changing which rule is checked first can fail a
 * test. The last test checks that reading and writing allocate nothing.
 */
#include "brimtal_input/control.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_input/cursor.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>

namespace brimtal_input::control {
namespace control_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using error::ends_early;

TEST(Control, ReadsCapabilities)
{
    // The number comes in groups of seven bits, lowest first, and a set top bit means another byte
    // follows: 0x80, 0x80, 0x04 is 4 << 14, or 0x10000.
    EXPECT_EQ(read_body(Bytes { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 }),
        (Control { Control::Capabilities { 2, 0x10000 } }));
    // 0xFFFFF passes the limit; the low 16 bits are dropped.
    EXPECT_EQ(read_body(Bytes { 0xFF, 0x01, 0x02, 0xFF, 0xFF, 0x3F }),
        (Control { Control::Capabilities { 2, 0xF0000 } }));
    EXPECT_EQ(read_body(Bytes { 0xFF, 0x01, 0x00, 0x00 }), (Control { Control::Capabilities { 0, 0 } }));
}

TEST(Control, ReadsWithdrawnAndFurtherTypes)
{
    // Bytes after a withdrawn type are neither kept nor refused, and the next line shows that none
    // are needed.
    EXPECT_EQ(read_body(Bytes { 0xFF, 0x03, 0x11, 0x22 }), (Control { Control::Withdrawn { 3 } }));
    EXPECT_EQ(read_body(Bytes { 0xFF, 0x02 }), (Control { Control::Withdrawn { 2 } }));
    // This is a named variable because the Control read from it points into its bytes and is
    // examined after the call.
    const Bytes other { 0xFF, 0x40, 0x02, 0xAA, 0xBB };
    const auto c = read_body(other);
    ASSERT_TRUE(c);
    const auto& o = std::get<Control::Other>(c->value);
    EXPECT_EQ(o.type, 0x40);
    ASSERT_EQ(o.bytes.size(), 2u);
    EXPECT_EQ(o.bytes.data(), other.data() + 3); // a view, not a copy
    EXPECT_EQ(read_body(Bytes { 0xFF, 0x7F, 0x00 }), (Control { Control::Other { 0x7F, {} } }));
}

TEST(Control, EachRuleGivesItsError)
{
    // The length byte agrees with the body, 3 + 24 = 27, so only the total, one over the limit of
    // 26, can cause the refusal.
    Bytes fragment(27, 0x00);
    fragment[0] = 0xFF;
    fragment[1] = 0x40;
    fragment[2] = 24;
    struct Case {
        Bytes bytes;
        InputError error;
    };
    // In the "caps" row the number is 0x40 << 14, or 0x100000, one above the largest accepted. For
    // type 0x40 the length must match exactly: 3 with two bytes present ends early, and 1 leaves a
    // byte over.
    const Case cases[] = {
        { fragment, InputError::invalid("longer than one fragment") },
        { {}, ends_early() },
        { { 0xFF }, ends_early() },
        { { 0xFE, 0x01 }, InputError::invalid("no event byte") },
        { { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x40 }, InputError::invalid("caps") },
        { { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04, 0x00 }, InputError::invalid("bytes after the message") },
        { { 0xFF, 0x01, 0x02 }, ends_early() },
        { { 0xFF, 0x01, 0x02, 0x80 }, ends_early() },
        { { 0xFF, 0x01, 0x80, 0x00, 0x00 }, InputError::of(error::WireError::BadNumber) },
        { { 0xFF, 0x05 }, InputError::unknown_type(0x05) },
        { { 0xFF, 0x00 }, InputError::unknown_type(0x00) },
        { { 0xFF, 0x3F }, InputError::unknown_type(0x3F) },
        { { 0xFF, 0x80, 0x01, 0x00 }, InputError::unknown_type(0x80) },
        { { 0xFF, 0x40, 0x03, 0xAA, 0xBB }, ends_early() },
        { { 0xFF, 0x40, 0x01, 0xAA, 0xBB }, InputError::invalid("bytes after the message") },
        { { 0xFF, 0x40 }, ends_early() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_body(c.bytes).error(), c.error) << ::testing::PrintToString(c.bytes);

    fragment.pop_back(); // 26 bytes: one fragment's room
    // The length byte has to shrink with the body, 3 + 23 = 26; left at 24 it would ask for a byte
    // that is no longer there.
    fragment[2] = 23;
    EXPECT_TRUE(read_body(fragment));
}

TEST(Control, WritesAndReadsBack)
{
    const std::array<std::uint8_t, 2> two { 0xAA, 0xBB };
    const std::array<std::uint8_t, 23> most {};
    struct Case {
        Control control;
        Bytes bytes;
    };
    const Case cases[] = {
        { { Control::Capabilities { 2, 0x10000 } }, { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 } },
        { { Control::Capabilities { 0x7F, 0xF0000 } }, { 0xFF, 0x01, 0x7F, 0x80, 0x80, 0x3C } },
        { { Control::Other { 0x40, two } }, { 0xFF, 0x40, 0x02, 0xAA, 0xBB } },
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, MAX_BODY_BYTES> area {};
        const auto n = write_body(c.control, area);
        ASSERT_TRUE(n) << ::testing::PrintToString(n.error());
        EXPECT_EQ(Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(*n)), c.bytes);
        // An area one byte too small must be refused, which shows that the size checked above is
        // the least that will do.
        Bytes short_area(c.bytes.size() - 1);
        EXPECT_EQ(write_body(c.control, short_area).error(), error::no_room());
    }
    std::array<std::uint8_t, MAX_BODY_BYTES> area {};
    // Three leading bytes and 23 of content fill the area to its last byte, so the largest record
    // still fits.
    EXPECT_EQ(write_body({ Control::Other { 0x41, most } }, area), MAX_BODY_BYTES);
}

TEST(Control, RefusesWhatCannotBeWritten)
{
    // With its three leading bytes this makes 27, which the 64-byte area could hold, so the
    // refusal comes from the fragment limit and not from lack of room.
    const std::array<std::uint8_t, 24> too_many {};
    std::array<std::uint8_t, 64> area {};
    struct Case {
        Control control;
        InputError error;
    };
    // Two rows fail because their bytes would read back as something else: 0x10001 would return as
    // 0x10000, and an Other of type 0x02 would return as Withdrawn.
    const Case cases[] = {
        { { Control::Withdrawn { 3 } }, InputError::invalid("a withdrawn type") },
        { { Control::Other { 0x40, too_many } }, InputError::invalid("longer than one fragment") },
        // Bits outside 16 to 19 do not survive the read-back.
        { { Control::Capabilities { 1, 0x10001 } }, InputError::invalid("does not read back") },
        { { Control::Capabilities { 1, 0x100000 } }, InputError::invalid("caps") },
        { { Control::Other { 0x05, {} } }, InputError::unknown_type(0x05) },
        { { Control::Other { 0x02, {} } }, InputError::invalid("does not read back") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(write_body(c.control, area).error(), c.error) << ::testing::PrintToString(c.error);
    // The same value gives "a withdrawn type" above, where there is room, so lack of room is
    // reported first.
    EXPECT_EQ(write_body({ Control::Withdrawn { 3 } }, std::span<std::uint8_t> {}).error(), error::no_room());
}

TEST(Records, ReadingAllocatesNothing)
{
    const Bytes caps { 0xFF, 0x01, 0x02, 0x80, 0x80, 0x04 };
    const Bytes other { 0xFF, 0x40, 0x02, 0xAA, 0xBB };
    std::array<std::uint8_t, MAX_BODY_BYTES> area {};
    // The count starts after the two vectors are built, since they allocate, and covers both
    // readers and the writer.
    const auto before = brimtal_base::testing::allocation_count();
    const auto a = read_body(caps);
    const auto b = read_body(other);
    const auto c = cursor::from_body(0x0100000501020801);
    const auto w = write_body(*a, area);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_TRUE(a && b && c && w);
}

} // namespace

} // namespace control_test
} // namespace brimtal_input::control
