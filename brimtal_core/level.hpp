// Presentation levels, numbered as everywhere in acquisition and composition.
// The levels are ordered: a higher level shows everything a lower one does.
#pragma once

#include <cstdint>

namespace brimtal_core {

enum class PresentationLevel : std::uint8_t {
    LEVEL_1 = 0,
    LEVEL_1_5 = 1,
    LEVEL_2_5 = 2,
    LEVEL_3_5 = 3,
};

namespace level {
using enum PresentationLevel;
} // namespace level

} // namespace brimtal_core
