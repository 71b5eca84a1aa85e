// What the settings panel and the core both name: how a channel's cookies
// are kept.
#pragma once

#include <cstdint>

namespace interface_types::settings {

enum class CookieMode : std::uint8_t {
    Keep = 0,    // kept until they expire
    OnClose = 1, // deleted when the browser closes
    Block = 2,   // none kept
};

} // namespace interface_types::settings
