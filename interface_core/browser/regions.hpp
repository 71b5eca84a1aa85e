// The hit rectangles the drawing code records during a frame. Presses and
// pointer moves test against them, so the pointer always acts on what the
// last frame showed; before the first frame everything is zero and empty.
#pragma once

#include "interface_core/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace interface_core::browser::regions {

using geometry::Rect;

// One drawn tab: its index, its rectangle, its close button and, when it
// has one, its sound button.
struct TabRegion {
    std::optional<Rect> sound;
    std::size_t tab = 0;
    Rect rect;
    Rect close;

    friend bool operator==(const TabRegion&, const TabRegion&) = default;
};

struct PageRow {
    Rect rect;
    std::size_t slot = 0;

    friend bool operator==(const PageRow&, const PageRow&) = default;
};

struct SubpageRow {
    Rect rect;
    std::uint16_t subcode = 0;

    friend bool operator==(const SubpageRow&, const SubpageRow&) = default;
};

struct Regions {
    // Lists, emptied every frame with their storage kept.
    std::vector<TabRegion> tabs;
    std::vector<Rect> magazines; // index = magazine row
    std::vector<PageRow> page_rows;
    std::vector<SubpageRow> subpage_rows;

    // The fixed rectangles of the window's chrome and lists.
    Rect back, forward, reload, home, menu, mute_all, settings, address, address_text, star, new_tab, minimise,
        maximise, close, strip;
    Rect list_splitter, page_list, subpage_splitter, subpage_list, console_splitter;

    // Called first in every frame.
    void clear();

    friend bool operator==(const Regions&, const Regions&) = default;
};

} // namespace interface_core::browser::regions
