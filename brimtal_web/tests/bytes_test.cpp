/*
 * Checks the byte helpers: a Writer that appends to a fixed buffer, a bounded copy, a decimal
 * parser and a prefix test that ignores case. The Writer tests use buffers of a few bytes, so that
 * the exact fit and the first byte too many are both reached.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_web/bytes.hpp"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace brimtal_web::bytes {
namespace bytes_test {
namespace {

// A refused put must leave the writer usable: after "efghi" fails, "efgh" still fills the four
// bytes left.
TEST(Writer, WritesWholeOrNothing)
{
    std::array<char, 8> buffer {};
    Writer w(buffer);
    EXPECT_TRUE(w.put("abc"));
    EXPECT_TRUE(w.byte('d'));
    EXPECT_FALSE(w.put("efghi")); // 5 bytes, 4 left
    EXPECT_EQ(w.text(), "abcd");
    EXPECT_TRUE(w.put(""));
    EXPECT_TRUE(w.put("efgh"));
    EXPECT_EQ(w.remaining(), 0u);
    EXPECT_FALSE(w.byte('x'));
    EXPECT_TRUE(w.put("")); // no bytes always fit
    EXPECT_EQ(w.text(), "abcdefgh");
}

TEST(Writer, DecimalFitsWholeOrWritesNothing)
{
    std::array<char, 5> buffer {};
    Writer w(buffer);
    ASSERT_TRUE(w.put("ab"));
    EXPECT_FALSE(w.decimal(1000)); // four digits, three bytes left
    EXPECT_EQ(w.text(), "ab");
    EXPECT_TRUE(w.decimal(999));
    EXPECT_EQ(w.text(), "ab999");

    std::array<char, 32> wide {};
    for (const auto& [value, text] : std::initializer_list<std::pair<std::uint64_t, std::string>> {
             { 0, "0" }, { 7, "7" }, { 10, "10" }, { UINT64_MAX, "18446744073709551615" } }) {
        // Each case gets a new Writer on the same array, so writing starts at the front again.
        Writer d(wide);
        ASSERT_TRUE(d.decimal(value));
        EXPECT_EQ(d.text(), text);
    }
}

// Truncating to a length beyond the text changes nothing. After a real cut, the next put continues
// at the new end, giving "abxy".
TEST(Writer, TruncateOnlyShortens)
{
    std::array<char, 8> buffer {};
    Writer w(buffer);
    ASSERT_TRUE(w.put("abcdef"));
    w.truncate(10);
    EXPECT_EQ(w.text(), "abcdef");
    w.truncate(2);
    EXPECT_EQ(w.text(), "ab");
    ASSERT_TRUE(w.put("xy"));
    EXPECT_EQ(w.text(), "abxy");
}

TEST(Writer, AllocatesNothing)
{
    std::array<char, 64> buffer {};
    const auto before = brimtal_base::testing::allocation_count();
    Writer w(buffer);
    // The ten rounds would need 123 bytes and the buffer has 64, so refused writes are counted as
    // well as successful ones.
    for (int i = 0; i < 10; ++i) {
        (void)w.put("key=");
        (void)w.decimal(std::uint64_t(i) * 123456789);
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(CopyPrefix, CopiesWhatFits)
{
    std::array<char, 3> small {};
    EXPECT_EQ(copy_prefix(small, "abcdef"), 3u);
    // The copy fills the array and leaves no terminating zero, so the string is built with an
    // explicit length.
    EXPECT_EQ(std::string(small.data(), 3), "abc");
    std::array<char, 8> big {};
    EXPECT_EQ(copy_prefix(big, "ab"), 2u);
    EXPECT_EQ(copy_prefix(big, ""), 0u);
}

TEST(ParseDecimal, DigitsOnlyWithinTheLimits)
{
    struct Case {
        std::string text;
        std::size_t max_digits;
        std::optional<std::uint64_t> value;
    };
    // max_digits counts leading zeros too: "1234" fails with a limit of 3, while the 21 characters
    // of the last case pass with 21. One above UINT64_MAX must be refused and not wrap to 0.
    const Case cases[] = {
        { "007", 20, 7 },
        { "0", 1, 0 },
        { "+7", 20, std::nullopt },
        { "-7", 20, std::nullopt },
        { "", 20, std::nullopt },
        { " 7", 20, std::nullopt },
        { "7 ", 20, std::nullopt },
        { "1a", 20, std::nullopt },
        { "1234", 3, std::nullopt },
        { "123", 3, 123 },
        { "18446744073709551615", 20, UINT64_MAX },
        { "18446744073709551616", 20, std::nullopt },
        { "99999999999999999999", 20, std::nullopt },
        { "000000000000000000001", 21, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_decimal(c.text, c.max_digits), c.value) << c.text;
}

TEST(StartsWithIgnoreCase, AsciiLettersOnlyFold)
{
    EXPECT_TRUE(starts_with_ignore_case("__HOST-x", "__host-"));
    EXPECT_TRUE(starts_with_ignore_case("abc", ""));
    EXPECT_TRUE(starts_with_ignore_case("AbC", "aBc"));
    EXPECT_FALSE(starts_with_ignore_case("ab", "abc"));
    EXPECT_FALSE(starts_with_ignore_case("[", "{")); // 0x5B and 0x7B differ by 0x20 but are no letters
    // The second bytes, 0xA9 and 0x89, also differ by 0x20, but bytes outside ASCII must match
    // exactly.
    EXPECT_FALSE(starts_with_ignore_case("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(starts_with_ignore_case("\xC3\xA9x", "\xC3\xA9"));
}

} // namespace

} // namespace bytes_test
} // namespace brimtal_web::bytes
