#include "core/trusted_core/windows.hpp"

#include <utility>

namespace brimtal::trusted_core {

namespace {

// The active value goes into the map under `old` and the value parked
// under `number` (a new one when there is none) becomes the active one.
// Once both windows have an entry, a switch reuses the map's node and
// allocates nothing.
template <typename T>
void swap_parked(T& active, std::map<std::uint32_t, T>& parked, std::uint32_t old, std::uint32_t number)
{
    auto node = parked.extract(number);
    if (!node) {
        parked.insert_or_assign(old, std::exchange(active, T {}));
        return;
    }
    std::swap(active, node.mapped());
    node.key() = old;
    parked.insert(std::move(node));
}

} // namespace

bool select_window(Core& core, std::uint32_t number)
{
    const std::uint32_t old = core.session.window;
    if (number == old) return true;
    if (!core.session.select_window(number)) return false;
    swap_parked(core.frames, core.parked_frames, old, number);
    swap_parked(core.visible_pages, core.parked_pages, old, number);
    return true;
}

} // namespace brimtal::trusted_core
