// The harness's X side: a private X server, the window found, shot, typed
// into and closed through it, its pointer read through XFixes, the
// drawing's rest told from the frame trace, and pictures written as PNG
// files. Xlib's macros (None, Status, ...) stay in this file.
#include "core/testing/browser_run.hpp"

#include "brimtal_base/testing/spawn.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The X server started below gets the test program's whole environment through this; openbox and
// xdotool are given lists of their own instead.
extern char** environ;

namespace browser_run {

using brimtal_base::testing::c_strings;

namespace {

using namespace std::chrono_literals;

::Display* x(void* display)
{
    return static_cast<::Display*>(display);
}

// Reads up to 1024 units of 32 bits, so 4096 bytes of text at most. A property the window doesn't
// have is no error to Xlib: the call succeeds and leaves data null, which is why both are checked.
// The count is in items, which are bytes for the 8-bit text properties read here.
std::optional<std::string> property_text(::Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data)
            != Success
        || data == nullptr)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

} // namespace

// Starts Xvfb and lets it choose a free display number itself, which it writes to a pipe once it
// is ready for connections. Waiting for that number is therefore also the wait for the server, and
// tests running side by side can't collide on a number. On failure why_not tells the reason and
// nothing is returned.
std::optional<Display> Display::start(std::string& why_not, const std::string& screen, const std::string& authority)
{
    int fds[2];
    // Close-on-exec keeps both ends out of other programs the test starts; a stray copy of the
    // write end would hold back the end of file that the read below relies on.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why_not = "no pipe";
        return std::nullopt;
    }
    // The server is told the descriptor by number, so the number must be the same in the child as
    // it is here.
    const std::string fd_text = std::to_string(fds[1]);
    std::vector<std::string> arguments { "Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten",
        "tcp", "-noreset" };
    if (!authority.empty()) arguments.insert(arguments.end(), { "-auth", authority });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The display's number is written on this descriptor: keep it open in the server.
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
    Display display;
    auto argv = c_strings(arguments);
    const int failed = posix_spawnp(&display.m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp hands back the error number itself and does not set errno, so anything but zero
    // is a failure.
    if (failed != 0) {
        ::close(fds[0]);
        why_not = "Xvfb is not installed (the xvfb package)";
        return std::nullopt;
    }
    std::string number;
    char c = 0;
    // Reads a byte at a time up to the newline. If the server exits without writing, the read
    // meets the end of the file, but only because this process has closed its own copy of the
    // write end first; otherwise the loop would hang.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    // Returning here destroys the local display, whose destructor stops and reaps the process if
    // it is still there.
    if (number.empty()) {
        why_not = "Xvfb did not start";
        return std::nullopt;
    }
    // A server that wrote "99" and a newline is reached as ":99".
    display.m_name = ":" + number;
    return display;
}

