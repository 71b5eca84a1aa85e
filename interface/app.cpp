#include "interface/app.hpp"

#include "dock_menu/dock.hpp"
#include "dock_menu/menus.hpp"
#include "interface/model.hpp"
#include "interface/pacing.hpp"
#include "interface/x_title.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <limits>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace brimtal_interface::app {

namespace {

using protocol::interface::to_core::ToCore;

void print_line(std::string_view text)
{
    std::string line = "brimtal-interface: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The window manager's frame around the window; none when the window layer
// cannot tell it.
Frame frame_of(SDL_Window* window)
{
    Frame frame;
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) frame = {};
    return frame;
}

// The work area of the display the window is on, when the window layer knows it.
std::optional<Area> usable_area(SDL_Window* window)
{
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect usable {};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return std::nullopt;
    return Area { usable.x, usable.y, usable.w, usable.h };
}

} // namespace

WindowState::WindowState()
    : browser(interface_core::browser::Browser::create(true, STRIP_INSET))
{
}

App App::create(bool frame_trace, std::unique_ptr<protocol::io::ByteSink> out)
{
    App app;
    app.start = app.clock();
    app.frame_trace = frame_trace;
    app.out_is_stdout = !out;
    app.out = out ? std::move(out) : std::make_unique<protocol::io::FdSink>(STDOUT_FILENO);
    return app;
}

