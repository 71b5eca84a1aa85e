// Thumbnail widths of the wall and the size slider's mapping.
#pragma once

#include <algorithm>
#include <cmath>

namespace interface_core::size {

inline constexpr float MIN_WIDTH = 80.0F;
inline constexpr float MAX_WIDTH = 960.0F;

// Until the first drawing sets it the largest width is 0; it counts as the
// smallest width then, so the bounds never cross.
[[nodiscard]] inline float clamp_width(float width, float max)
{
    return std::clamp(width, MIN_WIDTH, std::max(max, MIN_WIDTH));
}

// The slider position 0..1 of a width.
[[nodiscard]] inline float fraction_of_width(float width, float max)
{
    if (!(max > MIN_WIDTH) || !(width > MIN_WIDTH)) return 0.0F;
    const float octaves = std::log(width / MIN_WIDTH) / std::log(max / MIN_WIDTH);
    return std::cbrt(std::clamp(octaves, 0.0F, 1.0F));
}

// The width at a slider position 0..1; the end is the largest width
// exactly (the power's rounding would fall short of it, and only the
// largest width zooms).
[[nodiscard]] inline float width_at_fraction(float fraction, float max)
{
    const float f = std::clamp(fraction, 0.0F, 1.0F);
    const float largest = std::max(max, MIN_WIDTH);
    if (f >= 1.0F) return largest;
    return MIN_WIDTH * std::pow(largest / MIN_WIDTH, f * f * f);
}

[[nodiscard]] inline float max_width_for_window(float available)
{
    return std::clamp(std::floor(0.9F * available), MIN_WIDTH, MAX_WIDTH);
}

} // namespace interface_core::size
