// The whole browser as a user runs it, for the end-to-end tests and the
// start-up measurement: a private X server (Xvfb), a private HOME with its
// own XDG folders, the real `brimtal` from the build folder with its real
// helpers beside it, its standard error read line by line with the time
// each line came, the window found, shot, typed into and closed through
// the X server, and the process table searched for everything it started.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace browser_run {

using Clock = std::chrono::steady_clock;

// A picture of a window: 0x00RRGGBB pixels, row by row.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    [[nodiscard]] std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

// The pointer as the X server shows it: ARGB pixels (alpha in the top
// byte), row by row, and the cursor's name (empty when it has none).
struct PointerPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string name;
    // No pixel of it shows: the pointer is hidden.
    [[nodiscard]] bool blank() const;
    // The same picture, whatever the names.
    [[nodiscard]] bool looks_like(const PointerPicture& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// A private X server, ended with the object.
class Display {
public:
    // The server, or the reason none could start (Xvfb missing, ...). With
    // an authority file, it takes only clients with one of its cookies.
    static std::optional<Display> start(std::string& why_not, const std::string& screen = "1920x1200x24",
        const std::string& authority = {});
    Display(Display&&) noexcept;
    Display& operator=(Display&&) = delete;
    ~Display();
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    Display() = default;
    pid_t m_pid = -1;
    std::string m_name;
};

struct Line {
    Clock::duration at; // since the launcher was started
    std::string text;
    std::size_t number = 0; // its place among the run's lines, from 0
};

// One run of `brimtal`.
class Browser {
public:
    // Starts PROGRAM (the launcher) with these arguments in this
    // environment; standard error is kept and copied to `log`.
    Browser(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment, const std::filesystem::path& log);
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    ~Browser();

    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] Clock::time_point started() const { return m_started; }
    // The first line (after `from`) the predicate takes, waiting up to `wait`.
    std::optional<Line> wait_for(const std::function<bool(std::string_view)>& wanted,
        std::chrono::milliseconds wait = std::chrono::seconds(20), std::size_t from = 0);
    [[nodiscard]] std::vector<Line> lines() const;
    [[nodiscard]] std::string all_text() const;
    // Every process started below the launcher, as seen so far (each look
    // at the process table adds the ones running now).
    const std::vector<pid_t>& descendants();
    // The command line a descendant had when it was first seen (empty when
    // it had already gone), and the launcher's own.
    [[nodiscard]] std::string command_seen(pid_t pid) const;
    [[nodiscard]] const std::string& command() const { return m_command; }
    // The launcher's exit status when it ended within `wait`, else none.
    std::optional<int> wait_exit(std::chrono::milliseconds wait);

private:
    void read_errors(int fd, std::filesystem::path log);
    pid_t m_pid = -1;
    Clock::time_point m_started;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    std::vector<pid_t> m_seen;
    std::vector<std::string> m_seen_commands; // beside m_seen
    std::string m_command;
    std::optional<int> m_status;
};

// Whether the process is still there (a zombie counts as gone: it runs nothing).
[[nodiscard]] bool is_running(pid_t pid);
[[nodiscard]] std::string command_of(pid_t pid);
// A line of /proc/PID/status, such as "NoNewPrivs", without its name.
[[nodiscard]] std::string status_field(pid_t pid, std::string_view field);

// The X side: the top-level window a process below `launcher` mapped.
class Screen {
public:
    explicit Screen(const std::string& display);
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen();
    [[nodiscard]] bool is_open() const { return m_display != nullptr; }
    // The first mapped top-level window with a title, waiting up to `wait`.
    std::optional<unsigned long> wait_window(std::chrono::milliseconds wait);
    // Every mapped top-level window as wait_window finds them, bottom first.
    std::vector<unsigned long> windows();
    [[nodiscard]] std::string title(unsigned long window);
    // WM_NAME as a client of its own reads it: the name of its type, and
    // its text as Xutf8TextPropertyToTextList decodes it in the locale the
    // tests run in ("C"); none when the window has no WM_NAME or it does
    // not decode.
    struct WmName {
        std::string type;
        std::string text;
    };
    std::optional<WmName> wm_name(unsigned long window);
    std::optional<Shot> shoot(unsigned long window);
    // Asks the window to close, as a window manager's close button does.
    bool close(unsigned long window);
    [[nodiscard]] bool exists(unsigned long window);
    // Where a top-level window lies on the screen, and its size: under a
    // window manager the top-level window is the manager's frame, its
    // decorations included.
    struct Placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    std::optional<Placement> placement(unsigned long window);
    // The program's own window in a top-level window: the one a window
    // manager framed (the first below it with a WM_STATE), else the window.
    unsigned long client_of(unsigned long window);
    // The first top-level window that a window manager has framed, waiting
    // up to `wait`: the frame shows a moment before the manager marks the
    // window in it as its client.
    std::optional<unsigned long> wait_framed_window(std::chrono::milliseconds wait);
    // The pointer as shown now (through the XFixes extension).
    std::optional<PointerPicture> pointer();
    // The first pointer the predicate takes, shown now or after a change of
    // it, waiting up to `wait` for the server's notices of changes; the last
    // one seen otherwise (or none).
    std::optional<PointerPicture> wait_pointer(
        const std::function<bool(const PointerPicture&)>& wanted, std::chrono::milliseconds wait);
    // The pointing hand a program gets from the X server's cursor font, as
    // the server shows it: through the cursor theme the client library
    // finds, and without one. Shown for a moment over a window of the
    // test's own at the screen's top left corner.
    std::vector<PointerPicture> hand_pointers();

private:
    void* m_display = nullptr;
};

