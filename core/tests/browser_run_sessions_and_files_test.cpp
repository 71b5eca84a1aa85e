// What the whole browser keeps in its settings folder, and how: a full
// disk told once without a change lost, a torn history line, the session
// kept when the launcher is asked to end, and one browser at a time on the
// same settings.
#include "core/bookmarks/bookmarks.hpp"
#include "core/calendar.hpp"
#include "core/history/history.hpp"
#include "core/restore/session.hpp"
#include "core/settings/settings.hpp"
#include "core/testing/browser_run.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <variant>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

// A full disk: the change stays in memory, the user is told once, the old
// file stays as it was byte for byte, and the change is saved once there
// is room again (here at the end of the run). The settings folder is a
// small file system of its own, filled up by the test.
TEST_F(BrowserRun, AFullDiskIsToldOnceAndLosesNoChange)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    SKIP_UNLESS_ROOT("a small file system of its own needs root to mount it");
    const fs::path folder = settings_folder();
    fs::create_directories(folder);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount { folder };
    const std::string old_bookmarks = "brimtal-bookmarks 1\nfolder\t1\t0\tBookmarks bar\nfolder\t2\t0\tOther "
                                      "bookmarks\nbookmark\t3\t2\tOld\thttps://example.org/\n";
    std::ofstream(folder / "bookmarks.txt") << old_bookmarks;
    const fs::path recording = page_file();

    auto [browser, screen_held, shown] = open_recording(recording, "full-disk");
    ASSERT_NE(shown, 0u) << browser->all_text();
    run::Screen& screen = *screen_held;
    const std::optional<unsigned long> window = shown;

    // The disk fills up.
    {
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+d" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal: the bookmarks could not be written in "); }, WAIT,
        from))
        << browser->all_text();
    const auto bookmarks_notice = wait_notice(
        *browser, "The bookmarks could not be saved; they are kept and saved again at the next change", from);
    EXPECT_TRUE(bookmarks_notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "full-disk-notice", after(bookmarks_notice, from));
    // Pages typed while the disk is full: the session's save fails each
    // time, and is told once. Each page is taken, and the window has
    // drawn it, before the next is typed.
    for (const char* page : { "101", "100", "101" }) {
        std::vector<std::string> keys;
        for (const char* digit = page; *digit != 0; ++digit)
            keys.emplace_back(1, *digit);
        const std::size_t typed = browser->lines().size();
        EXPECT_TRUE(run::type_keys(display->name(), *window, keys));
        EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, typed, WAIT)) << "page " << page;
    }
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+shift+b" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal: the settings could not be saved in "); }, WAIT,
        from))
        << browser->all_text();
    // The core takes the window's requests in order and tells a failed
    // save before it answers: once the window has the settings' notice,
    // every save the pages and keys above asked for has been tried and
    // told. (The counts are taken again over the whole run at its end.)
    EXPECT_TRUE(wait_notice(
        *browser, "The settings could not be saved; they are kept and saved again at the next change", from))
        << browser->all_text();
    const auto told_once = [&] {
        EXPECT_EQ(count_lines(*browser, "the bookmarks could not be written"), 1u) << browser->all_text();
        EXPECT_LE(count_lines(*browser, "the session could not be kept"), 1u) << browser->all_text();
        EXPECT_EQ(count_lines(*browser, "the settings could not be saved"), 1u) << browser->all_text();
    };
    told_once();
    {
        std::ifstream in(folder / "bookmarks.txt", std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, old_bookmarks);
    }

    // Room again: the end of the run saves what could not be saved.
    fs::remove(folder / "filler");
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
    told_once();
    EXPECT_EQ(count_lines(*browser, "the bookmarks are saved again"), 1u) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, "the settings are saved again"), 1u) << browser->all_text();
    auto bookmarks = brimtal::bookmarks::Bookmarks::load(folder);
    ASSERT_TRUE(bookmarks.has_value());
    EXPECT_EQ(bookmarks->dropped.count(), 0u);
    EXPECT_TRUE(bookmarks->bookmarks.find("https://example.org/").has_value());
    EXPECT_TRUE(std::ranges::any_of(bookmarks->bookmarks.listed(), [&](const brimtal::bookmarks::Listed& listed) {
        const auto* bookmark = std::get_if<brimtal::bookmarks::Listed::Bookmark>(&listed.row);
        return bookmark != nullptr && contains(bookmark->address, recording.filename().native());
    }));
    auto settings = brimtal::settings::Settings::load(folder);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->dropped.count(), 0u);
    auto session = brimtal::restore::Saved::load(folder);
    ASSERT_TRUE(session.has_value() && session->saved.has_value());
    EXPECT_EQ(session->dropped.count(), 0u);
    auto history = brimtal::history::History::load(folder);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->dropped.count(), 0u);
}

