// The side list of pages and the sub-page list below it: the selected
// slot, the magazine shown, the scroll, focus, width and hovers of both
// lists, the divider between them, and the channel's sub-pages and aliases.
#pragma once

#include "interface_core/browser/pointer.hpp"
#include "interface_types/tabs.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace interface_core::browser::page_list {

// The aliases of a channel: pages typed numbers may open through the core.
struct Aliases {
    std::uint32_t channel = 0;
    std::vector<std::uint16_t> pages;
};

// The sub-page lists of one channel, by slot.
struct SubpageMap {
    std::uint32_t channel = 0;
    std::map<std::size_t, std::vector<interface_types::tabs::SubpageRow>> rows;
};

// The divider between the page list and the sub-page list.
struct Split {
    double divider_y = 0;
    double list_height = 0;

    friend bool operator==(const Split&, const Split&) = default;
};

struct PageList {
    std::optional<std::size_t> selected;
    std::uint8_t list_bank = 0;
    double list_scroll = 0;
    std::uint8_t list_focus = 2; // 0 magazine tabs, 1 page rows, 2 none
    // Drags: the grab offsets of the list's divider and scroll thumb.
    std::optional<double> list_width_drag;
    double list_width = pointer::LIST_WIDTH;
    std::optional<double> list_thumb_drag;
    double list_scroll_fraction = 0;
    pointer::ListHover list_hover;
    std::optional<std::uint16_t> subpage_hover; // the sub-code of the entry under the pointer
    double subpage_scroll = 0;
    // The magazine column scrolls when its rows do not fit its height; the
    // magazine last scrolled into view.
    double magazine_scroll = 0;
    std::uint8_t magazine_revealed = 0;
    double split = 0.6;
    SubpageMap subpages;
    Aliases aliases;
};

} // namespace interface_core::browser::page_list
