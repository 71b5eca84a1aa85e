// The remote control: a panel of buttons like a television remote, hidden,
// docked at the right edge of the window or floating over the page. Its
// place is a setting kept by the core; the places the last frame drew its
// handle, panel and buttons.
#pragma once

#include "interface_core/browser/page_controls.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/tween.hpp"
#include "interface_types/remote.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::remote {

using geometry::Rect;

using interface_types::remote::MAX_COORDINATE;
using interface_types::remote::Mode;
using interface_types::remote::Place;
// The docked remote's width, and its docking animation.
inline constexpr double DOCKED_WIDTH = 240;
inline constexpr std::uint64_t DOCK_MS = 200;
inline constexpr tween::Curve DOCK_CURVE = tween::EASE;

// A panel coordinate as a place keeps it: whole pixels from 0 to 16384.
[[nodiscard]] std::uint16_t place_coordinate(double value);

// The docking animation of the docked fraction: 1 docked, 0 otherwise. It
// runs from `from` at `start` towards the fraction of the present mode.
struct Dock {
    bool running = false;
    float from = 0.0F;
    std::uint64_t start = 0;

    friend bool operator==(const Dock&, const Dock&) = default;
};

// A floating remote being moved: the grab point from the panel's top-left
// corner and where that corner now is.
struct Drag {
    double grab_x = 0;
    double grab_y = 0;
    bool moved = false;
    double x = 0; // the panel's top-left corner
    double y = 0;

    friend bool operator==(const Drag&, const Drag&) = default;
};

// What a button does.
enum class ButtonKind : std::uint16_t {
    Digit = 0,       // code: the digit's character
    PageBefore = 1,
    NextPage = 2,
    PageControl = 3, // control and detail bytes as a page control
    Latest = 4,      // back to the live sub-pages
    DockOrFloat = 5,
    PutAway = 6,
};

// One drawn button.
struct Button {
    Rect rect;
    ButtonKind kind = ButtonKind::Digit;
    std::uint8_t control = 0; // a page control: 0 Fastext, 1 reveal, 2 hold, 3 mix, 4 sub-page step, 5 latest
    std::uint8_t detail = 0;  // Fastext 0 red to 3 cyan and 4 index; a step's bit 0 set for the next
    std::uint32_t code = 0;   // a digit's character

    friend bool operator==(const Button&, const Button&) = default;
};

// What the last frame drew of the remote: the handle that shows and hides
// the docked remote (the chrome's remote button), the panel, its title bar
// (the drag handle of a floating remote) and its buttons.
struct RemoteRegions {
    Rect handle, panel, title;
    std::vector<Button> buttons;

    // Empties the button list (keeping its storage) and zeroes the rectangles.
    void clear();

    friend bool operator==(const RemoteRegions&, const RemoteRegions&) = default;
};

// The remote control: its place as the core keeps it, the docking
// animation, the move of a floating remote and what the last frame drew.
struct Remote {
    Place remote_place;
    Dock remote_dock;
    std::optional<Drag> remote_drag;
    RemoteRegions remote_regions;
};

namespace draw {

// The words of the sub-page control: "Sub-pages" for a page without
// sub-pages, "{}/{}" while one is held, "{} ↻" while they rotate.
[[nodiscard]] std::string subpage_words(const page_controls::Controls& state, bool has_subpages);

} // namespace draw

} // namespace interface_core::browser::remote
