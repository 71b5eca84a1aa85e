/*
 * Drives a whole App in process by calling its loop callbacks and message entry points directly,
 * then checks its windows, the messages it wrote and its exit text. A fixture test gets its own
 * App and event loop, with a raw pointer to the sink the App owns; a window exists only once the
 * loop has resumed and a first event has come, in either order. The tests at the end need no
 * window: they run tables of numbers through the functions that size and place windows and that
 * decide when to redraw.
 */
#include "brimtal_base/testing/testdata.hpp"
#include "dock_menu/menus.hpp"
#include "interface/app.hpp"
#include "interface/model.hpp"
#include "interface/pacing.hpp"
#include "support.hpp"

#include <SDL2/SDL.h>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace brimtal_interface::app {
namespace app_test {
namespace {

using incoming::Incoming;
using protocol::interface::to_core::ToCore;
using testing::messages_in;

// An App in this process on SDL's offscreen video driver, writing to memory.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must come before the loop opens, because SDL picks its video driver when its video
        // part starts. The final 1 replaces a driver already named in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        loop = loop::EventLoop::open();
        // Ending here leaves `app` and `loop` empty, which TearDown must cope with; resetting an
        // empty holder does nothing.
        if (!loop) SKIP_FOR_MISSING("SDL's offscreen video driver cannot start: " << SDL_GetError());
        auto sink = std::make_unique<protocol::io::MemorySink>();
        // The pointer is taken before the sink moves into the App, since the unique_ptr is empty
        // afterwards.
        out = sink.get();
        app.emplace(App::create(false, std::move(sink)));
    }

    void TearDown() override
    {
        // The App goes first because it holds SDL windows, which must be released while the loop
        // they were opened on still exists.
        app.reset();
        loop.reset();
    }

    void event(Incoming e) { app->user_event(*loop, std::move(e)); }

    // The messages written since the last call.
    std::vector<ToCore> written()
    {
        // Decoding comes before clearing, so a second call sees only newer bytes. Tests also call
        // this with the result discarded, to drop what the opening of a window wrote.
        auto m = messages_in(out->bytes);
        out->bytes.clear();
        return m;
    }

    std::pair<int, int> size_of_active() const
    {
        // The App's active entry can lack a window, so callers check `window` before asking for
        // its size.
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(app->active->window->window.get(), &w, &h);
        return { w, h };
    }

    // The default size, made to fit the display's work area: the offscreen
    // driver's display (1024 x 768) is smaller than it.
    static std::pair<int, int> default_size()
    {
        SDL_Rect usable {};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return { DEFAULT_WIDTH, DEFAULT_HEIGHT };
        // With the whole 1024 x 768 display usable, the default 1440 x 900 becomes min(1440, 1024)
        // by min(900, 768), that is 1024 x 768. A test that expects the default size must use this
        // and not the constants.
        return { std::min(DEFAULT_WIDTH, usable.w), std::min(DEFAULT_HEIGHT, usable.h) };
    }

    std::unique_ptr<loop::EventLoop> loop;
    std::optional<App> app;
    // Not owned: it is valid only while the App keeps the sink it was created with.
    protocol::io::MemorySink* out = nullptr;
};

ToCore geometry_message(WindowGeometry g)
{
    return ToCore { ToCore::Geometry { g } };
}

TEST_F(AppTest, FirstRestoreGeometryOpensWindowOneThereAndReportsItOnce)
{
    app->resumed(*loop);
    EXPECT_FALSE(app->active->window); // no window before the first event
    const WindowGeometry saved { 100, 60, 1200, 800, false };
    event(Incoming { Incoming::RestoreGeometry { saved } });
    ASSERT_TRUE(app->active->window);
    EXPECT_EQ(size_of_active(), std::make_pair(1200, 800));
    // Comparing with a list of exactly one message also proves that opening the window reported
    // nothing else and did not report the geometry twice.
    EXPECT_EQ(written(), std::vector<ToCore> { geometry_message(saved) });
    EXPECT_EQ(std::string(SDL_GetWindowTitle(app->active->window->window.get())), "Brimtal");

    // Nothing changed: nothing more is reported; a later geometry is ignored.
    app->report_geometry(*loop);
    // The window is open by now, so this geometry must neither resize it nor cause a report.
    event(Incoming { Incoming::RestoreGeometry { { 0, 0, 1000, 700, false } } });
    EXPECT_EQ(size_of_active(), std::make_pair(1200, 800));
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(app->window_ids.size(), 1U);
}

