// The whole browser as a user runs it: the real `brimtal` from the build
// folder with its real interface, decoder, sound helper and sandbox runner,
// in a private X server, with a private HOME and XDG folders and the
// keychain left out (--no-keychain). The window is found, shot, typed into
// and closed through the X server; the pictures are written beside the
// test program (browser-run/) for a person to look at. Every process the
// launcher started must be gone when it ends.
#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "confine/spawn.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/calendar.hpp"
#include "core/history/history.hpp"
#include "core/links/follow.hpp"
#include "core/launcher/source.hpp"
#include "core/restore/session.hpp"
#include "core/settings/settings.hpp"
#include "core/start_page.hpp"
#include "core/testing/browser_run.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/sound_cases.hpp"
#include "core/trusted_core/local_source.hpp"
#include "interface_core/browser/menu.hpp"
#include "brimtal_audio/tests/record_writer.hpp"
#include "decoder/engine.hpp"
#include "decoder/tests/stream_pages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <csignal>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

// The check the walk below relies on, on a page scaled by nearest
// neighbour into a window picture at an uneven offset and scale.
TEST(PageMatch, FindsTheFirstPixelThatDiffersFromTheScaledPage)
{
    run::PagePicture page;
    page.page = 0x100;
    page.pixels.resize(std::size_t { run::PAGE_WIDTH } * run::PAGE_HEIGHT);
    page.varies.assign(page.pixels.size(), 0);
    for (std::size_t i = 0; i < page.pixels.size(); ++i)
        page.pixels[i] = static_cast<std::uint32_t>((i * 2654435761U) & 0xFFFFFF);
    const interface_core::geometry::Rect picture { 30.37, 20.5, 30.37 + 480 * 1.2990, 20.5 + 500 * 1.2990 };
    run::Shot shot { 700, 700, std::vector<std::uint32_t>(700 * 700, 0x123456) };
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const int u = static_cast<int>(std::floor((x + 0.5 - picture.x0) / 1.2990));
            const int v = static_cast<int>(std::floor((y + 0.5 - picture.y0) / 1.2990));
            if (u >= 0 && u < run::PAGE_WIDTH && v >= 0 && v < run::PAGE_HEIGHT)
                shot.pixels[static_cast<std::size_t>(y) * shot.width + x]
                    = page.pixels[std::size_t(v) * 480 + u];
        }
    EXPECT_FALSE(run::compare_page(shot, picture, page).has_value());

    // Row 0 (the clock) is not compared; a pixel below it is.
    auto changed = shot;
    changed.pixels[std::size_t(30) * 700 + 100] ^= 0xFFFFFF;
    EXPECT_FALSE(run::compare_page(changed, picture, page).has_value());
    changed.pixels[std::size_t(400) * 700 + 300] ^= 0xFFFFFF;
    changed.pixels[std::size_t(500) * 700 + 200] ^= 0xFFFFFF;
    run::Shot diff;
    const auto difference = run::compare_page(changed, picture, page, &diff);
    ASSERT_TRUE(difference.has_value());
    EXPECT_EQ(difference->x, 300);
    EXPECT_EQ(difference->y, 400);
    EXPECT_EQ(difference->count, 2U);
    EXPECT_EQ(difference->page_x, static_cast<int>((300 + 0.5 - picture.x0) / 1.2990));
    EXPECT_EQ(diff.pixels[std::size_t(400) * 700 + 300], 0xFF0000U);
    EXPECT_EQ(diff.pixels[std::size_t(500) * 700 + 200], 0xFF0000U);

    // A flashing pixel is not compared.
    page.varies[std::size_t(difference->page_y) * 480 + difference->page_x] = 1;
    EXPECT_EQ(run::compare_page(changed, picture, page)->y, 500);
}

// A library that writes its line in pieces (ALSA in the sound helper does)
// can have another program's whole line land between them on the shared
// standard error: the programs' line is still a line of its own.
TEST(BrowserRunLines, AProgramsLineBetweenTheWritesOfAnotherIsALineOfItsOwn)
{
    const fs::path log = fs::path(testing::TempDir()) / ("browser-run-lines-" + std::to_string(::getpid()));
    run::Browser shell("/bin/sh",
        { "-c",
            "exec 1>&2; printf 'ALSA lib conf.c: no such file'; printf 'brimtal-interface: confined: x\\n'; "
            "printf '\\n';"
            " printf 'brimtal: the decoder said brimtal-decoder: y\\n'" },
        {}, log);
    // Its end is awaited with all it wrote.
    ASSERT_EQ(shell.wait_exit(std::chrono::seconds(10)), 0);
    const auto lines = shell.lines();
    std::vector<std::string> texts;
    for (const run::Line& line : lines)
        texts.push_back(line.text);
    EXPECT_EQ(texts,
        (std::vector<std::string> { "ALSA lib conf.c: no such file", "brimtal-interface: confined: x", "",
            "brimtal: the decoder said brimtal-decoder: y" }));
    fs::remove(log);
}

TEST_F(BrowserRun, OpensTheStartPageConfinedAndEndsWithTheWindow)
{
    auto browser = start({}, "start-page");
    ASSERT_GT(browser->pid(), 0);
    expect_confined(*browser, "brimtal: the trusted core is confined: ");
    expect_confined(*browser, "brimtal-interface: confined: ");
    expect_confined(*browser, "brimtal-sound: confined: ");

    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << "no window\n";
    const auto shot = shoot_at_rest(*browser, screen, *window, "start-page", 0);
    ASSERT_TRUE(shot.has_value());

    // Each child is the confined one: no new privileges, and the roles that
    // may not reach the network have their socket filter.
    // The sound helper ends at once on a machine without an audio device.
    const auto interface = process_named(*browser, "brimtal-interface");
    ASSERT_TRUE(interface);
    EXPECT_EQ(run::status_field(*interface, "NoNewPrivs"), "1");
    // A filter of its own, and no capability even when the browser was
    // started as root.
    EXPECT_EQ(run::status_field(*interface, "Seccomp"), "2");
    for (const char* set : { "CapPrm", "CapEff", "CapBnd", "CapAmb" })
        EXPECT_EQ(run::status_field(*interface, set), "0000000000000000") << set;
    if (const auto sound = process_named(*browser, "brimtal-sound")) {
        EXPECT_EQ(run::status_field(*sound, "NoNewPrivs"), "1");
    }
    const std::vector<pid_t> seen = browser->descendants();

    // The secret store's library is loaded only when the cookie key is
    // asked for, which a run without the keychain never does.
    std::vector<pid_t> everyone = seen;
    everyone.push_back(browser->pid());
    for (const pid_t pid : everyone) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        const std::string mapped { std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>() };
        EXPECT_FALSE(contains(mapped, "libsecret")) << run::command_of(pid);
    }

    ASSERT_TRUE(screen.close(*window));
    ASSERT_TRUE(browser->wait_exit(WAIT).has_value()) << "closing the window did not end the browser";
    expect_clean_end(*browser, seen);
}

