// The window's panels and menus in the whole browser: the about card and
// the menu that opens it, by the pointer and by the keys, the console
// filling while a recording is read, the history panel, the first window
// fitted to a small screen, a new window placed beside the first and the
// keys that walk the tabs under a window manager.
#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"
#include "interface_core/browser/menu.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

// The figures the interface's model holds after a console update, from
// its trace line: network, packets, pages and log entries, and figures.
std::optional<std::array<std::size_t, 5>> console_counts(std::string_view line)
{
    constexpr std::string_view HEAD = "brimtal-interface: at ";
    if (!line.starts_with(HEAD) || !contains(line, " ms: console of channel ")) return std::nullopt;
    std::array<std::size_t, 5> counts {};
    std::size_t at = 0;
    const std::string_view names[] = { "network ", "packets ", "pages ", "log ", "figures " };
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::size_t found = line.find(names[i], at);
        if (found == std::string_view::npos) return std::nullopt;
        at = found + names[i].size();
        counts[i] = static_cast<std::size_t>(std::strtoul(std::string(line.substr(at, 12)).c_str(), nullptr, 10));
    }
    return counts;
}

// The about card over the middle of the window: its accent button.
std::size_t about_card_pixels(const run::Shot& shot)
{
    return pixels_of(
        shot, 0x1A3CFF, shot.width / 2 - 280, shot.height / 2 - 110, shot.width / 2 + 280, shot.height / 2 + 110);
}

bool about_box_line(std::string_view l)
{
    return l.starts_with("brimtal-interface: at ") && contains(l, " ms: about box: ");
}

bool page_added_line(std::string_view l)
{
    return l.starts_with("brimtal-interface: at ") && contains(l, " of channel") && l.ends_with(" added");
}

// About, chosen in the window's menu, shows a card of the window's own:
// while it shows, the window goes on drawing and taking the core's
// messages (the recording's pages keep arriving, each drawn); Escape puts
// it away.
TEST_F(BrowserRun, TheAboutCardLeavesTheWindowDrawingAndReadingTheCore)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    // The whole mirror: its pages arrive over half a minute.
    auto browser = start({ brimtal_base::testing::testdata_path("tti/teefax-mirror") }, "about");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    const std::string& name = display->name();
    ASSERT_TRUE(browser->wait_for(page_added_line, WAIT)) << browser->all_text();
    const auto first = shoot(screen, *window, "about-before");
    ASSERT_TRUE(first.has_value());

    const auto places
        = run::main_menu_places(first->width, first->height, interface_core::browser::menu::Item::About);
    const auto centre_of = [](const interface_core::geometry::Rect& r) {
        return std::pair { static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2) };
    };
    std::size_t from = browser->lines().size();
    const auto [bx, by] = centre_of(places.button);
    ASSERT_TRUE(run::click(name, *window, bx, by));
    shoot_at_rest(*browser, screen, *window, "about-menu", from);
    from = browser->lines().size();
    const auto [ix, iy] = centre_of(places.item);
    ASSERT_TRUE(run::click(name, *window, ix, iy));
    const auto opened = browser->wait_for(about_box_line, WAIT, from);
    ASSERT_TRUE(opened) << "About in the menu opened no about box\n" << browser->all_text();
    EXPECT_TRUE(contains(opened->text, "about box: Brimtal|")) << opened->text;
    EXPECT_TRUE(run::move_pointer(name, *window, 60, 860));

    // With the card up, pages keep arriving and frames keep being presented.
    const auto page_after = browser->wait_for(page_added_line, WAIT, opened->number + 1);
    EXPECT_TRUE(page_after) << "no page reached the window while the about card showed";
    const auto frame_after
        = browser->wait_for(run::is_presented_frame, WAIT, page_after ? page_after->number : opened->number + 1);
    EXPECT_TRUE(frame_after) << "no frame was presented while the about card showed";
    const auto card = shoot(screen, *window, "about-card");
    ASSERT_TRUE(card.has_value());
    EXPECT_GT(about_card_pixels(*card), 1000U) << "no about card in the middle of the window";

    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    const auto away = shoot_at_rest(*browser, screen, *window, "about-card-put-away", from);
    ASSERT_TRUE(away.has_value());
    EXPECT_LT(about_card_pixels(*away), 100U) << "Escape did not put the about card away";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// The window's menu by the keys, as desktops have it: F10 opens it, the
