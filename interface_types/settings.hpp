// What the settings panel and the core both name: how a channel's cookies
// are kept, the highest volume, and what the panel shows of updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace interface_types::settings {

inline constexpr std::uint8_t MAX_VOLUME = 100; // percent

enum class CookieMode : std::uint8_t {
    Keep = 0,    // kept until they expire
    OnClose = 1, // deleted when the browser closes
    Block = 2,   // none kept
};

struct Update {
    std::string version; // the running version, at most 17 bytes
    std::string text;    // the update status
    std::optional<std::string> offered; // a version waiting to be installed
    bool automatic = false; // automatic update checks are on

    friend bool operator==(const Update&, const Update&) = default;
};

} // namespace interface_types::settings
