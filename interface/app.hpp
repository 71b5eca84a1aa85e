// The whole state of the interface process: one window state per window
// of the core's numbering, the active one first, the others parked by
// number; the pipe to the core; the way the process ends.
#pragma once

#include "dock_menu/about.hpp"
#include "draw_cpu/painter.hpp"
#include "interface/incoming.hpp"
#include "interface/keys.hpp"
#include "interface/loop.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_types/session.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/io.hpp"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_video.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brimtal_interface::app {

// Hands a described key to the page that takes keys; true when it did something.
bool type_into_page(interface_core::browser::Browser& browser, const keys::KeyParts& parts, std::uint64_t now_ms);

using interface_types::session::WindowGeometry;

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
    const void* prepared_pixels = nullptr; // the surface whose pages were asked for at once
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

// What the window manager takes around a window and leaves of the screen.
struct Frame {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Area&, const Area&) = default;
};

// Where a new window of this inner size goes when, in its frame, it is
// larger than the work area the window manager leaves: the work area less
// the frame, as inner position and size. Nothing when it fits as it is.
[[nodiscard]] std::optional<Area> fit_to_work_area(int width, int height, Area work, Frame frame);

// How far down and right of the window it came from a new window opens.
inline constexpr int CASCADE_STEP = 30;

// Where a new window goes that nothing else places, as inner position and
// size: CASCADE_STEP down and right of the window it came from (`from`,
// inner position and size, in the frame `frame`), made smaller where the
// work area ends; where that would make it smaller than the least size,
// at the work area's top left corner instead.
[[nodiscard]] Area cascade_from(Area from, Area work, Frame frame);

// Fits a new window of the default size to the work area in its frame
// (only once the window manager has told the frame, when `framed_only`);
// true when it has told it.
bool fit_new_window(SDL_Window* window, bool framed_only);
// How long after its creation a new window is fitted once its frame is known.
inline constexpr std::uint64_t FIT_WAIT_MS = 3000;

// The geometry to report for what the window layer gives: a maximised
// window reports where it returns to when restored (the last normal
// geometry, with the flag set); a normal one becomes the normal geometry.
[[nodiscard]] WindowGeometry geometry_to_report(
    const WindowGeometry& seen, std::optional<NormalGeometry>& normal);

struct WindowState {
    interface_core::browser::Browser browser;
    draw_cpu::Painter painter;
    // The last pointer position in logical pixels; (-1, -1) once it left.
    double pointer_x = 0;
    double pointer_y = 0;
    std::vector<interface_core::browser::TabRow> tab_rows;
    std::size_t active_tab = 0;
    std::optional<Window> window;
    std::unordered_map<interface_core::canvas::PageKey, HeldFrame> held_frames;
    std::uint64_t last_redraw = 0;
    bool dirty = false;
    // A page picture came to this window: the first one is drawn at once,
    // later ones at the pace of every change from the core.
    bool picture_came = false;
    // Until then (0: done), a new window of the default size is fitted to
    // the work area as soon as the window manager tells its frame.
    std::uint64_t fit_until = 0;
    std::optional<WindowGeometry> reported_geometry;
    std::optional<NormalGeometry> normal_geometry;
    bool ime_forced = false;
    bool ime_allowed = false;
    bool pointer_hidden = false;
    std::uint8_t cursor_shape = 0;
    // None: the shell has not put the window into full screen for the model.
    // True: the window was in full screen already, and stays so when the
    // model leaves it.
    std::optional<bool> full_screen_applied;
    bool full_screen_seen = false; // a resize showed the window in full screen since
    std::optional<interface_core::canvas::PageKey> reported_opened; // the open page last told to the core
    bool about_traced = false; // the about card was open when the trace last looked
    std::string traced_title;  // the window's title when the trace last told it
    // The Back and Forward states a shown frame last drew (none: a frame
    // without them was shown since); a new window's are both off.
    std::optional<std::uint8_t> traced_steps = 0;
    std::string traced_card; // the awaited card's words a shown frame last drew; empty: none

    WindowState();
    [[nodiscard]] static std::unique_ptr<WindowState> make() { return std::make_unique<WindowState>(); }
};

// The saved geometry of the first window: decided by the first event.
struct FirstGeometry {
    bool decided = false;
    std::optional<WindowGeometry> geometry;
};

// The platform clipboard, reached through SDL once its video runs.
struct Clipboard { };