std::uint64_t App::now() const
{
    const auto elapsed = clock() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// ---- windows by number ----

bool App::switch_window(std::uint32_t number)
{
    if (number == active_number) return true;
    auto found = parked.find(number);
    if (found == parked.end()) return false;
    std::unique_ptr<WindowState> state = std::move(found->second);
    parked.erase(found);
    std::swap(state, active);
    parked[active_number] = std::move(state);
    active_number = number;
    return true;
}

void App::open_window(loop::EventLoop& loop, std::uint32_t number, std::optional<WindowGeometry> geometry)
{
    if (number == active_number || parked.contains(number)) return;
    std::optional<WindowGeometry> taken = std::exchange(next_window_geometry, std::nullopt);
    if (!geometry) geometry = taken;
    if (geometry && !on_a_monitor(*geometry)) geometry.reset();
    if (!geometry) geometry = cascaded_geometry();
    std::unique_ptr<WindowState> state = WindowState::make();
    std::swap(state, active);
    // A state parked under the same number would be replaced (and closed).
    if (auto previous = parked.find(active_number); previous != parked.end() && previous->second->window)
        window_ids.erase(SDL_GetWindowID(previous->second->window->window.get()));
    parked[active_number] = std::move(state);
    active_number = number;
    create_window(loop, geometry);
}

void App::close_window(std::uint32_t number)
{
    if (number == active_number) {
        if (parked.empty()) return; // the only window stays open
        (void)switch_window(parked.begin()->first);
    }
    if (auto found = parked.find(number); found != parked.end()) {
        if (found->second->window) window_ids.erase(SDL_GetWindowID(found->second->window->window.get()));
        parked.erase(found);
    }
    if (focused_number == number) focused_number = active_number;
}

WindowAttributes window_attributes(const std::optional<WindowGeometry>& geometry)
{
    WindowAttributes a;
    if (geometry) {
        // A plausible geometry's numbers all fit an int.
        a.x = geometry->x;
        a.y = geometry->y;
        a.width = static_cast<int>(geometry->width);
        a.height = static_cast<int>(geometry->height);
        if (geometry->full_screen) a.flags |= SDL_WINDOW_MAXIMIZED;
    }
    return a;
}

std::optional<Area> fit_to_work_area(int width, int height, Area work, Frame frame)
{
    const int room_width = work.width - frame.left - frame.right;
    const int room_height = work.height - frame.top - frame.bottom;
    if (room_width <= 0 || room_height <= 0) return std::nullopt;
    if (width <= room_width && height <= room_height) return std::nullopt;
    const int w = std::min(width, room_width);
    const int h = std::min(height, room_height);
    return Area { work.x + frame.left + (room_width - w) / 2, work.y + frame.top, w, h };
}

Area cascade_from(Area from, Area work, Frame frame)
{
    const int right = work.x + work.width - frame.right;
    const int bottom = work.y + work.height - frame.bottom;
    Area placed { from.x + CASCADE_STEP, from.y + CASCADE_STEP, from.width, from.height };
    placed.width = std::min(placed.width, right - placed.x);
    placed.height = std::min(placed.height, bottom - placed.y);
    if (placed.width >= std::min(MIN_WIDTH, from.width) && placed.height >= std::min(MIN_HEIGHT, from.height))
        return placed;
    const int x = work.x + frame.left;
    const int y = work.y + frame.top;
    return Area { x, y, std::max(1, std::min(from.width, right - x)), std::max(1, std::min(from.height, bottom - y)) };
}

// The place of a new window opened from the focused one (or, without one,
// the active one), when the window layer knows the work area it is in.
std::optional<WindowGeometry> App::cascaded_geometry()
{
    WindowState* from = active.get();
    if (auto focused = parked.find(focused_number); focused_number != active_number && focused != parked.end())
        from = focused->second.get();
    if (!from || !from->window) return std::nullopt;
    SDL_Window* window = from->window->window.get();
    if ((SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0) return std::nullopt;
    Area inner;
    SDL_GetWindowPosition(window, &inner.x, &inner.y);
    SDL_GetWindowSize(window, &inner.width, &inner.height);
    const Frame frame = frame_of(window);
    const std::optional<Area> work = usable_area(window);
    if (!work) return std::nullopt;
    const Area placed = cascade_from(inner, *work, frame);
    // A window is created at its frame's corner, as a restored one is.
    WindowGeometry geometry {
        .x = placed.x - frame.left,
        .y = placed.y - frame.top,
        .width = static_cast<std::uint32_t>(placed.width),
        .height = static_cast<std::uint32_t>(placed.height),
        .full_screen = false,
    };
    if (!geometry.is_plausible()) return std::nullopt;
    return geometry;
}

// A window of the default size is made smaller when the screen's work area
// cannot hold it in its frame (a laptop's screen of the default's size
// under a window manager that puts a title bar above it).
bool fit_new_window(SDL_Window* window, bool framed_only)
{
    const Frame frame = frame_of(window);
    const bool framed = frame.top != 0 || frame.left != 0 || frame.bottom != 0 || frame.right != 0;
    if (framed_only && !framed) return false;
    const std::optional<Area> work = usable_area(window);
    if (!work) return framed;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const auto fitted = fit_to_work_area(width, height, *work, frame);
    if (fitted) {
        SDL_SetWindowMinimumSize(window, std::min(MIN_WIDTH, fitted->width), std::min(MIN_HEIGHT, fitted->height));
        SDL_SetWindowSize(window, fitted->width, fitted->height);
        SDL_SetWindowPosition(window, fitted->x, fitted->y);
    }
    return framed;
}

void App::create_window(loop::EventLoop& loop, std::optional<WindowGeometry> geometry)
{
    WindowAttributes a = window_attributes(geometry);
    const std::string title(a.title);
    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow(title.c_str(), a.x, a.y, a.width, a.height, a.flags));
    if (!window) {
        fail(loop, "cannot open a window");
        return;
    }
    SDL_SetWindowMinimumSize(window.get(), a.min_width, a.min_height);
    // The window manager may tell the frame only after the window is shown:
    // until it has, or for a while, the window's events fit it again.
    active->fit_until = !geometry && !fit_new_window(window.get(), false) ? now() + FIT_WAIT_MS : 0;
    if (SDL_GetWindowSurface(window.get()) == nullptr) {
        fail(loop, "cannot draw into the window");
        return;
    }
    if (active->window) window_ids.erase(SDL_GetWindowID(active->window->window.get()));
    window_ids[SDL_GetWindowID(window.get())] = active_number;
    active->window = Window { std::move(window), false };
    active->pointer_hidden = false;
    active->cursor_shape = 0;
    active->ime_allowed = false;
    update_title();
    report_geometry(loop);
    // No redraw is asked for here: the system asks for the new window to be
    // painted once it is on the screen (its expose event), and a frame drawn
    // before that would be drawn whole a second time. Should it never ask,
    // the core's first messages make the window dirty and the loop turn
    // draws it.
}

bool App::on_a_monitor(const WindowGeometry& geometry)
{
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        // Display bounds are in the same logical pixels as window positions.
        const double x = geometry.x;
        const double y = geometry.y;
        if (x >= bounds.x && x < static_cast<double>(bounds.x) + bounds.w && y >= bounds.y
            && y < static_cast<double>(bounds.y) + bounds.h)
            return true;
    }
    return false;
}

