#include "core/settings/local.hpp"

#include "brimtal_core/policy.hpp"

namespace brimtal::settings {

bool is_local(const IpAddress& address)
{
    if (const auto* v4 = std::get_if<Ipv4Address>(&address))
        return brimtal_core::policy::ipv4_private(v4->octets);
    return brimtal_core::policy::ipv6_blocked(std::get<Ipv6Address>(address).groups);
}

} // namespace brimtal::settings