// A window manager (openbox) on a display, with the environment given
// (its HOME among it), once it manages the screen; ended with the object.
class WindowManager {
public:
    static std::optional<WindowManager> start(
        const std::string& display, const std::vector<std::string>& environment, std::string& why_not);
    WindowManager(WindowManager&&) noexcept;
    WindowManager& operator=(WindowManager&&) = delete;
    ~WindowManager();

private:
    WindowManager() = default;
    pid_t m_pid = -1;
};

// Whether the line is the interface's trace of a frame it presented
// (BRIMTAL_FRAME_TRACE), not of one that changed nothing.
[[nodiscard]] bool is_presented_frame(std::string_view line);

// The window's picture once the interface has drawn what changed after
// line `from`, and what changed before the call, and its drawing has come
// to rest: a frame presented after that line, then none for longer than a
// running animation leaves between two frames (told by the frame trace,
// whose lines say how long each frame took). None when the drawing did
// not rest within `wait`.
std::optional<Shot> shoot_at_rest(
    Browser& browser, Screen& screen, unsigned long window, std::size_t from, std::chrono::milliseconds wait);

// Keys typed through the X server's test extension with xdotool, into the
// focused window ("1 0 1", "ctrl+w", "F1").
bool type_keys(const std::string& display, unsigned long window, const std::vector<std::string>& keys);
// Types the text as characters into the focused window.
bool type_text(const std::string& display, unsigned long window, const std::string& text);
// Gives the window this size, as a user dragging its corner does.
bool resize_window(const std::string& display, unsigned long window, int width, int height);
// Presses the first pointer button at (x, y) of the window.
bool click(const std::string& display, unsigned long window, int x, int y);
// Moves the pointer to (x, y) of the window.
bool move_pointer(const std::string& display, unsigned long window, int x, int y);

// Writes the shot as a PNG picture.
bool write_png(const Shot& shot, const std::filesystem::path& path);

// A PulseAudio server of the test's own, as a desktop runs one: in the
// runtime folder and with the client configuration that the environment
// names (XDG_RUNTIME_DIR, XDG_CONFIG_HOME), no system configuration, no
// autospawn, and one null sink whose monitor is recorded; ended with the
// object.
class SoundServer {
public:
    static constexpr int RATE_HZ = 48'000;
    // The server once it answers, or why none could start (pulseaudio not
    // installed, ...). Its own lines go to `log`.
    static std::optional<SoundServer> start(
        const std::vector<std::string>& environment, const std::filesystem::path& log, std::string& why_not);
    SoundServer(SoundServer&&) noexcept;
    SoundServer& operator=(SoundServer&&) = delete;
    ~SoundServer();
    // Ends the server (and any recording) and starts a new one in its
    // place, as a desktop's sound server that ended and came back; whether
    // it answers.
    bool restart(const std::filesystem::path& log, std::string& why_not);
    // Stops the server's process, as a sound server that takes connections
    // and never answers them; resume lets it go on. (pactl waits while it
    // is stopped.)
    void pause() const;
    void resume() const;
    // What `pactl ARGUMENTS...` printed, none when it failed.
    [[nodiscard]] std::optional<std::string> pactl(const std::vector<std::string>& arguments) const;
    // Starts recording the sink's monitor into `file`: mono, signed
    // 16-bit, RATE_HZ.
    bool record(const std::filesystem::path& file);
    // Waits up to `wait` until the samples recorded so far are `enough`,
    // and gives them (those there are, when the wait ran out).
    std::vector<std::int16_t> wait_recorded(const std::function<bool(std::span<const std::int16_t>)>& enough,
        std::chrono::milliseconds wait) const;
    // Ends the recording and gives its samples.
    std::vector<std::int16_t> stop_recording();

private:
    SoundServer() = default;
    pid_t m_pid = -1;
    pid_t m_recorder = -1;
    std::vector<std::string> m_environment;
    std::filesystem::path m_file;
};

} // namespace browser_run
