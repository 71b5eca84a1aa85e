// Keeping the user's settings in the settings folder.
#pragma once

#include "core/trusted_core/core.hpp"

namespace brimtal::trusted_core {

// Writes the settings file atomically; nothing without a settings folder. A
// failure is reported and shown on the settings page; the settings stay
// changed in memory.
void save_settings(Core& core);

} // namespace brimtal::trusted_core
