// Value animations eased by a cubic Bezier curve from (0, 0) to (1, 1).
// Times are the shell's monotonic milliseconds, passed in by the caller.
#pragma once

#include <cstdint>

namespace interface_core::tween {

// The two inner control points of the curve.
struct Curve {
    float x1 = 0.0F;
    float y1 = 0.0F;
    float x2 = 1.0F;
    float y2 = 1.0F;

    // The eased value at progress x in 0..1.
    [[nodiscard]] float at(float x) const;

    friend bool operator==(const Curve&, const Curve&) = default;
};

inline constexpr Curve EASE { 0.2F, 0.0F, 0.0F, 1.0F };
inline constexpr Curve EASE_OUT { 0.0F, 0.0F, 0.58F, 1.0F };

// Differences at or below this are no change.
inline constexpr float EPSILON = 1.1920929e-7F; // 2^-23

struct Tween {
    Curve curve;
    std::uint64_t start = 0;
    std::uint64_t duration = 0;
    float from = 0.0F;
    float to = 0.0F;

    // A tween resting at a value: nothing runs until it is retargeted.
    [[nodiscard]] static constexpr Tween resting(Curve curve, std::uint64_t duration, float value)
    {
        return Tween { curve, 0, duration, value, value };
    }

    [[nodiscard]] float value(std::uint64_t now) const;
    // Runs from the present value to the target, unless already heading there.
    void set(std::uint64_t now, float target);
    [[nodiscard]] bool running(std::uint64_t now) const;

    friend bool operator==(const Tween&, const Tween&) = default;
};

} // namespace interface_core::tween
