// brimtal-interface as a process against a scripted core: SDL's offscreen
// driver where no monitor matters, a private Xvfb where one does.
#include "child.hpp"
#include "support.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brimtal_interface::testing {
namespace {

using interface_core::session::WindowGeometry;
using protocol::interface::to_core::ToCore;
using protocol::interface::to_interface::ToInterface;

const std::vector<std::string> OFFSCREEN { "SDL_VIDEODRIVER=offscreen", "PATH=/usr/bin:/bin" };

ToCore geometry_message(WindowGeometry g)
{
    return ToCore { ToCore::Geometry { g } };
}

std::vector<std::uint8_t> frame_of(const ToInterface& message)
{
    protocol::io::MemorySink sink;
    EXPECT_TRUE(protocol::interface::to_interface::write_to_interface(sink, message));
    return sink.bytes;
}

TEST(Process, EmptyInputEndsQuietly)
{
    Child child(OFFSCREEN);
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_text(), "brimtal-interface: confined: not confined\n");
}

TEST(Process, ReportsTheConfinementItWasGiven)
{
    auto environment = OFFSCREEN;
    environment.push_back("BRIMTAL_CONFINEMENT=no new privileges,landlock");
    Child child(environment);
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(
        child.error_text(), "brimtal-interface: confined: no new privileges, landlock, by its parent\n");
}

TEST(Process, AnUnacceptedKindEndsAfterTheEventsBeforeIt)
{
    Child child(OFFSCREEN);
    const WindowGeometry saved { 100, 60, 1200, 800, false };
    child.send(ToInterface { ToInterface::RestoreGeometry { saved } });
    child.write_bytes({ 7, 0, 0, 0, 0 });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 1);
    // Window 1 was opened first.
    EXPECT_EQ(messages_in(child.all_output()), std::vector<ToCore> { geometry_message(saved) });
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: bad message from the trusted core: message kind 7 is not accepted here\n");
}

TEST(Process, InputEndingInsideAFrame)
{
    const auto frame = frame_of(ToInterface { ToInterface::WindowNumber { 2 } });
    {
        Child child(OFFSCREEN);
        child.write_bytes({ frame.begin(), frame.end() - 1 });
        child.close_input();
        EXPECT_EQ(child.wait_exit(), 1);
        const std::string err = child.error_text();
        const std::string expected = "brimtal-interface: confined: not confined\n"
                                     "brimtal-interface: bad message from the trusted core: "
                                     "pipe input or output failed: ";
        EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
    }
    {
        Child child(OFFSCREEN);
        child.write_bytes({ frame.begin(), frame.begin() + 3 });
        child.close_input();
        EXPECT_EQ(child.wait_exit(), 0);
        EXPECT_EQ(child.error_text(), "brimtal-interface: confined: not confined\n");
    }
}

TEST(Process, FirstGeometryOpensWindowOneThereAndIsReportedOnce)
{
    Child child(OFFSCREEN);
    const WindowGeometry saved { 100, 60, 1200, 800, false };
    child.send(ToInterface { ToInterface::RestoreGeometry { saved } });
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1000, 700, false } } });
    child.send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(messages_in(child.all_output()), std::vector<ToCore> { geometry_message(saved) });
}

TEST(Process, AfterAnotherFirstEventAGeometryChangesNothing)
{
    Child child(OFFSCREEN);
    child.send(ToInterface { ToInterface::WindowNumber { 1 } });
    child.send(ToInterface { ToInterface::RestoreGeometry { { 100, 60, 1200, 800, false } } });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    const auto messages = messages_in(child.all_output());
    ASSERT_EQ(messages.size(), 1U);
    const auto& g = std::get<ToCore::Geometry>(messages[0].value).window;
    EXPECT_EQ(g.width, 1440U);
    EXPECT_EQ(g.height, 900U);
}

