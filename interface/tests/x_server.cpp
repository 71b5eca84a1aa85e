/*
 * Opens its own short-lived connection to the display, sends one WM_PROTOCOLS client message to
 * the window and closes the connection again.
 */
#include "x_server.hpp"

#include <X11/Xlib.h>

namespace brimtal_interface::testing {

bool request_window_close(const std::string& display_name, unsigned long window)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

} // namespace brimtal_interface::testing
