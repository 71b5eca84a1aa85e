// The spacing attributes of a teletext row, codes 0x00 to 0x1F, with when
// each takes effect: at its own cell (set-at) or from the next (set-after).
#pragma once

#include <cstdint>

namespace brimtal_core::level1::attributes {

enum : std::uint8_t {
    ALPHA_BLACK = 0x00,      // 0x00-0x07 alphanumerics colour (set-after)
    ALPHA_WHITE = 0x07,
    FLASH = 0x08,            // set-after
    STEADY = 0x09,           // set-at
    END_BOX = 0x0A,          // set-after
    START_BOX = 0x0B,        // set-after
    NORMAL_SIZE = 0x0C,      // set-at
    DOUBLE_HEIGHT = 0x0D,    // set-after
    DOUBLE_WIDTH = 0x0E,     // set-after (no effect at level 1)
    DOUBLE_SIZE = 0x0F,      // set-after (no effect at level 1)
    MOSAIC_BLACK = 0x10,     // 0x10-0x17 mosaics colour (set-after)
    MOSAIC_WHITE = 0x17,
    CONCEAL = 0x18,          // set-at
    CONTIGUOUS = 0x19,       // set-at
    SEPARATED = 0x1A,        // set-at
    ESC = 0x1B,              // set-after
    BLACK_BACKGROUND = 0x1C, // set-at
    NEW_BACKGROUND = 0x1D,   // set-at
    HOLD = 0x1E,             // set-at
    RELEASE = 0x1F,          // set-after
};

// The first code that is a character rather than an attribute.
inline constexpr std::uint8_t FIRST_CHARACTER = 0x20;

} // namespace brimtal_core::level1::attributes