// arrows walk it, Return chooses the item walked to, here About.
TEST_F(BrowserRun, TheMenuKeyAndTheArrowsWalkTheMenuToAbout)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    auto browser = start({ four_pages().native() }, "menu-keys");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    const std::string& name = display->name();
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return page_added_line(l) && contains(l, "page 199 of channel"); }, WAIT))
        << browser->all_text();

    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "F10" }));
    const auto menu = shoot_at_rest(*browser, screen, *window, "menu-keys-open", from);
    ASSERT_TRUE(menu.has_value());
    const auto places
        = run::main_menu_places(menu->width, menu->height, interface_core::browser::menu::Item::About);
    const auto row_lit = [&](const run::Shot& shot, const interface_core::geometry::Rect& row) {
        return pixels_of(shot, 0x1A3CFF, static_cast<int>(row.x0), static_cast<int>(row.y0) + 2,
                   static_cast<int>(row.x1), static_cast<int>(row.y1) - 2)
            > 1000;
    };
    const auto first_row = run::main_menu_places(menu->width, menu->height, interface_core::browser::menu::Item::NewTab);
    EXPECT_TRUE(row_lit(*menu, first_row.item)) << "F10 opened no menu with its first item chosen";

    from = browser->lines().size();
    std::vector<std::string> walk(static_cast<std::size_t>(interface_core::browser::menu::Item::About), "Down");
    ASSERT_TRUE(run::type_keys(name, *window, walk));
    const auto walked = shoot_at_rest(*browser, screen, *window, "menu-keys-walked-to-about", from);
    ASSERT_TRUE(walked.has_value());
    EXPECT_TRUE(row_lit(*walked, places.item)) << "the arrows did not walk the menu to About";
    EXPECT_FALSE(row_lit(*walked, first_row.item));
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Return" }));
    const auto opened = browser->wait_for(about_box_line, WAIT, from);
    ASSERT_TRUE(opened) << "Return on About opened no about box\n" << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "menu-keys-about", from);

    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape", "F10", "Escape" }));
    const auto closed = shoot_at_rest(*browser, screen, *window, "menu-keys-closed", from);
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(row_lit(*closed, first_row.item)) << "Escape left the menu open";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// The first window on a screen smaller than its default size, under a
// window manager that frames it with a title bar: the window is made to
// fit the work area, frame and all, and takes its whole height.
TEST_F(BrowserRun, TheFirstWindowFitsAScreenSmallerThanItUnderAWindowManager)
{
    SKIP_WITHOUT_PROGRAMS("openbox");
    std::string why_not;
    const auto manager = small_screen_under_openbox(why_not);
    ASSERT_TRUE(manager.has_value()) << why_not;

    auto browser = start({}, "small-screen");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto frame = screen.wait_framed_window(WAIT);
    ASSERT_TRUE(frame.has_value()) << "the window manager did not frame the window\n" << browser->all_text();
    const unsigned long window = screen.client_of(*frame);
    shoot_at_rest(*browser, screen, *frame, "small-screen", 0);
    const auto placed = screen.placement(*frame);
    const auto inner = screen.placement(window);
    ASSERT_TRUE(placed && inner);
    EXPECT_GE(placed->x, 0);
    EXPECT_GE(placed->y, 0);
    EXPECT_LE(placed->x + placed->width, 1280) << "the window's right edge is off the screen";
    EXPECT_LE(placed->y + placed->height, 800) << "the window's bottom is off the screen";
    EXPECT_EQ(placed->height, 800) << "the window does not take the screen's height";
    EXPECT_GT(placed->height, inner->height) << "no title bar above the window";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(*browser, seen);
}