// A file that cannot be a channel, named on the command line or typed into
// the address field, gets a tab that says why, in the words of the line on
// standard error (which the console holds too); the rest still opens.
TEST_F(BrowserRun, ARefusedChannelShowsWhyInItsTab)
{
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    ASSERT_FALSE(failed);
    const std::string missing = (here / "no-such-recording.t42").native();
    const fs::path notes = root / "home" / "notes.txt";
    std::ofstream(notes) << "a shopping list, not a recording\n";
    // A sound server of the test's own where one can run: without an audio
    // output the window's notice would be that one, for its ten seconds,
    // before the refusals'.
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "refused-server.log", why_not);

    auto browser = start({ "no-such-recording.t42" }, "refused");
    const std::string command_line_notice = missing + ": there is no such file or folder";
    EXPECT_TRUE(browser->wait_for(
        [&](std::string_view l) { return l == "brimtal: " + command_line_notice; }, WAIT))
        << browser->all_text();
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    const auto command_line_shown = wait_notice(*browser, command_line_notice);
    EXPECT_TRUE(command_line_shown) << browser->all_text();
    const auto command_line_shot
        = shoot_at_rest(*browser, screen, *window, "refused-command-line", after(command_line_shown, 0));
    ASSERT_TRUE(command_line_shot.has_value());

    // Typed into the address field: the broker says no more than that it
    // is no channel, and the tab names the file.
    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, notes.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const std::string typed_notice = notes.native() + ": not a channel this browser can open";
    EXPECT_TRUE(browser->wait_for([&](std::string_view l) { return l == "brimtal: " + typed_notice; }, WAIT, from))
        << browser->all_text();
    const auto typed_shown = wait_notice(*browser, typed_notice, from);
    EXPECT_TRUE(typed_shown) << browser->all_text();
    const auto typed_shot
        = shoot_at_rest(*browser, screen, *window, "refused-address-field", after(typed_shown, from));
    ASSERT_TRUE(typed_shot.has_value());
    EXPECT_NE(typed_shot->pixels, command_line_shot->pixels);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A full disk: the change stays in memory, the user is told once, the old
// file stays as it was byte for byte, and the change is saved once there
// is room again (here at the end of the run). The settings folder is a
// small file system of its own, filled up by the test.
TEST_F(BrowserRun, AFullDiskIsToldOnceAndLosesNoChange)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root to mount it";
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

// A decoder that crashes at once is started DECODER_END_LIMIT times and then
// given up, which its tab says; a reload tries again.
TEST_F(BrowserRun, ADecoderThatKeepsCrashingIsGivenUpUntilReloaded)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path programs = root / "programs";
    fs::create_directories(programs);
    const fs::path built = fs::path(BRIMTAL_PROGRAM).parent_path();
    // The launcher finds its helpers beside its own file.
    fs::copy_file(BRIMTAL_PROGRAM, programs / "brimtal");
    for (const char* helper : { "brimtal-interface", "brimtal-sound", "brimtal-sandbox" })
        fs::create_symlink(built / helper, programs / helper);
    fs::create_symlink(BRIMTAL_CRASH_DECODER, programs / "brimtal-decoder");
    const fs::path recording = page_file();
    // A sound server where one can run, so that the window's notice is the
    // given-up channel's, not the missing audio output's.
    std::string why_not;
    const auto server
        = run::SoundServer::start(environment(), pictures / "crashing-decoder-server.log", why_not);

    auto browser = start({ recording.native() }, "crashing-decoder", programs / "brimtal");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    const auto given_up = [](std::string_view l) {
        return l.starts_with("brimtal: the decoder for channel ")
            && l.ends_with(" stopped 3 times within 10 seconds; the channel is given up until it is reloaded");
    };
    ASSERT_TRUE(browser->wait_for(given_up, WAIT)) << browser->all_text();
    const auto given_up_notice = wait_notice(
        *browser, "This channel's decoder stopped 3 times within 10 seconds; reload the tab to try again");
    EXPECT_TRUE(given_up_notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "crashing-decoder", after(given_up_notice, 0));
    // Each end by the signal is told as an end with a reason; no fourth
    // start (nor one before the reload below, whose count shows it).
    EXPECT_EQ(count_lines(*browser, "brimtal: the decoder started confined: "), 3u) << browser->all_text();
    EXPECT_EQ(count_lines(*browser, " stopped: killed by signal 9 (SIGKILL)"), 3u) << browser->all_text();

    const std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+r" }));
    EXPECT_TRUE(browser->wait_for(given_up, WAIT, from)) << browser->all_text();
    // On a loaded machine the core may write to a decoder that has just
    // died before it sees the end: the broken pipe is told as a decoder
    // that stopped reading, which is replaced without counting as a stop.
    const std::size_t replaced = count_lines(*browser, " stopped reading and is replaced");
    EXPECT_EQ(count_lines(*browser, "brimtal: the decoder started confined: "), 6u + replaced) << browser->all_text();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// Code running inside the decoder's role (a stand-in decoder that tries,
// on its launcher, on the trusted core and on another process of the user,
// the calls that change another process) reaches none of them: each try is
// refused, the three are as they were, and the browser still ends cleanly
// with its window, saving what it keeps.
TEST_F(BrowserRun, AHostileDecoderCannotReachOtherProcesses)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path programs = root / "programs";
    fs::create_directories(programs);
    const fs::path built = fs::path(BRIMTAL_PROGRAM).parent_path();
    fs::copy_file(BRIMTAL_PROGRAM, programs / "brimtal");
    for (const char* helper : { "brimtal-interface", "brimtal-sound", "brimtal-sandbox" })
        fs::create_symlink(built / helper, programs / helper);
    fs::create_symlink(BRIMTAL_HOSTILE_DECODER, programs / "brimtal-decoder");

    // The victim: another program of the user.
    pid_t victim = -1;
    {
        char sleep_path[] = "/bin/sleep";
        char seconds[] = "600";
        char* argv[] = { sleep_path, seconds, nullptr };
        ASSERT_EQ(::posix_spawn(&victim, sleep_path, nullptr, nullptr, argv, environ), 0);
    }
    const auto limits_of = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
        return std::string { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    };
    const auto priority_of = [](pid_t pid) {
        return std::to_string(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid))) + " "
            + std::to_string(::sched_getscheduler(pid));
    };

    auto browser = start({}, "hostile-decoder", programs / "brimtal");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    const auto core = process_named(*browser, " --core");
    ASSERT_TRUE(core) << browser->all_text();
    const std::vector<pid_t> targets { browser->pid(), *core, victim };
    std::map<pid_t, std::string> limits_before;
    std::map<pid_t, std::string> priority_before;
    for (const pid_t pid : targets) {
        limits_before[pid] = limits_of(pid);
        priority_before[pid] = priority_of(pid);
    }

    // A page file whose last line names the processes to the decoder.
    const fs::path recording = page_file();
    {
        std::ofstream out(recording, std::ios::app | std::ios::binary);
        out << "DE,brimtal-hostile-pids";
        for (const pid_t pid : targets)
            out << ' ' << pid;
        out << ";\r\n";
    }
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, recording.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    ASSERT_TRUE(browser->wait_for([](std::string_view l) { return l == "hostile decoder: done"; }, WAIT))
        << browser->all_text();

    // Every try refused, on the launcher (its parent, tried first), the
    // core and the victim.
    const auto lines = browser->lines();
    std::size_t tries = 0;
    for (const run::Line& l : lines) {
        if (!l.text.starts_with("hostile decoder: ") || l.text == "hostile decoder: done"
            || l.text.starts_with("hostile decoder: confined: "))
            continue;
        ++tries;
        EXPECT_TRUE(l.text.ends_with(": EPERM")) << l.text;
    }
    EXPECT_EQ(tries, 5u * (1 + targets.size())) << browser->all_text();
    for (const pid_t pid : targets) {
        EXPECT_TRUE(run::is_running(pid)) << pid;
        EXPECT_EQ(limits_of(pid), limits_before[pid]) << pid;
        EXPECT_EQ(priority_of(pid), priority_before[pid]) << pid;
    }
    ::kill(victim, SIGKILL);
    ::waitpid(victim, nullptr, 0);

    // The core still keeps its files and ends with the window.
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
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

