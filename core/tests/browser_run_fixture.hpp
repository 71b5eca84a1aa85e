// The fixture of the end-to-end tests of the whole browser (the suite
// BrowserRun), shared by the files that hold them: GoogleTest runs the
// tests of one suite on one fixture class. The real `brimtal` from the
// build folder with its real interface, decoder, sound helper and sandbox
// runner, in a private X server, with a private HOME and XDG folders and
// the keychain left out (--no-keychain); the pictures are written beside
// the test program (browser-run/) for a person to look at. Every process
// the launcher started must be gone when it ends. The tests are kept in
// files by area (browser_run_<area>_test.cpp).
#pragma once

#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "core/testing/browser_run.hpp"
#include "core/testing/page_match.hpp"
#include "core/tests/secret_store_stand_in.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace browser_run_test {

namespace fs = std::filesystem;
namespace run = browser_run;
using namespace std::chrono_literals;

// A sanitizer build's programs start and draw several times slower, and a
// machine running many tests at once slows them further.
inline constexpr std::chrono::milliseconds WAIT = brimtal_base::testing::SANITIZED ? 60s : 20s;

inline bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Waits until the interface traces that the window shows page 100, from line `from` on.
inline std::optional<run::Line> wait_page_100(run::Browser& browser, std::size_t from = 0)
{
    return browser.wait_for(
        [](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, " of page 100 "); },
        WAIT, from);
}

// Waits until the stand-in cookie fetcher says the core sends its cookie
// back, from line `from` on: the core holds it.
inline bool wait_cookie_set(run::Browser& browser, std::size_t from = 0)
{
    return browser
        .wait_for(
            [](std::string_view l) { return l == "brimtal-fetcher: the core sends \"fresh=1\""; }, WAIT, from)
        .has_value();
}

