/*
 * Finds the X11 display and window behind an SDL window and replaces its WM_NAME with the title's
 * bytes.
 */
#include "interface/x_title.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <climits>

namespace brimtal_interface::x_title {

void name_window(SDL_Window* window, std::string_view title)
{
    if (window == nullptr || title.size() > static_cast<std::size_t>(INT_MAX)) return;
    SDL_SysWMinfo info;
    // SDL reads this version to know the struct's layout, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (utf8 == None) return;
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Xlib buffers requests; without this the new name could wait there.
    XFlush(display);
}

} // namespace brimtal_interface::x_title
