/*
 * Checks which IPv4 and IPv6 addresses the policy functions class as private or blocked. Tables of
 * addresses with expected answers go to ipv4_private and ipv6_blocked, with neighbours on both
 * sides of many block edges. For the NAT64 local-use prefix, embed builds the addresses instead,
 * placing an IPv4 address where a given prefix length puts it. Those tests rely on one rule: an
 * address may be read at several prefix lengths, and a single private reading that counts is
 * enough to block it. IPv6 addresses are held as eight 16-bit groups in host order, which text
 * prints when a check fails.
 */
#include "brimtal_core/policy.hpp"

#include <gtest/gtest.h>
#include <string>

namespace brimtal_core::policy {
namespace policy_test {
namespace {

using Groups = std::array<std::uint16_t, 8>;

// Writes all eight groups in hex without leading zeros and without the "::" short form, e.g.
// 64:ff9b:1:0:0:0:a00:1.
std::string text(const Groups& g)
{
    std::string s;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // The longest part is a colon, four hex digits and the terminating zero: six bytes.
        char part[8];
        std::snprintf(part, sizeof part, i == 0 ? "%x" : ":%x", g[i]);
        s += part;
    }
    return s;
}

TEST(Ipv4Private, BlockEdges)
{
    struct Case {
        std::array<std::uint8_t, 4> octets;
        bool local;
    };
    const Case cases[] = {
        { { 0, 0, 0, 0 }, true },
        { { 0, 255, 255, 255 }, true },
        { { 1, 0, 0, 0 }, false },
        { { 9, 255, 255, 255 }, false },
        { { 10, 0, 0, 1 }, true },
        { { 11, 0, 0, 0 }, false },
        { { 100, 64, 0, 1 }, true },
        { { 100, 127, 255, 255 }, true },
        { { 100, 128, 0, 1 }, false },
        { { 100, 63, 255, 255 }, false },
        { { 127, 0, 0, 1 }, true },
        { { 127, 255, 255, 255 }, true },
        { { 128, 0, 0, 0 }, false },
        { { 169, 254, 1, 1 }, true },
        { { 169, 253, 1, 1 }, false },
        { { 169, 255, 1, 1 }, false },
        { { 172, 16, 0, 1 }, true },
        { { 172, 31, 255, 255 }, true },
        { { 172, 15, 0, 1 }, false },
        { { 172, 32, 0, 1 }, false },
        { { 192, 0, 0, 8 }, true },
        { { 192, 0, 1, 1 }, false },
        { { 192, 1, 0, 0 }, false },
        { { 192, 168, 0, 1 }, true },
        { { 192, 169, 0, 1 }, false },
        { { 192, 167, 0, 1 }, false },
        { { 198, 18, 0, 1 }, true },
        { { 198, 19, 255, 255 }, true },
        { { 198, 17, 0, 1 }, false },
        { { 198, 20, 0, 1 }, false },
        { { 223, 255, 255, 255 }, false },
        { { 224, 0, 0, 1 }, true },
        { { 255, 255, 255, 255 }, true },
        { { 8, 8, 8, 8 }, false },
    };
    for (const auto& c : cases) {
        // The casts make the octets print as numbers; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ipv4_private(c.octets), c.local) << int(c.octets[0]) << "." << int(c.octets[1]) << "."
                                                   << int(c.octets[2]) << "." << int(c.octets[3]);
    }
}

TEST(Ipv6Blocked, RuleCases)
{
    struct Case {
        Groups groups;
        bool blocked;
    };
    const Case cases[] = {
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, true },                        // ::
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, true },                        // ::1
        { { 0, 0, 0, 0, 0, 0, 0x7f00, 1 }, true },                   // ::7f00:1
        { { 0, 0, 0, 0, 0, 0, 0x0808, 0x0808 }, true },              // ::8.8.8.8, IPv4-compatible
        { { 0, 0, 0, 0, 1, 0, 0, 1 }, false },                       // ::1:0:0:1
        { { 0, 0, 0, 0, 0, 0xffff, 0xc0a8, 0x0101 }, true },         // ::ffff:192.168.1.1
        { { 0, 0, 0, 0, 0, 0xffff, 0x0808, 0x0808 }, false },        // ::ffff:8.8.8.8
        { { 0, 0, 0, 0, 0, 0xfffe, 0xc0a8, 0x0101 }, false },        // ::fffe:c0a8:101
        { { 0x64, 0xff9b, 0, 0, 0, 0, 0x0a00, 1 }, true },           // 64:ff9b::a00:1
        { { 0x64, 0xff9b, 0, 0, 0, 0, 0x0808, 0x0808 }, false },     // 64:ff9b::808:808
        { { 0x64, 0xff9b, 0, 1, 0, 0, 0x0a00, 1 }, false },          // 64:ff9b:0:1::a00:1
        { { 0x64, 0xff9b, 1, 0, 0, 0, 0x0a00, 1 }, true },           // 64:ff9b:1::a00:1
        { { 0x64, 0xff9b, 1, 0, 0, 0, 0x0808, 0x0808 }, false },     // 64:ff9b:1::808:808
        { { 0x64, 0xff9b, 1, 0, 0xa, 0, 0x800, 0 }, true },          // 10.0.0.8 at /64
        { { 0x64, 0xff9b, 1, 0, 8, 0x0808, 0x800, 0 }, false },      // 8.8.8.8 and 8.0.0.0
        { { 0x64, 0xff9b, 1, 0, 0x10a, 0, 0x800, 0 }, false },       // u = 1: only /96
        { { 0x64, 0xff9b, 1, 0x1234, 0x5678, 0x9abc, 0, 0 }, true }, // /96 holds 0.0.0.0
        { { 0x2002, 0xc0a8, 0x0101, 0, 0, 0, 0, 0 }, true },         // 2002:c0a8:101::
        { { 0x2002, 0x0808, 0x0808, 0, 0, 0, 0, 0 }, false },        // 2002:808:808::
        { { 0xfe80, 0, 0, 0, 0, 0, 0, 1 }, true },                   // fe80::1
        { { 0xfec0, 0, 0, 0, 0, 0, 0, 1 }, true },                   // fec0::1
        { { 0xff02, 0, 0, 0, 0, 0, 0, 1 }, true },                   // ff02::1
        { { 0xfd00, 0, 0, 0, 0, 0, 0, 1 }, true },                   // fd00::1
        { { 0xfc00, 0, 0, 0, 0, 0, 0, 1 }, true },                   // fc00::1
        { { 0xfe00, 0, 0, 0, 0, 0, 0, 1 }, false },                  // fe00::1, outside fc00::/7
        { { 0xfb00, 0, 0, 0, 0, 0, 0, 1 }, false }, { { 0xfe7f, 0, 0, 0, 0, 0, 0, 1 }, false },
        { { 0x2001, 0xdb8, 0, 0, 0, 0, 0, 1 }, false }, // 2001:db8::1
    };
    for (const auto& c : cases)
        EXPECT_EQ(ipv6_blocked(c.groups), c.blocked) << text(c.groups);
}