// The launcher killed outright: nothing it started (the core, the
// interface, the decoders, the sound helper) outlives it.
TEST_F(BrowserRun, NothingOutlivesAKilledLauncher)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = page_file();
    auto [browser, screen, window] = open_recording(recording, "killed-launcher");
    ASSERT_NE(window, 0u) << browser->all_text();
    const std::vector<pid_t> seen = browser->descendants();
    EXPECT_TRUE(
        std::ranges::any_of(seen, [](pid_t pid) { return contains(run::command_of(pid), " --core"); }));
    EXPECT_TRUE(std::ranges::any_of(
        seen, [](pid_t pid) { return contains(run::command_of(pid), "brimtal-interface"); }));
    EXPECT_TRUE(std::ranges::any_of(
        seen, [](pid_t pid) { return contains(run::command_of(pid), "brimtal-decoder"); }));
    ASSERT_EQ(::kill(browser->pid(), SIGKILL), 0);
    const auto status = browser->wait_exit(WAIT);
    ASSERT_TRUE(status.has_value());
    const auto until = run::Clock::now() + WAIT;
    for (pid_t pid : seen) {
        while (run::is_running(pid) && run::Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
    }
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

TEST_F(BrowserRun, TheDecodersConfinementKeepsItOutOfHome)
{
    // The decoder's own start (the broker's spawn, the runner, the
    // decoder's profile) with a probe in place of the decoder's program.
    const fs::path secret = root / "home" / "secret.txt";
    std::ofstream(secret) << "not for a decoder\n";
    confine::spawn::Spawn spawn;
    spawn.program = BRIMTAL_CONFINE_PROBE;
    spawn.arguments = { "report", "read:" + secret.native(), "list:" + (root / "home").native(), "udp",
        "read:/proc/self/maps" };
    spawn.environment = { { "HOME", (root / "home").native() } };
    spawn.role = confine::role::Role { confine::role::Kind::Decoder };
    const fs::path runner = fs::path(BRIMTAL_PROGRAM).parent_path() / "brimtal-sandbox";
    auto started = confine::spawn::spawn(spawn, runner.native());
    ASSERT_TRUE(started.has_value());
    started->child.stdin_fd.reset();
    std::string out;
    char buffer[1024];
    for (ssize_t n; (n = ::read(started->child.stdout_fd.get(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(started->child.pid, &status, 0);
    // Refused by Landlock, or not there at all in the decoder's own view.
    const std::string refused = confine::sandbox::namespaces::available() ? "ENOENT" : "EACCES";
    if (confine::sandbox::landlock::abi() >= 1 || refused == "ENOENT") {
        EXPECT_TRUE(contains(out, "read:" + secret.native() + ": " + refused)) << out;
        EXPECT_TRUE(contains(out, "list:" + (root / "home").native() + ": " + refused)) << out;
    }
    EXPECT_TRUE(contains(out, "udp: EPERM")) << out;
    // Only a sanitizer build's runner lets its programs read /proc, where
    // the sanitizers' run-time reads the process's memory map and threads.
    if (confine::sandbox::landlock::abi() >= 1) {
        EXPECT_TRUE(contains(out,
            brimtal_base::testing::SANITIZED ? "read:/proc/self/maps: ok" : "read:/proc/self/maps: " + refused))
            << out;
    }
}

TEST_F(BrowserRun, ARecordingShowsItsPagesAndTheWindowFollowsKeys)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P101-New.tti",
        "tti/teefax-mirror/P150-Bamboozle.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = four_pages();

    // The pages as the decoder's engine draws them from the bytes the
    // launcher reads for the core, and the start page of a new tab.
    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    const std::string start_page = brimtal::start_page::pages({});
    const auto start_bytes
        = std::span(reinterpret_cast<const std::uint8_t*>(start_page.data()), start_page.size());
    std::map<std::string, run::PagePicture> drawn;
    for (const auto& [name, bytes, page] :
        { std::tuple { "100", std::span<const std::uint8_t>(*stream), 0x100 },
            std::tuple { "101", std::span<const std::uint8_t>(*stream), 0x101 },
            std::tuple { "150", std::span<const std::uint8_t>(*stream), 0x150 },
            std::tuple { "199", std::span<const std::uint8_t>(*stream), 0x199 },
            std::tuple { "start", start_bytes, 0x100 } }) {
        auto picture = run::decoder_picture(bytes, static_cast<std::uint16_t>(page));
        ASSERT_TRUE(picture.has_value()) << "the decoder's engine draws no page " << name;
        drawn.emplace(name, std::move(*picture));
    }

    auto browser = start({ recording.native() }, "recording");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    expect_confined(*browser, "brimtal-decoder: confined: ");
    const auto decoder = process_named(*browser, "brimtal-decoder");
    ASSERT_TRUE(decoder.has_value());
    EXPECT_EQ(run::status_field(*decoder, "NoNewPrivs"), "1");
    EXPECT_EQ(run::status_field(*decoder, "Seccomp"), "2");

    const auto frame_of = [](std::string_view page) {
        return [page = std::string(page)](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page " + page + " of channel");
        };
    };
    const auto first = browser->wait_for(frame_of("100"), WAIT);
    if (!first) shoot(screen, *window, "recording-no-page");
    ASSERT_TRUE(first) << "page 100 never reached the window";
    // The wall places its tiles by the pages that came: page 100 is the
    // first of four once the last of them, page 199, is there too.
    ASSERT_TRUE(browser->wait_for(frame_of("199"), WAIT)) << "page 199 never reached the window";
    shoot(screen, *window, "recording-wall");

    // Page 100 is the first tile of the wall: a press on it zooms it into
    // the page view. The pointer then leaves the page, so that no link is
    // hovered and no tooltip shows.
    const auto away = [&] { EXPECT_TRUE(run::move_pointer(display->name(), *window, 60, 860)); };
    ASSERT_TRUE(run::click(display->name(), *window, 700, 300));
    away();
    expect_page_shown(screen, *window, drawn.at("100"), "recording-page-100");

    // Typing a page number brings that page into the page view, and the
    // Fastext links lead where the page files say: page 100's red key to
    // 199 and its green key to 150; page 150's red key back to 100. Once a
    // page is zoomed only it is sent, so a frame of the page means it shows.
    const auto keys = [&](std::vector<std::string> typed, const char* page, const char* picture) {
        const std::size_t from = browser->lines().size();
        EXPECT_TRUE(run::type_keys(display->name(), *window, typed));
        EXPECT_TRUE(browser->wait_for(frame_of(page), WAIT, from)) << typed.back() << " to page " << page;
        expect_page_shown(screen, *window, drawn.at(page), picture);
    };
    keys({ "1", "0", "1" }, "101", "recording-page-101");
    keys({ "1", "0", "0" }, "100", "recording-page-100-typed");
    keys({ "F2" }, "150", "recording-green-key");
    keys({ "F1" }, "100", "recording-red-key-back");
    keys({ "F1" }, "199", "recording-red-key");

    // A new tab opens the start page on a wall of its own; a press on its
    // one tile zooms it.
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+t" }));
    EXPECT_TRUE(browser->wait_for(frame_of("100"), WAIT, from)) << "the start page of the new tab";
    const auto new_tab = shoot(screen, *window, "recording-new-tab");
    ASSERT_TRUE(new_tab.has_value());
    const auto page_view = run::page_view_picture(new_tab->width, new_tab->height);
    ASSERT_TRUE(run::click(display->name(), *window, static_cast<int>((page_view.x0 + page_view.x1) / 2),
        static_cast<int>(page_view.y0 + 100)));
    away();
    expect_page_shown(screen, *window, drawn.at("start"), "recording-new-tab-zoomed");

    // Closing it shows the recording's tab again.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+w" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: frame at ") && contains(l, "presented");
        },
        WAIT, from))
        << "no window frame after the new tab closed";
    const auto tab_closed = shoot(screen, *window, "recording-tab-closed");
    ASSERT_TRUE(tab_closed.has_value());
    EXPECT_NE(tab_closed->pixels, new_tab->pixels);

    // One tab open on the recording, after the walk.
    report_processes(*browser);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A user's walk over a recording: Fastext, Back and Forward by the toolbar
// and by the keys, a page number printed on the page pressed, the pointer
// over it, a page chosen at the largest page size, full screen and the
// history of the tab.
TEST_F(BrowserRun, BackForwardLinksAndThePointerOnARecording)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P101-New.tti",
        "tti/teefax-mirror/P150-Bamboozle.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = four_pages();
    // The page file declares the links of its pages: page 100's last
    // sub-page, the one shown, makes its printed "150" (row 11, columns 16
    // to 18) a link to page 150.
    std::ofstream(recording / "P100-Index.tti", std::ios::app) << "LT,11,16,3,150\r\n";
    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    std::map<std::uint16_t, run::PagePicture> drawn;
    for (const std::uint16_t page : { 0x100, 0x150, 0x199 }) {
        auto picture = run::decoder_picture(*stream, page);
        ASSERT_TRUE(picture.has_value()) << "the decoder's engine draws no page " << std::hex << page;
        drawn.emplace(page, std::move(*picture));
    }

    // A page number printed on page 100, for the pointer to press.
    const auto& links = drawn.at(0x100).links;
    const auto link = std::ranges::find(links, std::string("150"), &run::LinkCells::target);
    ASSERT_NE(link, links.end()) << "page 100 declares no link to page 150";

    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    // The pointing hand as the X server shows a program's hand cursor.
    const std::vector<run::PointerPicture> hands = screen.hand_pointers();
    ASSERT_FALSE(hands.empty()) << "the X server shows no pointer (XFixes)";

    auto browser = start({ recording.native() }, "walk");
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    const std::string& name = display->name();
    const auto frame_of = [](std::uint16_t page) {
        return [text = fmt::format(" of page {:X} of channel", page)](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, text);
        };
    };
    ASSERT_TRUE(browser->wait_for(frame_of(0x199), WAIT)) << "page 199 never reached the window";
    const auto away = [&] { EXPECT_TRUE(run::move_pointer(name, *window, 60, 860)); };
    ASSERT_TRUE(run::click(name, *window, 700, 300));
    away();
    expect_page_shown(screen, *window, drawn.at(0x100), "walk-100");
    const auto size = shoot(screen, *window, "walk-100-window");
    ASSERT_TRUE(size.has_value());
    const int width = size->width;
    const int height = size->height;

    // Each move is seen in the page the window then shows.
    const auto centre = [](const interface_core::geometry::Rect& r) {
        return std::pair { static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2) };
    };
    const auto moves_to = [&](const std::function<bool()>& act, std::uint16_t page, std::string_view picture) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(act()) << picture;
        // On failure the programs' lines say why, a refused press among them.
        EXPECT_TRUE(browser->wait_for(frame_of(page), WAIT, from)) << picture << '\n' << browser->all_text();
        away();
        expect_page_shown(screen, *window, drawn.at(page), picture);
    };
    const auto keys = [&](std::vector<std::string> typed) {
        return [&name, &window, typed] { return run::type_keys(name, *window, typed); };
    };
    const auto press = [&](bool forward) {
        return [&, forward] {
            const auto [x, y] = centre(run::step_button(width, height, forward));
            return run::click(name, *window, x, y);
        };
    };
    moves_to(keys({ "F1" }), 0x199, "walk-red-key");
    moves_to(press(false), 0x100, "walk-back-button");
    moves_to(keys({ "alt+Right" }), 0x199, "walk-forward-key");
    moves_to(keys({ "alt+Left" }), 0x100, "walk-back-key");
    moves_to(press(true), 0x199, "walk-forward-button");
    moves_to(keys({ "alt+Left" }), 0x100, "walk-back-again");
    // The core follows a press on a link only once the link has been shown
    // for a while.
    const auto link_seen = run::Clock::now() + std::chrono::milliseconds(brimtal::links::follow::SEEN_MS);

    // A page number printed on page 100: the pointer over it is the hand,
    // and a press opens its page; Back returns.
    const auto view = run::page_view_picture(width, height);
    const int link_x = static_cast<int>(
        view.x0 + (link->column + link->width / 2.0) * 12 * (view.x1 - view.x0) / run::PAGE_WIDTH);
    const int link_y = static_cast<int>(view.y0 + (link->row + 0.5) * 20 * (view.y1 - view.y0) / run::PAGE_HEIGHT);
    const auto a_hand = [&](const run::PointerPicture& p) {
        return std::ranges::any_of(hands, [&](const run::PointerPicture& h) { return p.looks_like(h); });
    };
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::move_pointer(name, *window, link_x, link_y));
    const auto over_link = screen.wait_pointer(a_hand, WAIT);
    ASSERT_TRUE(over_link.has_value());
    EXPECT_TRUE(a_hand(*over_link)) << "the pointer over the link " << link_x << ", " << link_y
                                    << " is not the pointing hand (" << over_link->name << ")";
    // The link under the resting pointer is drawn lit, once: the page then
    // stays as it is. (A page drawn again and again ran ahead of the window
    // by more images than the core keeps, and a slow window's presses were
    // all refused.)
    EXPECT_TRUE(browser->wait_for(frame_of(0x100), WAIT, from)) << "the link under the pointer is not lit";
    from = browser->lines().size();
    EXPECT_FALSE(browser->wait_for(frame_of(0x100), 1s, from))
        << "page 100 is drawn again and again under the resting pointer\n"
        << browser->all_text();
    shoot(screen, *window, "walk-pointer-on-link");
    // Off the link, on the page's first cell, it is not.
    ASSERT_TRUE(run::move_pointer(name, *window, static_cast<int>(view.x0) + 4, static_cast<int>(view.y0) + 4));
    const auto off_link = screen.wait_pointer([&](const run::PointerPicture& p) { return !a_hand(p); }, WAIT);
    EXPECT_TRUE(off_link && !a_hand(*off_link)) << "the pointer stays the hand away from the link";
    std::this_thread::sleep_until(link_seen);
    // The core refuses a press on a link that changed within that while (a
    // slow machine may show the page later than the test saw it): such a
    // press is lost, and a later one is followed.
    moves_to(
        [&] {
            const auto until = run::Clock::now() + WAIT;
            while (true) {
                const std::size_t from = browser->lines().size();
                if (!run::click(name, *window, link_x, link_y)) return false;
                if (browser->wait_for(frame_of(0x150), 3s, from) || run::Clock::now() >= until) return true;
            }
        },
        0x150, "walk-link-pressed");
    moves_to(keys({ "alt+Left" }), 0x100, "walk-link-back");

    // The largest page size on the wall: Right steps the size up until the
    // page view takes the page, Escape returns to the wall at that size.
    // A typed number then brings its page's top into view.
    const std::array<std::uint16_t, 4> listed { 0x100, 0x101, 0x150, 0x199 };
    const run::Placed placed = run::largest_thumbnail_picture(width, height, listed, 0x199);
    ASSERT_GT(placed.picture.y1 - placed.picture.y0, placed.shown.y1 - placed.shown.y0)
        << "at this window size the largest page fits the view";
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    const double largest = (placed.picture.x1 - placed.picture.x0) * 504 / 480;
    const int steps = static_cast<int>(std::ceil(8 * std::log2(largest / 320) - 1e-9));
    ASSERT_TRUE(run::type_keys(name, *window, std::vector<std::string>(static_cast<std::size_t>(steps), "Right")));
    EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, from, WAIT)) << "the zoom never settles";
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    shoot_at_rest(*browser, screen, *window, "walk-largest-size", from);
    ASSERT_TRUE(run::type_keys(name, *window, { "1", "9", "9" }));
    expect_page_shown(screen, *window, drawn.at(0x199), "walk-largest-size-199", placed);

    // Full screen shows page 199 alone; the pointer at rest hides after 2 s.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "F11" }));
    // The window drawn at the screen's size, and at rest.
    const auto full_screen = browser->wait_for(
        [](std::string_view l) { return run::is_presented_frame(l) && contains(l, ", 1920x1200, "); }, WAIT,
        from);
    ASSERT_TRUE(full_screen) << "the window never filled the screen\n" << browser->all_text();
    EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, full_screen->number, WAIT));
    ASSERT_TRUE(run::move_pointer(name, *window, width / 2, height / 2));
    const auto rested = run::Clock::now();
    const auto hidden = screen.wait_pointer([](const run::PointerPicture& p) { return p.blank(); }, WAIT);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(run::Clock::now() - rested);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_TRUE(hidden->blank()) << "the pointer never hid";
    EXPECT_GE(after, 1900ms);
    EXPECT_LE(after, 2000ms + WAIT / 10);
    shoot(screen, *window, "walk-full-screen");
    ASSERT_TRUE(run::move_pointer(name, *window, width / 2 + 10, height / 2));
    const auto shown = screen.wait_pointer([](const run::PointerPicture& p) { return !p.blank(); }, WAIT);
    EXPECT_TRUE(shown && !shown->blank()) << "a move does not show the pointer again";
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));

    // The history of the tab lists its pages.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "ctrl+h" }));
    shoot_at_rest(*browser, screen, *window, "walk-history", from);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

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

