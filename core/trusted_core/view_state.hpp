// What the core keeps of one window's view (the frame pacing of its page
// images and the pages it shows: the active window's lives in the Core,
// every other window's is parked under its number) and the page controls
// last sent to the interface.
#pragma once

#include "core/frames/frames.hpp"
#include "core/trusted_core/page_view.hpp"

#include <array>
#include <cstdint>

namespace brimtal::trusted_core {

struct ViewState {
    frames::Frames frames {};
    VisiblePages visible {};
};

// The page controls of the page in view, as last sent to the interface.
struct ControlsRecord {
    std::uint16_t shown = 2; // 1 a decoder view is active, 0 none, 2 nothing sent yet
    std::uint16_t page = 0;
    std::uint8_t chosen_known = 0;
    std::uint8_t chosen_index = 0;
    std::uint16_t subcode_shown = 0;
    std::array<bool, 5> fastext {}; // red, green, yellow, cyan, index
    std::array<bool, 3> flags {};   // reveal, hold, mix
    std::uint8_t count = 0;         // sub-pages listed, at most 64
};

// Equal as the interface sees them: the page counts only when both are
// shown, the chosen index only when both know one.
[[nodiscard]] bool same_controls(const ControlsRecord& a, const ControlsRecord& b);

} // namespace brimtal::trusted_core
