// A window's tabs as the tab strip shows them, and a page's sub-pages as its
// sub-page list shows them.
#pragma once

#include "interface_types/flags.hpp"

#include <cstdint>
#include <string>

namespace interface_types::tabs {

struct TabRow {
    std::uint8_t colour = 0;   // 0 to 7
    std::uint32_t channel = 0; // the number Sounding lists while the tab sounds
    std::uint8_t flags = 0;    // flags::TAB_MUTED, flags::TAB_PRIVATE
    std::string title;
    std::string address;

    friend bool operator==(const TabRow&, const TabRow&) = default;
};

// One entry of a page's sub-page list.
struct SubpageRow {
    std::uint16_t subcode = 0;
    std::string title;

    friend bool operator==(const SubpageRow&, const SubpageRow&) = default;
};

} // namespace interface_types::tabs
