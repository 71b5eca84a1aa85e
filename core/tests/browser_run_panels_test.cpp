// The whole browser as a user runs it, for what the address field, new
// windows and the history panel show (under openbox where windows are
// placed). Pictures are written beside the test program (browser-run/).
#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace browser_run_test {

namespace {

// The index page of the mirror copied to `name` in the folder.
fs::path index_page_in(const fs::path& folder, std::string_view name)
{
    fs::create_directories(folder);
    const fs::path file = folder / name;
    fs::copy_file(brimtal_base::testing::testdata_path("tti/teefax-mirror/P100-Index.tti"), file);
    return file;
}

// Waits until the interface traces that the window shows page 100, from line `from` on.
std::optional<run::Line> wait_page_100(run::Browser& browser, std::size_t from = 0)
{
    return browser.wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 100 "); },
        WAIT, from);
}

// Ctrl+N on a 1,280 x 800 screen under openbox: the new window opens 30 px
// down and right of the first, made smaller so that it stays on the
// screen, instead of exactly over it.
TEST_F(BrowserRun, ANewWindowOpensBelowAndRightOfTheOneItCameFrom)
{
    std::string why_small;
    auto small = run::Display::start(why_small, "1280x800x24");
    ASSERT_TRUE(small.has_value()) << why_small;
    display.reset();
    display.emplace(std::move(*small));
    std::string why_not;
    const auto manager = run::WindowManager::start(display->name(), environment(), why_not);
    if (!manager) GTEST_SKIP() << why_not;

    auto browser = start({}, "new-window-offset");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto first = screen.wait_window(WAIT);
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

// An address the browser cannot take, typed and entered: the text stays in
// the field, selected, with the refusal under it, and typing over it opens
// what the user meant.
TEST_F(BrowserRun, ARefusedAddressStaysInTheFieldToBeCorrected)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = index_page_in(root / "recordings", "index.tti");
    auto browser = start({}, "refused-typed");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    (void)shoot_at_rest(*browser, screen, *window, "refused-typed-start", 0);

    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, "not an address"));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const auto refused = browser->wait_for(
        [](std::string_view l) { return contains(l, "That host name cannot be opened"); }, WAIT, from);
    ASSERT_TRUE(refused.has_value()) << browser->all_text();
    const auto shot = shoot_at_rest(*browser, screen, *window, "refused-typed-kept", refused->number + 1);
    ASSERT_TRUE(shot.has_value());

    // The field holds the text, selected (light blue behind dark letters);
    // under it, the refusal in red.
    const auto field = run::address_text(shot->width, shot->height);
    int selected = 0;
    for (int x = static_cast<int>(field.x0); x < static_cast<int>(field.x1); ++x)
        for (int y = static_cast<int>(field.y0); y < static_cast<int>(field.y1); ++y)
            if (shot->at(x, y) == 0xA8C0FFU) ++selected;
    EXPECT_GT(selected, 200) << "no selected text in the address field";
    const auto box = run::refusal_box(shot->width, shot->height);
    int red = 0;
    for (int x = static_cast<int>(box.x0); x < static_cast<int>(box.x1); ++x)
        for (int y = static_cast<int>(box.y0); y < static_cast<int>(box.y1); ++y) {
            const std::uint32_t p = shot->at(x, y);
            if (static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((p >> 8) & 0xFF) > 0x60) ++red;
        }
    EXPECT_GT(red, 50) << "no refusal under the address field";

    // Typed over, the selected text goes and the recording opens.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_text(display->name(), *window, recording.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const auto opened = wait_page_100(*browser, from);
    ASSERT_TRUE(opened.has_value()) << browser->all_text();
    (void)shoot_at_rest(*browser, screen, *window, "refused-typed-corrected", opened->number + 1);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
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
