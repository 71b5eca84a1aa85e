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
#include "confine/spawn.hpp"
#include "core/launcher/source.hpp"
#include "core/start_page.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "decoder/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace browser_run_test {

namespace {

namespace fs = std::filesystem;
namespace run = browser_run;
using namespace std::chrono_literals;

// A sanitizer build's programs start and draw several times slower, and a
// machine running many tests at once slows them further.
constexpr std::chrono::milliseconds WAIT = brimtal_base::testing::SANITIZED ? 60s : 20s;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

class BrowserRun : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why_not;
        if (auto started = run::Display::start(why_not)) display.emplace(std::move(*started));
        if (!display) GTEST_SKIP() << "no X server for the window: " << why_not;
        fs::remove_all(root);
        for (const char* folder : { "home/config", "home/data", "home/cache", "run", "tmp" })
            fs::create_directories(root / folder);
        ::chmod((root / "run").c_str(), 0700);
        fs::create_directories(pictures);
    }
    void TearDown() override { fs::remove_all(root); }

    std::vector<std::string> environment() const
    {
        const fs::path home = root / "home";
        return { "HOME=" + home.native(), "XDG_CONFIG_HOME=" + (home / "config").native(),
            "XDG_DATA_HOME=" + (home / "data").native(), "XDG_CACHE_HOME=" + (home / "cache").native(),
            "XDG_RUNTIME_DIR=" + (root / "run").native(), "TMPDIR=" + (root / "tmp").native(),
            "DISPLAY=" + display->name(), "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "BRIMTAL_FRAME_TRACE=1",
            "DBUS_SESSION_BUS_ADDRESS=disabled:" }; // no session bus of the libraries' own
    }

    std::unique_ptr<run::Browser> start(std::vector<std::string> arguments, std::string_view log_name)
    {
        arguments.insert(arguments.begin(), "--no-keychain");
        return std::make_unique<run::Browser>(
            BRIMTAL_PROGRAM, arguments, environment(), pictures / (std::string(log_name) + ".log"));
    }

    // Shoots the window into browser-run/NAME.png.
    std::optional<run::Shot> shoot(run::Screen& screen, unsigned long window, std::string_view name)
    {
        auto shot = screen.shoot(window);
        if (shot) {
            EXPECT_TRUE(run::write_png(*shot, pictures / (std::string(name) + ".png")));
        }
        return shot;
    }

    // Waits until the window's page view shows the page as the decoder's
    // engine draws it, and writes the window's picture to NAME.png; when it
    // never does, also NAME-diff.png, which marks the differing pixels.
    void expect_page_shown(
        run::Screen& screen, unsigned long window, const run::PagePicture& page, std::string_view name)
    {
        const auto until = run::Clock::now() + WAIT;
        std::optional<run::Shot> shot;
        std::optional<run::Difference> difference;
        while (true) {
            shot = screen.shoot(window);
            ASSERT_TRUE(shot.has_value()) << "no picture of the window for " << name;
            difference = run::compare_page(*shot, run::page_view_picture(shot->width, shot->height), page);
            if (!difference || run::Clock::now() >= until) break;
            std::this_thread::sleep_for(50ms);
        }
        const fs::path picture = pictures / (std::string(name) + ".png");
        EXPECT_TRUE(run::write_png(*shot, picture));
        if (!difference) return;
        run::Shot diff;
        (void)run::compare_page(*shot, run::page_view_picture(shot->width, shot->height), page, &diff);
        const fs::path diff_picture = pictures / (std::string(name) + "-diff.png");
        EXPECT_TRUE(run::write_png(diff, diff_picture));
        ADD_FAILURE() << "the window does not show the decoder's " << run::describe(*difference, page.page)
                      << "\nsee " << picture.native() << " and " << diff_picture.native();
    }

    // The launcher ends with status 0 and leaves no process behind. In a
    // sanitizer build every process that ends by itself (the launcher,
    // the core, the interface) looks for leaks as it exits and reports them
    // on the launcher's standard error, which the test reads; a report ends
    // the process with a failure status, which the core and launcher pass on.
    static void expect_clean_end(run::Browser& browser, std::vector<pid_t> seen)
    {
        const auto status = browser.wait_exit(WAIT);
        ASSERT_TRUE(status.has_value()) << "the launcher did not end\n" << browser.all_text();
        for (const std::string_view report :
            { "ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error: " })
            EXPECT_FALSE(contains(browser.all_text(), report)) << "a sanitizer's report:\n"
                                                               << browser.all_text();
        EXPECT_EQ(*status, 0) << browser.all_text();
        EXPECT_FALSE(contains(browser.all_text(), "ended abnormally")) << browser.all_text();
        for (pid_t pid : seen)
            EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
    }

    // The confinement line a process printed, whose report must name the
    // measures the runner applies on this kernel and say who applied them.
    static void expect_confined(run::Browser& browser, std::string_view prefix)
    {
        const auto line = browser.wait_for([&](std::string_view l) { return l.starts_with(prefix); }, WAIT);
        ASSERT_TRUE(line.has_value()) << "no line " << prefix << "\n" << browser.all_text();
        const std::string_view report = std::string_view(line->text).substr(prefix.size());
        EXPECT_TRUE(report.ends_with("by its parent")) << line->text;
        EXPECT_TRUE(contains(report, "no new privileges")) << line->text;
        EXPECT_TRUE(contains(report, "descriptors closed")) << line->text;
        EXPECT_EQ(contains(report, "landlock"), confine::sandbox::landlock::abi() >= 1) << line->text;
    }

    std::optional<pid_t> process_named(run::Browser& browser, std::string_view name)
    {
        for (pid_t pid : browser.descendants())
            if (run::is_running(pid) && contains(run::command_of(pid), name)) return pid;
        return std::nullopt;
    }

    // What each process below the launcher (and the launcher) holds now:
    // its peak resident memory and its threads, written to the test's
    // output. The counts this design fixes are checked: the launcher runs
    // on one thread; the decoder on its main thread and the one that reads
    // its standard input; the core on its main thread with a reader and a
    // writer thread for each helper the launcher started for it.
    void report_processes(run::Browser& browser)
    {
        std::vector<pid_t> pids { browser.pid() };
        for (pid_t pid : browser.descendants())
            if (run::is_running(pid)) pids.push_back(pid);
        const int helpers = static_cast<int>(pids.size()) - 2; // all but the launcher and the core
        int threads_in_all = 0;
        std::printf("%-20s %8s %12s\n", "process", "threads", "peak memory");
        for (const pid_t pid : pids) {
            const std::string command = run::command_of(pid);
            const std::string program = fs::path(command.substr(0, command.find(' '))).filename().native();
            const std::string name = contains(command, " --core") ? program + " (core)" : program;
            const int threads = std::atoi(run::status_field(pid, "Threads").c_str());
            const std::string peak = run::status_field(pid, "VmHWM");
            threads_in_all += threads;
            std::printf("%-20s %8d %12s\n", name.c_str(), threads, peak.c_str());
            EXPECT_GT(threads, 0) << name;
            EXPECT_FALSE(peak.empty()) << name;
            if (pid == browser.pid()) {
                EXPECT_EQ(threads, 1) << "the launcher";
            } else if (contains(command, " --core")) {
                EXPECT_EQ(threads, 1 + 2 * helpers) << "the core";
            } else if (program == "brimtal-decoder") {
                EXPECT_EQ(threads, 2) << "the decoder";
            }
        }
        std::printf("%zu processes, %d threads\n", pids.size(), threads_in_all);
        std::fflush(stdout);
        EXPECT_TRUE(
            std::ranges::any_of(pids, [](pid_t pid) { return contains(run::command_of(pid), " --core"); }));
    }

    std::optional<run::Display> display;
    fs::path root = fs::path(testing::TempDir()) / ("browser-run-" + std::to_string(::getpid()));
    fs::path pictures = fs::path(BRIMTAL_TEST_BINARY_DIR) / "browser-run";
};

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
        { "-c", "exec 1>&2; printf 'ALSA lib conf.c: no such file'; printf 'brimtal-interface: confined: x\\n'; printf '\\n';"
                " printf 'brimtal: the decoder said brimtal-decoder: y\\n'" },
        {}, log);
    // Its end is awaited with all it wrote.
    ASSERT_EQ(shell.wait_exit(std::chrono::seconds(10)), 0);
    const auto lines = shell.lines();
    std::vector<std::string> texts;
    for (const run::Line& line : lines)
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string> { "ALSA lib conf.c: no such file", "brimtal-interface: confined: x", "",
                          "brimtal: the decoder said brimtal-decoder: y" }));
    fs::remove(log);
}

