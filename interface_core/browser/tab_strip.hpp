// The tab strip's state: the tabs the core sends, the active one, those
// that make sound, the arrangement of the strip and of the list of all
// tabs, its rest timer and the press on a tab.
#pragma once

#include "interface_core/browser/pointer.hpp"
#include "interface_types/tabs.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace interface_core::browser::tab_strip {

// The strip's rest timer: resting on the tabs opens the list of all tabs.
struct RestTimer {
    bool running = false;
    std::uint64_t since = 0;

    friend bool operator==(const RestTimer&, const RestTimer&) = default;
};
inline constexpr std::uint64_t TAB_REST_MS = 300;

// What the strip's first drawing pass hands to the second, which draws the
// list of all tabs over the rest of the window: the strip's left and right
// limits of this frame.
struct TabStripPass {
    double left = 0;
    double right = 0;

    friend bool operator==(const TabStripPass&, const TabStripPass&) = default;
};

// The tabs the strip shows and those left for the list of all tabs, with
// the tab count they were made for.
struct TabArrangement {
    std::vector<std::size_t> shown;
    std::vector<std::size_t> listed;
    std::size_t count = 0;
    bool made = false;

    friend bool operator==(const TabArrangement&, const TabArrangement&) = default;
};

struct TabStrip {
    std::vector<interface_types::tabs::TabRow> tabs;
    std::size_t active_tab = 0;
    std::set<std::uint32_t> sounding; // the channel numbers of the tabs that make sound
    TabArrangement arrangement;
    std::optional<TabStripPass> tab_strip_pass;
    bool overflow = false; // set while drawing: not every tab has room
    bool all_tabs_open = false;
    bool all_tabs_was_open = false;
    RestTimer tab_rest;
    pointer::TabPress tab_press;
};

} // namespace interface_core::browser::tab_strip