TEST_F(AppTest, FirstEventBeforeTheLoopResumesWaitsForIt)
{
    // The event arrives before there is a resumed loop to open a window on. The App has to keep
    // it, geometry included, and act on it in resumed; otherwise the saved 1100 x 700 would be
    // lost.
    event(Incoming { Incoming::RestoreGeometry { { 50, 40, 1100, 700, false } } });
    EXPECT_FALSE(app->active->window);
    app->resumed(*loop);
    ASSERT_TRUE(app->active->window);
    EXPECT_EQ(size_of_active(), std::make_pair(1100, 700));
}

TEST_F(AppTest, AnotherFirstEventOpensTheDefaultWindowAndLaterGeometryChangesNothing)
{
    app->resumed(*loop);
    // A first event that carries no geometry still opens window 1, here at the default size. It
    // also uses up the chance to restore: the RestoreGeometry below comes second and is ignored.
    event(Incoming { Incoming::Dock { dock_menu::TabChoice { 0 } } });
    ASSERT_TRUE(app->active->window);
    EXPECT_EQ(size_of_active(), default_size());
    (void)written();
    event(Incoming { Incoming::RestoreGeometry { { 100, 60, 1200, 800, false } } });
    EXPECT_EQ(size_of_active(), default_size());
    EXPECT_TRUE(written().empty());
}

TEST_F(AppTest, GeometryOnNoMonitorOpensTheDefaultWindow)
{
    // The window's corner decides, not its whole area. An x of -1 lies just off the display and
    // fails, while 0, 0 passes although 1200 x 800 reaches past a 1024 x 768 display.
    EXPECT_FALSE(App::on_a_monitor({ 30'000, 30'000, 1200, 800, false }));
    EXPECT_FALSE(App::on_a_monitor({ -1, 10, 1200, 800, false }));
    EXPECT_TRUE(App::on_a_monitor({ 0, 0, 1200, 800, false }));
    app->resumed(*loop);
    event(Incoming { Incoming::RestoreGeometry { { 30'000, 30'000, 1200, 800, false } } });
    ASSERT_TRUE(app->active->window);
    EXPECT_EQ(size_of_active(), default_size());
}

TEST_F(AppTest, WindowsOpenAndCloseByNumber)
{
    app->resumed(*loop);
    event(Incoming { Incoming::WindowNumber { 1 } });
    // The only window stays open.
    event(Incoming { Incoming::CloseWindow { 1 } });
    // Closing the last window through a message is refused, so there is an active window for later
    // messages to work on.
    EXPECT_EQ(app->active_number, 1U);
    EXPECT_TRUE(app->active->window);

    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    event(Incoming { Incoming::OpenWindow { 5, std::nullopt } });
    EXPECT_EQ(app->active_number, 5U);
    // The active window is kept apart from the parked ones: with 1, 2 and 5 open and 5 active,
    // `parked` holds 1 and 2, while `window_ids` counts all three.
    EXPECT_EQ(app->parked.size(), 2U);
    EXPECT_EQ(app->window_ids.size(), 3U);

    // Opening a number that exists does nothing, and keeps the geometry
    // left for the next window.
    app->next_window_geometry = WindowGeometry { 10, 10, 1000, 700, false };
    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    EXPECT_EQ(app->active_number, 5U);
    EXPECT_TRUE(app->next_window_geometry);

    // Focus is set by hand to the window about to close, to show that it moves along with the
    // active number and does not go on naming a closed window.
    app->focused_number = 5;
    event(Incoming { Incoming::CloseWindow { 5 } });
    EXPECT_EQ(app->active_number, 1U);
    EXPECT_EQ(app->focused_number, 1U);
    EXPECT_FALSE(app->parked.contains(5));
    EXPECT_TRUE(app->parked.contains(2));
    EXPECT_EQ(app->window_ids.size(), 2U);

    // A parked window closes without a switch.
    event(Incoming { Incoming::CloseWindow { 2 } });
    EXPECT_EQ(app->active_number, 1U);
    EXPECT_TRUE(app->parked.empty());
    EXPECT_EQ(app->window_ids.size(), 1U);

    // Core messages for a window that does not exist are dropped.
    event(Incoming { Incoming::WindowNumber { 9 } });
    event(Incoming { Incoming::PageUpdated { 4, 0x100 } });
    EXPECT_EQ(app->active_number, 1U);
    // The target and the active window are separate numbers. Naming window 9 sets the target even
    // though no such window exists, and the active window stays 1, so the page update has nowhere
    // to go.
    EXPECT_EQ(app->target_number, 9U);
}

