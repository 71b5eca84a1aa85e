// The entry of brimtal-interface.
#pragma once

namespace brimtal_interface {

// Reports the process's confinement, opens the event loop, starts the
// reader of the core's messages and runs the windows; the exit status.
int main();

// Frame tracing is on when BRIMTAL_FRAME_TRACE is set, whatever its value
// (an empty value counts).
[[nodiscard]] bool frame_trace_from_environment();

} // namespace brimtal_interface