TEST_F(BrowserRun, OpensTheStartPageConfinedAndEndsWithTheWindow)
{
    auto browser = start({ "no-such-recording.t42" }, "start-page");
    ASSERT_GT(browser->pid(), 0);
    // A user's mistake is told in words, and the browser still starts.
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l == "brimtal: no-such-recording.t42: there is no such file or folder";
        },
        WAIT));
    expect_confined(*browser, "brimtal: the trusted core is confined: ");
    expect_confined(*browser, "brimtal-interface: confined: ");
    expect_confined(*browser, "brimtal-sound: confined: ");

    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value()) << "no window\n";
    std::this_thread::sleep_for(500ms);
    const auto shot = shoot(screen, *window, "start-page");
    ASSERT_TRUE(shot.has_value());

    // Each child is the confined one: no new privileges, and the roles that
    // may not reach the network have their socket filter.
    // The sound helper ends at once on a machine without an audio device.
    const auto interface = process_named(*browser, "brimtal-interface");
    ASSERT_TRUE(interface);
    EXPECT_EQ(run::status_field(*interface, "NoNewPrivs"), "1");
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
    if (confine::sandbox::landlock::abi() >= 1) {
        EXPECT_TRUE(contains(out, "read:" + secret.native() + ": EACCES")) << out;
        EXPECT_TRUE(contains(out, "list:" + (root / "home").native() + ": EACCES")) << out;
    }
    EXPECT_TRUE(contains(out, "udp: EACCES")) << out;
    // Only a sanitizer build's runner lets its programs read /proc, where
    // the sanitizers' run-time reads the process's memory map and threads.
    if (confine::sandbox::landlock::abi() >= 1) {
        EXPECT_TRUE(contains(out,
            brimtal_base::testing::SANITIZED ? "read:/proc/self/maps: ok" : "read:/proc/self/maps: EACCES"))
            << out;
    }
}