// A history file whose last line a failed write tore: only that line is
// lost, the next visit is appended whole, and the next start reads it all.
TEST_F(BrowserRun, ATornHistoryLineLosesOnlyItself)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path folder = settings_folder();
    fs::create_directories(folder);
    // A visit a day ago, and the start of the line of another torn off.
    const std::int64_t time = brimtal::calendar::utc_now() - 86'400;
    const std::string day = brimtal::calendar::day_text(time / 86'400);
    const std::string whole
        = "brimtal-history 1\n" + day + "\t" + std::to_string(time) + "\t0\t1\t1\thttps://example.org/\tA\tA\n";
    std::ofstream(folder / "history.txt", std::ios::binary) << whole << day << "\t17";
    const fs::path recording = page_file();

    for (const char* run_name : { "torn-history", "torn-history-again" }) {
        auto [browser, screen, window] = open_recording(recording, run_name);
        // The core keeps the visit before the page's image leaves it: the
        // page in the window shows the visit is kept.
        ASSERT_NE(window, 0u) << browser->all_text();
        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_TRUE(screen->close(window));
        expect_clean_end(*browser, seen);
        // The torn line is reported by the first start alone.
        EXPECT_EQ(count_lines(*browser, "of the history file dropped"), std::string_view(run_name) == "torn-history" ? 1u : 0u)
            << browser->all_text();
    }
    std::ifstream in(folder / "history.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(text.starts_with(whole)) << text;
    EXPECT_TRUE(text.ends_with("\n")) << text;
    auto history = brimtal::history::History::load(folder);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->dropped.count(), 0u);
    EXPECT_EQ(history->history.rows.size(), 2u);
}

// SIGTERM to the launcher: the core shuts down as when the window closes,
// keeping the window's size that was still waiting to be kept, and every
// process ends; the launcher then ends by the signal.
TEST_F(BrowserRun, SigtermToTheLauncherKeepsWhatAClosedWindowKeeps)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = page_file();
    auto [browser, screen, window] = open_recording(recording, "sigterm");
    ASSERT_NE(window, 0u) << browser->all_text();
    const std::vector<pid_t> seen = browser->descendants();
    const std::size_t before_resize = browser->lines().size();
    ASSERT_TRUE(run::resize_window(display->name(), window, 1000, 760));
    // The window is drawn at its new size once the interface has told the
    // core; the core then keeps the size a moment later.
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: frame at ") && contains(l, ", 1000x760, "); },
        WAIT, before_resize))
        << browser->all_text();
    // The core takes the window's messages in order: once it has answered
    // a request made after the resize (the console's figures, sent when the
    // console is shown), it has the size too.
    const std::size_t before_console = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+shift+i" }));
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " ms: console of channel ");
        },
        WAIT, before_console))
        << browser->all_text();
    ASSERT_EQ(::kill(browser->pid(), SIGTERM), 0);
    const auto status = browser->wait_exit(WAIT);
    ASSERT_TRUE(status.has_value()) << "the launcher did not end\n" << browser->all_text();
    EXPECT_EQ(*status, 128 + SIGTERM) << browser->all_text();
    for (pid_t pid : seen)
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
    EXPECT_EQ(count_lines(*browser, "brimtal: the trusted core was asked to end (SIGTERM) and shuts down"), 1u)
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "ended abnormally")) << browser->all_text();

    auto session = brimtal::restore::Saved::load(settings_folder());
    ASSERT_TRUE(session.has_value() && session->saved.has_value()) << browser->all_text();
    EXPECT_EQ(session->dropped.count(), 0u);
    ASSERT_EQ(session->saved->windows.size(), 1u);
    const auto& geometry = session->saved->windows.front().geometry;
    ASSERT_TRUE(geometry.has_value()) << browser->all_text();
    EXPECT_EQ(geometry->width, 1000u);
    EXPECT_EQ(geometry->height, 760u);
    ASSERT_EQ(session->saved->windows.front().tabs.size(), 1u);
    auto settings = brimtal::settings::Settings::load(settings_folder());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->dropped.count(), 0u);
}

TEST_F(BrowserRun, ASecondBrimtalIsRefusedWhileOneRuns)
{
    auto first = start({}, "first");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << first->all_text();

    auto second = start({}, "second");
    const auto status = second->wait_exit(WAIT);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string words = second->all_text();
    EXPECT_TRUE(contains(words, "brimtal: brimtal is already running with the settings in ")) << words;
    // It started no core and no helper. In a sanitizer build the leak check
    // at its exit runs in a task of its own beside it, which shares its
    // memory and so its command line.
    for (const pid_t pid : second->descendants()) {
        const std::string command = second->command_seen(pid);
        EXPECT_TRUE(command.empty() || command == second->command()) << command << "\n" << words;
    }
    EXPECT_FALSE(first->wait_exit(0ms).has_value()) << first->all_text();

    const std::vector<pid_t> seen = first->descendants();
    ASSERT_TRUE(screen.close(*window));
    ASSERT_TRUE(first->wait_exit(WAIT).has_value()) << "closing the window did not end the browser";
    expect_clean_end(*first, seen);
}

} // namespace

} // namespace browser_run_test
