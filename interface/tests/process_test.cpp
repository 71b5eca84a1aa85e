// brimtal-interface as a process against a scripted core on SDL's
// offscreen driver.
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
namespace process_test {
namespace {

using interface_types::session::WindowGeometry;
using protocol::interface::to_core::ToCore;
using protocol::interface::to_interface::ToInterface;

// A display, a driver or a trace switch reaches the child only when a test lists it; the tests at
// the end of this file depend on that when they leave variables out.
const std::vector<std::string> OFFSCREEN { "SDL_VIDEODRIVER=offscreen", "PATH=/usr/bin:/bin" };

ToCore geometry_message(WindowGeometry g)
{
    return ToCore { ToCore::Geometry { g } };
}

// Encodes through the protocol's own writer into memory, so that a test can cut a well-formed
// frame at a chosen byte. A failed write is recorded as a test failure but does not stop the test.
std::vector<std::uint8_t> frame_of(const ToInterface& message)
{
    protocol::io::MemorySink sink;
    EXPECT_TRUE(protocol::interface::to_interface::write_to_interface(sink, message));
    return sink.bytes;
}

TEST(Process, EmptyInputEndsQuietly)
{
    Child child(OFFSCREEN);
    // With no bytes sent, the input ends on a frame boundary, which counts as an orderly end and
    // gives status 0. The error text is compared whole, so one extra line would fail the test.
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_text(), "brimtal-interface: confined: not confined\n");
}

TEST(Process, ReportsTheConfinementItWasGiven)
{
    auto environment = OFFSCREEN;
    // The list is given with a bare comma and printed with a comma and a space. "by its parent"
    // shows that the interface repeats what it was told here.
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
    // A frame header is one kind byte and a four-byte length with the highest byte first, so these
    // bytes are kind 7 with an empty payload.
    child.write_bytes({ 7, 0, 0, 0, 0 });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 1);
    // Window 1 was opened first.
    EXPECT_EQ(without_first_frame(messages_in(child.all_output())),
        std::vector<ToCore> { geometry_message(saved) });
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: bad message from the trusted core: message kind 7 is not accepted here\n");
}

TEST(Process, InputEndingInsideAFrame)
{
    const auto frame = frame_of(ToInterface { ToInterface::WindowNumber { 2 } });
    {
        Child child(OFFSCREEN);
        // The header arrives whole but the payload is one byte short, so the input ends inside a
        // message and that is an error.
        child.write_bytes({ frame.begin(), frame.end() - 1 });
        child.close_input();
        EXPECT_EQ(child.wait_exit(), 1);
        const std::string err = child.error_text();
        const std::string expected = "brimtal-interface: confined: not confined\n"
                                     "brimtal-interface: bad message from the trusted core: "
                                     "pipe input or output failed: ";
        // Only the start is compared, because the words after it come from the failed read. The
        // full text is printed on a mismatch.
        EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
    }
    {
        Child child(OFFSCREEN);
        // Three bytes do not complete the five-byte header. No message has begun as far as the
        // reader is concerned, so this is an orderly end with status 0, unlike the cut payload
        // above.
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
    // A second geometry of another size: were it applied or reported, the output would hold a
    // second message or 1000 x 700 instead of the saved size.
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1000, 700, false } } });
    // The End message finishes the run by itself; the input is not closed here.
    child.send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(without_first_frame(messages_in(child.all_output())),
        std::vector<ToCore> { geometry_message(saved) });
}