// RFC 6052 section 2.2: the IPv4 address at each prefix length's position
// under 64:ff9b:1::/48, with bits 64 to 71 zero.
Groups embed(unsigned prefix_bits, std::array<std::uint8_t, 4> v4)
{
    std::array<std::uint8_t, 16> b { 0x00, 0x64, 0xff, 0x9b, 0x00, 0x01 };
    // First byte after the prefix: 6, 7, 8 or 12 for /48, /56, /64 and /96. The prefix must be a
    // multiple of 8 and at most 96, or four bytes would not fit.
    const std::size_t at = prefix_bits / 8;
    std::size_t k = 0;
    // The loop ends on the count of bytes placed, not on the position, because the skipped byte
    // uses up a position. At /48 the address lands in bytes 6, 7, 9 and 10.
    for (std::size_t i = at; k < 4; ++i) {
        if (i == 8) continue; // bits 64 to 71 stay zero
        b[i] = v4[k++];
    }
    Groups g {};
    // The byte at the even position is the high half of the group, so bytes 0xff and 0x9b make
    // 0xff9b.
    for (std::size_t i = 0; i < 8; ++i)
        g[i] = std::uint16_t(b[2 * i] << 8 | b[2 * i + 1]);
    return g;
}

TEST(Nat64LocalUse, EveryRfc6052Position)
{
    // A public address whose every other reading is public too.
    const std::array<std::uint8_t, 4> public_v4 { 8, 8, 8, 8 };
    const std::array<std::array<std::uint8_t, 4>, 4> private_v4 { { { 10, 1, 2, 3 }, { 192, 168, 7, 9 },
        { 172, 20, 1, 1 }, { 100, 100, 100, 100 } } };
    for (const unsigned prefix : { 48u, 56u, 64u, 96u }) {
        // At /48 and /56 the last 32 bits are zero, and the /96 reading of
        // them, 0.0.0.0, blocks the address whatever it carries.
        const bool public_blocked = prefix < 64;
        EXPECT_EQ(ipv6_blocked(embed(prefix, public_v4)), public_blocked)
            << prefix << " " << text(embed(prefix, public_v4));
        for (const auto& v4 : private_v4) {
            const Groups g = embed(prefix, v4);
            EXPECT_TRUE(ipv6_blocked(g)) << prefix << " " << text(g);
            // The function takes the five groups that follow the /48 prefix, groups 3 to 7, and
            // must agree with ipv6_blocked on them.
            EXPECT_TRUE(nat64_local_use_blocked(std::span<const std::uint16_t, 5>(g.data() + 3, 5)));
        }
    }
    // The examples of RFC 6052 section 2.4 under the local-use prefix.
    EXPECT_EQ(embed(48, { 192, 0, 2, 33 }), (Groups { 0x64, 0xff9b, 1, 0xc000, 0x0002, 0x2100, 0, 0 }));
    // Byte 7 takes 192, byte 8 is skipped and bytes 9 to 11 take 0, 2 and 33, hence 0x00c0,
    // 0x0000, 0x0221.
    EXPECT_EQ(embed(56, { 192, 0, 2, 33 }), (Groups { 0x64, 0xff9b, 1, 0x00c0, 0x0000, 0x0221, 0, 0 }));
    EXPECT_EQ(embed(64, { 192, 0, 2, 33 }), (Groups { 0x64, 0xff9b, 1, 0, 0x00c0, 0x0002, 0x2100, 0 }));
    EXPECT_EQ(embed(96, { 192, 0, 2, 33 }), (Groups { 0x64, 0xff9b, 1, 0, 0, 0, 0xc000, 0x0221 }));
}

TEST(Nat64LocalUse, NonzeroSuffixBitsRuleOutTheShorterPositions)
{
    // 10.0.0.1 at /48, but g6:g7 (the /96 position) holds 8.8.8.8: the
    // suffix is not zero, so the /48 reading does not count.
    Groups g = embed(48, { 10, 0, 0, 1 });
    g[6] = 0x0808;
    g[7] = 0x0808;
    EXPECT_FALSE(ipv6_blocked(g)) << text(g);
    // 10.1.2.3 at /56 with 8.0.0.0 at /96: g6 is not zero, so only /96 and
    // /64 (1.2.3.8) count.
    g = embed(56, { 10, 1, 2, 3 });
    g[6] = 0x0800;
    EXPECT_FALSE(ipv6_blocked(g)) << text(g);
    g[6] = 0;
    EXPECT_TRUE(ipv6_blocked(g)) << text(g);
}

} // namespace

} // namespace policy_test
} // namespace brimtal_core::policy
