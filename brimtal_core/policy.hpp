// Which IP addresses belong to this computer or the local network. Channels
// must not reach them unless the user allowed the address; the rules see
// through the ways IPv6 carries an IPv4 address (IPv4-mapped, NAT64, 6to4),
// so a private IPv4 address cannot be reached under an IPv6 disguise.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_core::policy {

// o1.o2.o3.o4, o1 first.
[[nodiscard]] bool ipv4_private(const std::array<std::uint8_t, 4>& octets);

// The eight 16-bit groups, g0 (the most significant) first.
[[nodiscard]] bool ipv6_blocked(const std::array<std::uint16_t, 8>& groups);

// Groups g3 to g7 of an address in the local-use NAT64 prefix 64:ff9b:1::/48:
// blocked when any IPv4 position that RFC 6052 allows for a prefix of 48
// bits or more holds a private address.
[[nodiscard]] bool nat64_local_use_blocked(std::span<const std::uint16_t, 5> g3_to_g7);

} // namespace brimtal_core::policy
