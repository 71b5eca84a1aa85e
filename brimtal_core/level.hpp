// Presentation levels, numbered as everywhere in acquisition and composition.
#pragma once

#include <cstdint>

namespace brimtal_core::level {

inline constexpr std::uint8_t LEVEL_1 = 0;
inline constexpr std::uint8_t LEVEL_1_5 = 1;
inline constexpr std::uint8_t LEVEL_2_5 = 2;
inline constexpr std::uint8_t LEVEL_3_5 = 3;

} // namespace brimtal_core::level
