#include "core/settings/local.hpp"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(is_local(Ipv6Address { { 0, 0, 0, 0, 1, 0, 0, 1 } }));
}

} // namespace

} // namespace local_test
} // namespace brimtal::settings
