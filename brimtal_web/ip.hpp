// The text forms of IP addresses that addresses and settings accept and
// write: the strict dotted quad, IPv6 groups with an optional "::" and an
// IPv4 tail, and the RFC 5952 text form.
#pragma once

#include "brimtal_web/bytes.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace brimtal_web::ip {

using Octets = std::array<std::uint8_t, 4>;
using Groups = std::array<std::uint16_t, 8>; // [0] is the most significant group

// Exactly four parts separated by ".", each 1 to 3 digits, no leading zero
// in a part of more than one digit, each at most 255.
[[nodiscard]] std::optional<Octets> parse_dotted_quad(std::string_view text);

// Groups of 1 to 4 hexadecimal digits separated by ":"; the first "::"
// stands for the missing zero groups (at least one); the last group may be a
// dotted quad filling two groups. No brackets, no zone.
[[nodiscard]] std::optional<Groups> parse_ipv6(std::string_view text);

// The RFC 5952 form: lower-case hexadecimal without leading zeros, the
// longest run of two or more zero groups (the first of equal runs) as "::",
// and ::ffff:0:0/96 with its last 32 bits as a dotted quad.
[[nodiscard]] std::expected<void, bytes::WriteError> write_ipv6(bytes::Writer& out, const Groups& groups);

[[nodiscard]] std::expected<void, bytes::WriteError> write_ipv4(bytes::Writer& out, const Octets& octets);

} // namespace brimtal_web::ip