// How many pixels of the colour the rectangle of the shot holds.
std::size_t pixels_of(const run::Shot& shot, std::uint32_t colour, int x0, int y0, int x1, int y1)
{
    std::size_t n = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x)
            n += shot.at(x, y) == colour;
    return n;
}

// The pages of the mirror's first magazine that carry one to three
// sub-pages, and its index: 24 pages, more than a wall of the first
// window's size shows at once.
fs::path first_magazine(const fs::path& root)
{
    const fs::path recording = root / "magazine-1";
    fs::create_directories(recording);
    for (const char* page : { "P100-Index.tti", "P101-New.tti", "P102-Changes.tti", "P103.tti",
             "P142-WorldClock.tti", "P150-Bamboozle.tti", "P151.tti", "P152.tti", "P153.tti", "P154.tti",
             "P160-LA_News.tti", "P161.tti", "P162.tti", "P163.tti", "P164.tti", "P167.tti", "P172.tti",
             "P174.tti", "P181.tti", "P183.tti", "P185.tti", "P190.tti", "P198.tti", "P199.tti" })
        fs::copy_file(brimtal_base::testing::testdata_path(std::string("tti/teefax-mirror/") + page),
            recording / page);
    return recording;
}

// The pages the wall last reported in view (the interface's trace), from
// line `from` on.
std::vector<std::string> pages_in_view(const run::Browser& browser, std::size_t from)
{
    constexpr std::string_view marker = " ms: pages in view:";
    std::vector<std::string> pages;
    for (const run::Line& line : browser.lines()) {
        if (line.number < from || !line.text.starts_with("brimtal-interface: at ")) continue;
        const std::size_t at = line.text.find(marker);
        if (at == std::string::npos) continue;
        pages.clear();
        std::string_view rest = std::string_view(line.text).substr(at + marker.size());
        while (!rest.empty()) {
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            const std::size_t end = std::min(rest.find(' '), rest.size());
            if (end > 0) pages.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end);
        }
    }
    return pages;
}

