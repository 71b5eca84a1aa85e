// The pointer's state between events: drags in progress, what it hovers, the
// held Back or Forward button, and the cursor it shows.
#pragma once

#include "interface_core/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace interface_core::browser::pointer {

// The pointer shapes the shell maps to the platform's.
enum class Cursor : std::uint8_t {
    Arrow = 0,
    PointingHand = 1,
    Alias = 2,
    ColumnResize = 3,
    RowResize = 4,
};

// The history button held down, if any.
enum class StepButton : std::uint8_t { None = 0, Back = 1, Forward = 2 };

struct StepPress {
    StepButton button = StepButton::None;
    std::uint64_t pressed_at = 0;
    bool opened = false; // the hold already asked for the list

    friend bool operator==(const StepPress&, const StepPress&) = default;
};

// A press on a tab: a plain press until it moves far enough to drag.
enum class TabPhase : std::uint8_t { None = 0, Pressed = 1, Dragging = 2 };

struct TabPress {
    std::size_t from = 0;
    geometry::Point at;
    std::size_t to = 0;
    TabPhase phase = TabPhase::None;

    friend bool operator==(const TabPress&, const TabPress&) = default;
};

// The side list's hovered page row and magazine tab.
struct ListHover {
    std::optional<std::size_t> slot;
    std::optional<std::size_t> magazine;

    friend bool operator==(const ListHover&, const ListHover&) = default;
};

// A hold on Back or Forward opens its list after this long.
inline constexpr std::uint64_t STEP_HOLD_MS = 500;
// The side list's width at start and its narrowest.
inline constexpr double LIST_WIDTH = 260;
inline constexpr double LIST_MIN_WIDTH = 160;
// One wheel line in pixels.
inline constexpr double LINE_PIXELS = 21;
// A press moved further than this is a drag.
inline constexpr double DRAG_PIXELS = 4;

} // namespace interface_core::browser::pointer
