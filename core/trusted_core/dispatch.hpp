// The core's answer to each request of the interface.
#pragma once

#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_core.hpp"

namespace brimtal::trusted_core {

// One request of the interface, then the visits, the private cookie jar
// and the session file are brought up to date.
[[nodiscard]] RequestOutcome on_interface(Core& core, protocol::interface::to_core::ToCore&& message);

} // namespace brimtal::trusted_core
