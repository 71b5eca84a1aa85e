// The one test of a proxy text handed to the processes that reach the
// network: "http://" or "socks5://", a host and a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal_web::proxy {

enum class ProxyKind : std::uint8_t {
    Http = 0,
    Socks5 = 1,
};

// An accepted proxy; `host` is borrowed from the parsed text.
struct ProxyParts {
    ProxyKind kind;
    std::string_view host; // without brackets, 1 to 255 bytes
    std::uint16_t port;    // 1 to 65535

    friend bool operator==(const ProxyParts&, const ProxyParts&) = default;
};

[[nodiscard]] std::optional<ProxyParts> parse_proxy(std::string_view text);

} // namespace brimtal_web::proxy