class BrowserRun : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PROGRAMS("Xvfb", "xdotool");
        std::string why_not;
        if (auto started = run::Display::start(why_not)) display.emplace(std::move(*started));
        if (!display) SKIP_FOR_MISSING("no X server for the window: " << why_not);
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
    // The environment with `more` added, an entry of `more` in place of
    // one of the same name.
    std::vector<std::string> environment_with(const std::vector<std::string>& more) const
    {
        auto all = environment();
        for (const std::string& entry : more) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(all, [&](const std::string& e) { return e.starts_with(name); });
        }
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    std::unique_ptr<run::Browser> start(std::vector<std::string> arguments, std::string_view log_name,
        const fs::path& program = BRIMTAL_PROGRAM, const std::vector<std::string>& more_environment = {})
    {
        if (!keychain) arguments.insert(arguments.begin(), "--no-keychain");
        return std::make_unique<run::Browser>(program, arguments, environment_with(more_environment),
            pictures / (std::string(log_name) + ".log"));
    }

    fs::path settings_folder() const { return root / "home" / "config" / "brimtal"; }

    // A page file of the mirror, copied where the test may name it.
    fs::path page_file(std::string_view name = "P100-Index.tti")
    {
        const fs::path file = root / name;
        fs::copy_file(brimtal_base::testing::testdata_path("tti/teefax-mirror/" + std::string(name)), file);
        return file;
    }

    // A folder of the programs as an installation lays them out, where the
    // launcher finds its helpers beside its own file: the build's, with
    // these helpers in place of the build's or added (none: left out).
    fs::path programs_with(const std::map<std::string, std::optional<fs::path>>& helpers) const
    {
        const fs::path programs = root / "programs";
        fs::remove_all(programs);
        fs::create_directories(programs);
        const fs::path built = fs::path(BRIMTAL_PROGRAM).parent_path();
        fs::copy_file(BRIMTAL_PROGRAM, programs / "brimtal");
        for (const char* helper : { "brimtal-interface", "brimtal-sound", "brimtal-sandbox", "brimtal-decoder" })
            if (!helpers.contains(helper)) fs::create_symlink(built / helper, programs / helper);
        for (const auto& [helper, program] : helpers)
            if (program) fs::create_symlink(*program, programs / helper);
        return programs;
    }

    // The browser started on a recording, with its window, once page 100
    // has reached the window (window 0 when it never did); the environment
    // has `more_environment` on top, as with start.
    struct Opened {
        std::unique_ptr<run::Browser> browser;
        std::unique_ptr<run::Screen> screen;
        unsigned long window = 0;
    };
    Opened open_recording(const fs::path& recording, std::string_view log_name,
        const std::vector<std::string>& more_environment = {})
    {
        return open_on({ recording.native() }, log_name, BRIMTAL_PROGRAM, more_environment);
    }

    // As open_recording, started on these arguments through `program`.
    Opened open_on(std::vector<std::string> arguments, std::string_view log_name, const fs::path& program,
        const std::vector<std::string>& more_environment)
    {
        Opened opened { start(std::move(arguments), log_name, program, more_environment),
            std::make_unique<run::Screen>(display->name()) };
        if (!opened.screen->is_open()) return opened;
        const auto window = opened.screen->wait_window(WAIT);
        if (!window) return opened;
        if (wait_page_100(*opened.browser)) opened.window = *window;
        return opened;
    }

    // The browser on the session bus of the stand-in secret store, started
    // on the recording (then on `channel` when one is named) through
    // programs whose cookie fetcher is the stand-in one, as open_recording;
    // once page 100 has reached the window, also the fetcher's cookie is
    // set (when a channel is named) and the store's prompt is open. Window
    // 0 when any of these never came.
    Opened open_asking_store(const secret_store_stand_in::SecretStore& store, const fs::path& recording,
        const std::optional<std::string>& channel, std::string_view log_name)
    {
        std::vector<std::string> arguments { recording.native() };
        if (channel) arguments.push_back(*channel);
        const fs::path programs = programs_with({ { "brimtal-fetcher", fs::path(BRIMTAL_COOKIE_FETCHER) } });
        Opened opened = open_on(std::move(arguments), log_name, programs / "brimtal",
            { "DBUS_SESSION_BUS_ADDRESS=" + store.address() });
        if (opened.window == 0) return opened;
        if ((channel && !wait_cookie_set(*opened.browser))
            || !secret_store_stand_in::wait_until([&] { return contains(store.calls(), "Prompt\n"); }))
            opened.window = 0;
        return opened;
    }

    // A 1,280 x 800 screen in place of the test's own, its windows managed
    // by openbox; none when either cannot start, with why not.
    std::optional<run::WindowManager> small_screen_under_openbox(std::string& why_not)
    {
        auto small = run::Display::start(why_not, "1280x800x24");
        if (!small) return std::nullopt;
        display.reset();
        display.emplace(std::move(*small));
        return run::WindowManager::start(display->name(), environment(), why_not);
    }

    // The lines of standard error that hold the text.
    static std::size_t count_lines(const run::Browser& browser, std::string_view text)
    {
        const auto lines = browser.lines();
        return static_cast<std::size_t>(
            std::ranges::count_if(lines, [&](const run::Line& l) { return contains(l.text, text); }));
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

    // Shoots the window into browser-run/NAME.png once the interface has
    // drawn what changed after line `from` and its drawing has come to
    // rest. A window that never rests is a failure, and its picture is
    // still written.
    std::optional<run::Shot> shoot_at_rest(run::Browser& browser, run::Screen& screen, unsigned long window,
        std::string_view name, std::size_t from)
    {
        auto shot = run::shoot_at_rest(browser, screen, window, from, WAIT);
        EXPECT_TRUE(shot.has_value()) << "the window's drawing never came to rest for " << name << "\n"
                                      << browser.all_text();
        if (!shot) shot = screen.shoot(window);
        if (shot) {
            EXPECT_TRUE(run::write_png(*shot, pictures / (std::string(name) + ".png")));
        }
        return shot;
    }

    // Shoots the window until its picture shows what `shown` looks for, or
    // until WAIT has passed, and writes the last picture to NAME.png; the
    // caller then checks that picture.
    std::optional<run::Shot> shoot_when(run::Screen& screen, unsigned long window, std::string_view name,
        const std::function<bool(const run::Shot&)>& shown)
    {
        const auto until = run::Clock::now() + WAIT;
        std::optional<run::Shot> shot;
        while (true) {
            shot = screen.shoot(window);
            if (!shot || shown(*shot) || run::Clock::now() >= until) break;
            std::this_thread::sleep_for(50ms);
        }
        if (shot) {
            EXPECT_TRUE(run::write_png(*shot, pictures / (std::string(name) + ".png")));
        }
        return shot;
    }

    // Waits until the window's page view shows the page as the decoder's
    // engine draws it, and writes the window's picture to NAME.png; when it
    // never does, also NAME-diff.png, which marks the differing pixels.
    // A page elsewhere than the page view is told by `placed`: where the
    // window draws it, and the part of the window that shows it.
    void expect_page_shown(run::Screen& screen, unsigned long window, const run::PagePicture& page,
        std::string_view name, std::optional<run::Placed> placed = std::nullopt)
    {
        const auto until = run::Clock::now() + WAIT;
        std::optional<run::Shot> shot;
        std::optional<run::Difference> difference;
        const auto where = [&](const run::Shot& s) {
            return placed ? placed->picture : run::page_view_picture(s.width, s.height);
        };
        const auto within = placed ? std::optional(placed->shown) : std::nullopt;
        while (true) {
            shot = screen.shoot(window);
            ASSERT_TRUE(shot.has_value()) << "no picture of the window for " << name;
            difference = run::compare_page(*shot, where(*shot), page, nullptr, within);
            if (!difference || run::Clock::now() >= until) break;
            std::this_thread::sleep_for(50ms);
        }
        const fs::path picture = pictures / (std::string(name) + ".png");
        EXPECT_TRUE(run::write_png(*shot, picture));
        if (!difference) return;
        run::Shot diff;
        (void)run::compare_page(*shot, where(*shot), page, &diff, within);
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
        EXPECT_TRUE(contains(report, "system call allow-list")) << line->text;
        EXPECT_TRUE(contains(report, "resource limits")) << line->text;
        EXPECT_TRUE(contains(report, "capabilities dropped")) << line->text;
        const int abi = confine::sandbox::landlock::abi();
        // Its own namespaces first where the system gives them, and said
        // to be missing where it does not.
        const bool own_namespaces = report.starts_with("namespaces, ");
        // Every role, the sound helper of root's run too.
        EXPECT_EQ(own_namespaces, confine::sandbox::namespaces::available()) << line->text;
        EXPECT_NE(own_namespaces, contains(report, "sockets and devices not confined: no user namespaces"))
            << line->text;
        // The kernel holds no root to a limit on threads.
        EXPECT_EQ(contains(report, "thread limit, "), own_namespaces && ::getuid() != 0) << line->text;
        EXPECT_EQ(contains(report, "landlock, "), abi >= 1) << line->text;
        EXPECT_EQ(contains(report, "files not confined: no landlock"), abi < 1) << line->text;
        // Taken by the program itself at its start.
        EXPECT_TRUE(contains(report, "no exec after start, not dumpable")) << line->text;
    }

    std::optional<pid_t> process_named(run::Browser& browser, std::string_view name)
    {
        for (pid_t pid : browser.descendants())
            if (run::is_running(pid) && contains(run::command_of(pid), name)) return pid;
        return std::nullopt;
    }

    // What each process below the launcher (and the launcher) holds now:
    // its peak resident memory and its threads, written to the test's
    // output. The counts this design fixes are checked: the launcher on its
    // main thread, the one that passes its children's standard error on and
    // its sound player's two;
    // the decoder on its main thread and the one that reads
    // its standard input; the core on its main thread and the one that
    // waits for an ending signal, with a reader and a writer thread for each
    // helper the launcher started for it.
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
                // Its own, the relay of errors, and the player's loop and
                // output thread (whose output is closed).
                EXPECT_EQ(threads, 4) << "the launcher";
            } else if (contains(command, " --core")) {
                EXPECT_EQ(threads, 2 + 2 * helpers) << "the core";
            } else if (program == "brimtal-decoder") {
                EXPECT_EQ(threads, 2) << "the decoder";
            }
        }
        std::printf("%zu processes, %d threads\n", pids.size(), threads_in_all);
        std::fflush(stdout);
        EXPECT_TRUE(
            std::ranges::any_of(pids, [](pid_t pid) { return contains(run::command_of(pid), " --core"); }));
    }

    // Four pages of the mirror, with the Fastext links between them: the
    // whole mirror is fed at the local rate (2,688 bytes per 200 ms), and
    // its page 199 would come only after some 33 s. Page 100's Fastext keys
    // lead to 199 and 150, page 150's red key back to 100.
    fs::path four_pages() const
    {
        const fs::path recording = root / "pages";
        fs::create_directories(recording);
        for (const char* page : { "P100-Index.tti", "P101-New.tti", "P150-Bamboozle.tti", "P199.tti" })
            fs::copy_file(brimtal_base::testing::testdata_path(std::string("tti/teefax-mirror/") + page),
                recording / page);
        return recording;
    }

    // Waits for the window's address field to show the notice (the
    // interface's trace of its model), from line `from` on.
    static std::optional<run::Line> wait_notice(
        run::Browser& browser, std::string_view notice, std::size_t from = 0)
    {
        const std::string wanted = "\"" + std::string(notice) + "\"";
        return browser.wait_for(
            [&](std::string_view l) {
                return l.starts_with("brimtal-interface: at ") && contains(l, " ms: notice ")
                    && l.ends_with(wanted);
            },
            WAIT, from);
    }

    // The line after this one; line `otherwise` when there is none.
    static std::size_t after(const std::optional<run::Line>& line, std::size_t otherwise)
    {
        return line ? line->number + 1 : otherwise;
    }

    // The browser on a recording with `decoder` in place of the decoder,
    // a stand-in that keeps processors busy: the checks of a busy decoder
    // ended while the window draws (browser_run_resources_test.cpp, where
    // it is defined with the tests that share it).
    void expect_busy_decoder_ended(const fs::path& decoder, std::string_view log_name);

    std::optional<run::Display> display;
    bool keychain = false; // the browser reaches the secret store (no --no-keychain)
    fs::path root = fs::path(testing::TempDir()) / ("browser-run-" + std::to_string(::getpid()));
    fs::path pictures = fs::path(BRIMTAL_TEST_BINARY_DIR) / "browser-run";
};


} // namespace browser_run_test
