/*
 * Builds a proxy setting from its kind, host and port and writes it as a URL. from_parts makes
 * that URL first and returns the proxy only when the web library can parse it.
 */
#include "core/settings/proxy.hpp"

#include "brimtal_web/proxy.hpp"

#include <fmt/format.h>

namespace brimtal::settings::proxy {

std::string_view kind_text(Kind kind)
{
    switch (kind) {
    case Kind::Http:
        return "http";
    case Kind::Socks5:
        return "socks5";
    }
    return {};
}

std::optional<Proxy> Proxy::from_parts(std::string_view kind, std::string_view host, std::uint16_t port)
{
    Proxy proxy;
    if (kind == "http")
        proxy.kind = Kind::Http;
    else if (kind == "socks5")
        proxy.kind = Kind::Socks5;
    else
        return std::nullopt;
    proxy.host = host;
    proxy.port = port;
    if (!brimtal_web::proxy::parse_proxy(proxy.url())) return std::nullopt;
    return proxy;
}

std::string Proxy::url() const
{
    // Brackets keep an IPv6 host's colons apart from the port's: ::1 and 1080 give [::1]:1080.
    if (host.find(':') != std::string::npos) return fmt::format("{}://[{}]:{}", kind_text(kind), host, port);
    return fmt::format("{}://{}:{}", kind_text(kind), host, port);
}

} // namespace brimtal::settings::proxy