TEST_F(AppTest, OpeningTakesTheGeometryLeftForTheNextWindow)
{
    app->resumed(*loop);
    event(Incoming { Incoming::WindowNumber { 1 } });
    app->next_window_geometry = WindowGeometry { 20, 30, 1111, 777, false };
    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    // The geometry left over is good for one window: opening window 2 takes it and clears it, so a
    // third window would not land on the same spot.
    EXPECT_FALSE(app->next_window_geometry);
    EXPECT_EQ(size_of_active(), std::make_pair(1111, 777));
    // The message's own geometry comes first.
    app->next_window_geometry = WindowGeometry { 20, 30, 1111, 777, false };
    event(Incoming { Incoming::OpenWindow { 3, WindowGeometry { 40, 30, 1222, 700, false } } });
    EXPECT_EQ(size_of_active(), std::make_pair(1222, 700));
    // The leftover geometry is cleared even though the message's own was used, so it cannot turn
    // up later on an unrelated window.
    EXPECT_FALSE(app->next_window_geometry);
}

TEST_F(AppTest, TheFirstMessageAfterASwitchAnnouncesTheWindow)
{
    app->resumed(*loop);
    event(Incoming { Incoming::WindowNumber { 1 } });
    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    out->bytes.clear();
    // Sending from window 1 makes 1 the announced number. Without this, the switch back to 2 might
    // find 2 already announced and the test would show nothing.
    ASSERT_TRUE(app->switch_window(1));
    app->send_to_core(*loop, ToCore { ToCore::NewTab {} });
    ASSERT_TRUE(app->switch_window(2));
    EXPECT_EQ(app->announced_number, 1U); // a switch alone announces nothing
    out->bytes.clear();
    app->send_to_core(*loop, ToCore { ToCore::NewTab {} });
    // The raw bytes are compared as well as the decoded messages, which fixes the wire form of
    // SelectWindow and its place ahead of the message it introduces.
    const std::vector<std::uint8_t> select { 0x4A, 0, 0, 0, 4, 0, 0, 0, 2 };
    ASSERT_GE(out->bytes.size(), select.size());
    EXPECT_TRUE(std::equal(select.begin(), select.end(), out->bytes.begin()));
    EXPECT_EQ(written(),
        (std::vector<ToCore> { ToCore { ToCore::SelectWindow { 2 } }, ToCore { ToCore::NewTab {} } }));
    // Window 2 is announced by now, so a second message goes out alone.
    app->send_to_core(*loop, ToCore { ToCore::NewTab {} });
    EXPECT_EQ(written(), (std::vector<ToCore> { ToCore { ToCore::NewTab {} } }));
}

TEST_F(AppTest, RefusedMessagesAreDroppedAndOutputErrorsEndTheProcess)
{
    app->resumed(*loop);
    event(Incoming { Incoming::WindowNumber { 1 } });
    out->bytes.clear();
    ::testing::internal::CaptureStderr();
    // Window number 0 is refused when the message is encoded. That costs only this message: one
    // line on stderr, no bytes in the sink, and the loop runs on.
    app->send_to_core(*loop, ToCore { ToCore::SelectWindow { 0 } });
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line, "brimtal-interface: message to the trusted core dropped: invalid value: window number\n");
    EXPECT_TRUE(out->bytes.empty());
    EXPECT_FALSE(loop->exiting());
    EXPECT_FALSE(app->exit_message);

    // A sink that fails is fatal, unlike a refused message, since nothing more can reach the core.
    // This sink reports the failure within send_to_core, so the loop is exiting as soon as the
    // call returns.
    out->fail_writes(protocol::error::IoError::system(EPIPE));
    app->send_to_core(*loop, ToCore { ToCore::NewTab {} });
    EXPECT_TRUE(loop->exiting());
    EXPECT_EQ(
        app->exit_message, "cannot write to the trusted core: pipe input or output failed: Broken pipe");
}

