// Switching the window the core works on: parking the view of the window
// left and taking up that of the window that becomes active, closing a
// window, and the geometry a window reports.
#pragma once

#include "core/trusted_core/core.hpp"
#include "interface_types/session.hpp"

#include <cstdint>

namespace brimtal::trusted_core {

// A geometry report is stored this long after it came, so that a window
// being dragged is kept once.
inline constexpr std::chrono::seconds GEOMETRY_DELAY { 1 };

// Moves the active view into the parked views under `number` (replacing
// what was there); the active view becomes empty.
void park_view(Core& core, std::uint32_t number);
// Makes window `number` the active one, parking the old window's view and
// taking up the new one's; true when the window is known. Nothing is sent
// to the interface.
bool select_window(Core& core, std::uint32_t number);
// Closes the active window: false (stop the core, nothing changed) when it
// is the only one, else true once the next window is active.
[[nodiscard]] RequestOutcome close_window(Core& core);
// Keeps the active window's geometry, stored once it is a second old.
void note_geometry(Core& core, const interface_types::session::WindowGeometry& geometry);

} // namespace brimtal::trusted_core