TEST(Process, AfterAnotherFirstEventAGeometryChangesNothing)
{
    Child child(OFFSCREEN);
    // Any first event opens window 1. This one carries no geometry, so the window takes the
    // default size and the geometry that follows comes too late to place it.
    child.send(ToInterface { ToInterface::WindowNumber { 1 } });
    child.send(ToInterface { ToInterface::RestoreGeometry { { 100, 60, 1200, 800, false } } });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    const auto messages = without_first_frame(messages_in(child.all_output()));
    // Stops the test before the first element is read from a list that may be empty.
    ASSERT_EQ(messages.size(), 1U);
    // The default size made to fit the offscreen driver's display (1024 x 768).
    const auto& g = std::get<ToCore::Geometry>(messages[0].value).window;
    // Neither the 1200 x 800 sent nor a size beyond the display may show up here. The position is
    // left unchecked.
    EXPECT_EQ(g.width, 1024U);
    EXPECT_EQ(g.height, 768U);
}

TEST(Process, WindowsByNumber)
{
    Child child(OFFSCREEN);
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1200, 800, false } } });
    child.send(ToInterface { ToInterface::CloseWindow { 1 } }); // the only window stays
    child.send(ToInterface { ToInterface::OpenWindow { 2, WindowGeometry { 10, 20, 1100, 700, false } } });
    child.send(ToInterface { ToInterface::OpenWindow { 5, WindowGeometry { 30, 40, 1000, 650, false } } });
    // Window 5 closes before window 2, so closing does not depend on the order of opening. Window
    // 3 then opens with a number below one already used.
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
    // A geometry message carries no window number, so the SelectWindow before it tells the core
    // which window it belongs to; window 1 needs none at the start. Comparing the whole list also
    // shows that the three closes send nothing.
    EXPECT_EQ(without_first_frame(messages_in(child.all_output())), expected);
    EXPECT_EQ(child.error_text(), "brimtal-interface: confined: not confined\n");
}

TEST(Process, ACoreThatStopsReadingEndsTheInterface)
{
    Child child(OFFSCREEN);
    // The output is closed before anything is sent, so the geometry report of the first window
    // meets a pipe without a reader. SIGPIPE would by default kill the process; the expected
    // status and text need the write to fail with an error instead.
    child.close_output();
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1200, 800, false } } });
    EXPECT_EQ(child.wait_exit(), 1);
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: cannot write to the trusted core: Broken pipe\n");
}

TEST(Process, NoDisplayNoEventLoop)
{
    // The driver is named outright and its display has no server, so SDL has nothing else to fall
    // back on. The closed input would otherwise give status 0; the failed start must win.
    Child child({ "SDL_VIDEODRIVER=x11", "DISPLAY=:9999", "PATH=/usr/bin:/bin" });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 1);
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: cannot open the event loop: x11 not available\n");
}

// Without a display SDL would fall back to its offscreen driver, and the
// browser would run with windows nobody sees.
TEST(Process, WithoutADisplayItSaysSoAndEnds)
{
    // The input stays open, so the exit can only come from the missing display and not from an end
    // of input.
    Child child({ "PATH=/usr/bin:/bin" });
    EXPECT_EQ(child.wait_exit(), 1);
    EXPECT_EQ(child.error_text(),
        "brimtal-interface: confined: not confined\n"
        "brimtal-interface: cannot open the event loop: there is no display to show a window on: "
        "neither DISPLAY nor WAYLAND_DISPLAY is set\n");
}

// Left to choose, SDL with a display it cannot reach would draw the windows
// into memory and the interface would run on with nothing shown: it ends at
// once, with its input still open, and says why.
TEST(Process, WindowsThatWouldShowNowhereEndTheInterface)
{
    Child child({ "PATH=/usr/bin:/bin", "DISPLAY=:9999" });
    EXPECT_EQ(child.wait_exit(), 1);
    const std::string text = child.error_text();
    // Start and end are checked apart, which leaves room for other lines between them.
    EXPECT_TRUE(text.starts_with("brimtal-interface: confined: not confined\n")) << text;
    EXPECT_TRUE(text.ends_with("brimtal-interface: cannot open the event loop: no window system could be reached "
                               "on the display given by DISPLAY or WAYLAND_DISPLAY\n"))
        << text;
}

} // namespace

} // namespace process_test
} // namespace brimtal_interface::testing
