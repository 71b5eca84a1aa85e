/*
 * Splits a proxy text into kind, host and port without copying: the scheme is cut off first, then
 * one closing slash, then the host is parted from the port. Host and port are checked only after
 * the split, so bracketed and plain hosts pass through the same tests.
 */
#include "brimtal_web/proxy.hpp"

#include "brimtal_web/bytes.hpp"

namespace brimtal_web::proxy {

namespace {

// A host name is at most 255 bytes.
constexpr std::size_t MAX_PROXY_HOST_BYTES = 255;

// The colon is allowed for IPv6 hosts, whose brackets are already removed when this runs.
bool is_host_byte(char c)
{
    return bytes::is_ascii_alpha(c) || bytes::is_ascii_digit(c) || c == '-' || c == '.' || c == ':';
}

// An optional "+", then digits (leading zeros allowed), 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (!bytes::is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + std::uint32_t(c - '0');
        // Testing after each digit keeps value small, so a long run of digits cannot wrap round to
        // a valid port.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return std::uint16_t(value);
}

} // namespace

std::optional<ProxyParts> parse_proxy(std::string_view text)
{
    ProxyKind kind;
    std::string_view rest;
    if (text.starts_with("http://")) {
        kind = ProxyKind::Http;
        rest = text.substr(7);
    } else if (text.starts_with("socks5://")) {
        kind = ProxyKind::Socks5;
        rest = text.substr(9);
    } else {
        return std::nullopt;
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);

    std::string_view host;
    std::string_view port_text;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        // The size test guards the index after it: "[::1]" has nothing behind the bracket and is
        // refused.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        host = rest.substr(1, close - 1);
        port_text = rest.substr(close + 2);
    } else {
        // The port follows the last colon. A text without one is refused, since no default port is
        // filled in.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
    }

    if (host.empty() || host.size() > MAX_PROXY_HOST_BYTES) return std::nullopt;
    for (const char c : host) {
        if (!is_host_byte(c)) return std::nullopt;
    }
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    return ProxyParts { kind, host, *port };
}

} // namespace brimtal_web::proxy
