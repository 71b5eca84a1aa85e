/*
 * Replaces Xlib's process-wide error handler with one that prints the protocol error and returns,
 * so the process carries on.
 */
#include "interface/x_errors.hpp"

#include <X11/Xlib.h>
#include <array>
#include <cstdio>
#include <fmt/format.h>

namespace brimtal_interface::x_errors {

namespace {

int report(Display* display, XErrorEvent* error)
{
    std::array<char, 160> text {};
    // An error handler must not make X requests; this looks the text up locally.
    XGetErrorText(display, error->error_code, text.data(), static_cast<int>(text.size()));
    fmt::print(stderr, "brimtal-interface: X error: {} (request {}, resource 0x{:X})\n", text.data(),
        error->request_code, error->resourceid);
    return 0;
}

} // namespace

void report_and_go_on()
{
    XSetErrorHandler(report);
}

} // namespace brimtal_interface::x_errors