// The copyright line of the about box.
inline constexpr std::string_view COPYRIGHT = dock_menu::COPYRIGHT_LINE;
// The most clipboard text a paste takes.
inline constexpr std::size_t CLIPBOARD_LIMIT_BYTES = 4000;

// The pending geometry of a tab torn off and dropped at a screen point,
// the new window taking the size last reported: the point less 20 in each
// direction, rounded half away from zero; none when not plausible.
[[nodiscard]] std::optional<WindowGeometry> torn_off_geometry(
    double screen_x, double screen_y, const std::optional<WindowGeometry>& reported);

// The rectangles of the window's buffer to present, in device pixels.
struct PresentRects {
    std::array<SDL_Rect, draw_cpu::damage::DAMAGE_BOX_LIMIT> held {};
    std::size_t count = 0;

    [[nodiscard]] std::span<const SDL_Rect> rects() const { return { held.data(), count }; }
};

// The presenter's rectangles of the damage boxes, in their order; empty
// boxes are left out.
[[nodiscard]] PresentRects present_rects(std::span<const draw_cpu::damage::DeviceBox> boxes);

// A duration as the trace lines give it: a decimal number in the largest of
// s, ms, µs and ns in which it is at least 1 ("1.5ms").
[[nodiscard]] std::string trace_duration(std::chrono::nanoseconds duration);

// One key of a window, as the window layer reports it.
struct KeyEvent {
    keys::LogicalKey logical;                 // the key as the layout gives it
    keys::LogicalKey plain;                   // the same key without modifiers
    std::optional<std::string_view> physical; // the key-code name, when known
    std::optional<std::string_view> text;     // the text the key types, when any
    bool pressed = true;
    bool repeat = false;
};

// A wheel turn: in lines, or in device pixels.
struct WheelDelta {
    bool pixels = false;
    double x = 0;
    double y = 0;
};

// What a wheel turn asks at a scale: the lines a page that takes the
// wheel gets (down negative), and otherwise how far to scroll, in logical
// pixels or in lines.
struct WheelTurn {
    double page_x = 0;
    double page_y = 0;
    bool scroll_pixels = false;
    double scroll = 0;
};

