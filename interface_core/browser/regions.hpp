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

// One drawn row of the address suggestions.
struct SuggestionRow {
    Rect rect;
    std::uint32_t id = 0;

    friend bool operator==(const SuggestionRow&, const SuggestionRow&) = default;
};

struct Regions {
    // Lists, emptied every frame with their storage kept.
    std::vector<TabRegion> tabs;
    std::vector<Rect> magazines; // index = magazine row
    std::vector<PageRow> page_rows;
    std::vector<SubpageRow> subpage_rows;
    std::vector<SuggestionRow> suggestion_rows;

    // The fixed rectangles of the window's chrome and lists.
    Rect back, forward, reload, home, menu, mute_all, settings, address, address_text, star, new_tab, minimise,
        maximise, close, strip;
    Rect list_splitter, page_list, subpage_splitter, subpage_list, console_splitter;
    // The magazine column's rows while they scroll; zero when they fit.
    Rect magazine_list;
    // The whole window, the side list's scroll thumb, the channel map's grid
    // and its button, the address suggestions' box, the tabs' rest area, the
    // button that opens the list of all tabs and that list.
    Rect window, list_thumb, map_grid, map_button, suggestion_box, tabs_area, all_tabs_button, all_tabs_list;

    // Called first in every frame.
    void clear();

    friend bool operator==(const Regions&, const Regions&) = default;
};

} // namespace interface_core::browser::regions
