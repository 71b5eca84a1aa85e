// The bookmarks bar under the address field: its rows as the core sends
// them, the folder whose menu is open, and the items the last frame drew.
#pragma once

#include "interface_core/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::bookmarks_bar {

struct Row {
    std::uint32_t id = 0;
    bool folder = false;
    std::string title;

    friend bool operator==(const Row&, const Row&) = default;
};

// The core's Bar message.
struct Bar {
    bool shown = false;
    std::vector<Row> rows;
    std::uint32_t folder = 0;                     // the folder whose menu is open
    std::optional<std::vector<Row>> folder_rows;  // absent: no menu is open

    friend bool operator==(const Bar&, const Bar&) = default;
};

// One drawn item of the bar or of its open menu.
struct Item {
    std::uint32_t id = 0;
    bool folder = false;
    geometry::Rect rect;

    friend bool operator==(const Item&, const Item&) = default;
};

} // namespace interface_core::browser::bookmarks_bar