// A page chosen by its number while another is zoomed stays the chosen
// one when Escape returns to the wall: the wall shows it, wherever it lies
// among the magazine's pages, not the place the zoomed page had.
TEST_F(BrowserRun, EscapeFromAZoomedPageShowsThePageTypedThere)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = first_magazine(root);
    auto browser = start({ recording.native() }, "escape-typed");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    const std::string& name = display->name();
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, "page 199 of channel")
                && l.ends_with(" added");
        },
        WAIT))
        << "page 199 never reached the window\n"
        << browser->all_text();
    std::size_t from = browser->lines().size();
    shoot_at_rest(*browser, screen, *window, "escape-typed-wall", 0);

    // The first tile, page 100, zooms; 1 0 3 brings page 103 into the page
    // view; Escape returns to the wall.
    ASSERT_TRUE(run::click(name, *window, 700, 300));
    EXPECT_TRUE(run::move_pointer(name, *window, 60, 860));
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "1", "0", "3" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page 103 of channel");
        },
        WAIT, from))
        << "page 103 never showed";
    shoot_at_rest(*browser, screen, *window, "escape-typed-103", from);
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(name, *window, { "Escape" }));
    shoot_at_rest(*browser, screen, *window, "escape-typed-back-on-the-wall", from);
    const std::vector<std::string> shown = pages_in_view(*browser, from);
    std::string listed;
    for (const std::string& page : shown)
        listed += " " + page;
    EXPECT_NE(std::ranges::find(shown, "103"), shown.end())
        << "the wall does not show page 103 after Escape; in view:" << listed;

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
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
    const fs::path recording = four_pages();
    auto browser = start({ recording.native() }, "menu-keys");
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
    auto small = run::Display::start(why_not, "1280x800x24");
    ASSERT_TRUE(small.has_value()) << why_not;
    display.reset();
    display.emplace(std::move(*small));
    const auto manager = run::WindowManager::start(display->name(), environment(), why_not);
    ASSERT_TRUE(manager.has_value()) << why_not;

    auto browser = start({}, "small-screen");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto frame = screen.wait_window(WAIT);
    ASSERT_TRUE(frame.has_value()) << browser->all_text();
    const unsigned long window = screen.client_of(*frame);
    ASSERT_NE(window, *frame) << "the window manager did not frame the window";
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

