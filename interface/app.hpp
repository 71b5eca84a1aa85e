// The whole state of the interface process: one window state per window
// of the core's numbering, the active one first, the others parked by
// number; the pipe to the core; the way the process ends.
#pragma once

#include "draw_cpu/painter.hpp"
#include "interface/incoming.hpp"
#include "interface/loop.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/session.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/io.hpp"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_video.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brimtal_interface::app {

using interface_core::session::WindowGeometry;

// Default and least inner size of a window, in logical pixels.
inline constexpr int DEFAULT_WIDTH = 1440;
inline constexpr int DEFAULT_HEIGHT = 900;
inline constexpr int MIN_WIDTH = 1000;
inline constexpr int MIN_HEIGHT = 640;
inline constexpr std::string_view PROGRAM_TITLE = "Brimtal";
// Room at the left of the tab strip in the browser model: the system
// decorates the windows, so none.
inline constexpr double STRIP_INSET = 0;
// The window's colour behind everything drawn.
inline constexpr std::uint32_t WINDOW_BACKGROUND = 0x121214;

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// A window of the window layer; its frame buffer is the window's surface.
struct Window {
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    bool redraw_requested = false;
};

// The last decoded page image of a page, against which change frames decode.
struct HeldFrame {
    std::uint32_t version = 0;
    std::vector<std::uint8_t> indices; // 240,000 palette indices
};

struct NormalGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What a new window is made with.
struct WindowAttributes {
    std::string_view title = PROGRAM_TITLE;
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    int width = DEFAULT_WIDTH;
    int height = DEFAULT_HEIGHT;
    int min_width = MIN_WIDTH;
    int min_height = MIN_HEIGHT;
    std::uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI; // decorated by the system
};

[[nodiscard]] WindowAttributes window_attributes(const std::optional<WindowGeometry>& geometry);

// The geometry to report for what the window layer gives: a maximised
// window reports where it returns to when restored (the last normal
// geometry, with the flag set); a normal one becomes the normal geometry.
[[nodiscard]] WindowGeometry geometry_to_report(
    const WindowGeometry& seen, std::optional<NormalGeometry>& normal);

struct WindowState {
    interface_core::browser::Browser browser;
    draw_cpu::Painter painter;
    std::vector<interface_core::browser::TabRow> tab_rows;
    std::size_t active_tab = 0;
    // The channels the core reports sounding, ascending; kept by the shell
    // until the model keeps them with its tab strip.
    std::vector<std::uint32_t> sounding;
    std::optional<Window> window;
    std::unordered_map<interface_core::canvas::PageKey, HeldFrame> held_frames;
    std::uint64_t last_redraw = 0;
    bool dirty = false;
    std::optional<WindowGeometry> reported_geometry;
    std::optional<NormalGeometry> normal_geometry;
    bool ime_forced = false;
    bool ime_allowed = false;
    bool pointer_hidden = false;
    std::uint8_t cursor_shape = 0;

    WindowState();
    [[nodiscard]] static std::unique_ptr<WindowState> make() { return std::make_unique<WindowState>(); }
};

// The saved geometry of the first window: decided by the first event.
struct FirstGeometry {
    bool decided = false;
    std::optional<WindowGeometry> geometry;
};

struct CursorDeleter {
    void operator()(SDL_Cursor* cursor) const { SDL_FreeCursor(cursor); }
};

struct App {
    std::unique_ptr<WindowState> active = WindowState::make();
    std::map<std::uint32_t, std::unique_ptr<WindowState>> parked;
    std::unordered_map<std::uint32_t, std::uint32_t> window_ids; // SDL window id → number
    std::uint32_t active_number = 1;
    std::uint32_t target_number = 1;
    std::uint32_t announced_number = 1;
    std::uint32_t focused_number = 1;
    std::unique_ptr<protocol::io::ByteSink> out; // the pipe to the core, 8 KiB buffered
    std::optional<std::string> exit_message;
    loop::Clock::time_point start = loop::Clock::now();
    bool frame_trace = false;
    bool resumed_once = false;
    FirstGeometry first_geometry;
    std::optional<WindowGeometry> next_window_geometry;
    std::array<std::unique_ptr<SDL_Cursor, CursorDeleter>, 5> cursors; // made on first use
    std::uint32_t redraw_event_type = 0;                               // the loop's, known from resumed

    // Writes to standard output unless given another sink (tests).
    [[nodiscard]] static App create(bool frame_trace, std::unique_ptr<protocol::io::ByteSink> out = nullptr);

    // Milliseconds since start, stopping at the largest value.
    [[nodiscard]] std::uint64_t now() const;

    // ---- the loop's entries ----
    void resumed(loop::EventLoop& loop);
    void user_event(loop::EventLoop& loop, incoming::Incoming event);
    void window_event(loop::EventLoop& loop, const SDL_WindowEvent& event);
    void redraw_event(loop::EventLoop& loop, std::uint32_t window_id);
    void about_to_wait(loop::EventLoop& loop);

    // ---- windows by number ----
    bool switch_window(std::uint32_t number);
    void open_window(loop::EventLoop& loop, std::uint32_t number, std::optional<WindowGeometry> geometry);
    void close_window(std::uint32_t number);
    void create_window(loop::EventLoop& loop, std::optional<WindowGeometry> geometry);
    [[nodiscard]] static bool on_a_monitor(const WindowGeometry& geometry);
    [[nodiscard]] static std::optional<WindowGeometry> window_geometry(SDL_Window* window);
    void report_geometry(loop::EventLoop& loop);
    void update_title();
    [[nodiscard]] std::string title() const;

    // ---- the core and the end ----
    void fail(loop::EventLoop& loop, std::string message);
    void send_to_core(loop::EventLoop& loop, const protocol::interface::to_core::ToCore& message);
    void incoming(loop::EventLoop& loop, incoming::Incoming event);

    // ---- keeping the window in step with its model ----
    void allow_ime();
    void update_cursor();
    void request_redraw();
    // The frame of the active window in device pixels; 0 × 0 without one.
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> pixel_size() const;
    // Draws the active window when it is drawable and marks it drawn.
    void redraw(loop::EventLoop& loop);

private:
    void create_first_window(loop::EventLoop& loop);
    // Writes one message; false when it was dropped or the write failed.
    bool write_to_core(loop::EventLoop& loop, const protocol::interface::to_core::ToCore& message);
};

// Writes out what the App holds for the core, closes every window and gives
// the exit message: none for an orderly end.
[[nodiscard]] std::optional<std::string> ended(App app);

} // namespace brimtal_interface::app
