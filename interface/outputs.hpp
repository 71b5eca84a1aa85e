// What the browser model's outputs say to the core. Most outputs are the
// channel's messages themselves and go as they stand; the others become
// their message here, with the shell's own rule for values the wire cannot
// carry (an index over 255 drops the output). Tearing off a tab and the window
// actions are the App's, since they need the windows.
#pragma once

#include "interface_core/browser/output.hpp"
#include "protocol/interface/to_core.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brimtal_interface::outputs {

using interface_core::browser::output::Output;
using protocol::interface::to_core::ToCore;

// The largest index or place a message's byte holds.
inline constexpr std::size_t MAX_BYTE = 255;

// The message for one output; none when the output sends nothing by itself
// (tearing off, window actions other than closing, requests of panels that
// carry nothing yet) or when a value is over 255. `active_tab` is the tab
// a Move Tab to New Window moves.
[[nodiscard]] std::optional<ToCore> message_for(Output&& output, std::size_t active_tab);

} // namespace brimtal_interface::outputs