// A refusal longer than the address field is cut to fit it with "…" at
// its end: in the window's picture the notice's last few pixel columns
// hold only the ellipsis' dots, low on the line, not the strokes of a
// letter cut in two at the field's edge.
TEST_F(BrowserRun, ALongNoticeIsCutWithAnEllipsis)
{
    const fs::path notes = root / "home" / (std::string(120, 'n') + "-a-shopping-list-not-a-recording.txt");
    std::ofstream(notes) << "a shopping list, not a recording\n";
    auto browser = start({}, "long-notice");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), *window, notes.native()));
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
    const auto shown = wait_notice(*browser, notes.native() + ": not a channel this browser can open");
    ASSERT_TRUE(shown) << browser->all_text();
    const auto shot = shoot_at_rest(*browser, screen, *window, "long-notice", shown->number + 1);
    ASSERT_TRUE(shot.has_value());

    // The notice's pixels: red over the field's light grey ground (the
    // star beside it is black).
    const auto area = run::address_text(shot->width, shot->height);
    const auto inked = [&](int x, int y) {
        const std::uint32_t p = shot->at(x, y);
        return static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((p >> 8) & 0xFF) > 0x30;
    };
    int right = -1;
    int top = shot->height;
    int bottom = -1;
    for (int x = static_cast<int>(area.x0); x < static_cast<int>(area.x1); ++x)
        for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
            if (inked(x, y)) {
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(right, static_cast<int>(area.x0)) << "no notice in the address field";
    int end_top = shot->height;
    int end_bottom = -1;
    for (int x = right - 10; x <= right; ++x)
        for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
            if (inked(x, y)) {
                end_top = std::min(end_top, y);
                end_bottom = std::max(end_bottom, y);
            }
    EXPECT_LE(end_bottom - end_top, 3) << "the notice does not end with the ellipsis' dots";
    EXPECT_GE(end_top, top + (bottom - top) / 2) << "the notice's end is not low on the line";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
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

// A recorded transport stream catches up to the page its tab opens at,
// then goes at the pace of its broadcast. The French capture's page 100,
// 2.5 s into its broadcast, is in the window within 2 s of the window's
// first frame. The multiplex with four teletext services (3.76 MB, 1.34 s
// of broadcast, no page 100) shows its first page as soon, and every page
// of the service the decoder chose (the first the program tables
// announce) once the stream has been fed.
TEST_F(BrowserRun, ATransportStreamShowsItsFirstPageAtOnceAndThenEveryPageOfItsService)
{
    struct Case {
        const char* file;
        std::optional<std::uint16_t> first; // the page to see first, when the stream has it
        bool every_page;                     // wait for every page of the service
    };
    const Case cases[] = {
        { "ts/tsduck-test012-arte-fr.ts", 0x100, false },
        { "ts/tsduck-test108-rai-it.ts", std::nullopt, true },
    };
    SKIP_WITHOUT_TESTDATA(cases[0].file, cases[1].file);
    for (const Case& c : cases) {
        const fs::path recording = brimtal_base::testing::testdata_path(c.file);

        // The pages the decoder's engine finds in the whole stream.
        const auto stream = brimtal::launcher::read_source(recording.native());
        ASSERT_TRUE(stream.has_value());
        std::set<std::uint16_t> pages;
        auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
        for (std::size_t at = 0; at < stream->size(); at += 65'536)
            for (const auto& added : engine.feed(
                     std::span(*stream).subspan(at, std::min<std::size_t>(65'536, stream->size() - at))))
                pages.insert(added.page);
        for (const auto& added : engine.finish())
            pages.insert(added.page);
        ASSERT_FALSE(pages.empty());
        if (c.first) {
            ASSERT_TRUE(pages.contains(*c.first)) << c.file;
        }

        const std::string name = fs::path(c.file).stem().string();
        auto browser = start({ recording.native() }, name);
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value());
        const auto page_of = [](std::string_view l) -> std::optional<std::uint16_t> {
            if (!l.starts_with("brimtal-interface: at ") || !l.ends_with(" added")) return std::nullopt;
            const std::size_t at = l.find(" page ") + 6;
            return static_cast<std::uint16_t>(std::stoul(std::string(l.substr(at, 3)), nullptr, 16));
        };
        // A deadline 2 s after the window's first frame (longer in a
        // sanitizer build, whose programs run several times slower): how
        // long the programs take to start on a loaded machine is not the
        // stream's.
        const auto shown = browser->wait_for(
            [](std::string_view l) { return l.starts_with("brimtal-interface: frame at "); }, WAIT);
        ASSERT_TRUE(shown) << "the window never drew a frame\n" << browser->all_text();
        const auto deadline = browser->started() + shown->at + (brimtal_base::testing::SANITIZED ? WAIT : 2s);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - run::Clock::now());
        const auto first = browser->wait_for(
            [&](std::string_view l) {
                const auto page = page_of(l);
                return page && (!c.first || *page == *c.first);
            },
            std::max(left, 0ms));
        if (!first) shoot(screen, *window, name + "-no-page");
        ASSERT_TRUE(first) << c.file << ": no page within 2 s of the window's first frame\n"
                           << browser->all_text();

        const auto seen = [&] {
            std::set<std::uint16_t> out;
            for (const run::Line& line : browser->lines())
                if (const auto page = page_of(line.text)) out.insert(*page);
            return out;
        };
        const auto until = run::Clock::now() + WAIT;
        while (c.every_page && seen() != pages && run::Clock::now() < until)
            std::this_thread::sleep_for(50ms);
        if (c.every_page) {
            EXPECT_EQ(seen(), pages) << c.file;
        }
        shoot(screen, *window, name + "-wall");

        const std::vector<pid_t> all = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, all);
    }
}

// Transport streams that give the window nothing to show say so in words:
// one without teletext, one without program tables and one whose every
// program map fails its checksum are read to their end without a page,
// and the tab's notice says it; one whose pages lie in magazines 2 and 4
// opens on the empty magazine 1, and its wall names the magazines that
// hold pages.
TEST_F(BrowserRun, ATransportStreamWithNothingToShowSaysWhyInItsTab)
{
    struct Case {
        const char* file;
        bool pages; // some page arrives, in another magazine than the first
    };
    const Case cases[] = {
        { "ts/tsduck-test018-it.ts", false },
        { "ts/vbit2-qtm-examples-30s-nopmt.ts", false },
        { "ts/tsduck-test143-subs-crash.ts", false },
        { "ts/tsduck-test108-rai-it.ts", true },
    };
    SKIP_WITHOUT_TESTDATA(cases[0].file, cases[1].file, cases[2].file, cases[3].file);
    for (const Case& c : cases) {
        // Each stream in a browser of its own, not among the last one's tabs.
        fs::remove_all(settings_folder());
        const fs::path recording = brimtal_base::testing::testdata_path(c.file);
        const std::string name = "nothing-to-show-" + fs::path(c.file).stem().string();
        auto browser = start({ recording.native() }, name);
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value()) << browser->all_text();
        const auto wall_words = [](const run::Shot& shot) {
            const auto wall = run::page_view_picture(shot.width, shot.height);
            return pixels_of(shot, 0xFFFFFF, static_cast<int>(wall.x0), static_cast<int>(wall.y0),
                static_cast<int>(wall.x1), static_cast<int>(wall.y1));
        };
        if (!c.pages) {
            // The recording is read to its end (its broadcast catches up at
            // 25 times its pace, then goes at it) before the tab can say so.
            const auto told = wait_notice(*browser, brimtal::trusted_core::READ_WITHOUT_PAGES);
            EXPECT_TRUE(told) << c.file << "\n" << browser->all_text();
            const auto shot = shoot_at_rest(*browser, screen, *window, name, after(told, 0));
            ASSERT_TRUE(shot.has_value());
            EXPECT_EQ(wall_words(*shot), 0u) << c.file;
        } else {
            const auto added = browser->wait_for(
                [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && l.ends_with(" added"); },
                WAIT);
            ASSERT_TRUE(added) << browser->all_text();
            const auto shot = shoot_when(
                screen, *window, name, [&](const run::Shot& picture) { return wall_words(picture) > 0; });
            ASSERT_TRUE(shot.has_value());
            EXPECT_GT(wall_words(*shot), 0u) << c.file << ": the empty magazine's wall has no words";
            EXPECT_EQ(count_lines(*browser, brimtal::trusted_core::READ_WITHOUT_PAGES), 0u) << browser->all_text();
        }
        const std::vector<pid_t> all = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, all);
    }
}

// The sound of a recording, as the desktop's sound server plays it: a
// PulseAudio server of the test's own with a null sink, the browser started
// through its launcher (so the sound helper runs confined) on a recording
// of two pages whose looped sound plays while page 150 is shown. The sink's
// monitor must carry the sound's decoding, and fall silent once the tab
// that plays it is closed. The sound comes in IMA ADPCM blocks and in Opus
// blocks; the references are independent decodings of the same blocks.
using namespace sound_cases;

class SoundRun : public BrowserRun, public testing::WithParamInterface<SoundCase (*)()> { };

TEST_P(SoundRun, ARecordingsSoundPlaysThroughTheSoundServerUntilItsTabCloses)
{
    SKIP_WITHOUT_TESTDATA(
        "ima/ima-256.wav", "ima/ima-256.s16le", "opus/celt-fb-64k-cbr.bit", "opus/celt-fb-64k-cbr.dec");
    const SoundCase sound = GetParam()();
    ASSERT_FALSE(sound.blocks.empty());
    const std::string name = std::string("sound-") + sound.name;
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "parec");
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / (name + "-server.log"), why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);

    const fs::path recording = root / "sound.t42";
    {
        const auto bytes = sound_recording(sound);
        std::ofstream(recording, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto browser = start({ recording.native() }, name, BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    expect_confined(*browser, "brimtal-sound: confined: ");
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 ");
        },
        WAIT))
        << "the recording was not read to its end\n"
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "no sound")) << browser->all_text();

    // A second tab (the start page's, channel 2), then back to the
    // recording's, whose page 150 plays once it is typed: nothing sounds
    // before. Each tab is shown, and the window at rest, before the next key.
    const auto shows_tab = [&](const std::string& key, std::string_view page) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { key }));
        const auto shown = browser->wait_for(
            [&](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, page); },
            WAIT, from);
        ASSERT_TRUE(shown) << key << " did not show" << page << "\n" << browser->all_text();
        EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, shown->number, WAIT)) << key;
    };
    shows_tab("ctrl+t", " of page 100 of channel 2");
    shows_tab("ctrl+1", " of page 199 of channel 1");
    ASSERT_TRUE(server->record(pictures / (name + "-playing.raw")));
    std::size_t from = browser->lines().size();
    EXPECT_EQ(count_lines(*browser, ": Start {"), 0U) << "a sound started before its page showed";
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    for (const char* command : { ": Define {", ": Start {" })
        ASSERT_TRUE(browser->wait_for(
            [&](std::string_view l) {
                return l.starts_with("brimtal-sound: channel ") && contains(l, command);
            },
            WAIT, from))
            << "the sound helper never had" << command << "\n"
            << browser->all_text();
    // Stretches of a quarter second each, the first 50 ms after the sound
    // starts sounding (its onset): a slow machine may let the output run
    // dry for a moment, which breaks one stretch, not all. The recording
    // goes on until it holds four of them (or the wait runs out).
    constexpr std::size_t STRETCH = 12'000;
    constexpr std::size_t SKIPPED = 2'400;
    const auto onset_in = [](std::span<const std::int16_t> samples) {
        return std::ranges::find_if(samples, [](std::int16_t s) { return std::abs(s) > 300; })
            - samples.begin();
    };
    (void)server->wait_recorded(
        [&](std::span<const std::int16_t> samples) {
            return samples.size() >= static_cast<std::size_t>(onset_in(samples)) + SKIPPED + 4 * STRETCH;
        },
        WAIT);
    const auto sink_inputs = server->pactl({ "list", "short", "sink-inputs" });
    const std::vector<std::int16_t> playing = server->stop_recording();
    shoot_at_rest(*browser, screen, *window, name, from);
    ASSERT_TRUE(sink_inputs.has_value());
    EXPECT_FALSE(sink_inputs->empty()) << "the sound helper has no stream on the server";

    // The recording holds the sound, from where it starts sounding.
    const auto onset = playing.begin() + onset_in(playing);
    ASSERT_NE(onset, playing.end()) << "the sink's monitor stayed silent over " << playing.size()
                                    << " samples";
    std::size_t at = static_cast<std::size_t>(onset - playing.begin()) + SKIPPED;
    ASSERT_GE(playing.size(), at + STRETCH) << "less than a quarter second of sound was recorded";
    double match = 0;
    for (int tries = 0; tries < 4 && match <= 0.95 && at + STRETCH <= playing.size(); ++tries, at += STRETCH)
        match = std::max(match, best_correlation(std::span(playing).subspan(at, STRETCH), sound.reference));
    EXPECT_GT(match, 0.95) << "the sink's monitor does not carry the sound's decoding";

    // Closing the tab stops it.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+w" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-sound: channel ")
                && (contains(l, ": Reset") || contains(l, ": Stop {"));
        },
        WAIT, from))
        << "the sound helper was never told to stop\n"
        << browser->all_text();
    // Recorded from then on: the first half second lets the sound already
    // on its way out drain; the 0.8 s after it must be silent.
    constexpr std::size_t DRAINED = run::SoundServer::RATE_HZ / 2;
    constexpr std::size_t SILENT = run::SoundServer::RATE_HZ * 8 / 10;
    ASSERT_TRUE(server->record(pictures / (name + "-closed.raw")));
    (void)server->wait_recorded(
        [&](std::span<const std::int16_t> samples) { return samples.size() >= DRAINED + SILENT; }, WAIT);
    const std::vector<std::int16_t> recorded = server->stop_recording();
    const std::span<const std::int16_t> closed
        = std::span(recorded).subspan(std::min(recorded.size(), DRAINED));
    ASSERT_GT(closed.size(), 4'800U) << "the sink's monitor was not recorded";
    EXPECT_LE(peak_of(closed), 16) << "the sound goes on after its tab closed";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoundRun, testing::Values(&ima_case, &opus_case),
    [](const testing::TestParamInfo<SoundCase (*)()>& info) {
        return info.index == 0 ? std::string("ImaAdpcm") : std::string("Opus");
    });

