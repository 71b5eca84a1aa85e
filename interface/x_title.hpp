// The window's title as X clients of every age read it. The window library
// sets _NET_WM_NAME right, but writes WM_NAME in the locale's own encoding,
// whose type is named after the character set ("UTF-8"): no client reads
// that type, and tools that look a window up by WM_NAME (xdotool, older
// window managers and task lists) found no window. WM_NAME is written again
// as UTF8_STRING, holding the same text, each time the title changes.
#pragma once

#include <string_view>

struct SDL_Window;

namespace brimtal_interface::x_title {

// After the window library has set the title; nothing off X11.
void name_window(SDL_Window* window, std::string_view title);

} // namespace brimtal_interface::x_title
