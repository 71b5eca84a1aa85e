// A window's position and size, and the plausibility rule that both the
// core and the interface apply before sending or accepting one.
#pragma once

#include <cstdint>

namespace interface_types::session {

struct WindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool full_screen = false;

    // x and y within -32,768 to 32,768; width and height within 1 to 32,768.
    // The full-screen flag is not looked at.
    [[nodiscard]] constexpr bool is_plausible() const
    {
        constexpr std::uint32_t POSITION_OFFSET = 32'768;
        constexpr std::uint32_t POSITION_SPAN = 65'536;
        constexpr std::uint32_t SIZE_SPAN = 32'767;
        // Unsigned 32-bit wrapping turns each range test into one comparison.
        return static_cast<std::uint32_t>(x) + POSITION_OFFSET <= POSITION_SPAN
            && static_cast<std::uint32_t>(y) + POSITION_OFFSET <= POSITION_SPAN && width - 1U <= SIZE_SPAN
            && height - 1U <= SIZE_SPAN;
    }

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

} // namespace interface_types::session
