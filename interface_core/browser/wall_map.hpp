// The wall of pages and the channel map: the wall itself, whether the
// overview of all pages is open, whether the map is folded away and the map
// cell under the pointer.
#pragma once

#include "interface_core/wall.hpp"

#include <cstddef>
#include <optional>

namespace interface_core::browser::wall_map {

struct WallMap {
    wall::Wall wall;
    bool wall_open = false;
    bool map_folded = false;
    std::optional<std::size_t> map_hover; // a slot below 800
};

} // namespace interface_core::browser::wall_map