// Ctrl+N on a 1,280 x 800 screen under openbox: the new window opens 30 px
// down and right of the first, made smaller so that it stays on the
// screen, instead of exactly over it.
TEST_F(BrowserRun, ANewWindowOpensBelowAndRightOfTheOneItCameFrom)
{
    SKIP_WITHOUT_PROGRAMS("openbox");
    std::string why_not;
    const auto manager = small_screen_under_openbox(why_not);
    ASSERT_TRUE(manager.has_value()) << why_not;

    auto browser = start({}, "new-window-offset");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto first = screen.wait_framed_window(WAIT);
    ASSERT_TRUE(first.has_value()) << browser->all_text();
    (void)shoot_at_rest(*browser, screen, *first, "new-window-first", 0);
    const auto placed_first = screen.placement(*first);
    ASSERT_TRUE(placed_first.has_value());

    const std::size_t from = browser->lines().size();
    // Keys go to the program's own window inside the manager's frame.
    ASSERT_TRUE(run::type_keys(display->name(), screen.client_of(*first), { "ctrl+n" }));
    std::optional<unsigned long> second;
    const auto until = run::Clock::now() + WAIT;
    while (!second && run::Clock::now() < until) {
        for (const unsigned long window : screen.windows())
            if (window != *first) second = window;
        if (!second) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(second.has_value()) << "no second window\n" << browser->all_text();
    (void)shoot_at_rest(*browser, screen, *second, "new-window-second", from);
    // The window manager may place it a moment after mapping it.
    std::optional<run::Screen::Placement> placed_second;
    const auto settled = run::Clock::now() + 5s;
    do {
        placed_second = screen.placement(*second);
        if (placed_second && placed_second->x == placed_first->x + 30) break;
        std::this_thread::sleep_for(20ms);
    } while (run::Clock::now() < settled);
    ASSERT_TRUE(placed_second.has_value());
    EXPECT_EQ(placed_second->x, placed_first->x + 30) << "first at " << placed_first->x << "," << placed_first->y;
    EXPECT_EQ(placed_second->y, placed_first->y + 30) << "first at " << placed_first->x << "," << placed_first->y;
    EXPECT_LE(placed_second->x + placed_second->width, 1280) << "the new window's right edge is off the screen";
    EXPECT_LE(placed_second->y + placed_second->height, 800) << "the new window's bottom is off the screen";
    EXPECT_GE(placed_second->width, 1000);
    EXPECT_GE(placed_second->height, 640);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(screen.client_of(*second)));
    ASSERT_TRUE(screen.close(screen.client_of(*first)));
    expect_clean_end(*browser, seen);
}

