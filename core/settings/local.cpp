#include "core/settings/local.hpp"

#include "brimtal_core/policy.hpp"
#include "brimtal_web/bytes.hpp"
#include "brimtal_web/ip.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

namespace brimtal::settings {

bool is_local(const IpAddress& address)
{
    if (const auto* v4 = std::get_if<Ipv4Address>(&address))
        return brimtal_core::policy::ipv4_private(v4->octets);
    return brimtal_core::policy::ipv6_blocked(std::get<Ipv6Address>(address).groups);
}

std::optional<IpAddress> ip_address(std::string_view text)
{
    const std::string copy(text); // inet_pton wants the text ended by a zero byte
    if (text.find(':') == std::string_view::npos) {
        std::array<std::uint8_t, 4> octets {};
        if (::inet_pton(AF_INET, copy.c_str(), octets.data()) != 1) return std::nullopt;
        return Ipv4Address { octets };
    }
    std::array<std::uint8_t, 16> bytes {};
    if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
    Ipv6Address address;
    for (std::size_t i = 0; i < 8; ++i)
        address.groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return address;
}

std::string ip_text(const IpAddress& address)
{
    if (const auto* v4 = std::get_if<Ipv4Address>(&address))
        return fmt::format("{}.{}.{}.{}", v4->octets[0], v4->octets[1], v4->octets[2], v4->octets[3]);
    std::array<char, 64> buffer {};
    brimtal_web::bytes::Writer out(buffer);
    (void)brimtal_web::ip::write_ipv6(out, std::get<Ipv6Address>(address).groups);
    return std::string(out.text());
}

} // namespace brimtal::settings
