// The X protocol errors of the window library's requests. Xlib's own
// handler ends the process at the first one, and some are no fault of the
// interface's: a window manager that ends while the window is minimised
// takes the frame it had put the window in, and the window library's next
// look at that frame fails. Such an error is written to standard error and
// the interface goes on. A lost display connection still ends it.
#pragma once

namespace brimtal_interface::x_errors {

// Takes the process's X error handler; before the window library starts,
// which keeps it as the one to call after its own.
void report_and_go_on();

} // namespace brimtal_interface::x_errors