// Three tabs on a 1,280 x 800 screen under openbox, which takes
// Alt+Ctrl+arrows for its desktops: Ctrl+Tab and Ctrl+PageDown show the
// next tab, Ctrl+Shift+Tab and Ctrl+PageUp the previous one, from the last
// to the first and back. The window's title names the tab it shows.
TEST_F(BrowserRun, CtrlTabAndCtrlPageKeysWalkTheTabsUnderAWindowManager)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    SKIP_WITHOUT_PROGRAMS("openbox");
    std::string why_not;
    const auto manager = small_screen_under_openbox(why_not);
    ASSERT_TRUE(manager.has_value()) << why_not;

    const std::array<std::string, 3> names { "first.tti", "second.tti", "third.tti" };
    std::vector<std::string> files;
    for (const std::string& name : names) files.push_back(index_page_in(root / "tabs", name).native());
    auto browser = start(files, "tab-keys");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto frame = screen.wait_framed_window(WAIT);
    ASSERT_TRUE(frame.has_value()) << "the window manager did not frame the window\n" << browser->all_text();
    const unsigned long window = screen.client_of(*frame);
    // The window's title names the tab it shows.
    const auto shows = [&](std::size_t tab, std::size_t from) {
        const std::string title = "title \"" + names[tab] + " \u2013 Brimtal\"";
        return browser->wait_for(
            [&](std::string_view l) { return l.starts_with("brimtal-interface: at ") && l.ends_with(title); },
            WAIT, from);
    };
    ASSERT_TRUE(shows(0, 0)) << browser->all_text();

    struct Step {
        const char* key;
        std::size_t shown;
        const char* picture; // a picture of the window after the step, or none
    };
    const Step steps[] = {
        { "ctrl+shift+Tab", 2, "tab-keys-previous-from-the-first" },
        { "ctrl+Tab", 0, "tab-keys-next-from-the-last" },
        { "ctrl+Page_Down", 1, nullptr },
        { "ctrl+Page_Down", 2, nullptr },
        { "ctrl+Page_Down", 0, nullptr },
        { "ctrl+Page_Up", 2, nullptr },
        { "ctrl+Page_Up", 1, nullptr },
        { "ctrl+shift+Tab", 0, nullptr },
        { "ctrl+Tab", 1, "tab-keys-second" },
    };
    for (const Step& step : steps) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), window, { step.key }));
        const auto shown = shows(step.shown, from);
        EXPECT_TRUE(shown) << step.key << " did not show " << names[step.shown] << "\n" << browser->all_text();
        if (step.picture) shoot_at_rest(*browser, screen, *frame, step.picture, after(shown, from));
    }

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(window));
    expect_clean_end(*browser, seen);
}

TEST_F(BrowserRun, TheConsoleFillsWhileARecordingIsReadAndTheQuitKeyEndsEveryProcess)
{
    // The whole mirror, fed at the local rate, is read for half a minute
    // and more: the console is opened while it is.
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const std::string mirror = brimtal_base::testing::testdata_path("tti/teefax-mirror");
    auto browser = start({ mirror }, "console");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page "); },
        WAIT))
        << "no page reached the window";

    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+shift+i" }));
    // The model's figures after a console update: the packets read (the
    // page files' pages as the packets a broadcaster sends), the decoder's
    // pages and the channel's figures counted while the recording is read,
    // the log holding the core's lines.
    const auto counted = browser->wait_for(
        [](std::string_view l) {
            const auto counts = console_counts(l);
            return counts && (*counts)[1] > 0 && (*counts)[2] > 0 && (*counts)[3] > 0 && (*counts)[4] > 0;
        },
        WAIT, from);
    ASSERT_TRUE(counted) << "the console's counts stayed at zero\n" << browser->all_text().substr(0, 20000);
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " ms: console log: "); },
        WAIT, from));
    // Without a sound device the sound helper ends at once, which the core logs.
    const bool sound_ended = !process_named(*browser, "brimtal-sound").has_value();
    if (sound_ended) {
        EXPECT_TRUE(browser->wait_for(
            [](std::string_view l) { return contains(l, " ms: console log: no sound: the sound helper ended"); },
            WAIT, from))
            << "the core's line for the sound helper that ended is not listed";
    }

    // The picture: the panel across the bottom with its chosen Network tab,
    // then the Packets, Pages and Log tabs list entries, not "Nothing yet".
    // The row of the console's tabs, with the first one chosen.
    const auto tabs_row = [](const run::Shot& shot) {
        for (int y = shot.height - 1; y > shot.height / 2; --y)
            if (shot.at(60, y) == 0x1A3CFF && shot.at(150, y) == 0x0C0C10) return y;
        return -1;
    };
    auto shot = shoot_when(
        screen, *window, "console-network", [&](const run::Shot& s) { return tabs_row(s) >= 0; });
    ASSERT_TRUE(shot.has_value());
    const int tab_y = tabs_row(*shot);
    ASSERT_GE(tab_y, 0) << "no console tabs in the picture";
    const int body_top = tab_y + 20;
    const int body_bottom = shot->height - 14;

    ASSERT_TRUE(run::click(display->name(), *window, 18 + 126 + 60, tab_y));
    // A tab is shown once it is marked chosen and its lines are drawn.
    const auto chosen_with_lines = [&](int tab, std::size_t at_least) {
        return [=](const run::Shot& s) {
            return s.at(18 + tab * 126 + 60, tab_y) == 0x1A3CFFU
                && pixels_of(s, 0xFFFFFF, 110, body_top, s.width - 10, body_bottom) > at_least;
        };
    };
    shot = shoot_when(screen, *window, "console-packets", chosen_with_lines(1, 100));
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(18 + 126 + 60, tab_y), 0x1A3CFFU) << "the Packets tab is not chosen";
    EXPECT_GT(pixels_of(*shot, 0xFFFFFF, 110, body_top, shot->width - 10, body_bottom), 100U) << "packet lines";

    ASSERT_TRUE(run::click(display->name(), *window, 18 + 2 * 126 + 60, tab_y));
    shot = shoot_when(screen, *window, "console-pages", chosen_with_lines(2, 100));
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(18 + 2 * 126 + 60, tab_y), 0x1A3CFFU) << "the Pages tab is not chosen";
    EXPECT_GT(pixels_of(*shot, 0xFFFFFF, 110, body_top, shot->width - 10, body_bottom), 100U) << "page lines";

    ASSERT_TRUE(run::click(display->name(), *window, 18 + 3 * 126 + 60, tab_y));
    shot = shoot_when(screen, *window, "console-log", chosen_with_lines(3, 0));
    ASSERT_TRUE(shot.has_value());
    EXPECT_GT(pixels_of(*shot, 0xFFFFFF, 110, body_top, shot->width - 10, body_bottom), 0U) << "log lines";
    if (sound_ended) {
        EXPECT_GT(pixels_of(*shot, 0xFF2222, 110, body_top, shot->width - 10, body_bottom), 0U)
            << "the sound helper's end, an error line";
    }

    // Quit from the keyboard ends every process, in order, as closing the
    // window does.
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+q" }));
    expect_clean_end(*browser, seen);
}