// Pixels count 21 logical pixels a line; a line count below one line
// counts one line for the page, and scrolls as it is.
[[nodiscard]] WheelTurn wheel_turn(WheelDelta delta, double scale);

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
    bool out_is_stdout = false;                  // `out` writes the process's standard output
    bool output_ended = false;                   // the user quit: nothing more goes to the core
    std::optional<std::string> exit_message;
    // The App's clock: the loop's steady clock, or one a test drives.
    std::function<loop::Clock::time_point()> clock = loop::Clock::now;
    loop::Clock::time_point start = loop::Clock::now();
    bool frame_trace = false;
    bool resumed_once = false;
    keys::ModifierState modifiers;                 // as the last key event reported them
    std::optional<std::uint64_t> first_present_at; // when the process's first frame was shown
    FirstGeometry first_geometry;
    std::optional<WindowGeometry> next_window_geometry;
    std::array<std::unique_ptr<SDL_Cursor, CursorDeleter>, 5> cursors; // made on first use
    std::uint32_t redraw_event_type = 0;                               // the loop's, known from resumed
    std::optional<Clipboard> clipboard;                                // opened on first use
    std::vector<std::uint8_t> spare_dots; // the next page image decodes into these, then is held
    std::vector<interface_core::browser::output::Output>
        draining; // the queue being applied; kept for its storage

    // Writes to standard output unless given another sink (tests).
    [[nodiscard]] static App create(bool frame_trace, std::unique_ptr<protocol::io::ByteSink> out = nullptr);

    // Milliseconds since start, stopping at the largest value.
    [[nodiscard]] std::uint64_t now() const;

    // ---- the loop's entries ----
    void resumed(loop::EventLoop& loop);
    void user_event(loop::EventLoop& loop, incoming::Incoming event);
    // Every event of one of the windows: the window's own, keys, text and
    // the pointer. A key press takes the text input that follows it in the
    // queue.
    void window_event(loop::EventLoop& loop, std::uint32_t window_id, const SDL_Event& event);
    void redraw_event(loop::EventLoop& loop, std::uint32_t window_id);
    void about_to_wait(loop::EventLoop& loop);

    // ---- windows by number ----
    bool switch_window(std::uint32_t number);
    void open_window(loop::EventLoop& loop, std::uint32_t number, std::optional<WindowGeometry> geometry);
    void close_window(std::uint32_t number);
    void create_window(loop::EventLoop& loop, std::optional<WindowGeometry> geometry);
    [[nodiscard]] static bool on_a_monitor(const WindowGeometry& geometry);
    [[nodiscard]] static std::optional<WindowGeometry> window_geometry(SDL_Window* window);
    // Where a window opened from the focused one goes (cascade_from).
    [[nodiscard]] std::optional<WindowGeometry> cascaded_geometry();
    void report_geometry(loop::EventLoop& loop);
    void update_title();
    [[nodiscard]] std::string title() const;

    // ---- the core and the end ----
    void fail(loop::EventLoop& loop, std::string message);
    void send_to_core(loop::EventLoop& loop, const protocol::interface::to_core::ToCore& message);
    void incoming(loop::EventLoop& loop, incoming::Incoming event);

    // ---- outputs to the core and edit actions ----
    void apply_outputs(loop::EventLoop& loop);
    // Cut, Copy, Paste or Select All; true when the window needs a redraw.
    bool edit_action(dock_menu::EditAction action);
    [[nodiscard]] std::optional<std::string> clipboard_text();
    bool set_clipboard_text(std::string text);
    bool paste_into_terminal();

    // ---- keeping the window in step with its model ----
    void allow_ime();
    void update_cursor();
    void request_redraw();
    // The frame of the active window in device pixels; 0 × 0 without one.
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> pixel_size() const;
    // Draws the active window when it is drawable and marks it drawn.
    void redraw(loop::EventLoop& loop);
    // Traces the Back and Forward buttons and the awaited card of the frame
    // just shown, when they changed.
    void trace_shown(std::uint64_t at);

    // ---- input of the active window; each true result asks for a redraw ----
    void key(loop::EventLoop& loop, const KeyEvent& event);
    bool key_input(loop::EventLoop& loop, const KeyEvent& event);
    [[nodiscard]] bool is_paste_shortcut(const KeyEvent& event) const;
    void text_input(loop::EventLoop& loop, std::string_view text);
    // A composition with its cursor as a byte range of the text.
    bool ime_compose(loop::EventLoop& loop, std::string_view text,
        std::optional<std::pair<std::size_t, std::size_t>> cursor);
    bool type_committed_text(loop::EventLoop& loop, std::string_view text, std::uint64_t now_ms);
    void pointer_moved(loop::EventLoop& loop, double x, double y);
    void pointer_left();
    bool pointer_pressed(loop::EventLoop& loop, std::uint64_t now_ms);
    // SDL's button numbers: 1 primary, 2 middle, 3 secondary.
    void pointer_button(loop::EventLoop& loop, std::uint8_t button, bool pressed);
    void wheel(loop::EventLoop& loop, WheelDelta delta);
    // The window's scale: device pixels per logical pixel, 1 without a window.
    [[nodiscard]] double scale_factor() const;

private:
    void create_first_window(loop::EventLoop& loop);
    void page_image(loop::EventLoop& loop, incoming::Incoming::PageImage& image, std::uint64_t now_ms);
    void phone_key(incoming::Incoming::PhoneKey& key, std::uint64_t now_ms);
    void dock_choice(loop::EventLoop& loop, const dock_menu::DockChoice& choice);
    void menu_item(loop::EventLoop& loop, const dock_menu::Item& item, std::uint64_t now_ms);
    void standard_item(loop::EventLoop& loop, dock_menu::StandardAction action);
    void end_output(loop::EventLoop& loop);
    void apply_full_screen();
    void trace_about();
    void apply_output(loop::EventLoop& loop, interface_core::browser::output::Output&& output);
    void prune_pages(std::span<const interface_core::canvas::PageKey> keep);
    void tear_off(loop::EventLoop& loop, const interface_core::browser::output::Output::TearOffTab& tear);
    void window_action(interface_core::browser::output::WindowAction action);
    bool open_clipboard();
    // Writes one message; false when it was dropped or the write failed.
    bool write_to_core(loop::EventLoop& loop, const protocol::interface::to_core::ToCore& message);
};

// Writes out what the App holds for the core, closes every window and gives
// the exit message: none for an orderly end.
[[nodiscard]] std::optional<std::string> ended(App app);

} // namespace brimtal_interface::app
