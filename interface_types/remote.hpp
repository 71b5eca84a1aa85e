// Where the remote control is: hidden, docked at the right edge of the window
// or floating at a place, as the settings keep it and the core sends it.
#pragma once

#include <cstdint>

namespace interface_types::remote {

enum class Mode : std::uint8_t { Hidden = 0, Docked = 1, Floating = 2 };

// The largest coordinate of a place: pixels on any display.
inline constexpr std::uint16_t MAX_COORDINATE = 16'384;

// The position counts while the remote floats and is kept otherwise.
struct Place {
    std::uint16_t x = 0; // at most MAX_COORDINATE
    std::uint16_t y = 0;
    Mode mode = Mode::Hidden;

    friend bool operator==(const Place&, const Place&) = default;
};

} // namespace interface_types::remote
