#include "draw_cpu/damage.hpp"

#include <algorithm>
#include <cmath>

namespace draw_cpu::damage {

namespace {

// One edge of a covering box: 0 when v is not above 0 (a NaN included), the
// limit when v reaches it, else v.
std::uint16_t edge(double v, std::uint16_t limit)
{
    if (!(v > 0.0)) return 0;
    if (v >= limit) return limit;
    return static_cast<std::uint16_t>(v);
}

DeviceBox normalised(DeviceBox box)
{
    return box.empty() ? DeviceBox {} : box;
}

void remove_at(Damage& damage, std::size_t i)
{
    damage.held[i] = damage.held[damage.count - 1];
    --damage.count;
}

} // namespace

DeviceBox DeviceBox::covering(const interface_core::geometry::Rect& rect, DeviceBox surface, double scale)
{
    const double lo_x = std::min(rect.x0, rect.x1);
    const double hi_x = std::max(rect.x0, rect.x1);
    const double lo_y = std::min(rect.y0, rect.y1);
    const double hi_y = std::max(rect.y0, rect.y1);
    const DeviceBox grown { edge(std::floor(lo_x * scale) - 1.0, surface.x1),
        edge(std::floor(lo_y * scale) - 1.0, surface.y1), edge(std::ceil(hi_x * scale) + 1.0, surface.x1),
        edge(std::ceil(hi_y * scale) + 1.0, surface.y1) };
    return intersect(grown, surface);
}

DeviceBox DeviceBox::intersect(DeviceBox a, DeviceBox b)
{
    return normalised(
        DeviceBox { std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1) });
}

DeviceBox unite(DeviceBox a, DeviceBox b)
{
    return DeviceBox { std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
        std::max(a.y1, b.y1) };
}

bool overlap(DeviceBox a, DeviceBox b)
{
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

void Damage::add(DeviceBox box)
{
    if (box.empty()) return;
    while (true) {
        // Fold in every held box the new one overlaps, scanning again after each.
        for (std::size_t i = 0; i < count;) {
            if (!overlap(held[i], box)) {
                ++i;
                continue;
            }
            box = unite(box, held[i]);
            remove_at(*this, i);
            i = 0;
        }
        if (count < DAMAGE_BOX_LIMIT) {
            held[count++] = box;
            return;
        }
        // Full: merge with the box whose union grows least, the earliest on ties.
        std::size_t best = 0;
        std::uint64_t best_growth = UINT64_MAX;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t united = unite(box, held[i]).area();
            const std::uint64_t growth = united > held[i].area() ? united - held[i].area() : 0;
            if (growth < best_growth) {
                best = i;
                best_growth = growth;
            }
        }
        box = unite(box, held[best]);
        remove_at(*this, best);
    }
}

} // namespace draw_cpu::damage
