// Switching the window the core works on: parking the view of the window
// left and taking up that of the window that becomes active, closing a
// window, and the geometry a window reports.
#pragma once

#include "core/trusted_core/core.hpp"
#include "interface_types/session.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace brimtal::trusted_core {

// A geometry report is stored this long after it came, so that a window
// being dragged is kept once.
inline constexpr std::chrono::seconds GEOMETRY_DELAY { 1 };

// The views of every window but the active one, by window number.
using ParkedViews = std::map<std::uint32_t, ViewState>;

// Moves the active view (its frames and visible pages) into the parked
// views under `number`, replacing what was there; the active view becomes
// empty.
void park_view(ParkedViews& parked, frames::Frames& frames, VisiblePages& visible, std::uint32_t number);
// Makes window `number` the session's active one, parking the old window's
// view (`frames` and `visible`, the active view) and taking up the new
// one's; true when the window is known. Nothing is sent to the interface.
bool select_window(session::Session& session, ParkedViews& parked, frames::Frames& frames,
    VisiblePages& visible, std::uint32_t number);
// Closes the active window: false (stop the core, nothing changed) when it
// is the only one, else true once the next window is active.
[[nodiscard]] RequestOutcome close_window(Core& core);
// Keeps the geometry of the active window `window` as the pending one,
// stored once it is a second old (`now` is when it came).
void note_geometry(std::optional<PendingGeometry>& pending, std::uint32_t window, Instant now,
    const interface_types::session::WindowGeometry& geometry);

} // namespace brimtal::trusted_core