TEST_F(AppTest, EndKeepsAFailureUnlessItGivesAReason)
{
    app->resumed(*loop);
    // The failure is recorded first. An End without a reason then leaves it standing, while the
    // second End, which has a reason, replaces it.
    app->fail(*loop, "cannot open a window");
    event(Incoming { Incoming::End {} });
    EXPECT_TRUE(loop->exiting());
    EXPECT_EQ(app->exit_message, "cannot open a window");
    event(Incoming { Incoming::End { "bad message from the trusted core: x" } });
    EXPECT_EQ(app->exit_message, "bad message from the trusted core: x");
    EXPECT_EQ(ended(std::move(*app)), "bad message from the trusted core: x");
}

TEST_F(AppTest, TitlesNameTheActiveTabAndItsSound)
{
    // A dock menu with a handler that does nothing is installed so that its rows can be checked
    // after the titles.
    dock_menu::install_dock_menu([](const dock_menu::DockChoice&) {});
    app->resumed(*loop);
    event(Incoming { Incoming::WindowNumber { 1 } });
    SDL_Window* window = app->active->window->window.get();
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), "Brimtal");
    interface_core::browser::TabRow news;
    news.channel = 7;
    news.title = "News";
    interface_core::browser::TabRow muted_news = news;
    muted_news.flags = 1;
    struct Case {
        std::vector<interface_core::browser::TabRow> rows;
        std::size_t active;
        std::vector<std::uint32_t> sounding;
        std::string title;
    };
    // The sound word needs the active tab's channel, 7, among the sounding ones; the mute flag
    // then chooses between the two words. A muted tab that makes no sound gets neither, channel 3
    // has no tab and is ignored, and an active index past the rows gives the bare name.
    const Case cases[] = {
        { {}, 0, {}, "Brimtal" },
        { { news }, 0, {}, "News \u2013 Brimtal" },
        { { muted_news }, 0, { 3, 7 }, "News \u2013 Muted \u2013 Brimtal" },
        { { news }, 0, { 7 }, "News \u2013 Audio playing \u2013 Brimtal" },
        { { muted_news }, 0, {}, "News \u2013 Brimtal" },
        { { news }, 1, { 7 }, "Brimtal" },
    };
    for (const auto& c : cases) {
        app->active->tab_rows = c.rows;
        app->active->active_tab = c.active;
        app->active->browser.tab_strip.sounding
            = std::set<std::uint32_t>(c.sounding.begin(), c.sounding.end());
        app->update_title();
        EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), c.title);
    }
    // The dock menu's rows follow.
    EXPECT_EQ(dock_menu::thread_slots().dock.rows.size(), 1U);
}

TEST_F(AppTest, LoopTurnWritesOutAndPacesDirtyWindows)
{
    // A buffered sink: nothing reaches the core before the loop turn.
    std::signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Replacing the App's sink destroys the memory sink, so the fixture's `out` must not be used
    // in the rest of this test.
    app->out = std::make_unique<protocol::io::FdSink>(pipe_fds[1]);
    app->resumed(*loop);
    event(Incoming { Incoming::WindowNumber { 1 } });
    std::uint8_t buffer[256];
    const auto pending = [&] {
        // The timeout of 0 only asks whether bytes are there, so an empty pipe does not block the
        // test.
        pollfd p { pipe_fds[0], POLLIN, 0 };
        return poll(&p, 1, 0) > 0;
    };
    EXPECT_FALSE(pending());
    app->about_to_wait(*loop);
    EXPECT_TRUE(pending());
    EXPECT_GT(read(pipe_fds[0], buffer, sizeof buffer), 0);
    EXPECT_FALSE(loop->deadline()); // drawn and at rest: no wake-up

    // Dirty but drawn just now: the window has to wait out its redraw interval, so the loop turn
    // should set a wake-up and not ask for a redraw. The request flag is cleared first so that an
    // older request cannot be mistaken for a new one.
    app->active->dirty = true;
    app->active->last_redraw = app->now();
    app->active->window->redraw_requested = false;
    app->about_to_wait(*loop);
    ASSERT_TRUE(loop->deadline());
    // An upper bound, because the clock is real: the deadline is the last redraw plus at most 100
    // ms, and app->now() may have moved on since that redraw.
    EXPECT_LE(*loop->deadline(), app->start + std::chrono::milliseconds(app->now() + 100));
    EXPECT_FALSE(app->active->window->redraw_requested);

    // Once drawn it asks for nothing more.
    app->redraw(*loop);
    EXPECT_FALSE(app->active->dirty);
    app->about_to_wait(*loop);
    EXPECT_FALSE(loop->deadline());

    // With no reader left, a write raises SIGPIPE, which is ignored above, and then fails with
    // EPIPE. The sink is buffered, so send_to_core still succeeds and the error appears in the
    // loop turn that flushes it.
    close(pipe_fds[0]);
    app->send_to_core(*loop, ToCore { ToCore::NewTab {} });
    app->about_to_wait(*loop);
    EXPECT_TRUE(loop->exiting());
    EXPECT_EQ(app->exit_message, "cannot write to the trusted core: Broken pipe");
    close(pipe_fds[1]);
}

