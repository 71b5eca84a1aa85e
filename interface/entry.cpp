#include "interface/entry.hpp"

#include "brimtal_base/fatal.hpp"
#include "confine/spawn.hpp"
#include "dock_menu/menus.hpp"
#include "draw_cpu/fonts.hpp"
#include "interface/app.hpp"
#include "interface/loop.hpp"
#include "interface/reader.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <string>

namespace brimtal_interface {

namespace {

constexpr std::string_view PROGRAM = "brimtal-interface";

void print_line(std::string_view text)
{
    std::string line(PROGRAM);
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The confined interface is given no session bus address, and without one
// the window system library starts a bus of its own through dbus-launch:
// a fork, an exec and a dbus-daemon on the display on every start, which
// SDL waits for before it opens the window, for a bus no other program
// uses. An address that names no bus makes it go without one.
void without_session_bus()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

// The windows' class, by which desktops group them and find their icon:
// the window system library takes the program's name from /proc, which the
// interface's view does not hold, and would fall back to "SDL_App".
constexpr const char* WINDOW_CLASS = "brimtal";
void name_the_windows_class()
{
    ::setenv("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS, 1);
}

void* reader_thread(void* argument)
{
    const std::unique_ptr<loop::Proxy> proxy(static_cast<loop::Proxy*>(argument));
    reader::read_core(std::move(*proxy));
    return nullptr;
}

} // namespace

bool frame_trace_from_environment()
{
    return std::getenv("BRIMTAL_FRAME_TRACE") != nullptr;
}

int main()
{
    // A write to a closed pipe is an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto report = confine::spawn::apply({ confine::role::Kind::Interface, 0 });
    if (!report) {
        print_line(confine::spawn::display(report.error()));
        return 1;
    }
    print_line("confined: " + report->display());

    without_session_bus();
    name_the_windows_class();
    // The system's fonts load while the window system starts.
    draw_cpu::fonts::prepare_system_fonts();
    std::unique_ptr<loop::EventLoop> event_loop = loop::EventLoop::open();
    if (!event_loop) {
        print_line("cannot open the event loop: " + loop::open_error());
        return 1;
    }
    dock_menu::install_dock_menu([proxy = event_loop->proxy()](const dock_menu::DockChoice& choice) mutable {
        (void)proxy.post(incoming::Incoming { incoming::Incoming::Dock { choice } });
    });
    dock_menu::install_menu_bar([proxy = event_loop->proxy()](const dock_menu::Item& item) mutable {
        (void)proxy.post(incoming::Incoming { incoming::Incoming::MenuBar { &item } });
    });

    // The reader is never joined: it ends with the input or the process.
    auto proxy = std::make_unique<loop::Proxy>(event_loop->proxy());
    pthread_t thread;
    if (pthread_create(&thread, nullptr, reader_thread, proxy.get()) != 0)
        brimtal_base::fatal(PROGRAM, "failed to spawn thread");
    (void)proxy.release(); // the thread owns it now
    pthread_detach(thread);

    app::App app = app::App::create(frame_trace_from_environment());
    event_loop->run(app);
    std::optional<std::string> message = app::ended(std::move(app));
    event_loop.reset();
    if (!message) return 0;
    print_line(*message);
    return 1;
}

} // namespace brimtal_interface
