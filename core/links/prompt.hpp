// The question put to the user before leaving the channel or opening the
// web browser. At most one is open at a time.
#pragma once

#include "core/links/destination.hpp"

#include <cstdint>
#include <string>

namespace brimtal::links {

struct Prompt {
    std::string text {}; // the destination's name
    std::uint32_t id = 0;
    std::uint8_t kind = 1; // follow::PROMPT_CHANNEL or follow::PROMPT_WEB
    bool secure = false;   // the channel's address is secure, or the web address is https
    destination::Destination destination {};
    std::uint64_t started_ms = 0;
    friend bool operator==(const Prompt&, const Prompt&) = default;
};

} // namespace brimtal::links