TEST(Geometry, AttributesOfNewWindows)
{
    const WindowAttributes plain = window_attributes(std::nullopt);
    EXPECT_EQ(plain.title, "Brimtal");
    EXPECT_EQ(plain.width, 1440);
    EXPECT_EQ(plain.height, 900);
    EXPECT_EQ(plain.min_width, 1000);
    EXPECT_EQ(plain.min_height, 640);
    // Without a saved geometry the position is left to SDL.
    EXPECT_EQ(plain.x, static_cast<int>(SDL_WINDOWPOS_UNDEFINED));
    EXPECT_EQ(plain.flags, static_cast<std::uint32_t>(SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    // A negative x is kept, as a position can lie left of the primary display. The maximised flag
    // is added to the normal size and position, so the window has somewhere to return to.
    const WindowAttributes restored = window_attributes(WindowGeometry { -20, 30, 1200, 800, true });
    EXPECT_EQ(restored.x, -20);
    EXPECT_EQ(restored.y, 30);
    EXPECT_EQ(restored.width, 1200);
    EXPECT_EQ(restored.height, 800);
    EXPECT_NE(restored.flags & SDL_WINDOW_MAXIMIZED, 0U);
    EXPECT_EQ(restored.flags & SDL_WINDOW_BORDERLESS, 0U);
}

// A new window that does not fit the work area in its frame is given the
// work area less the frame, below the frame's top and centred across; one
// that fits, or a work area with no room at all, is left as it is.
TEST(Geometry, NewWindowsFitTheWorkAreaInTheirFrame)
{
    // The 21 is the top edge and the other edges are 1 each. A work area of 1440 x 900 at 0, 0
    // therefore leaves 1440 - 2 = 1438 by 900 - 22 = 878, starting at 1, 21.
    const Frame openbox { 21, 1, 1, 1 };
    const struct {
        int width, height;
        Area work;
        Frame frame;
        // Empty means no change is needed. For the work area at 0, 30 only the height is cut: 870
        // - 22 = 848, at y 30 + 21 = 51, while the width of 1440 is centred at (1600 - 1440) / 2 =
        // 80.
        std::optional<Area> fitted;
    } cases[] = {
        { 1440, 900, { 0, 0, 1920, 1200 }, openbox, std::nullopt },
        { 1440, 900, { 0, 0, 1440, 900 }, {}, std::nullopt },
        { 1440, 900, { 0, 0, 1440, 900 }, openbox, Area { 1, 21, 1438, 878 } },
        { 1440, 900, { 0, 0, 1280, 800 }, openbox, Area { 1, 21, 1278, 778 } },
        { 1440, 900, { 0, 30, 1600, 870 }, openbox, Area { 80, 51, 1440, 848 } },
        { 1440, 900, { 1920, 0, 1280, 1024 }, {}, Area { 1920, 0, 1280, 900 } },
        { 1440, 900, { 0, 0, 0, 0 }, openbox, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_to_work_area(c.width, c.height, c.work, c.frame), c.fitted)
            << c.work.width << "x" << c.work.height << " at " << c.work.x << "," << c.work.y;
}

// A new window opens 30 px down and right of the one it came from, made
// smaller where the work area ends, and at the work area's corner when
// that would make it smaller than the least size.
TEST(Geometry, NewWindowsCascadeInsideTheWorkArea)
{
    const Frame openbox { 21, 1, 1, 1 };
    const struct {
        Area from;
        Area work;
        Frame frame;
        // In the first row the corner moves from 1, 21 to 31, 51, leaving 1280 - 1 - 31 = 1248 by
        // 800 - 1 - 51 = 748. In the fourth, x 330 would leave 1280 - 330 = 950, under the least
        // width of 1000, so the window goes to the corner at its full 1200 x 700.
        Area placed;
    } cases[] = {
        // The first window of a 1,280 x 800 screen under openbox.
        { { 1, 21, 1278, 778 }, { 0, 0, 1280, 800 }, openbox, { 31, 51, 1248, 748 } },
        { { 100, 100, 1000, 700 }, { 0, 0, 1920, 1080 }, openbox, { 130, 130, 1000, 700 } },
        { { 0, 0, 1440, 900 }, { 0, 0, 1920, 1200 }, {}, { 30, 30, 1440, 900 } },
        { { 300, 200, 1200, 700 }, { 0, 0, 1280, 800 }, {}, { 0, 0, 1200, 700 } },
        { { 1930, 10, 1000, 640 }, { 1920, 0, 1280, 1024 }, openbox, { 1960, 40, 1000, 640 } },
        { { 200, 21, 1000, 760 }, { 0, 0, 1280, 800 }, openbox, { 230, 51, 1000, 748 } },
        { { 200, 200, 1000, 700 }, { 0, 0, 1280, 800 }, openbox, { 1, 21, 1000, 700 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cascade_from(c.from, c.work, c.frame), c.placed) << c.from.x << "," << c.from.y;
}

TEST(Geometry, MaximisedWindowsReportWhereTheyReturnTo)
{
    // Carried from call to call: an unmaximised geometry is stored here and reported again, with
    // the flag set, once the window is maximised. A maximised geometry is not stored, or the
    // window would lose the size it returns to.
    std::optional<NormalGeometry> normal;
    // Never seen unmaximised: the maximised geometry itself, flag set.
    const WindowGeometry maximised { 0, 0, 1920, 1080, true };
    EXPECT_EQ(geometry_to_report(maximised, normal), maximised);
    EXPECT_FALSE(normal);
    const WindowGeometry seen { 100, 60, 1200, 800, false };
    EXPECT_EQ(geometry_to_report(seen, normal), seen);
    EXPECT_EQ(geometry_to_report(maximised, normal), (WindowGeometry { 100, 60, 1200, 800, true }));
}

TEST(Pacing, RedrawsAndDeadlines)
{
    using pacing::Pace;
    struct Case {
        const char* label;
        pacing::Window window;
        std::uint64_t now;
        // The first value says whether to redraw now, the second when to wake next. A default Pace
        // asks for neither.
        Pace expected;
    };
    // dirty, last redraw, cap, frame interval, pixel width and height
    const auto w = [](bool dirty, std::uint64_t last, std::uint64_t cap, std::optional<std::uint64_t> f,
                       std::uint32_t width = 10, std::uint32_t height = 10) {
        return pacing::Window { dirty, last, cap, f, width, height };
    };
    // The cases show these as 100 ms and 16 ms after the last redraw.
    constexpr std::uint64_t C = pacing::CHANGE_INTERVAL_MS;
    constexpr std::uint64_t T = pacing::TYPING_INTERVAL_MS;
    // The earlier of the two limits wins: dirty with a 250 ms animation is due at 1100, clean only
    // at 1250. A last redraw of UINT64_MAX - 5 plus 100 stops at the largest value and does not
    // wrap; only 5 ms have passed, so no redraw is due although the time equals the deadline.
    const Case cases[] = {
        { "at rest", w(false, 0, C, std::nullopt), 500, {} },
        { "changed 30 ms after a redraw", w(true, 1000, C, std::nullopt), 1030, { false, 1100 } },
        { "100 ms passed", w(true, 1000, C, std::nullopt), 1100, { true, 1100 } },
        { "typing", w(true, 1000, T, std::nullopt), 1016, { true, 1016 } },
        { "animation 40", w(true, 1000, C, 40), 1020, { false, 1040 } },
        { "animation 250, dirty", w(true, 1000, C, 250), 1100, { true, 1100 } },
        { "animation 250, clean", w(false, 1000, C, 250), 1100, { false, 1250 } },
        { "redrawn later than now", w(true, 2000, C, std::nullopt), 1000, { false, 2100 } },
        { "deadline past the largest time", w(true, UINT64_MAX - 5, C, std::nullopt), UINT64_MAX,
            { false, UINT64_MAX } },
        // A window that cannot be drawn asks for nothing.
        { "0 x 0", w(true, 0, C, std::nullopt, 0, 0), 5000, {} },
        { "too wide", w(true, 0, C, 10, 65'536, 10), 5000, {} },
        { "widest", w(true, 0, C, std::nullopt, 65'535, 1), 5000, { true, 100 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pacing::pace(c.window, c.now), c.expected) << c.label;
}

} // namespace

} // namespace app_test
} // namespace brimtal_interface::app