// Two recordings of one folder visited: history keeps each under the
// file's name, never its address as a title, and the panel shows both
// addresses apart (their last parts kept).
TEST_F(BrowserRun, HistoryNamesTheRecordingsOfOneFolderApart)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path folder = root / "home" / "recordings" / "of-the-teletext-service" / "in-the-winter";
    const fs::path monday = index_page_in(folder, "monday.tti");
    const fs::path tuesday = index_page_in(folder, "tuesday.tti");
    auto browser = start({ monday.native() }, "history-folder");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(wait_page_100(*browser)) << browser->all_text();

    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, tuesday.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    ASSERT_TRUE(wait_page_100(*browser, from)) << browser->all_text();

    // The history file's rows: address, label, title in the last three fields.
    const fs::path history = root / "home" / "config" / "brimtal" / "history.txt";
    std::vector<std::vector<std::string>> rows;
    const auto until = run::Clock::now() + WAIT;
    while (rows.size() < 2 && run::Clock::now() < until) {
        rows.clear();
        std::ifstream file(history);
        std::string line;
        std::getline(file, line); // the file's kind
        while (std::getline(file, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            if (line.ends_with('\t')) fields.emplace_back();
            if (fields.size() >= 3) rows.push_back(std::move(fields));
        }
        if (rows.size() < 2) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(rows.size(), 2U) << "history.txt does not hold both visits";
    for (const auto& row : rows) {
        const std::string& address = row[row.size() - 3];
        const std::string& label = row[row.size() - 2];
        const std::string& title = row[row.size() - 1];
        EXPECT_TRUE(label == "monday.tti" || label == "tuesday.tti") << label;
        EXPECT_TRUE(address.ends_with(label)) << address;
        EXPECT_FALSE(contains(title, "file://")) << title;
    }

    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+h" }));
    (void)shoot_at_rest(*browser, screen, *window, "history-folder-panel", from);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

} // namespace

} // namespace browser_run_test
