// The bookmarks bar under the address field: its rows as the core sends
// them, the folder whose menu is open, and the items the last frame drew.
#pragma once

#include "interface_core/geometry.hpp"
#include "interface_types/bookmarks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::bookmarks_bar {

// The core's Bar message: the bar's rows, and the rows of the folder whose
// menu is open.
using Row = interface_types::bookmarks::Item;
using Bar = interface_types::bookmarks::Bar;

// One drawn item of the bar or of its open menu.
struct Item {
    std::uint32_t id = 0;
    bool folder = false;
    geometry::Rect rect;

    friend bool operator==(const Item&, const Item&) = default;
};

// The bar's state: whether it shows, the rows the core sent last, the
// folder whose menu is open with its rows, and the items and the area the
// last frame drew.
struct BookmarksBar {
    bool bar_shown = false;
    std::vector<Row> bar_rows;
    std::uint32_t bar_folder = 0;
    std::optional<std::vector<Row>> bar_folder_rows; // absent: no folder menu is open
    std::vector<Item> bar_items;
    std::vector<Item> bar_menu_items;
    geometry::Rect bar_area;
};

} // namespace interface_core::browser::bookmarks_bar