TEST(Process, WindowsByNumber)
{
    Child child(OFFSCREEN);
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1200, 800, false } } });
    child.send(ToInterface { ToInterface::CloseWindow { 1 } }); // the only window stays
    child.send(ToInterface { ToInterface::OpenWindow { 2, WindowGeometry { 10, 20, 1100, 700, false } } });
    child.send(ToInterface { ToInterface::OpenWindow { 5, WindowGeometry { 30, 40, 1000, 650, false } } });
    child.send(ToInterface { ToInterface::CloseWindow { 5 } });
    child.send(ToInterface { ToInterface::CloseWindow { 2 } });
    child.send(ToInterface { ToInterface::OpenWindow { 3, WindowGeometry { 50, 60, 1000, 640, false } } });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    // Each new window reports its geometry, announced by its number.
    const std::vector<ToCore> expected {
        geometry_message({ 0, 0, 1200, 800, false }),
        ToCore { ToCore::SelectWindow { 2 } },
        geometry_message({ 10, 20, 1100, 700, false }),
        ToCore { ToCore::SelectWindow { 5 } },
        geometry_message({ 30, 40, 1000, 650, false }),
        ToCore { ToCore::SelectWindow { 3 } },
        geometry_message({ 50, 60, 1000, 640, false }),
    };
    EXPECT_EQ(messages_in(child.all_output()), expected);
    EXPECT_EQ(child.error_text(), "brimtal-interface: confined: not confined\n");
}

TEST(Process, ACoreThatStopsReadingEndsTheInterface)
{
    Child child(OFFSCREEN);
    child.close_output();
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1200, 800, false } } });
    EXPECT_EQ(child.wait_exit(), 1);
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: cannot write to the trusted core: Broken pipe\n");
}

TEST(Process, NoDisplayNoEventLoop)
{
    Child child({ "SDL_VIDEODRIVER=x11", "DISPLAY=:9999", "PATH=/usr/bin:/bin" });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 1);
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: cannot open the event loop\n");
}

// ---- on a real X server ----

// Runs a program; its standard output, or none when it could not run or failed.
std::optional<std::string> run_capture(std::vector<std::string> argv)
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

// A private X server for one test, on a display number it picks itself.
class Xvfb {
public:
    Xvfb()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int ready[2];
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char program[] = "/usr/bin/Xvfb";
        char displayfd[] = "-displayfd";
        char three[] = "3";
        char screen[] = "-screen";
        char zero[] = "0";
        char size[] = "1920x1080x24";
        char no_tcp[] = "-nolisten";
        char tcp[] = "tcp";
        char open_access[] = "-ac";
        char* argv[] = { program, displayfd, three, screen, zero, size, no_tcp, tcp, open_access, nullptr };
        const int spawned = posix_spawn(&m_pid, program, &actions, nullptr, argv, environ);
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

    [[nodiscard]] const std::string& display() const { return m_display; }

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

std::optional<Screen> pixels_of(const std::string& png, int width)
{
    auto rgb = run_capture({ "convert", png, "-depth", "8", "rgb:-" });
    if (!rgb) return std::nullopt;
    return Screen { std::move(*rgb), width };
}

TEST(Process, WindowOnAnXServer)
{
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "no X server: /usr/bin/Xvfb is missing or did not start";
    if (!run_capture({ "import", "-version" }))
        GTEST_SKIP() << "ImageMagick's import is missing: no screenshot can be taken";

    Child child({ "SDL_VIDEODRIVER=x11", "DISPLAY=" + server.display(), "PATH=/usr/bin:/bin" });
    const WindowGeometry saved { 100, 60, 1200, 800, false };
    child.send(ToInterface { ToInterface::RestoreGeometry { saved } });
    // The window is open once its geometry is reported.
    auto first = child.read_output(5);
    ASSERT_EQ(first.size(), 5U);
    const auto rest = child.read_output(first[4]);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(messages_in(first), std::vector<ToCore> { geometry_message(saved) });

    const std::string png = std::string(BRIMTAL_TEST_BINARY_DIR) + "/interface_window.png";
    std::optional<Screen> screen;
    for (int attempt = 0; attempt < 50 && !(screen && screen->at(700, 460) == 0x121214U); ++attempt) {
        usleep(50'000);
        ASSERT_TRUE(run_capture({ "import", "-display", server.display(), "-window", "root", png }));
        screen = pixels_of(png, 1920);
    }
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->at(700, 460), 0x121214U) << "the window's background is not on the screen: " << png;
    EXPECT_EQ(screen->at(100, 60), 0x121214U);   // its top-left pixel
    EXPECT_EQ(screen->at(1299, 859), 0x121214U); // its bottom-right pixel
    EXPECT_NE(screen->at(99, 59), 0x121214U);
    EXPECT_NE(screen->at(1300, 860), 0x121214U);

    child.send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_text(), "brimtal-interface: confined: not confined\n");
}

} // namespace
} // namespace brimtal_interface::testing