// The process has one owner: the moved-from object is left with -1, so its destructor doesn't stop
// the server that the new one holds.
Display::Display(Display&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_name(std::move(other.m_name))
{
}

Display::~Display()
{
    // Only a real process id may reach kill: 0 would signal the test's own process group and -1
    // every process it is allowed to signal.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // Waiting for the exit leaves no zombie behind, and the display is gone when the destructor
    // returns.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

// A window that went away between two requests is no reason to end the test program.
int ignore_x_error(::Display*, XErrorEvent*)
{
    // Xlib ignores this value; returning at all is what counts, since the default handler ends the
    // program. The failed request then shows in its own result, such as a zero from
    // XGetWindowAttributes.
    return 0;
}

Screen::Screen(const std::string& display)
    : m_display(XOpenDisplay(display.c_str()))
{
    // The handler belongs to the whole process, not to this connection, so it also covers the
    // connections opened elsewhere in the test program.
    XSetErrorHandler(ignore_x_error);
}

Screen::~Screen()
{
    if (m_display) XCloseDisplay(x(m_display));
}

// Polls every 10 ms for a top-level window that windows() accepts. Where several are shown, the
// front one is the lowest in the stack, as XQueryTree lists children from bottom to top. A wait of
// zero gives nothing without looking once.
std::optional<unsigned long> Screen::wait_window(std::chrono::milliseconds wait)
{
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        const std::vector<unsigned long> shown = windows();
        if (!shown.empty()) return shown.front();
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Waits for a window that a window manager has wrapped in a frame: client_of finds another window
// inside it. A bare window yields itself and is passed over. What is returned is the frame, not
// the client.
std::optional<unsigned long> Screen::wait_framed_window(std::chrono::milliseconds wait)
{
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        for (const unsigned long frame : windows())
            if (client_of(frame) != frame) return frame;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Lists the root's direct children that are viewable and wider than 100 pixels, which passes over
// small helper windows such as the 64-pixel one hand_pointers makes. With a window manager
// running, these are the frames.
std::vector<unsigned long> Screen::windows()
{
    std::vector<unsigned long> found;
    ::Display* display = x(m_display);
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes {};
        // A window may vanish after the tree was read; its attributes then can't be had and it is
        // left out.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && attributes.width > 100)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// Gives the outer rectangle in root coordinates, border included. A 300 by 200 window with a
// 1-pixel border and its origin at (10, 20) is placed at (9, 19) with a size of 302 by 202.
std::optional<Screen::Placement> Screen::placement(unsigned long window)
{
    ::Display* display = x(m_display);
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    // From here on this x hides the helper x() that casts the connection, so the connection is
    // fetched before it.
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    // The border lies outside the window's own origin.
    return Placement { x - attributes.border_width, y - attributes.border_width,
        attributes.width + 2 * attributes.border_width, attributes.height + 2 * attributes.border_width };
}

// Searches the window and its descendants for the one carrying WM_STATE, the property a window
// manager sets on the client windows it manages. Without one the window itself comes back, which
// wait_framed_window reads as not framed.
unsigned long Screen::client_of(unsigned long window)
{
    ::Display* display = x(m_display);
    const Atom state = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> pending { window };
    // The list is used as a stack, so the search goes deep first and takes the topmost child of
    // each window first.
    while (!pending.empty()) {
        const Window at = pending.back();
        pending.pop_back();
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // The value doesn't matter, only that the property exists: for a missing one the type
        // stays None and no data comes. Any data is freed before the result is decided.
        if (XGetWindowProperty(display, at, state, 0, 2, False, AnyPropertyType, &type, &format, &items, &left, &data)
                == Success
            && data != nullptr) {
            XFree(data);
            if (type != None) return at;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, at, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                pending.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    return window;
}

// Prefers the UTF-8 name of the newer window manager conventions and falls back to the older
// WM_NAME, whose bytes are passed on unconverted. A window with neither has an empty title.
std::string Screen::title(unsigned long window)
{
    ::Display* display = x(m_display);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    if (auto text = property_text(display, window, name)) return *text;
    return property_text(display, window, XA_WM_NAME).value_or("");
}

// Reads WM_NAME alone, with the name of its encoding, so a test can check what the program set for
// older window managers; title() would hide this behind the newer property.
std::optional<Screen::WmName> Screen::wm_name(unsigned long window)
{
    ::Display* display = x(m_display);
    XTextProperty property {};
    if (!XGetWMName(display, window, &property) || property.value == nullptr) return std::nullopt;
    WmName name;
    if (char* type = XGetAtomName(display, property.encoding)) {
        name.type = type;
        XFree(type);
    }
    char** list = nullptr;
    int count = 0;
    // The result is zero when all was converted, negative on an error and positive for the number
    // of characters that could not be converted. A name that is only partly readable is thus
    // refused too, and its list still has to be freed.
    const int decoded = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    XFree(property.value);
    if (decoded != Success || list == nullptr || count < 1) {
        if (list != nullptr) XFreeStringList(list);
        return std::nullopt;
    }
    // A text property may hold several strings; the first is taken as the name.
    name.text = list[0];
    XFreeStringList(list);
    return name;
}

// Copies the window's present contents into 0xRRGGBB words, row after row without padding. Nothing
// is returned when the window is gone or the server refuses the picture, as it does for a window
// that isn't viewable.
std::optional<Shot> Screen::shoot(unsigned long window)
{
    ::Display* display = x(m_display);
    // Makes sure the server has carried out the earlier requests of this connection before the
    // picture is taken. It says nothing about whether the program has drawn; shoot_at_rest is for
    // that.
    XSync(display, False);
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Shot shot { attributes.width, attributes.height, {} };
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    // The server's usual picture (32-bit pixels, red in the third byte, in
    // this machine's order) is copied row by row; any other goes pixel by pixel.
    const bool plain = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000
        && image->green_mask == 0xFF00 && image->blue_mask == 0xFF
        && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    for (int y = 0; y < shot.height; ++y) {
        std::uint32_t* row = shot.pixels.data() + static_cast<std::size_t>(y) * shot.width;
        if (plain) {
            // The image's rows may be padded, so the source advances by bytes_per_line while the
            // target advances by the bare width.
            std::memcpy(row, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                static_cast<std::size_t>(shot.width) * 4);
            // The fourth byte carries no colour and may hold anything; cleared, a pixel can be
            // compared directly with a 0xRRGGBB word.
            for (int x0 = 0; x0 < shot.width; ++x0)
                row[x0] &= 0xFFFFFF;
        } else {
            for (int x0 = 0; x0 < shot.width; ++x0)
                row[x0] = static_cast<std::uint32_t>(XGetPixel(image, x0, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return shot;
}

// Asks the program to close the window, as a window manager's close button does. True means the
// message was sent, not that the window went away; exists() tells that.
bool Screen::close(unsigned long window)
{
    ::Display* display = x(m_display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Xlib carries 32-bit message data in longs, whatever a long's size is.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the event to the client that created the window. It
    // must therefore be the program's own window, as client_of finds it, and not a frame.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    return sent;
}

// Looks among the root's direct children only, mapped or not. A client inside a window manager's
// frame is not found here, so ask for the frame.
bool Screen::exists(unsigned long window)
{
    ::Display* display = x(m_display);
    XSync(display, False);
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            found = found || children[i] == window;
        if (children) XFree(children);
    }
    return found;
}

bool PointerPicture::blank() const
{
    // Looks at the alpha byte alone, so a colour left in a fully transparent pixel doesn't count.
    // A picture without pixels is blank as well.
    return std::ranges::all_of(pixels, [](std::uint32_t p) { return (p >> 24) == 0; });
}

// Reads the pointer picture the server shows now, wherever the pointer is, and copies it, so that
// the library's image can be freed at once.
std::optional<PointerPicture> Screen::pointer()
{
    ::Display* display = x(m_display);
    int event_base = 0;
    int error_base = 0;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) return std::nullopt;
    // The name may be missing, and a std::string must not be built from a null pointer.
    PointerPicture picture { image->width, image->height, {}, image->name ? image->name : "" };
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    // The library hands 32-bit pixels in longs.
    for (std::size_t i = 0; i < static_cast<std::size_t>(picture.width) * picture.height; ++i)
        picture.pixels.push_back(static_cast<std::uint32_t>(image->pixels[i]));
    XFree(image);
    return picture;
}

// Returns as soon as a picture satisfies wanted. When the time runs out it returns the last
// picture seen, so a result alone doesn't mean the wanted one came; the caller has to check it.
std::optional<PointerPicture> Screen::wait_pointer(
    const std::function<bool(const PointerPicture&)>& wanted, std::chrono::milliseconds wait)
{
    ::Display* display = x(m_display);
    int event_base = 0;
    int error_base = 0;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    // Selected before the first look: a change between the two would otherwise go unnoticed until
    // the next timed look.
    XFixesSelectCursorInput(display, DefaultRootWindow(display), XFixesDisplayCursorNotifyMask);
    XSync(display, False);
    const auto until = Clock::now() + wait;
    std::optional<PointerPicture> seen = pointer();
    // The notice wakes the wait; a look every 100 ms catches a change
    // whose notice went to an earlier selection.
    while (!(seen && wanted(*seen))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        // Polls only while Xlib's own queue is empty. An event already read into that queue no
        // longer makes the connection readable, and poll would sleep beside it.
        if (XPending(display) == 0) {
            pollfd ready { ConnectionNumber(display), POLLIN, 0 };
            (void)::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
        }
        // The notices only serve to wake the loop, so their contents are dropped. Any other event
        // waiting on this connection is dropped with them.
        while (XPending(display) > 0) {
            XEvent event {};
            XNextEvent(display, &event);
        }
        seen = pointer();
    }
    XFixesSelectCursorInput(display, DefaultRootWindow(display), 0);
    return seen;
}

// Shows a small window of its own, puts the pointer on it and collects the hand pointer in its
// themed and its plain form, for comparison with what the browser shows. The real pointer is moved
// and stays where it was put.
std::vector<PointerPicture> Screen::hand_pointers()
{
    ::Display* display = x(m_display);
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes {};
    // Keeps a window manager from framing or moving the window, which has to lie exactly where it
    // is made.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, root, 0, 0, 64, 64, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    // The font cursor as a program asks for it (through the theme, when the
    // library finds one), and made from the cursor font directly.
    const Cursor themed = XCreateFontCursor(display, XC_hand2);
    const Font font = XLoadFont(display, "cursor");
    XColor black { 0, 0, 0, 0, DoRed | DoGreen | DoBlue, 0 };
    XColor white { 0, 0xFFFF, 0xFFFF, 0xFFFF, DoRed | DoGreen | DoBlue, 0 };
    // In the cursor font each shape is followed by its mask, hence the glyph one further on. The
    // shape is drawn black and its surround white.
    const Cursor plain = XCreateGlyphCursor(display, font, font, XC_hand2, XC_hand2 + 1, &black, &white);
    std::vector<PointerPicture> hands;
    for (const Cursor cursor : { themed, plain }) {
        // Taken anew for each cursor: the second has to differ from the first, not from the
        // pointer before both.
        const std::optional<PointerPicture> before = pointer();
        XDefineCursor(display, window, cursor);
        // A window's cursor shows only while the pointer is inside it; (32, 32) is the middle of
        // the 64 by 64 window.
        XWarpPointer(display, None, window, 0, 0, 0, 0, 32, 32);
        XSync(display, False);
        // The two are one picture where no theme is found: then no change comes.
        auto shown = wait_pointer(
            [&](const PointerPicture& p) { return !before || !p.looks_like(*before); }, 1s);
        // After a second without change this is the unchanged picture, so the list can hold the
        // same hand twice.
        if (shown) hands.push_back(std::move(*shown));
    }
    XFreeCursor(display, themed);
    XFreeCursor(display, plain);
    XUnloadFont(display, font);
    XDestroyWindow(display, window);
    XSync(display, False);
    return hands;
}

// Starts openbox on the display and returns only when it manages the screen, as windows mapped
// earlier might not be framed yet. Every failure after the start destroys the local manager, which
// stops the process again.
std::optional<WindowManager> WindowManager::start(
    const std::string& display, const std::vector<std::string>& environment, std::string& why_not)
{
    std::vector<std::string> with_display = environment;
    // An inherited DISPLAY entry would stand before the new one, and a lookup commonly takes the
    // first, so all of them go.
    std::erase_if(with_display, [](const std::string& e) { return e.starts_with("DISPLAY="); });
    with_display.push_back("DISPLAY=" + display);
    const std::vector<std::string> arguments { "openbox", "--sm-disable" };
    auto argv = c_strings(arguments);
    auto envp = c_strings(with_display);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    WindowManager manager;
    const int failed = posix_spawnp(&manager.m_pid, "openbox", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // The destructor must not signal a process that never started.
        manager.m_pid = -1;
        why_not = "openbox is not installed (scripts/setup installs it)";
        return std::nullopt;
    }
    // It manages the screen once the root window names its check window.
    ::Display* x_display = XOpenDisplay(display.c_str());
    if (x_display == nullptr) {
        why_not = "no connection to the display";
        return std::nullopt;
    }
    const Atom check = XInternAtom(x_display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto until = Clock::now() + std::chrono::seconds(20);
    bool managing = false;
    while (!managing && Clock::now() < until) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // Asks for a property of type WINDOW; one of another type yields no items and so doesn't
        // count as managing.
        if (XGetWindowProperty(x_display, DefaultRootWindow(x_display), check, 0, 1, False, XA_WINDOW, &type,
                &format, &items, &left, &data)
                == Success
            && data != nullptr) {
            managing = items == 1;
            XFree(data);
        }
        if (!managing) std::this_thread::sleep_for(20ms);
    }
    XCloseDisplay(x_display);
    if (!managing) {
        why_not = "openbox did not take the screen";
        return std::nullopt;
    }
    return manager;
}

// Leaves the moved-from manager with -1, so that openbox is stopped once, by the last owner.
WindowManager::WindowManager(WindowManager&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
{
}

WindowManager::~WindowManager()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

// Takes only frames that reached the screen: a frame line without the presented figure doesn't
// match.
bool is_presented_frame(std::string_view line)
{
    return line.starts_with("brimtal-interface: frame at ")
        && line.find(", presented ") != std::string_view::npos;
}

namespace {

// How long the frame of the trace line took to draw, render and present:
// each figure a number and a unit ("2.5ms", "300.1µs").
Clock::duration frame_cost(std::string_view line)
{
    Clock::duration total {};
    // The separators belong to the names, so that a word elsewhere in the line isn't taken for a
    // figure. A figure that is missing or unreadable adds nothing.
    for (const std::string_view name : { ": drawn ", ", rendered ", ", presented " }) {
        std::size_t at = line.find(name);
        if (at == std::string_view::npos) continue;
        at += name.size();
        // For the last figure no comma follows; the length is then huge and substr cuts it at the
        // end of the line.
        const std::string_view figure = line.substr(at, line.find(',', at) - at);
        double value = 0;
        const auto [unit_at, failed] = std::from_chars(figure.data(), figure.data() + figure.size(), value);
        if (failed != std::errc {}) continue;
        const std::string_view unit(
            unit_at, static_cast<std::size_t>(figure.data() + figure.size() - unit_at));
        // Anything but s, ms and ns counts as microseconds, so the µ needs no decoding. For
        // "2.5ms" the number ends at the m and gives 2,500,000 ns; "300.1µs" gives 300,100 ns.
        const double ns_each = unit == "s" ? 1e9 : unit == "ms" ? 1e6 : unit == "ns" ? 1.0 : 1e3;
        total += std::chrono::nanoseconds(static_cast<std::int64_t>(value * ns_each));
    }
    return total;
}

// A running animation draws its next frame 16 ms after the last began: a
// pause of this much, beyond twice what the last frame took, is none. The
// slower paces (a glow fading at 10 frames a second, a caret blinking,
// a label counting seconds) leave longer pauses, and each frame they
// present is a whole picture.
constexpr auto REST = 50ms;
// The interface draws a change at most 100 ms after its last frame: what
// changed before the wait began (and what the core answered to it at
// once) is drawn within this.
constexpr auto DRAWN_WITHIN = 150ms;

} // namespace

// Takes a picture once the program has stopped drawing. Each presented frame sets a moment of
// rest; another frame before that moment starts the wait anew, and none means the window can be
// shot. Nothing comes back when no frame is presented within the wait, or when frames still follow
// each other at its end.
std::optional<Shot> shoot_at_rest(
    Browser& browser, Screen& screen, unsigned long window, std::size_t from, std::chrono::milliseconds wait)
{
    const auto drawn = Clock::now() + DRAWN_WITHIN;
    const auto until = Clock::now() + wait;
    std::optional<Line> last = browser.wait_for(is_presented_frame, wait, from);
    while (last) {
        // A line's time counts from the browser's start. If the last frame took 4 ms in all, rest
        // is 50 + 8 = 58 ms after its line, but never earlier than 150 ms after this call.
        const auto rested = std::max(drawn, browser.started() + last->at + REST + 2 * frame_cost(last->text));
        // Rounded up, so that the wait can't end a fraction of a millisecond before the rest; a
        // moment already past becomes a wait of zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(rested - Clock::now());
        if (auto next = browser.wait_for(is_presented_frame, std::max(left, 0ms), last->number + 1)) {
            // The limit is checked only when another frame came. A pause that has begun is waited
            // out, so the picture may be taken a little after the limit.
            if (Clock::now() >= until) return std::nullopt;
            last = std::move(next);
            continue;
        }
        return screen.shoot(window);
    }
    return std::nullopt;
}

namespace {

// Runs xdotool with the arguments against the display; true when it succeeded.
bool xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    // The whole environment xdotool gets: the display and a plain path, nothing inherited from the
    // test.
    const std::vector<std::string> environment { "DISPLAY=" + display, "PATH=/usr/bin:/bin" };
    auto argv = c_strings(arguments);
    auto envp = c_strings(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard output is silenced; xdotool's complaints still reach the test's own error
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An end by a signal counts as a failure, like any exit code but zero.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// One xdotool run does both steps in order: it gives the window the focus, waits until it has it,
// then presses the keys 60 ms apart. In two runs the focus could move away in between.
bool type_keys(const std::string& display, unsigned long window, const std::vector<std::string>& keys)
{
    std::vector<std::string> arguments { "xdotool", "windowfocus", "--sync", std::to_string(window), "key",
        "--delay", "60" };
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return xdotool(display, arguments);
}

bool type_text(const std::string& display, unsigned long window, const std::string& text)
{
    // The double dash ends the options, so a text that begins with a dash is typed and not read as
    // one. No shell is involved, so the text needs no quoting.
    return xdotool(display,
        { "xdotool", "windowfocus", "--sync", std::to_string(window), "type", "--delay", "20", "--", text });
}

bool resize_window(const std::string& display, unsigned long window, int width, int height)
{
    return xdotool(display,
        { "xdotool", "windowsize", "--sync", std::to_string(window), std::to_string(width), std::to_string(height) });
}

namespace {

// Whether the pointer is at (x, y) of the window already. A synced move of
// xdotool waits for the pointer to leave where it was, for 15 s when that
// is the place asked for: such a move is not made.
bool pointer_at(const std::string& display_name, unsigned long window, int x, int y)
{
    ::Display* display = XOpenDisplay(display_name.c_str());
    // Without a connection the answer is no, and the move is then tried through xdotool, which
    // reports the failure.
    if (display == nullptr) return false;
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    // The window coordinates are meaningful only when the call returns true; it returns false
    // while the pointer is on another screen.
    const bool at = XQueryPointer(display, window, &root, &child, &root_x, &root_y, &window_x, &window_y, &buttons)
        && window_x == x && window_y == y;
    XCloseDisplay(display);
    return at;
}

// xdotool's arguments that move the pointer to (x, y) of the window and
// wait until it is there; none when it is there.
std::vector<std::string> pointer_to(const std::string& display, unsigned long window, int x, int y)
{
    if (pointer_at(display, window, x, y)) return { "xdotool" };
    return { "xdotool", "mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
        std::to_string(y) };
}

} // namespace

// Where the pointer is already in place the run is just "xdotool click 1"; otherwise the synced
// move comes first, so the button is pressed only after the pointer has arrived.
bool click(const std::string& display, unsigned long window, int x, int y)
{
    auto arguments = pointer_to(display, window, x, y);
    arguments.insert(arguments.end(), { "click", "1" });
    return xdotool(display, arguments);
}

bool move_pointer(const std::string& display, unsigned long window, int x, int y)
{
    const auto arguments = pointer_to(display, window, x, y);
    // A lone program name means the pointer is there already: that is success, and xdotool isn't
    // run.
    return arguments.size() == 1 || xdotool(display, arguments);
}

// Writes the picture as 8-bit RGB without alpha. A failure on the way returns false and may leave
// an incomplete file at the path.
bool write_png(const Shot& shot, const std::filesystem::path& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero and leads
    // into the cleanup. The null checks come first because the jump buffer lies inside the png
    // structure.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(shot.width), static_cast<png_uint_32>(shot.height), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(shot.width) * 3);
    for (int y = 0; y < shot.height; ++y) {
        for (int x0 = 0; x0 < shot.width; ++x0) {
            const std::uint32_t p = shot.at(x0, y);
            // Splits the word into the byte order PNG wants: 0x123456 becomes 0x12, 0x34, 0x56.
            // The casts drop the higher bits.
            row[3 * x0] = static_cast<png_byte>(p >> 16);
            row[3 * x0 + 1] = static_cast<png_byte>(p >> 8);
            row[3 * x0 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last buffered bytes are written only here, so a full disk may show up no earlier than in
    // this result.
    return std::fclose(file) == 0;
}

} // namespace browser_run
