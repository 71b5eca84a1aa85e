// The test of a local-network address: only such addresses can be allowed
// for channels in the settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brimtal::settings {

struct Ipv4Address {
    std::array<std::uint8_t, 4> octets {}; // o1 first
    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Ipv6Address {
    std::array<std::uint16_t, 8> groups {}; // the most significant group first
    friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// Whether channels would be kept from the address: a private IPv4 address,
// or an IPv6 address that is local itself or carries a private IPv4 one.
[[nodiscard]] bool is_local(const IpAddress& address);

// An IPv4 address in dotted form or an IPv6 address, as the web library reads
// them in addresses.
[[nodiscard]] std::optional<IpAddress> ip_address(std::string_view text);
// "192.168.1.10", or the IPv6 address in its shortest form ("fe80::1").
[[nodiscard]] std::string ip_text(const IpAddress& address);

} // namespace brimtal::settings
