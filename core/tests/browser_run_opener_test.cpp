// The whole browser following a web link where no web browser can open it:
// the desktop's opener (a stand-in `xdg-open` on PATH) finds no way and
// exits 3. The failure is told where a failure of the opener is told: on
// standard error, in the console and in the window; the opener's own line
// reaches standard error through the launcher's cleaning relay.
#include "brimtal_base/testing/testdata.hpp"
#include "core/launcher/source.hpp"
#include "core/links/follow.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"

#include <fmt/format.h>

namespace browser_run_test {

namespace {

constexpr std::string_view ADDRESS = "https://w.example/tv/";

TEST_F(BrowserRun, AWebLinkNoWebBrowserCanOpenIsToldInTheWindow)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    // Page 100 with its printed "150" (row 11, columns 16 to 18) made a
    // link to a web page.
    const fs::path recording = root / "pages";
    std::ofstream(index_page_in(recording, "P100-Index.tti"), std::ios::app) << "LT,11,16,3,web:" << ADDRESS << "\r\n";
    // The desktop's opener, which finds no web browser.
    const fs::path programs = root / "opener";
    fs::create_directories(programs);
    std::ofstream(programs / "xdg-open")
        << "#!/bin/sh\nprintf '\\033]0;owned\\007xdg-open: no method available for opening %s\\n' \"$1\" >&2\n"
           "exit 3\n";
    fs::permissions(programs / "xdg-open", fs::perms::owner_all);

    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    const auto drawn = run::decoder_picture(*stream, 0x100);
    ASSERT_TRUE(drawn.has_value());
    const auto link = std::ranges::find_if(
        drawn->links, [](const run::LinkCells& l) { return contains(l.target, "w.example"); });
    ASSERT_NE(link, drawn->links.end()) << "page 100 declares no web link";

    auto [browser, screen_held, window]
        = open_recording(recording, "opener", { "PATH=" + programs.native() + ":/usr/bin:/bin" });
    ASSERT_NE(window, 0u) << browser->all_text();
    run::Screen& screen = *screen_held;
    // The page opened from the wall into the page view.
    const std::string& name = display->name();
    ASSERT_TRUE(zoom_the_one_page(name, screen, window));
    expect_page_shown(screen, window, *drawn, "opener-page");
    const auto shot = screen.shoot(window);
    ASSERT_TRUE(shot.has_value());
    const auto view = run::page_view_picture(shot->width, shot->height);
    const auto [link_x, link_y] = run::link_centre(*link, view);
    ASSERT_TRUE(run::move_pointer(name, window, link_x, link_y));

    // A press on the link asks first (the core refuses a press on a link
    // shown for less than a moment: pressed again until it asks).
    const auto until = run::Clock::now() + WAIT;
    const auto prompt_shown
        = [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && l.ends_with(" ms: prompt shown"); };
    std::optional<run::Line> asked;
    while (!asked && run::Clock::now() < until) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::click(name, window, link_x, link_y));
        asked = browser->wait_for(prompt_shown, 1s, from);
    }
    ASSERT_TRUE(asked.has_value()) << browser->all_text();
    shoot(screen, window, "opener-asked");

    // Its Open button accepts it once it has been shown for a moment.
    const auto open = run::prompt_accept_button(shot->width, shot->height);
    const int open_x = static_cast<int>((open.x0 + open.x1) / 2);
    const int open_y = static_cast<int>((open.y0 + open.y1) / 2);
    const std::string told
        = fmt::format("brimtal: {}: the web browser could not be opened: xdg-open exited with status 3", ADDRESS);
    std::optional<run::Line> failed;
    while (!failed && run::Clock::now() < until) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::click(name, window, open_x, open_y));
        failed = browser->wait_for([&](std::string_view l) { return l == told; }, 1s, from);
    }
    ASSERT_TRUE(failed.has_value()) << browser->all_text();
    const auto pointing = browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && l.ends_with(" ms: pointing \"Could not open your web browser\"");
        },
        WAIT, failed->number > 20 ? failed->number - 20 : 0);
    ASSERT_TRUE(pointing.has_value()) << browser->all_text();
    shoot_at_rest(*browser, screen, window, "opener-failed", pointing->number);

    // The opener's own line, cleaned of its control sequence, and never a
    // word that the address was handed over.
    EXPECT_EQ(count_lines(*browser, fmt::format("xdg-open: no method available for opening {}", ADDRESS)), 1u)
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "\x1b]0;owned")) << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), fmt::format("handed {} to the web browser", ADDRESS)))
        << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(*browser, seen);
}

} // namespace

} // namespace browser_run_test
