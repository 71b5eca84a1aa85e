// The page controls of the page in view: Fastext, reveal, hold, mix and the
// sub-page steps, as the core's Controls message gives them.
#pragma once

#include "interface_core/geometry.hpp"
#include "interface_types/controls.hpp"

#include <cstdint>
#include <optional>

namespace interface_core::browser::page_controls {

using Controls = interface_types::controls::Controls;

// The page controls the last frame drew.
struct Drawn {
    geometry::Rect before; // the sub-page before
    geometry::Rect next;   // the next sub-page
    geometry::Rect latest; // back to the live sub-pages
    bool subpage_held = false; // the drawing shows a chosen sub-page held

    friend bool operator==(const Drawn&, const Drawn&) = default;
};

// The Fastext keys: red, green, yellow, cyan, index.
inline constexpr std::uint8_t FASTEXT_INDEX = 4;

// The controls of the page shown, written whole by the shell from the
// Controls message, and the controls the last frame drew.
struct ControlsPanel {
    std::optional<Controls> controls;
    Drawn controls_drawn;
};

} // namespace interface_core::browser::page_controls
