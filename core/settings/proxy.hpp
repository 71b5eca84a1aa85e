// The proxy setting of the channels' network processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimtal::settings::proxy {

enum class Kind : std::uint8_t { Http, Socks5 };

struct Proxy {
    Kind kind = Kind::Http;
    std::uint16_t port = 0;
    std::string host; // a host name, an IPv4 address, or an IPv6 address without brackets

    // A proxy of the kind "http" or "socks5" whose address text passes the proxy test.
    [[nodiscard]] static std::optional<Proxy> from_parts(
        std::string_view kind, std::string_view host, std::uint16_t port);
    // "socks5://[::1]:1080", "http://proxy.example:3128".
    [[nodiscard]] std::string url() const;

    friend bool operator==(const Proxy&, const Proxy&) = default;
};

[[nodiscard]] std::string_view kind_text(Kind kind);

} // namespace brimtal::settings::proxy
