/*
 * Checks which addresses is_local counts as local, with pairs on both sides of a range's edge, and
 * which address texts ip_address reads and how ip_text writes them back.
 */
#include "core/settings/local.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <utility>

namespace brimtal::settings {
namespace local_test {
namespace {

TEST(IsLocal, BothAddressKinds)
{
    EXPECT_TRUE(is_local(Ipv4Address { { 192, 168, 1, 10 } }));
    EXPECT_TRUE(is_local(Ipv4Address { { 100, 64, 0, 1 } }));
    EXPECT_TRUE(is_local(Ipv4Address { { 255, 255, 255, 255 } }));
    EXPECT_FALSE(is_local(Ipv4Address { { 8, 8, 8, 8 } }));
    EXPECT_FALSE(is_local(Ipv4Address { { 100, 128, 0, 1 } }));
    EXPECT_FALSE(is_local(Ipv4Address { { 172, 32, 0, 1 } }));

    EXPECT_TRUE(is_local(Ipv6Address { { 0, 0, 0, 0, 0, 0, 0, 1 } }));
    EXPECT_TRUE(is_local(Ipv6Address { { 0, 0, 0, 0, 0, 0xffff, 0x0a00, 1 } }));
    EXPECT_TRUE(is_local(Ipv6Address { { 0x64, 0xff9b, 1, 0, 0xa, 0, 0x800, 0 } }));
    EXPECT_FALSE(is_local(Ipv6Address { { 0x2001, 0xdb8, 0, 0, 0, 0, 0, 1 } }));
    // One nonzero group before the last is enough to make this no loopback address.
    EXPECT_FALSE(is_local(Ipv6Address { { 0, 0, 0, 0, 1, 0, 0, 1 } }));
}

// The address texts the settings take, and the form they are written back in.
TEST(IpAddress, ReadsTheStrictFormsAndWritesTheShortest)
{
    // 2001:db8::1:0:0:1 has two zero runs of equal length; the first is the one shortened.
    const std::pair<std::string_view, std::string_view> read[] {
        { "192.168.1.10", "192.168.1.10" },
        { "0.0.0.0", "0.0.0.0" },
        { "FE80:0:0:0:0:0:0:1", "fe80::1" },
        { "::ffff:10.0.0.1", "::ffff:10.0.0.1" },
        { "2001:db8::1:0:0:1", "2001:db8::1:0:0:1" },
        { "::", "::" },
    };
    for (const auto& [text, written] : read) {
        const auto address = ip_address(text);
        ASSERT_TRUE(address.has_value()) << text;
        EXPECT_EQ(ip_text(*address), written) << text;
    }
    for (const std::string_view refused : { "", "192.168.1", "192.168.1.256", "192.168.01.1", " 10.0.0.1", "1:2",
             "1::2::3", "fe80::1%eth0", "[::1]", "12345::1", "10.0.0.1.", "host" })
        EXPECT_FALSE(ip_address(refused).has_value()) << refused;
}

} // namespace

} // namespace local_test
} // namespace brimtal::settings
