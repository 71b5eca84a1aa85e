// The channel of a web address: the scheme, host, port and directory that
// scope its cookies. A cookie is sent only to requests of its own channel,
// whatever its Domain attribute says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brimtal::cookies {

struct Channel {
    std::string key;  // "https://host:port/dir/": names the channel in maps, the blocked set and the file
    std::string host; // canonical host text (an IPv6 address without brackets)
    std::string path; // the address path up to and including its last "/"
    bool secure = false;

    // The channel of an http or https address; nothing for any other text.
    [[nodiscard]] static std::optional<Channel> of(std::string_view address);

    // The key without its directory: scheme, "://", host and port.
    [[nodiscard]] std::string_view origin() const;

    friend bool operator==(const Channel&, const Channel&) = default;
};

} // namespace brimtal::cookies
