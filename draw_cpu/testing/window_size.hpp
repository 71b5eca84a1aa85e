// The window sizes the drawing benchmarks measure: a 1,440 x 900 window at
// scale 1, and the same window at scale 2 (2,880 x 1,800 pixels).
#pragma once

#include <cstdint>

namespace draw_cpu::testing {

struct WindowSize {
    std::uint16_t width;
    std::uint16_t height;
    double scale;
};

// The window at `scale` 1, or else at scale 2.
inline WindowSize window_at_scale(std::int64_t scale)
{
    return scale == 1 ? WindowSize { 1440, 900, 1.0 } : WindowSize { 2880, 1800, 2.0 };
}

} // namespace draw_cpu::testing
