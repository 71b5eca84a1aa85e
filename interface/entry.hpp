// The entry of brimtal-interface.
#pragma once

namespace brimtal_interface {

// Reports the process's confinement, opens the event loop, starts the
// reader of the core's messages and runs the windows; the exit status.
int main();

} // namespace brimtal_interface
