#include "core/cookies/channel.hpp"

#include "brimtal_web/url.hpp"

#include <fmt/format.h>
#include <variant>

namespace brimtal::cookies {

std::optional<Channel> Channel::of(std::string_view address)
{
    auto url = brimtal_web::url::Url::parse(address);
    if (!url) return std::nullopt;
    bool secure = false;
    switch (url->scheme) {
    case brimtal_web::url::Scheme::Http:
        secure = false;
        break;
    case brimtal_web::url::Scheme::Https:
        secure = true;
        break;
    case brimtal_web::url::Scheme::Ws:
    case brimtal_web::url::Scheme::Wss:
        return std::nullopt;
    }
    const std::string_view path = url->path();
    const std::string_view directory = path.substr(0, path.rfind('/') + 1);
    const std::string_view host = url->host_text();
    // An IPv6 host keeps its brackets in the key, as in the address, so that
    // the key reads back as the same channel.
    const bool ipv6 = std::holds_alternative<brimtal_web::url::Host::Ipv6>(url->host.value);
    Channel channel;
    channel.key
        = fmt::format("{}://{}{}{}", secure ? "https" : "http", ipv6 ? "[" : "", host, ipv6 ? "]" : "");
    if (url->port) channel.key += fmt::format(":{}", *url->port);
    channel.key += directory;
    channel.host = host;
    channel.path = directory;
    channel.secure = secure;
    return channel;
}

std::string_view Channel::origin() const
{
    return std::string_view(key).substr(0, key.size() - path.size());
}

} // namespace brimtal::cookies
