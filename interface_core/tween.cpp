/*
 * Moves a number smoothly to a target: elapsed time becomes a progress from 0 to 1, the curve
 * bends it, and the result scales the distance left to cover.
 */
#include "interface_core/tween.hpp"

#include <algorithm>
#include <cmath>

namespace interface_core::tween {

namespace {

constexpr int NEWTON_STEPS = 8;

// The curve's ends are fixed at 0 and 1, so only the inner control values are passed.
float bezier(float s, float p1, float p2)
{
    const float r = 1.0F - s;
    return 3.0F * r * r * s * p1 + 3.0F * r * s * s * p2 + s * s * s;
}

float bezier_slope(float s, float p1, float p2)
{
    const float r = 1.0F - s;
    return 3.0F * r * r * p1 + 6.0F * r * s * (p2 - p1) + 3.0F * s * s * (1.0F - p2);
}

std::uint64_t elapsed(std::uint64_t now, std::uint64_t start)
{
    // Unsigned subtraction would wrap for an earlier time and make the run look finished.
    return now > start ? now - start : 0;
}

} // namespace

float Curve::at(float x) const
{
    // Newton's method for the parameter whose x is the progress.
    float s = x;
    for (int step = 0; step < NEWTON_STEPS; ++step) {
        const float slope = bezier_slope(s, x1, x2);
        // Dividing by a nearly flat slope would overshoot, so the current estimate stands.
        if (std::fabs(slope) < EPSILON) break;
        s = std::clamp(s - (bezier(s, x1, x2) - x) / slope, 0.0F, 1.0F);
    }
    return bezier(s, y1, y2);
}

float Tween::value(std::uint64_t now) const
{
    const float progress = std::min(
        static_cast<float>(elapsed(now, start)) / static_cast<float>(std::max<std::uint64_t>(duration, 1)),
        1.0F);
    return from + curve.at(progress) * (to - from);
}

void Tween::set(std::uint64_t now, float target)
{
    if (std::fabs(target - to) <= EPSILON) return;
    // Must come before to and start change, since value reads both.
    from = value(now);
    to = target;
    start = now;
}

bool Tween::running(std::uint64_t now) const
{
    return elapsed(now, start) < duration && std::fabs(to - from) > EPSILON;
}

} // namespace interface_core::tween