TEST_F(BrowserRun, ARecordingShowsItsPagesAndTheWindowFollowsKeys)
{
    // Four pages of the mirror, with the Fastext links between them: the
    // whole mirror is fed at the local rate (2,688 bytes per 200 ms), and
    // its page 199 would come only after some 33 s.
    const char* const pages[] = { "P100-Index.tti", "P101-New.tti", "P150-Bamboozle.tti", "P199.tti" };
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "tti/teefax-mirror/P101-New.tti",
        "tti/teefax-mirror/P150-Bamboozle.tti", "tti/teefax-mirror/P199.tti");
    const fs::path recording = root / "pages";
    fs::create_directories(recording);
    for (const char* page : pages)
        fs::copy_file(
            brimtal_base::testing::testdata_path(std::string("tti/teefax-mirror/") + page), recording / page);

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

// A transport stream of a multiplex with four teletext services: its
// first page is in the window within 2 s of its first frame, although the
// stream is 3.76 MB (a recorded container goes at the pace of its
// broadcast, here 1.34 s, not at 2,688 bytes a tick), and every page of
// the service the decoder chose (the first the program tables announce)
// comes once the stream has been fed.
TEST_F(BrowserRun, ATransportStreamShowsItsFirstPageAtOnceAndThenEveryPageOfItsService)
{
    const char* const file = "ts/tsduck-test108-rai-it.ts";
    SKIP_WITHOUT_TESTDATA(file);
    const fs::path recording = brimtal_base::testing::testdata_path(file);

    // The pages the decoder's engine finds in the whole stream.
    const auto stream = brimtal::launcher::read_source(recording.native());
    ASSERT_TRUE(stream.has_value());
    std::set<std::uint16_t> pages;
    auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    for (std::size_t at = 0; at < stream->size(); at += 65'536)
        for (const auto& added :
            engine.feed(std::span(*stream).subspan(at, std::min<std::size_t>(65'536, stream->size() - at))))
            pages.insert(added.page);
    for (const auto& added : engine.finish())
        pages.insert(added.page);
    ASSERT_FALSE(pages.empty());

    auto browser = start({ recording.native() }, "transport-stream");
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    const auto added_page = [](std::string_view l) {
        return l.starts_with("brimtal-interface: at ") && l.ends_with(" added");
    };
    // A deadline 2 s after the window's first frame (longer in a sanitizer
    // build, whose programs run several times slower): how long the
    // programs take to start on a loaded machine is not the stream's.
    const auto shown = browser->wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: frame at "); }, WAIT);
    ASSERT_TRUE(shown) << "the window never drew a frame\n" << browser->all_text();
    const auto deadline = browser->started() + shown->at + (brimtal_base::testing::SANITIZED ? WAIT : 2s);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - run::Clock::now());
    const auto first = browser->wait_for(added_page, std::max(left, 0ms));
    if (!first) shoot(screen, *window, "transport-stream-no-page");
    ASSERT_TRUE(first) << "no page within 2 s of the window's first frame\n" << browser->all_text();

    const auto seen = [&] {
        std::set<std::uint16_t> out;
        for (const run::Line& line : browser->lines()) {
            if (!added_page(line.text)) continue;
            const std::string_view text = line.text;
            const std::size_t at = text.find(" page ") + 6;
            out.insert(static_cast<std::uint16_t>(std::stoul(std::string(text.substr(at, 3)), nullptr, 16)));
        }
        return out;
    };
    const auto until = run::Clock::now() + WAIT;
    while (seen() != pages && run::Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen(), pages);
    shoot(screen, *window, "transport-stream-wall");

    const std::vector<pid_t> all = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, all);
}

} // namespace

} // namespace browser_run_test
