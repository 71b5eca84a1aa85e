// A private X server for a test, the programs that look at it and type into
// it (ImageMagick's import, xdotool), and the screenshots they take.
#pragma once

#include "brimtal_base/testing/testdata.hpp"

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brimtal_interface::testing {

// Runs a program; its standard output, or none when it could not run or failed.
inline std::optional<std::string> run_capture(std::vector<std::string> argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// A private X server for one test, on a display number it picks itself
// (as xvfb-run -a does), with one screen of the size given.
// Sends the window WM_DELETE_WINDOW on the given display, as a window
// manager's close button does; false when the display cannot be opened or
// the event not sent. In x_server.cpp, which alone includes Xlib: its macros
// (None, Status, Bool, ...) would otherwise reach every file batched after
// one that includes this header.
[[nodiscard]] bool request_window_close(const std::string& display, unsigned long window);

class Xvfb {
public:
    explicit Xvfb(std::string size = "1600x1000x24")
    {
        std::string program = brimtal_base::testing::program_path("Xvfb");
        if (program.empty()) return;
        int ready[2];
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args { std::move(program), "-displayfd", "3", "-screen", "0",
            std::move(size), "-nolisten", "tcp", "-ac" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            m_pid = -1;
            close(ready[0]);
            return;
        }
        std::string number;
        pollfd p { ready[0], POLLIN, 0 };
        char c = 0;
        while (poll(&p, 1, 10'000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty()) m_display = ":" + number;
    }

    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    [[nodiscard]] const std::string& display() const { return m_display; }

    // Runs xdotool against this server; its output, or none when it failed
    // or ran a minute (a search that waits for a window that never comes).
    [[nodiscard]] std::optional<std::string> xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), { "timeout", "60", "env", "DISPLAY=" + m_display, "xdotool" });
        return run_capture(std::move(args));
    }

    // Asks the window to close, as a window manager's close button does.
    [[nodiscard]] bool request_close(unsigned long window) const { return request_window_close(m_display, window); }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// A screenshot's pixels, 3 bytes each, in rows.
struct Screen {
    std::string rgb;
    int width = 0;

    // The colour at (x, y) as 0xRRGGBB; none outside the picture.
    [[nodiscard]] std::optional<std::uint32_t> at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
        if (x < 0 || y < 0 || x >= width || i + 3 > rgb.size()) return std::nullopt;
        const auto b
            = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[k])); };
        return b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    }
};

inline std::optional<Screen> pixels_of(const std::string& png, int width)
{
    auto rgb = run_capture({ "convert", png, "-depth", "8", "rgb:-" });
    if (!rgb) return std::nullopt;
    return Screen { std::move(*rgb), width };
}

// A screenshot of the whole screen saved as png; its pixels.
inline std::optional<Screen> screenshot(const Xvfb& server, const std::string& png, int width)
{
    if (!run_capture({ "import", "-display", server.display(), "-window", "root", png })) return std::nullopt;
    return pixels_of(png, width);
}

// Screenshots until two in a row are the same (nothing on the screen is
// being drawn any more), for up to 20 s; the last one.
inline std::optional<Screen> settled_screenshot(const Xvfb& server, const std::string& png, int width)
{
    std::optional<Screen> last = screenshot(server, png, width);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (last && std::chrono::steady_clock::now() < end) {
        std::optional<Screen> next = screenshot(server, png, width);
        if (!next || next->rgb == last->rgb) return next;
        last = std::move(next);
    }
    return last;
}

} // namespace brimtal_interface::testing
