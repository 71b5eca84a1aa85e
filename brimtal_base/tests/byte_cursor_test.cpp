/*
 * Reads small byte arrays through a cursor field by field, so that each expectation depends on how
 * far the earlier ones moved it. Together the tests fix two rules: a field that is too short
 * leaves the cursor in place, while one whose value is refused is still consumed. The last test
 * runs the same kind of reads with errors mapped to another type.
 */
#include "brimtal_base/byte_cursor.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string_view>

namespace byte_cursor_test {

namespace {

using brimtal_base::byte_cursor::Cursor;
using brimtal_base::wire_error::ProtocolError;

ProtocolError invalid(brimtal_base::FieldWord field)
{
    return ProtocolError::invalid(field);
}

// Numbers are big-endian and taken in order; the checked fields name what
// broke; finish tells left-over bytes.
TEST(ByteCursor, TakesFieldsInOrderAndNamesTheBrokenOne)
{
    const std::array<std::uint8_t, 22> bytes { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x01, 0x02, 0x03,
        0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x01, 0x03, 0x01, 0x00, 0x7A, 0xEE };
    Cursor cursor(bytes);
    EXPECT_EQ(cursor.u8(), 0x01);
    EXPECT_EQ(cursor.u16(), 0x0203);
    EXPECT_EQ(cursor.u32(), 0x04050607U);
    EXPECT_EQ(cursor.u64(), 0x0102030405060708ULL);
    EXPECT_EQ(cursor.u8(), 0x09);
    EXPECT_EQ(cursor.flag("some flag"), true);
    // The byte 0x03 is refused but taken, which is why the page number after it starts at 0x01,
    // 0x00.
    EXPECT_EQ(cursor.choice(2, "some choice"), std::unexpected(invalid("some choice")));
    EXPECT_EQ(cursor.page_number(), 0x100);
    EXPECT_EQ(cursor.finish(), std::unexpected(invalid("payload longer than its fields")));
    // The failed finish took nothing, so this flag reads 0x7A and consumes it, leaving 0xEE as the
    // rest.
    EXPECT_EQ(cursor.flag("some flag"), std::unexpected(invalid("some flag")));
    EXPECT_EQ(cursor.take_rest().size(), 1U);
    EXPECT_TRUE(cursor.finish().has_value());
}

// A field that does not fit takes nothing, whatever its width.
TEST(ByteCursor, AFieldThatDoesNotFitTakesNothing)
{
    const std::array<std::uint8_t, 7> bytes { 1, 2, 3, 4, 0x00, 0x56, 7 };
    Cursor cursor(bytes);
    const auto ends_early = std::unexpected(invalid("payload ends early"));
    EXPECT_EQ(cursor.u64(), ends_early);
    EXPECT_EQ(cursor.bytes(8), ends_early);
    EXPECT_EQ(cursor.remaining(), 7U);
    EXPECT_EQ(cursor.u32(), 0x01020304U);
    EXPECT_EQ(cursor.u32(), ends_early);
    EXPECT_EQ(cursor.remaining(), 3U);
    // Refused for its value, not its length: both bytes are gone afterwards, so the u16 below
    // finds one byte left and fails.
    EXPECT_EQ(cursor.page_number(), std::unexpected(invalid("page number"))); // 0x0056
    EXPECT_EQ(cursor.u16(), ends_early);
    EXPECT_EQ(cursor.u8(), 7);
    EXPECT_EQ(cursor.u8(), ends_early);
}

enum class Own : std::uint8_t { Short, Long };

Own own(const ProtocolError& error)
{
    // Only left-over bytes become Long; every other failure, a bad value included, would come out
    // as Short.
    return error.field == brimtal_base::byte_cursor::LONGER_THAN_FIELDS ? Own::Long : Own::Short;
}

// A reader with its own error type sees each failure translated.
TEST(ByteCursor, TranslatesFailuresForAReaderWithItsOwnError)
{
    const std::array<std::uint8_t, 3> bytes { 0xAB, 0xCD, 0xEF };
    brimtal_base::byte_cursor::Translated<Own, &own> cursor(bytes);
    EXPECT_EQ(cursor.u32(), std::unexpected(Own::Short));
    EXPECT_EQ(cursor.u16(), 0xABCD);
    EXPECT_EQ(cursor.finish(), std::unexpected(Own::Long));
    // Unlike take_rest, rest only looks: 0xEF is still there for the u8 below.
    EXPECT_EQ(cursor.rest().size(), 1U);
    EXPECT_EQ(cursor.bytes(2), std::unexpected(Own::Short));
    EXPECT_EQ(cursor.u8(), 0xEF);
    EXPECT_TRUE(cursor.finish().has_value());
}

} // namespace

} // namespace byte_cursor_test
