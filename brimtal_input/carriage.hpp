// How the input records of a channel travel in its stream: each in exactly
// one data-line fragment (first and last, index 0) whose frame kind is 4
// (cursor) or 5 (control).
#pragma once

#include <cstdint>
#include <span>

namespace brimtal_input::carriage {

inline constexpr std::uint8_t CURSOR_RECORD_KIND = 4;
inline constexpr std::uint8_t CONTROL_RECORD_KIND = 5;

// True for a packet carrying a whole cursor or control record. Damaged
// data-line packets and every other packet are false. Allocates nothing.
[[nodiscard]] bool is_input_packet(std::span<const std::uint8_t, 42> packet);

} // namespace brimtal_input::carriage
