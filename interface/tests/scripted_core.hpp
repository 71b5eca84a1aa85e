// brimtal-interface on a private X server driven by a scripted core: it
// sends framed messages, reads what comes back, takes screenshots and types
// and points with xdotool. The screenshots are kept beside the test output.
#pragma once

#include "app_fixture.hpp"
#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "child.hpp"
#include "x_server.hpp"

#include <algorithm>
#include <functional>
#include <regex>

namespace brimtal_interface::testing {

using interface_core::canvas::PageKey;
using interface_types::session::WindowGeometry;
using protocol::interface::to_interface::ToInterface;
namespace wire = protocol::interface::to_interface;

inline constexpr int SCREEN_WIDTH = 1600;

inline std::string output_path(std::string_view name)
{
    return std::string(BRIMTAL_TEST_BINARY_DIR) + "/" + std::string(name);
}

inline ToInterface channel_of(std::uint32_t number, std::vector<std::pair<std::uint16_t, std::string>> pages)
{
    ToInterface::Channel channel { interface_types::channel::Channel::empty() };
    channel.channel.number = number;
    channel.channel.address = "teefax";
    for (const auto& [page, title] : pages)
        channel.channel.slots[*interface_types::channel::page_index(page)] = { title, 2 };
    return ToInterface { channel };
}

// The damage of the last frame line from byte `from` of the trace: boxes and pixels.
inline std::optional<std::pair<std::size_t, std::size_t>> last_damage(const std::string& trace, std::size_t from)
{
    static const std::regex LINE("frame at [0-9]+ ms: [^\n]*damage ([0-9]+) boxes, ([0-9]+) pixels");
    std::optional<std::pair<std::size_t, std::size_t>> found;
    const std::string rest = trace.substr(std::min(from, trace.size()));
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), LINE); it != std::sregex_iterator(); ++it)
        found = std::pair { std::stoul((*it)[1]), std::stoul((*it)[2]) };
    return found;
}

class ScriptedCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The X and SDL libraries leak at exit, which the sanitizers report as
        // the interface's failure; the same tests run in the optimised build.
        if (brimtal_base::testing::SANITIZED) GTEST_SKIP() << "the real window is tested in the optimised build";
        SKIP_WITHOUT_PROGRAMS("Xvfb", "xdotool", "import", "convert");
        server = std::make_unique<Xvfb>();
        if (server->display().empty()) SKIP_FOR_MISSING("no X server: Xvfb did not start");
        if (!server->xdotool({ "version" })) SKIP_FOR_MISSING("xdotool did not run");
    }

    // The interface on the server with frame tracing, its first window at
    // the top left of the screen, 1,440 x 900; waits for the first frame.
    std::unique_ptr<Child> start(WindowGeometry geometry = { 0, 0, 1440, 900, false })
    {
        auto child = std::make_unique<Child>(std::vector<std::string> { "SDL_VIDEODRIVER=x11",
            "DISPLAY=" + server->display(), "PATH=/usr/bin:/bin", "BRIMTAL_FRAME_TRACE=1",
            // Without a session bus the libraries would start one of their
            // own, which outlives the test and keeps its output open.
            "DBUS_SESSION_BUS_ADDRESS=disabled:" });
        child->send(ToInterface { ToInterface::RestoreGeometry { geometry } });
        // What came before the first frame (the new window's focus, where
        // the server gives it one at once) is kept for `until`.
        before_first_frame.clear();
        before_first_frame = until(*child, ToCore { ToCore::FirstFrame {} });
        EXPECT_FALSE(before_first_frame.empty());
        return child;
    }

    // Messages up to and with the one wanted; all of them, the wanted one
    // last (the last one read when it never came). A message the window
    // sent before its first frame counts, once.
    std::vector<ToCore> until(Child& child, const ToCore& wanted)
    {
        if (const auto early = std::ranges::find(before_first_frame, wanted); early != before_first_frame.end()) {
            before_first_frame.erase(early);
            return { wanted };
        }
        std::vector<ToCore> seen;
        while (auto message = child.next_message()) {
            seen.push_back(std::move(*message));
            if (seen.back() == wanted) return seen;
        }
        ADD_FAILURE() << "the interface did not send the message awaited";
        return seen;
    }

    // Messages up to and with the first the test accepts, as `until`.
    static std::vector<ToCore> until_that(Child& child, const std::function<bool(const ToCore&)>& wanted)
    {
        std::vector<ToCore> seen;
        while (auto message = child.next_message()) {
            seen.push_back(std::move(*message));
            if (wanted(seen.back())) return seen;
        }
        ADD_FAILURE() << "the interface did not send the message awaited";
        return seen;
    }

    // Screenshots into `png` until (x, y) shows `colour`, for up to 20 s
    // (drawing follows the message that showed a key was taken, and an
    // animation may still run); the last one.
    std::optional<Screen> showing(const std::string& png, int x, int y, std::uint32_t colour) const
    {
        std::optional<Screen> screen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            screen = screenshot(*server, png, SCREEN_WIDTH);
            if (!screen || screen->at(x, y) == colour) return screen;
            usleep(50'000);
        } while (std::chrono::steady_clock::now() < end);
        return screen;
    }

    // The window focused, the pointer off it (outside the window, on the
    // screen's bottom right), focus reported; its id.
    std::string focused_window(Child& child)
    {
        const std::string window = window_id();
        EXPECT_FALSE(window.empty());
        if (window.empty()) return window;
        EXPECT_TRUE(server->xdotool({ "mousemove", "--sync", "1590", "990" }));
        EXPECT_TRUE(server->xdotool({ "windowfocus", "--sync", window }));
        until(child, ToCore { ToCore::Focus { true } });
        return window;
    }

    std::string window_id() const
    {
        auto found = server->xdotool({ "search", "--sync", "--class", "brimtal" });
        if (!found || found->empty()) return {};
        return found->substr(0, found->find('\n'));
    }

    bool keys(const std::string& window, std::vector<std::string> keys) const
    {
        std::vector<std::string> args { "key", "--window", window, "--delay", "30" };
        args.insert(args.end(), keys.begin(), keys.end());
        return server->xdotool(args).has_value();
    }

    std::unique_ptr<Xvfb> server;
    std::vector<ToCore> before_first_frame;
};

} // namespace brimtal_interface::testing
