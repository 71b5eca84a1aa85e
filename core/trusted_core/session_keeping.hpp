// Keeping the session file: after every request of the interface, from the
// timers and at the end, the windows and tabs are written to "session.txt"
// when their saved form changed since the last write.
#pragma once

#include "core/trusted_core/core.hpp"

namespace brimtal::trusted_core {

// Writes the session file when the session changed since the last
// successful write; a failure is reported and tried again at the next
// keeping. Returns at once, building nothing, while the session's change
// count has not moved.
void keep_session(Core& core);

} // namespace brimtal::trusted_core
