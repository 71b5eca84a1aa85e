// Switching the window the core works on.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>

namespace brimtal::trusted_core {

// Makes window `number` the active one, parking the old window's frame
// pacing and page list and taking up the new one's; true when the window
// is known. Nothing is sent to the interface.
bool select_window(Core& core, std::uint32_t number);

} // namespace brimtal::trusted_core
