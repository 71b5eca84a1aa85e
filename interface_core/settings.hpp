// The cookie modes under the browser model's name (their one definition
// sits below the model and the wire).
#pragma once

#include "interface_types/settings.hpp"

namespace interface_core::settings {

using namespace interface_types::settings;

} // namespace interface_core::settings
