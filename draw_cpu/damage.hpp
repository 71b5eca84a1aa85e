// Boxes of device pixels, and the short list of boxes a render repaints.
#pragma once

#include "interface_core/geometry.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace draw_cpu::damage {

// A half-open box of device pixels: columns x0 to x1 - 1, rows y0 to y1 - 1.
// An empty box is always (0, 0, 0, 0).
struct DeviceBox {
    std::uint16_t x0 = 0;
    std::uint16_t y0 = 0;
    std::uint16_t x1 = 0;
    std::uint16_t y1 = 0;

    friend bool operator==(const DeviceBox&, const DeviceBox&) = default;

    [[nodiscard]] bool empty() const { return x0 >= x1 || y0 >= y1; }
    [[nodiscard]] std::uint64_t area() const
    {
        return empty()
            ? 0
            : std::uint64_t { static_cast<std::uint32_t>(x1 - x0) } * static_cast<std::uint32_t>(y1 - y0);
    }

    // The box that certainly holds every device pixel the logical rect
    // touches at the scale: one pixel more on every side for anti-aliased
    // edges, limited to the surface.
    [[nodiscard]] static DeviceBox covering(
        const interface_core::geometry::Rect& rect, DeviceBox surface, double scale);
    // The common part of two boxes.
    [[nodiscard]] static DeviceBox intersect(DeviceBox a, DeviceBox b);
};

// The smallest box holding both (neither empty).
[[nodiscard]] DeviceBox unite(DeviceBox a, DeviceBox b);
// Whether two boxes share pixels (boxes that only touch do not).
[[nodiscard]] bool overlap(DeviceBox a, DeviceBox b);

// Boxes held at most: scattered changes merge into a few larger boxes rather
// than cost many small repaints.
inline constexpr std::size_t DAMAGE_BOX_LIMIT = 16;

// The boxes to repaint: at most 16, none empty, no two overlapping.
struct Damage {
    std::array<DeviceBox, DAMAGE_BOX_LIMIT> held {};
    std::size_t count = 0;

    // Merges a box into the list.
    void add(DeviceBox box);

    [[nodiscard]] std::span<const DeviceBox> boxes() const { return { held.data(), count }; }
    [[nodiscard]] bool empty() const { return count == 0; }
};

} // namespace draw_cpu::damage
