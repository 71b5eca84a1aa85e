// The confinement of the whole browser's processes: each child confined
// as its role asks, a decoder's role that reaches neither another process
// nor the user's files, and nothing the launcher started outliving it.
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "confine/spawn.hpp"
#include "core/testing/browser_run.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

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

// Code running inside the decoder's role (a stand-in decoder that tries,
// on its launcher, on the trusted core and on another process of the user,
// the calls that change another process) reaches none of them: each try is
// refused, the three are as they were, and the browser still ends cleanly
// with its window, saving what it keeps.
TEST_F(BrowserRun, AHostileDecoderCannotReachOtherProcesses)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(BRIMTAL_HOSTILE_DECODER) } });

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

// The launcher killed outright: nothing it started (the core, the
// interface, the decoders, the sound helper) outlives it.
TEST_F(BrowserRun, NothingOutlivesAKilledLauncher)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    auto [browser, screen, window] = open_recording(page_file(), "killed-launcher");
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

} // namespace

} // namespace browser_run_test
