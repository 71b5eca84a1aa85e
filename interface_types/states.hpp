// The state values the core sends and the interface reads with one meaning.
#pragma once

#include <cstdint>

namespace interface_types::states {

// A tab's certificate problem when it has none.
inline constexpr std::uint8_t NO_CERTIFICATE_PROBLEM = 255;

// The phone keyboard's state once it has ended.
inline constexpr std::uint8_t PHONE_ENDED = 6;

} // namespace interface_types::states