// A network channel where no fetcher can run. None is installed here (the
// fetcher is a program outside this repository): the launcher refuses to
// start it, and the tab says so at once, alone, beside a recording's tab
// (whose sleeping decoder makes every turn of the core's loop sweep the
// channels) and in the session restored from such a run. A fetcher that
// crashes at once is started three times and given up. Neither is started
// again: the core's own test shows that its periodic sweeps leave a given
// up channel alone; here no further start may follow within a while.
TEST_F(BrowserRun, ANetworkChannelWithoutAWorkingFetcherSaysWhyAndIsNotStartedAgain)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path recording = page_file();
    const std::string network = "https://teletext.example/";
    const std::string missing_notice = "This browser cannot open network channels here: its fetcher cannot be started";
    const std::string crash_notice
        = "This channel's fetcher stopped 3 times within 180 seconds; reload the tab to try again";
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "no-fetcher-server.log", why_not);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool select_second_tab; // the network tab is the second, in the background until chosen
        bool restores;          // the run before it left its session to restore
        bool crashing;          // a fetcher that crashes at once is installed
    } cases[] = {
        { "alone", { network }, false, false, false },
        { "help", { "--help" }, false, false, false },
        { "help-beside-a-recording", { "--help", recording.native() }, false, false, false },
        { "beside-a-recording", { recording.native(), network }, true, false, false },
        { "restored", {}, false, true, false },
        { "crashing-beside-a-recording", { recording.native(), network }, true, false, true },
    };
    // A sanitizer build's programs run several times slower.
    const auto soon = brimtal_base::testing::SANITIZED ? 8s : 2s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.restores) fs::remove_all(settings_folder());
        std::map<std::string, std::optional<fs::path>> helpers { { "brimtal-fetcher", std::nullopt } };
        if (c.crashing) helpers["brimtal-fetcher"] = fs::path(BRIMTAL_CRASH_DECODER);
        const fs::path programs = programs_with(helpers);
        const std::string log = std::string("no-fetcher-") + c.name;
        auto browser = start(c.arguments, log, programs / "brimtal");
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value()) << browser->all_text();
        const auto first_frame = browser->wait_for(run::is_presented_frame, WAIT);
        ASSERT_TRUE(first_frame) << browser->all_text();
        const std::string_view notice = c.crashing ? crash_notice : missing_notice;
        const auto attempts = [&] {
            return c.crashing ? count_lines(*browser, "brimtal: the fetcher started confined: ")
                              : count_lines(*browser, "brimtal: cannot start the fetcher: ");
        };
        if (c.crashing) {
            EXPECT_TRUE(browser->wait_for(
                [](std::string_view l) {
                    return l.starts_with("brimtal: the fetcher for channel ")
                        && l.ends_with(" stopped 3 times within 180 seconds; the channel is given up until it is "
                                       "reloaded");
                },
                WAIT))
                << browser->all_text();
        } else {
            EXPECT_TRUE(browser->wait_for(
                [&](std::string_view l) {
                    return l
                        == "brimtal: cannot start the fetcher: " + (programs / "brimtal-fetcher").native()
                        + ": No such file or directory";
                },
                WAIT))
                << browser->all_text();
        }
        // The tab says why as soon as it shows: at once when it is the
        // first, or once it is chosen.
        auto asked = first_frame->at;
        std::size_t from = 0;
        if (c.select_second_tab) {
            from = browser->lines().size();
            asked = run::Clock::now() - browser->started();
            ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+2" }));
        }
        const auto shown = wait_notice(*browser, notice, from);
        ASSERT_TRUE(shown) << browser->all_text();
        EXPECT_LE(shown->at - asked, soon) << "the tab said why only "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(shown->at - asked).count()
                                           << " ms after it showed";
        shoot_at_rest(*browser, screen, *window, log, after(shown, from));
        // Tried once (a crashing one three times), and not again.
        const std::size_t tried = attempts();
        EXPECT_EQ(tried, c.crashing ? 3u : 1u) << browser->all_text();
        const std::size_t now = browser->lines().size();
        EXPECT_FALSE(browser->wait_for(
            [](std::string_view l) {
                return l.starts_with("brimtal: cannot start the fetcher")
                    || l.starts_with("brimtal: the fetcher started confined: ")
                    || l.starts_with("brimtal: the fetcher for channel ");
            },
            2s, now))
            << browser->all_text();
        EXPECT_EQ(count_lines(*browser, "brimtal-sandbox: cannot run"), 0u) << browser->all_text();
        // Told once, in the window too.
        EXPECT_EQ(count_lines(*browser, "notice \"" + std::string(notice) + "\""), 1u) << browser->all_text();
        // A reload tries once more.
        std::size_t reloads = 0;
        if (std::string_view(c.name) == "alone") {
            from = browser->lines().size();
            ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+r" }));
            EXPECT_TRUE(browser->wait_for(
                [](std::string_view l) { return l.starts_with("brimtal: cannot start the fetcher: "); }, WAIT, from))
                << browser->all_text();
            // The tab's notice stays as it was.
            shoot(screen, *window, log + "-reloaded");
            EXPECT_EQ(count_lines(*browser, "notice \""), 1u) << browser->all_text();
            reloads = 1;
        }

        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, seen);
        EXPECT_EQ(attempts(), tried + reloads) << browser->all_text();
    }
}

