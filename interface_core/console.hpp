// The developer console's entries under the browser model's name (their one
// definition sits below the model and the wire).
#pragma once

#include "interface_types/console.hpp"

namespace interface_core::console {

using namespace interface_types::console;

} // namespace interface_core::console
