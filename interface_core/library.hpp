// The time ranges a clearing covers, under the browser model's name (their
// one definition sits below the model and the wire).
#pragma once

#include "interface_types/library.hpp"

namespace interface_core::library {

using namespace interface_types::library;

} // namespace interface_core::library