// Text typed into the address field that is no address the browser can
// open is told there, in the words of the line on standard error.
TEST_F(BrowserRun, ATypedTextThatIsNoAddressIsToldInTheAddressField)
{
    std::string why_not;
    const auto server = run::SoundServer::start(environment(), pictures / "typed-refused-server.log", why_not);
    auto browser = start({}, "typed-refused");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << browser->all_text();
    ASSERT_TRUE(browser->wait_for(run::is_presented_frame, WAIT)) << browser->all_text();
    const std::pair<const char*, const char*> typed_cases[] = {
        { "hello world", "That host name cannot be opened" },
        { "ftp://example.org/", "ftp: addresses cannot be opened; use https or http" },
    };
    std::optional<run::Shot> previous;
    for (const auto& [typed, refusal] : typed_cases) {
        SCOPED_TRACE(typed);
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+l" }));
        ASSERT_TRUE(run::type_text(display->name(), *window, typed));
        ASSERT_TRUE(run::type_keys(display->name(), *window, { "Return" }));
        EXPECT_TRUE(browser->wait_for(
            [&](std::string_view l) { return l == std::string("brimtal: ") + refusal; }, WAIT, from))
            << browser->all_text();
        const auto shown = wait_notice(*browser, refusal, from);
        EXPECT_TRUE(shown) << browser->all_text();
        const std::string picture = std::string("typed-refused-") + (typed[0] == 'h' ? "hello-world" : "ftp");
        const auto shot = shoot_at_rest(*browser, screen, *window, picture, after(shown, from));
        ASSERT_TRUE(shot.has_value());
        if (previous) {
            EXPECT_NE(shot->pixels, previous->pixels);
        }
        previous = shot;
    }
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// Without an audio output the sound helper ends at once: the window says
// so once, beside the line on standard error.
TEST_F(BrowserRun, WithoutAnAudioOutputTheWindowSaysSoOnce)
{
    auto browser = start({}, "no-sound", BRIMTAL_PROGRAM, { "SDL_AUDIODRIVER=none" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l == "brimtal: no sound: the sound helper ended"; }, WAIT))
        << browser->all_text();
    const auto notice = wait_notice(*browser, "No sound: the audio output cannot be used");
    EXPECT_TRUE(notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "no-sound", after(notice, 0));
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
    // Nor later in the run.
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U);
}

} // namespace

} // namespace browser_run_test
