// A window's geometry under the browser model's name (its one definition
// sits below the model and the wire).
#pragma once

#include "interface_types/session.hpp"

namespace interface_core::session {

using namespace interface_types::session;

} // namespace interface_core::session
