#include "interface/loop.hpp"

#include "confine/environment.hpp"
#include "confine/sandbox/x_authority.hpp"
#include "interface/app.hpp"
#include "interface/x_errors.hpp"

#include <SDL2/SDL.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brimtal_interface::loop {

std::expected<void, incoming::Incoming> Proxy::post(incoming::Incoming&& event)
{
    // The wake event is pushed under the lock, so that no push can reach
    // SDL once the loop has ended and SDL is shut down.
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->ended) return std::unexpected(std::move(event));
    (void)m_sender.send(std::move(event)); // the receiver lasts until the loop has ended
    if (!m_shared->wake_pending) {
        // One wake event stands for every event posted until the loop
        // takes them.
        SDL_Event e {};
        e.type = m_shared->wake_type;
        m_shared->wake_pending = SDL_PushEvent(&e) > 0;
    }
    return {};
}

std::optional<std::uint32_t> window_of(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    default:
        return std::nullopt;
    }
}

namespace {

bool set_in_environment(const char* name)
{
    const char* value = SDL_getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether SDL took a driver that shows nothing (its offscreen or dummy one)
// without being asked for it by name: SDL falls back to one of these when
// no window system answers, and a browser whose windows nobody can see
// would run on unnoticed. The tests ask for the offscreen driver by name.
bool fell_back_to_no_display()
{
    if (set_in_environment("SDL_VIDEODRIVER")) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    const std::string_view name(driver);
    return name == "offscreen" || name == "dummy";
}

// The window's titles and the text typed into it are UTF-8, whatever the
// user's language; the X library converts a title by the locale's
// character type, the "C" one until a program sets it, and there it takes
// a title with a character past ASCII ("–") for Latin-1 and sets no
// _NET_WM_NAME at all. The user's own character type where it is UTF-8,
// else UTF-8's own.
void take_a_utf8_character_type()
{
    if (std::setlocale(LC_CTYPE, "") != nullptr && std::string_view(::nl_langinfo(CODESET)) == "UTF-8") return;
    (void)std::setlocale(LC_CTYPE, "C.UTF-8");
}

namespace xauth = confine::sandbox::x_authority;

// How long the look at an X server that would not show the window waits
// for it to answer: a server that is there answers a new client at once.
constexpr int SERVER_ANSWER_LIMIT_MS = 2'000;

// What an X server says to a client that brings no authorization.
enum class Welcome : std::uint8_t {
    Unknown,            // no server answered on the display's socket
    Anyone,             // it takes every client
    WantsAuthorization, // it refuses clients without a cookie it knows
};

bool wait_for(int fd, short events)
{
    pollfd p { fd, events, 0 };
    int n = 0;
    do
        n = ::poll(&p, 1, SERVER_ANSWER_LIMIT_MS);
    while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & events) != 0;
}

// Connects to the local display's socket, by its path and then by its
// abstract name, and opens an X connection without authorization: the
// server's first byte says whether it takes such a client (1), or refuses
// it (0) or asks for more (2).
Welcome welcome_of(const xauth::Display& display)
{
    if (!display.local) return Welcome::Unknown;
    const std::string path = "/tmp/.X11-unix/X" + display.number;
    for (const bool abstract : { false, true }) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Welcome::Unknown;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::size_t at = abstract ? 1 : 0;
        if (path.size() + at >= sizeof address.sun_path) {
            ::close(fd);
            return Welcome::Unknown;
        }
        path.copy(address.sun_path + at, path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
        bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        if (!connected && (errno == EINPROGRESS || errno == EAGAIN)) {
            int failure = 0;
            socklen_t size = sizeof failure;
            connected = wait_for(fd, POLLOUT) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0
                && failure == 0;
        }
        // The setup request: byte order, protocol 11.0, no authorization.
        static constexpr std::array<std::uint8_t, 12> SETUP { 'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        std::uint8_t status = 0xFF;
        const bool answered = connected
            && ::send(fd, SETUP.data(), SETUP.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(SETUP.size())
            && wait_for(fd, POLLIN) && ::recv(fd, &status, 1, 0) == 1;
        ::close(fd);
        if (!answered) continue;
        if (status == 1) return Welcome::Anyone;
        if (status == 0 || status == 2) return Welcome::WantsAuthorization;
        return Welcome::Unknown;
    }
    return Welcome::Unknown;
}

std::optional<std::string> variable(const char* name)
{
    const char* value = SDL_getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Why a display that wants a cookie did not show the window: which X
// authority file the cookie was to come from, and what became of it (the
// launcher's copy, which XAUTHORITY names, holds this display's entries of
// that file). Never a cookie's bytes. None when the display is no X
// display that refuses clients without one.
std::optional<std::string> authorization_refused()
{
    auto display_text = variable("DISPLAY");
    if (!display_text) return std::nullopt;
    const auto display = xauth::parse_display(*display_text);
    if (!display || welcome_of(*display) != Welcome::WantsAuthorization) return std::nullopt;
    // The runner names a local display "unix:N" for SDL; the user named it ":N".
    if (display_text->starts_with("unix:")) display_text->erase(0, 4);
    const std::string server = "the X server of display " + *display_text;
    const auto source = variable(confine::environment::X_AUTHORITY_SOURCE);
    const auto problem = variable(confine::environment::X_AUTHORITY_PROBLEM);
    const auto copy = variable("XAUTHORITY");
    if (!source) return server + " wants a cookie, and there is no X authority file to take it from"
            + (problem ? ": " + *problem : std::string());
    const std::string file = "the X authority file " + *source;
    if (problem) return server + " wants a cookie, and none could be taken from " + file + ": " + *problem;
    std::size_t cookies = 0;
    if (copy) {
        if (auto bytes = xauth::read_file(*copy)) {
            if (auto entries = xauth::parse(*bytes)) {
                cookies = entries->size();
                xauth::wipe(*entries);
            }
            xauth::wipe(*bytes);
        }
    }
    if (cookies == 0) return server + " wants a cookie, and " + file + " holds none for this display";
    return server + " refused the cookie for this display from " + file;
}

// The reason the event loop could not open, for SDL's error.
void say_why_not(const char* otherwise)
{
    if (const auto refused = authorization_refused())
        SDL_SetError("%s", refused->c_str());
    else if (otherwise != nullptr)
        SDL_SetError("%s", otherwise);
}

} // namespace

std::unique_ptr<EventLoop> EventLoop::open()
{
    if (!set_in_environment("SDL_VIDEODRIVER") && !set_in_environment("DISPLAY")
        && !set_in_environment("WAYLAND_DISPLAY")) {
        SDL_SetError("there is no display to show a window on: neither DISPLAY nor WAYLAND_DISPLAY is set");
        return nullptr;
    }
    // Windows close only when the core says so, and the desktop's quit
    // request is not the interface's to act on; SIGINT and SIGTERM keep
    // their default effect.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The painter draws on the CPU: the window's surface is plain memory
    // shown as it is, never a texture of a GPU renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    x_errors::report_and_go_on();
    take_a_utf8_character_type();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        say_why_not(nullptr);
        return nullptr;
    }
    if (fell_back_to_no_display()) {
        SDL_Quit();
        say_why_not("no window system could be reached on the display given by DISPLAY or WAYLAND_DISPLAY");
        return nullptr;
    }
    const Uint32 first = SDL_RegisterEvents(2);
    if (first == static_cast<Uint32>(-1)) {
        SDL_Quit();
        return nullptr;
    }
    std::unique_ptr<EventLoop> loop(new EventLoop(brimtal_base::event_queue::make<incoming::Incoming>()));
    loop->m_shared->wake_type = first;
    loop->m_redraw_type = first + 1;
    return loop;
}

std::string open_error()
{
    return SDL_GetError();
}

EventLoop::~EventLoop()
{
    end_posting();
    SDL_Quit();
}

void EventLoop::end_posting()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->ended = true;
    drop_posted();
}

void EventLoop::drop_posted()
{
    while (m_receiver.receive(Clock::time_point {})) {
    }
}

void EventLoop::deliver_posted(app::App& app)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->wake_pending = false;
    }
    // What is there now is this turn's share (a deadline in the past takes
    // without waiting); what comes while it is handed on waits for the
    // next wake, so that window events are not starved.
    while (auto event = m_receiver.receive(Clock::time_point {}))
        m_taken.push_back(std::move(*event));
    while (!m_taken.empty() && !m_exit) {
        incoming::Incoming event = std::move(m_taken.front());
        m_taken.pop_front();
        app.user_event(*this, std::move(event));
    }
    m_taken.clear();
}

void EventLoop::dispatch(app::App& app, const SDL_Event& event)
{
    if (event.type == m_shared->wake_type) {
        deliver_posted(app);
    } else if (event.type == m_redraw_type) {
        app.redraw_event(*this, event.user.windowID);
    } else if (const auto window = window_of(event)) {
        app.window_event(*this, *window, event);
    }
    // SDL_QUIT is ignored: the core ends the interface.
}

void EventLoop::run(app::App& app)
{
    app.resumed(*this);
    while (!m_exit) {
        SDL_Event event;
        int got = 0;
        if (m_deadline) {
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - Clock::now()).count();
            got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        } else {
            got = SDL_WaitEvent(&event);
        }
        if (got) {
            dispatch(app, event);
            while (!m_exit && SDL_PollEvent(&event))
                dispatch(app, event);
        }
        if (m_exit) break;
        app.about_to_wait(*this);
    }
    end_posting();
}

} // namespace brimtal_interface::loop
