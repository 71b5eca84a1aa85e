/*
 * Checks the parsing, ordering and printing of Version against fixed values at the edges of its
 * ranges. Parsing and printing are also run against each other, so that neither can change its
 * form alone.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace version_test {

namespace {

using update::version::Version;

TEST(Version, ParsesThreeNumbersWithoutLeadingZeros)
{
    EXPECT_EQ(Version::parse("1.2.3"), (Version { 1, 2, 3 }));
    EXPECT_EQ(Version::parse("0.0.0"), (Version { 0, 0, 0 }));
    EXPECT_EQ(Version::parse("65535.65535.65535"), (Version { 65535, 65535, 65535 }));
    EXPECT_EQ(Version::parse("10.200.3000"), (Version { 10, 200, 3000 }));
}

TEST(Version, RefusesEveryOtherText)
{
    // "65536.0.0" has five digits and fails by its value, while "065535.0.0" and "123456.1.1" fail
    // by having six.
    for (const char* text :
        { "1.02.3", "1.2", "1.2.3.4", "65536.0.0", "+1.2.3", "", "1..3", ".1.2", "1.2.", "1.2.3 ", " 1.2.3",
            "-1.2.3", "1.2.a", "00.1.2", "1.2.000003", "123456.1.1", "1,2,3", "1.2.3\n", "065535.0.0" })
        EXPECT_EQ(Version::parse(text), std::nullopt) << '"' << text << '"';
    // Eighteen bytes are refused before the parts are looked at.
    EXPECT_EQ(Version::parse("65535.65535.655350"), std::nullopt);
}

TEST(Version, OrdersByMajorMinorPatchAndDisplaysWithDots)
{
    // In the first two lines the smaller version has the larger later parts, so a comparison that
    // weighed those first would fail.
    EXPECT_LT((Version { 1, 9, 9 }), (Version { 2, 0, 0 }));
    EXPECT_LT((Version { 1, 2, 9 }), (Version { 1, 3, 0 }));
    EXPECT_LT((Version { 1, 2, 3 }), (Version { 1, 2, 4 }));
    EXPECT_EQ((Version { 1, 2, 3 }), (Version { 1, 2, 3 }));
    EXPECT_EQ((Version { 65535, 0, 12 }).display(), "65535.0.12");
    EXPECT_EQ(fmt::format("v{}", Version { 0, 1, 0 }), "v0.1.0");
}

TEST(Version, EveryDisplayParsesBack)
{
    for (std::uint32_t n : { 0u, 1u, 9u, 10u, 99u, 100u, 65535u }) {
        // One n gives parts of different lengths: 100 becomes 100.65435.33 and 65535 becomes
        // 65535.0.21845.
        Version v { static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(65535 - n),
            static_cast<std::uint16_t>(n / 3) };
        EXPECT_EQ(Version::parse(v.display()), v);
    }
}

} // namespace

} // namespace version_test
