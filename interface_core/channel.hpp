// A channel's pages as the browser sees them and the page index, under the
// browser model's names (their one definition sits below the model and the
// wire).
#pragma once

#include "interface_types/channel.hpp"

namespace interface_core::channel {

using namespace interface_types::channel;

} // namespace interface_core::channel
