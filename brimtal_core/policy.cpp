#include "brimtal_core/policy.hpp"

namespace brimtal_core::policy {

namespace {

// One private IPv4 block: o1 within [o1_low, o1_high], o2 within
// [o2_low, o2_high] and, when `o3_zero`, o3 zero.
struct PrivateBlock {
    std::uint8_t o1_low;
    std::uint8_t o1_high;
    std::uint8_t o2_low;
    std::uint8_t o2_high;
    bool o3_zero;
};

// clang-format off
constexpr std::array<PrivateBlock, 10> PRIVATE_IPV4 { {
    // o1 from to  o2 from to  o3 zero
    {   0,   0,   0, 255,  false },  // 0.0.0.0/8        this network
    {  10,  10,   0, 255,  false },  // 10.0.0.0/8       private
    { 100, 100,  64, 127,  false },  // 100.64.0.0/10    shared address space
    { 127, 127,   0, 255,  false },  // 127.0.0.0/8      loopback
    { 169, 169, 254, 254,  false },  // 169.254.0.0/16   link-local
    { 172, 172,  16,  31,  false },  // 172.16.0.0/12    private
    { 192, 192,   0,   0,  true  },  // 192.0.0.0/24     protocol assignments
    { 192, 192, 168, 168,  false },  // 192.168.0.0/16   private
    { 198, 198,  18,  19,  false },  // 198.18.0.0/15    benchmarking
    { 224, 255,   0, 255,  false },  // 224.0.0.0 and up multicast, reserved, broadcast
} };
// clang-format on

std::array<std::uint8_t, 4> ipv4_of(std::uint16_t high, std::uint16_t low)
{
    return { std::uint8_t(high >> 8), std::uint8_t(high), std::uint8_t(low >> 8), std::uint8_t(low) };
}

} // namespace

bool ipv4_private(const std::array<std::uint8_t, 4>& octets)
{
    for (const PrivateBlock& block : PRIVATE_IPV4) {
        if (octets[0] >= block.o1_low && octets[0] <= block.o1_high && octets[1] >= block.o2_low
            && octets[1] <= block.o2_high && (!block.o3_zero || octets[2] == 0))
            return true;
    }
    return false;
}

bool ipv6_blocked(const std::array<std::uint16_t, 8>& g)
{
    const bool first_five_zero = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0;
    // ::/96: unspecified, loopback and the old IPv4-compatible addresses.
    if (first_five_zero && g[5] == 0) return true;
    // ::ffff:0:0/96, IPv4-mapped.
    if (first_five_zero && g[5] == 0xFFFF) return ipv4_private(ipv4_of(g[6], g[7]));
    // 64:ff9b::/96, the well-known NAT64 prefix.
    if (g[0] == 0x0064 && g[1] == 0xFF9B && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0)
        return ipv4_private(ipv4_of(g[6], g[7]));
    // 64:ff9b:1::/48, the local-use NAT64 prefix.
    if (g[0] == 0x0064 && g[1] == 0xFF9B && g[2] == 0x0001)
        return nat64_local_use_blocked(std::span<const std::uint16_t, 5>(g.data() + 3, 5));
    // 2002::/16, 6to4.
    if (g[0] == 0x2002) return ipv4_private(ipv4_of(g[1], g[2]));
    // fe80::/10 link-local, fec0::/10 former site-local, ff00::/8 multicast;
    // fc00::/7 unique local.
    return g[0] >= 0xFE80 || (g[0] & ~0x01FFu) == 0xFC00;
}

bool nat64_local_use_blocked(std::span<const std::uint16_t, 5> g3_to_g7)
{
    const std::uint16_t g3 = g3_to_g7[0];
    const std::uint16_t g4 = g3_to_g7[1];
    const std::uint16_t g5 = g3_to_g7[2];
    const std::uint16_t g6 = g3_to_g7[3];
    const std::uint16_t g7 = g3_to_g7[4];
    auto high = [](std::uint16_t g) { return std::uint8_t(g >> 8); };
    auto low = [](std::uint16_t g) { return std::uint8_t(g); };

    // The /96 position always counts.
    if (ipv4_private(ipv4_of(g6, g7))) return true;
    // Bits 64 to 71 (u, the high byte of g4) are zero in every other position.
    if (high(g4) != 0) return false;
    if (g7 != 0 || low(g6) != 0) return false;
    // /64: the low byte of g4, g5, the high byte of g6.
    if (ipv4_private({ low(g4), high(g5), low(g5), high(g6) })) return true;
    if (g6 != 0) return false;
    // /56: the low byte of g3, the low byte of g4, g5.
    if (ipv4_private({ low(g3), low(g4), high(g5), low(g5) })) return true;
    if (low(g5) != 0) return false;
    // /48: g3, the low byte of g4, the high byte of g5.
    return ipv4_private({ high(g3), low(g3), low(g4), high(g5) });
}

} // namespace brimtal_core::policy