std::optional<WindowGeometry> App::window_geometry(SDL_Window* window)
{
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // The outer corner lies the decorations' size above and left of the
    // inner one; a window layer that knows no decorations gives none.
    const Frame frame = frame_of(window);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const auto saturate = [](long long v) {
        return static_cast<std::int32_t>(std::clamp<long long>(
            v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    WindowGeometry g {
        .x = saturate(static_cast<long long>(x) - frame.left),
        .y = saturate(static_cast<long long>(y) - frame.top),
        .width = static_cast<std::uint32_t>(std::max(width, 0)),
        .height = static_cast<std::uint32_t>(std::max(height, 0)),
        .full_screen = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0,
    };
    if (!g.is_plausible()) return std::nullopt;
    return g;
}

WindowGeometry geometry_to_report(const WindowGeometry& seen, std::optional<NormalGeometry>& normal)
{
    if (!seen.full_screen) {
        normal = NormalGeometry { seen.x, seen.y, seen.width, seen.height };
        return seen;
    }
    if (!normal) return seen;
    return WindowGeometry { normal->x, normal->y, normal->width, normal->height, true };
}

void App::report_geometry(loop::EventLoop& loop)
{
    if (!active->window) return;
    const auto g = window_geometry(active->window->window.get());
    if (!g) return;
    const WindowGeometry report = geometry_to_report(*g, active->normal_geometry);
    if (active->reported_geometry == report) return;
    active->reported_geometry = report;
    send_to_core(loop, ToCore { ToCore::Geometry { report } });
}

std::string App::title() const
{
    if (active->active_tab >= active->tab_rows.size()) return std::string(PROGRAM_TITLE);
    const auto& row = active->tab_rows[active->active_tab];
    const bool muted = (row.flags & 0x01) != 0;
    std::string text = row.title;
    if (active->browser.tab_sounding(row))
        text += muted ? " \u2013 Muted \u2013 " : " \u2013 Audio playing \u2013 ";
    else
        text += " \u2013 ";
    text += PROGRAM_TITLE;
    return text;
}

void App::update_title()
{
    std::vector<dock_menu::DockRow> rows;
    rows.reserve(active->tab_rows.size());
    for (std::size_t i = 0; i < active->tab_rows.size(); ++i) {
        const auto& row = active->tab_rows[i];
        rows.push_back(dock_menu::DockRow {
            .title = row.title,
            .active = i == active->active_tab,
            .sounding = active->browser.tab_sounding(row),
            .muted = (row.flags & 0x01) != 0,
        });
    }
    const std::string text = title();
    if (active->window) {
        SDL_SetWindowTitle(active->window->window.get(), text.c_str());
        x_title::name_window(active->window->window.get(), text);
    }
    dock_menu::set(rows);
    // The tab the window shows, by its title, for the tests that watch the window.
    if (frame_trace && text != active->traced_title) {
        active->traced_title = text;
        const std::string line = fmt::format("brimtal-interface: at {} ms: title \"{}\"\n", now(), text);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

// ---- the core and the end ----

void App::fail(loop::EventLoop& loop, std::string message)
{
    exit_message = std::move(message);
    loop.exit();
}

bool App::write_to_core(loop::EventLoop& loop, const ToCore& message)
{
    if (output_ended) return false;
    const auto written = protocol::interface::to_core::write_to_core(*out, message);
    if (written) return true;
    const auto& e = written.error();
    switch (e.kind) {
    case protocol::error::ProtocolError::Kind::Invalid:
    case protocol::error::ProtocolError::Kind::TooLong:
        // One value the interface made cannot go on the wire: that message
        // is dropped, the windows stay.
        print_line("message to the trusted core dropped: " + e.display());
        return false;
    case protocol::error::ProtocolError::Kind::Io:
    case protocol::error::ProtocolError::Kind::UnexpectedKind:
    case protocol::error::ProtocolError::Kind::WrongLength:
        fail(loop, "cannot write to the trusted core: " + e.display());
        return false;
    }
    std::unreachable();
}

void App::send_to_core(loop::EventLoop& loop, const ToCore& message)
{
    if (active_number != announced_number) {
        if (!write_to_core(loop, ToCore { ToCore::SelectWindow { active_number } })) return;
        announced_number = active_number;
    }
    (void)write_to_core(loop, message);
}

void App::resumed(loop::EventLoop& loop)
{
    resumed_once = true;
    redraw_event_type = loop.redraw_type();
    if (active->window || !first_geometry.decided) return;
    create_first_window(loop);
}

void App::create_first_window(loop::EventLoop& loop)
{
    std::optional<WindowGeometry> geometry = first_geometry.geometry;
    if (geometry && !on_a_monitor(*geometry)) geometry.reset();
    create_window(loop, geometry);
}

void App::user_event(loop::EventLoop& loop, incoming::Incoming event)
{
    using incoming::Incoming;
    if (!first_geometry.decided) {
        first_geometry.decided = true;
        if (const auto* restore = std::get_if<Incoming::RestoreGeometry>(&event.value))
            first_geometry.geometry = restore->geometry;
        (void)switch_window(1);
        if (!active->window && resumed_once) create_first_window(loop);
        if (loop.exiting()) return;
    }
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Incoming::Dock> || std::is_same_v<T, Incoming::MenuBar>) {
                (void)switch_window(focused_number);
                incoming(loop, std::move(event));
            } else if constexpr (std::is_same_v<T, Incoming::WindowNumber>) {
                target_number = e.window;
            } else if constexpr (std::is_same_v<T, Incoming::OpenWindow>) {
                open_window(loop, e.window, e.geometry);
            } else if constexpr (std::is_same_v<T, Incoming::CloseWindow>) {
                close_window(e.window);
            } else if constexpr (std::is_same_v<T, Incoming::End>) {
                incoming(loop, std::move(event));
            } else if constexpr (std::is_same_v<T, Incoming::RestoreGeometry>) {
                // Only the first event's geometry counts (above).
            } else {
                if (switch_window(target_number)) incoming(loop, std::move(event));
            }
        },
        event.value);
}

// ---- keeping the window in step with its model ----

void App::allow_ime()
{
    const bool want = active->ime_forced || model::typing_target(active->browser).has_value();
    if (want == active->ime_allowed || !active->window) return;
    // SDL couples text events with input methods: text input stays on (the
    // address field needs its text); the permission is remembered for the
    // placing of the candidate window.
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    active->ime_allowed = want;
}

void App::update_cursor()
{
    const bool hide = model::pointer_hidden(active->browser, now());
    if (hide != active->pointer_hidden) {
        active->pointer_hidden = hide;
        if (active->window) SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    }
    const std::uint8_t shape = model::cursor(active->browser);
    if (shape != active->cursor_shape) {
        active->cursor_shape = shape;
        if (active->window && shape < cursors.size()) {
            // The alias (link-drag) shape has no system cursor here: the arrow.
            static constexpr std::array<SDL_SystemCursor, 5> SYSTEM { SDL_SYSTEM_CURSOR_ARROW,
                SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_SIZEWE,
                SDL_SYSTEM_CURSOR_SIZENS };
            if (!cursors[shape]) cursors[shape].reset(SDL_CreateSystemCursor(SYSTEM[shape]));
            if (cursors[shape]) SDL_SetCursor(cursors[shape].get());
        }
    }
}

std::pair<std::uint32_t, std::uint32_t> App::pixel_size() const
{
    if (!active->window) return { 0, 0 };
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(active->window->window.get(), &width, &height);
    return { static_cast<std::uint32_t>(std::max(width, 0)),
        static_cast<std::uint32_t>(std::max(height, 0)) };
}

void App::request_redraw()
{
    if (!active->window) return;
    const auto [width, height] = pixel_size();
    if (!pacing::drawable(width, height)) return; // nothing can be drawn until a resize
    if (active->window->redraw_requested) return; // one request, one redraw
    active->window->redraw_requested = true;
    if (redraw_event_type == 0) return;
    SDL_Event e {};
    e.type = redraw_event_type;
    e.user.windowID = SDL_GetWindowID(active->window->window.get());
    (void)SDL_PushEvent(&e);
}

} // namespace brimtal_interface::app
