/*
 * Turns address text into an IpAddress and back, and tests whether an address is local; the range
 * rules and the grammars are left to brimtal_core and brimtal_web. The settings reader passes each
 * allow-local value through ip_address and then is_local, and ip_text gives the form that is
 * saved.
 */
#include "core/settings/local.hpp"

#include "brimtal_core/policy.hpp"
#include "brimtal_web/bytes.hpp"
#include "brimtal_web/ip.hpp"


namespace brimtal::settings {

bool is_local(const IpAddress& address)
{
    if (const auto* v4 = std::get_if<Ipv4Address>(&address))
        return brimtal_core::policy::ipv4_private(v4->octets);
    return brimtal_core::policy::ipv6_blocked(std::get<Ipv6Address>(address).groups);
}

std::optional<IpAddress> ip_address(std::string_view text)
{
    // A colon is found in every IPv6 text and in no dotted quad, so it alone picks the parser.
    if (text.find(':') == std::string_view::npos) {
        const auto octets = brimtal_web::ip::parse_dotted_quad(text);
        if (!octets) return std::nullopt;
        return Ipv4Address { *octets };
    }
    const auto groups = brimtal_web::ip::parse_ipv6(text);
    if (!groups) return std::nullopt;
    return Ipv6Address { *groups };
}

std::string ip_text(const IpAddress& address)
{
    std::array<char, 64> buffer {};
    brimtal_web::bytes::Writer out(buffer);
    if (const auto* v4 = std::get_if<Ipv4Address>(&address))
        (void)brimtal_web::ip::write_ipv4(out, v4->octets);
    else
        (void)brimtal_web::ip::write_ipv6(out, std::get<Ipv6Address>(address).groups);
    return std::string(out.text());
}

} // namespace brimtal::settings
