// The launcher as a process: a stand-in `brimtal` copied into a program
// folder of its own with the sandbox runner and stand-in helpers beside it,
// started as the launcher, starting itself as a scripted confined core.
// Its parts alone are tested in launcher_parts_test.cpp, its secret store
// in launcher_secret_store_test.cpp.
#include "brimtal_base/descriptor.hpp"
#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "confine/broker/server.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "confine/sandbox/plan.hpp"
#include "core/launcher/error_relay.hpp"
#include "core/tests/launcher_support.hpp"
#include "core/tests/secret_store_stand_in.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace launcher_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Launcher : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        // An update layout's shape: the program lies three folders down.
        fs::create_directories(program_folder);
        fs::create_directories(home);
        fs::copy_file(BRIMTAL_LAUNCHER_PEER, program_folder / "brimtal");
        for (const char* helper : { "brimtal-decoder", "brimtal-fetcher", "brimtal-keyboard",
                 "brimtal-updater", "brimtal-interface", "brimtal-sound" })
            fs::create_symlink(BRIMTAL_LAUNCHER_PEER, program_folder / helper);
        fs::create_symlink(BRIMTAL_SANDBOX_RUNNER, program_folder / "brimtal-sandbox");
    }
    void TearDown() override { fs::remove_all(root); }

    std::vector<std::string> environment(bool launched) const
    {
        std::vector<std::string> out { "HOME=" + home.native(),
            "XDG_CONFIG_HOME=" + (home / "config").native(), "XDG_DATA_HOME=" + (home / "data").native(),
            "TZ=<+14>-14", "PATH=/usr/bin:/bin" };
        if (launched) out.emplace_back("BRIMTAL_LAUNCHED=");
        // An entry of more_environment in place of one of the same name.
        for (const std::string& entry : more_environment) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(out, [&](const std::string& e) { return e.starts_with(name); });
        }
        out.insert(out.end(), more_environment.begin(), more_environment.end());
        return out;
    }
    // Starts the launcher with the commands and returns at once; its
    // standard error goes to err.txt.
    pid_t start_launcher(const std::vector<std::string>& commands)
    {
        std::vector<std::string> arguments { (program_folder / "brimtal").native(),
            (settings() / "report").native() };
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        const pid_t launcher = brimtal_base::testing::spawn_process(
            arguments, environment(false), { .out = "/dev/null", .err = root / "err.txt" });
        EXPECT_GE(launcher, 0);
        return launcher;
    }
    // The report once it has `count` lines, or as it is after 20 s.
    std::vector<std::string> report_of(std::size_t count) const
    {
        std::vector<std::string> lines = report();
        for (int i = 0; i < 400 && lines.size() < count; ++i) {
            std::this_thread::sleep_for(50ms);
            lines = report();
        }
        return lines;
    }
    fs::path settings() const { return home / "config" / "brimtal"; }
    // Another launcher, with settings of its own, that starts a decoder
    // and ends.
    Ran run_second_launcher()
    {
        auto environment = this->environment(false);
        for (auto& variable : environment)
            if (variable.starts_with("XDG_CONFIG_HOME="))
                variable = "XDG_CONFIG_HOME=" + (root / "other").native();
        return run_process(
            { (program_folder / "brimtal").native(), (root / "other-report").native(), "spawn:decoder" },
            environment, root);
    }

    Ran launch(std::vector<std::string> commands, bool launched = false)
    {
        commands.insert(
            commands.begin(), { (program_folder / "brimtal").native(), (settings() / "report").native() });
        return run_process(commands, environment(launched), root);
    }
    // The report once a line of it starts with `wanted`, or as it is after `limit`.
    std::vector<std::string> report_with(std::string_view wanted, std::chrono::seconds limit) const
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> lines = report();
        while (std::ranges::none_of(lines, [&](const std::string& l) { return l.starts_with(wanted); })
            && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            lines = report();
        }
        return lines;
    }
    std::vector<std::string> report() const
    {
        std::vector<std::string> lines;
        std::ifstream in(settings() / "report");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root = fs::path(testing::TempDir()) / ("launcher-" + std::to_string(::getpid()));
    fs::path program_folder = root / "install" / "versions" / "current";
    fs::path home = root / "home";
    std::vector<std::string> more_environment;
};

// Gone, or ended and waiting to be reaped by whoever took it over.
bool ended(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto paren = text.rfind(')');
    return paren == std::string::npos || (paren + 2 < text.size() && text[paren + 2] == 'Z');
}

// Waits until the process has ended, at most 20 s.
bool ends(pid_t pid)
{
    for (int i = 0; i < 400; ++i) {
        if (ended(pid)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ended(pid);
}

// Waits for a child of the test, at most 60 s; its raw status, or -1.
int reap(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Where the roles get no namespaces of their own (a system without user
// namespaces), --require-confinement keeps the browser from starting,
// saying why.
TEST_F(Launcher, RequiringConfinementRefusesWithoutNamespaces)
{
    if (confine::sandbox::namespaces::available()) GTEST_SKIP() << "every role gets its namespaces here";
    const Ran ran = launch({ "--require-confinement" });
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.err;
    EXPECT_EQ(WEXITSTATUS(ran.status), 1) << ran.err;
    EXPECT_NE(ran.err.find("no user namespaces here"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("and with --require-confinement the browser does not start"), std::string::npos)
        << ran.err;
    EXPECT_EQ(ran.err.find("the trusted core started"), std::string::npos) << ran.err;
}

TEST_F(Launcher, ServesAConfinedCore)
{
    const std::string recording = fs::path(BRIMTAL_TESTDATA_DIR) / "ts" / "tsduck-test012-arte-fr.ts";
    const bool have_recording = fs::exists(recording);
    const Ran ran = launch({ "spawn:decoder,--store-pages,256", "spawn:phone keyboard", "kill:99", "wait:99",
        "kill:1", "wait:1", "wait:1", "time", "key", "healthy", "state", "source:" + recording, "web:ftp://x",
        "spawn:updater" });
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.err;
    EXPECT_EQ(WEXITSTATUS(ran.status), 0) << ran.err;
    EXPECT_EQ(ran.out, ""); // nobody launched this browser
    // Its own namespaces first, where the system gives them.
    const std::string first = confine::sandbox::namespaces::available() ? "namespaces, landlock" : "landlock";
    EXPECT_NE(ran.err.find("brimtal: version 0.1.0; the trusted core started confined: " + first),
        std::string::npos)
        << ran.err;
    EXPECT_EQ(fs::status(settings()).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto lines = report();
    ASSERT_EQ(lines.size(), 16u) << ran.err;
    EXPECT_TRUE(lines[0].starts_with("spawn decoder: id 1 confined: " + first)) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("helper 1: brimtal-decoder pid=")) << lines[1];
    EXPECT_NE(lines[1].find("[--store-pages] [256] 443:denied 1080:denied"), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("spawn phone keyboard: id 2 confined: ")) << lines[2];
    EXPECT_NE(lines[3].find("brimtal-keyboard"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("443:allowed 1080:allowed"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "kill 99: done");
    EXPECT_EQ(lines[5], "wait 99: no such helper");
    EXPECT_EQ(lines[6], "kill 1: done");
    EXPECT_EQ(lines[7], "wait 1: killed by signal 9 (SIGKILL)");
    EXPECT_EQ(lines[8], "wait 1: no such helper");
    EXPECT_EQ(lines[9], "time: offset 50400");
    EXPECT_EQ(lines[10], "key: no secret store: there is no session bus");
    EXPECT_EQ(lines[11], "healthy: no launcher started this browser");
    EXPECT_EQ(lines[12], "state: no launcher started this browser");
    if (have_recording) {
        EXPECT_EQ(lines[13], "source: 373556 bytes");
    }
    EXPECT_EQ(lines[14], "web: not an https or http address");
    EXPECT_EQ(lines[15],
        "spawn updater: cannot start the updater: no launcher installed this browser, so it does "
        "not update itself");
    // Everything else is checked above; only the source line needed the recording.
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts");
}

TEST_F(Launcher, LaunchedByAnInstaller)
{
    const fs::path layout_root = root / "install";
    std::ofstream(layout_root / "state") << "brimtal-state 2\ncurrent 0.1.0\n";
    const Ran ran = launch({ "healthy", "state", "spawn:updater",
                               "spawn:updater,--proxy,socks5://127.0.0.1:1080", "spawn:updater,--proxy" },
        true);
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    EXPECT_EQ(ran.out, "started\nhealthy\n");
    const auto lines = report();
    ASSERT_EQ(lines.size(), 9u) << ran.err;
    EXPECT_EQ(lines[0], "healthy: done");
    EXPECT_EQ(lines[1], "state: brimtal-state 2");
    EXPECT_EQ(lines[2], "current 0.1.0");
    EXPECT_EQ(lines[3], ""); // the state's own last line feed
    EXPECT_NE(lines[5].find("443:allowed 1080:denied"), std::string::npos) << lines[5];
    EXPECT_NE(lines[7].find("[--proxy] [socks5://127.0.0.1:1080] 443:denied 1080:allowed"), std::string::npos)
        << lines[7];
    EXPECT_EQ(
        lines[8], "spawn updater: cannot start the updater: the updater takes a proxy and nothing else");
    // The staging folder holds what runs at the next start: its owner's alone.
    EXPECT_EQ(fs::status(layout_root / "staging").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Launcher, CoreEndings)
{
    struct Case {
        std::vector<std::string> commands;
        int status;
        std::string last_line;
    };
    const std::vector<Case> cases {
        { { "exit:3" }, 1, "brimtal: the trusted core ended abnormally (exited with status 3)\n" },
        { { "breach" }, 0,
            "brimtal: the trusted core broke the broker's protocol and is ended: no such request\n" },
        { { "too-long" }, 0, "" },
    };
    for (const Case& c : cases) {
        const Ran ran = launch(c.commands);
        ASSERT_TRUE(WIFEXITED(ran.status)) << ran.err;
        EXPECT_EQ(WEXITSTATUS(ran.status), c.status) << ran.err;
        const auto version_line = ran.err.find("brimtal: version 0.1.0;");
        ASSERT_NE(version_line, std::string::npos) << ran.err;
        const auto after = ran.err.substr(ran.err.find('\n', version_line) + 1);
        EXPECT_EQ(after, c.last_line);
    }
}

TEST_F(Launcher, HelpersLeftRunningAreEndedWithTheCore)
{
    const Ran ran = launch({ "spawn:decoder,--linger" });
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    const auto lines = report();
    ASSERT_EQ(lines.size(), 2u);
    const auto at = lines[1].find("pid=");
    ASSERT_NE(at, std::string::npos);
    const pid_t pid = std::stoi(lines[1].substr(at + 4));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The process id a report line names after "pid=".
pid_t pid_in(const std::string& line)
{
    const auto at = line.find("pid=");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + 4));
}

// Each ending signal, to a launcher started as usual and to one that
// inherited it ignored (as a job a shell without job control puts in the
// background inherits SIGINT): the launcher passes it on to the core, and
// every process ends, the core by that signal, well before the launcher
// would kill it (10 s, 35 s in a sanitizer's build).
TEST_F(Launcher, AnEndingSignalToTheLauncherAloneEndsEveryProcess)
{
    constexpr auto ENDED_WITHIN = brimtal_base::testing::SANITIZED ? 15s : 5s;
    struct Case {
        int signal;
        bool inherited_ignored;
    };
    for (const Case c : { Case { SIGTERM, false }, Case { SIGINT, false }, Case { SIGHUP, false },
             Case { SIGTERM, true }, Case { SIGINT, true }, Case { SIGHUP, true } }) {
        const int signal = c.signal;
        SCOPED_TRACE(std::string(::strsignal(signal)) + (c.inherited_ignored ? ", inherited ignored" : ""));
        fs::remove_all(settings());
        struct sigaction before { };
        if (c.inherited_ignored) {
            struct sigaction ignored { };
            ignored.sa_handler = SIG_IGN;
            ASSERT_EQ(::sigaction(signal, &ignored, &before), 0);
        }
        const pid_t launcher = start_launcher({ "spawn:decoder,--linger", "pause" });
        if (c.inherited_ignored) {
            ASSERT_EQ(::sigaction(signal, &before, nullptr), 0);
        }
        ASSERT_GT(launcher, 0);

        std::vector<std::string> lines;
        for (int i = 0; i < 400 && (lines.size() < 3 || !lines[2].starts_with("paused")); ++i) { // 20 s
            std::this_thread::sleep_for(50ms);
            lines = report();
        }
        const pid_t helper = lines.size() == 3 ? pid_in(lines[1]) : -1;
        const pid_t core = lines.size() == 3 ? pid_in(lines[2]) : -1;

        EXPECT_EQ(::kill(launcher, helper > 0 && core > 0 ? signal : SIGKILL), 0);
        const auto sent = std::chrono::steady_clock::now();
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 400 && !reaped; ++i) {
            reaped = ::waitpid(launcher, &status, WNOHANG) == launcher;
            if (!reaped) std::this_thread::sleep_for(50ms);
        }
        const auto ended_after = std::chrono::steady_clock::now() - sent;
        if (!reaped) {
            ::kill(launcher, SIGKILL);
            ::waitpid(launcher, &status, 0);
        }
        EXPECT_LT(ended_after, ENDED_WITHIN);
        ASSERT_GT(helper, 0) << signal;
        ASSERT_GT(core, 0) << signal;
        ASSERT_TRUE(WIFSIGNALED(status)) << signal << " " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        for (const pid_t ended : { helper, core }) {
            EXPECT_EQ(::kill(ended, 0), -1) << ended;
            EXPECT_EQ(errno, ESRCH);
        }
    }
}

TEST_F(Launcher, KillingTheLauncherEndsEveryProcessItStarted)
{
    const pid_t launcher = start_launcher({ "spawn:decoder,--linger", "spawn:interface,--linger",
        "spawn:sound helper,--linger", "spawn:decoder,--linger", "pause" });
    const auto lines = report_of(9);
    std::vector<pid_t> started;
    for (const auto& line : lines)
        if (line.starts_with("helper ") || line.starts_with("paused")) started.push_back(pid_in(line));
    ASSERT_EQ(::kill(launcher, SIGKILL), 0);
    const int status = reap(launcher);
    ASSERT_EQ(started.size(), 5u) << slurp(root / "err.txt") << testing::PrintToString(lines);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (const pid_t pid : started) {
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(ends(pid)) << pid;
    }
}

TEST_F(Launcher, ChildrenReachTheTerminalOnlyThroughTheCleaningRule)
{
    const Ran ran = launch({ "scribble", "spawn:decoder,--scribble", "spawn:sound helper,--flood" });
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    ASSERT_EQ(report().size(), 4u) << ran.err;
    // No control character of a child's reaches the launcher's standard error.
    for (const char c : ran.err)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    for (const std::string_view who : { "core", "brimtal-decoder" })
        EXPECT_NE(ran.err.find(std::string(who) + " ]0;owned]52;c;aGVsbG8=[2J[Hsays hi\n"), std::string::npos)
            << ran.err;
    // The flood's line comes in pieces of the longest line passed on.
    std::size_t pieces = 0;
    std::istringstream lines(ran.err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), brimtal::launcher::error_relay::MAX_LINE_BYTES);
        if (!line.empty() && line.find_first_not_of('x') == std::string::npos) {
            ++pieces;
            EXPECT_EQ(line.size(), brimtal::launcher::error_relay::MAX_LINE_BYTES);
        }
    }
    EXPECT_EQ(pieces, 256u * 1024 / brimtal::launcher::error_relay::MAX_LINE_BYTES);
}

TEST_F(Launcher, ATemporaryFolderNameTakenByAnotherIsNotTheEnd)
{
    // Without XDG_RUNTIME_DIR the private temporary folder lies in TMPDIR
    // under the user's number; here a folder others may enter holds it.
    const fs::path tmp = root / "tmp";
    const fs::path taken = tmp / ("brimtal-" + std::to_string(::geteuid()));
    fs::create_directories(taken);
    fs::permissions(taken, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    // The player's output is SDL's dummy: a PulseAudio client without
    // XDG_RUNTIME_DIR makes a folder of its own in TMPDIR.
    more_environment = { "TMPDIR=" + tmp.native(), "SDL_AUDIODRIVER=dummy" };
    const Ran ran = launch({ "spawn:sound helper,--tmpdir" });
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    const auto lines = report();
    ASSERT_EQ(lines.size(), 2u) << ran.err;
    EXPECT_TRUE(lines[0].starts_with("spawn sound helper: id 1 confined: ")) << lines[0];
    // While it ran, the helper's temporary folder lay in one of the
    // launcher's own beside the taken one; that is gone with the launcher,
    // the taken one is not.
    const auto at = lines[1].find(" tmp=");
    ASSERT_NE(at, std::string::npos) << lines[1];
    const fs::path used = lines[1].substr(at + 5);
    EXPECT_EQ(used.parent_path().parent_path(), tmp) << lines[1];
    EXPECT_TRUE(used.parent_path().filename().native().starts_with(taken.filename().native() + "-"))
        << lines[1];
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp))
        left.push_back(entry.path().filename().native());
    EXPECT_EQ(left, (std::vector<std::string> { taken.filename().native() }));
}

// The folders beside the taken name, by name.
std::vector<std::string> beside(const fs::path& tmp)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(tmp))
        out.push_back(entry.path().filename().native());
    std::ranges::sort(out);
    return out;
}

// The folder a process holds a lock file open in, whose path holds `part`
// (empty: none).
fs::path held_folder(pid_t pid, std::string_view part)
{
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
        const fs::path target = fs::read_symlink(entry.path(), failed);
        if (!failed && target.native().find(part) != std::string::npos && target.filename() == ".lock")
            return target.parent_path();
    }
    return {};
}

// A launcher killed outright leaves its temporary folder (and, run as
// root, the folder of its views' mount points): the next start removes
// them, once no launcher holds them, and leaves what is not the user's
// own.
TEST_F(Launcher, ATemporaryFolderAKilledLauncherLeftIsRemovedAtTheNextStart)
{
    const fs::path tmp = root / "tmp";
    const std::string name = "brimtal-" + std::to_string(::geteuid());
    const fs::path taken = tmp / name;
    fs::create_directories(taken);
    fs::permissions(taken, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Folders of the same form that are not this user's alone: one others
    // may enter, and a link to a folder of the user's.
    const fs::path open_to_others = tmp / (name + "-shared");
    fs::create_directories(open_to_others / "interface");
    fs::permissions(open_to_others, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::path own = root / "own";
    fs::create_directories(own / "kept");
    ::chmod(own.c_str(), 0700);
    fs::create_directory_symlink(own, tmp / (name + "-link"));
    const auto planted = beside(tmp);
    more_environment = { "TMPDIR=" + tmp.native() };

    const pid_t first = start_launcher({ "spawn:interface,--tmpdir", "pause" });
    const auto lines = report_of(3);
    ASSERT_EQ(lines.size(), 3u) << slurp(root / "err.txt");
    const auto at = lines[1].find(" tmp=");
    ASSERT_NE(at, std::string::npos) << lines[1];
    const fs::path held = fs::path(lines[1].substr(at + 5)).parent_path();
    EXPECT_TRUE(held.filename().native().starts_with(name + "-")) << held;
    EXPECT_EQ(held_folder(first, tmp.native()), held);
    // Root's runner makes its views' mount points in a folder of the run.
    const fs::path views = held_folder(first, "/run/brimtal-views-");
    EXPECT_EQ(views.empty(), ::geteuid() != 0) << views;
    // Held by a running launcher: kept.
    const Ran during = run_second_launcher();
    EXPECT_TRUE(WIFEXITED(during.status) && WEXITSTATUS(during.status) == 0) << during.err;
    EXPECT_TRUE(fs::exists(held));
    if (!views.empty()) {
        EXPECT_TRUE(fs::exists(views));
    }

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    reap(first);
    EXPECT_TRUE(fs::exists(held)); // nothing removed it
    const Ran after = run_second_launcher();
    EXPECT_TRUE(WIFEXITED(after.status) && WEXITSTATUS(after.status) == 0) << after.err;
    EXPECT_FALSE(fs::exists(held));
    if (!views.empty()) {
        // The views' folders are every launcher's of this user: another
        // starting now (other tests) may be the one sweeping it, and
        // finish a little later.
        for (int i = 0; i < 200 && fs::exists(views); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(fs::exists(views));
    }
    EXPECT_EQ(beside(tmp), planted);
    EXPECT_TRUE(fs::exists(own / "kept"));
}

// Without a runtime folder the launcher's temporary folder is brimtal-UID
// in TMPDIR, which every launcher of the user uses, each holding a lock in
// it as in its other run folders. Where TMPDIR lets another user rename in
// it (open to all, not sticky), a running launcher's folder renamed into
// the form a sweep removes (brimtal-UID-*) is left while the launcher runs,
// and removed by the first start after it ended.
TEST_F(Launcher, ARunningLaunchersTemporaryFolderIsLeftUnderAnyName)
{
    const fs::path tmp = root / "tmp";
    const std::string name = "brimtal-" + std::to_string(::geteuid());
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms::all);
    more_environment = { "TMPDIR=" + tmp.native() };
    const pid_t first = start_launcher({ "spawn:interface,--tmpdir", "pause" });
    const auto lines = report_of(3);
    ASSERT_EQ(lines.size(), 3u) << slurp(root / "err.txt");
    const auto at = lines[1].find(" tmp=");
    ASSERT_NE(at, std::string::npos) << lines[1];
    EXPECT_EQ(fs::path(lines[1].substr(at + 5)), tmp / name / "interface") << lines[1];
    EXPECT_EQ(held_folder(first, tmp.native()), tmp / name);

    // Renamed as another user may: kept, with the window's folder in it.
    const fs::path renamed = tmp / (name + "-renamed");
    ASSERT_EQ(::rename((tmp / name).c_str(), renamed.c_str()), 0);
    const Ran during = run_second_launcher();
    EXPECT_TRUE(WIFEXITED(during.status) && WEXITSTATUS(during.status) == 0) << during.err;
    EXPECT_TRUE(fs::exists(renamed / "interface"));

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    reap(first);
    const Ran after = run_second_launcher();
    EXPECT_TRUE(WIFEXITED(after.status) && WEXITSTATUS(after.status) == 0) << after.err;
    EXPECT_FALSE(fs::exists(renamed));
}

// Mounts a file system for one test, and takes it away afterwards.
class Mounted {
public:
    Mounted(const fs::path& at, const char* source, const char* type, unsigned long flags, const char* data)
        : m_at(at)
    {
        m_mounted = ::mount(source, at.c_str(), type, flags, data) == 0;
        if (!m_mounted) m_error = errno;
    }
    ~Mounted()
    {
        if (m_mounted) {
            EXPECT_EQ(::umount2(m_at.c_str(), MNT_DETACH), 0) << m_at;
        }
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] std::string why_not() const { return std::strerror(m_error); }

private:
    fs::path m_at;
    bool m_mounted = false;
    int m_error = 0;
};

// A start's sweep of a folder a killed launcher left enters no file system
// mounted in it, whether another (a tmpfs) or a bind mount of a folder of
// the same file system: what they hold stays, and the rest of the folder
// goes.
TEST_F(Launcher, ASweepEntersNoFileSystemMountedInAnAbandonedFolder)
{
    SKIP_UNLESS_ROOT("mounting a file system");
    const fs::path tmp = root / "tmp";
    const fs::path left = tmp / ("brimtal-" + std::to_string(::geteuid()) + "-left");
    for (const char* inner : { "tmpfs", "bound", "plain" })
        fs::create_directories(left / inner);
    std::ofstream(left / "plain" / "file") << "x";
    std::ofstream(left / ".lock") << ""; // no process holds it
    ::chmod(left.c_str(), 0700);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere / "folder");
    std::ofstream(elsewhere / "folder" / "file") << "x";

    const Mounted tmpfs(
        left / "tmpfs", "brimtal-test", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k");
    const Mounted bound(left / "bound", elsewhere.c_str(), nullptr, MS_BIND, nullptr);
    for (const Mounted* mount : { &tmpfs, &bound }) {
        if (mount->mounted()) continue;
        if (brimtal_base::testing::ci_run())
            GTEST_FAIL() << "no file system can be mounted here: " << mount->why_not() << " (CI is set)";
        else
            GTEST_SKIP() << "no file system can be mounted here: " << mount->why_not();
    }
    fs::create_directories(left / "tmpfs" / "folder");
    std::ofstream(left / "tmpfs" / "folder" / "file") << "x";

    more_environment = { "TMPDIR=" + tmp.native() };
    const Ran ran = launch({ "spawn:decoder" });
    EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    EXPECT_TRUE(fs::exists(left / "tmpfs" / "folder" / "file"));
    EXPECT_TRUE(fs::exists(elsewhere / "folder" / "file"));
    EXPECT_FALSE(fs::exists(left / "plain"));
}

// Launchers starting together sweep the same folders a killed one left:
// between them they remove every one, whichever of them does.
TEST_F(Launcher, LaunchersStartingTogetherRemoveEveryFolderKilledOnesLeft)
{
    const fs::path tmp = root / "tmp";
    const std::string name = "brimtal-" + std::to_string(::geteuid());
    constexpr int LEFT = 32;
    for (int f = 0; f < LEFT; ++f) {
        const fs::path left = tmp / fmt::format("{}-left{:02}", name, f);
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                fs::create_directories(left / std::to_string(a) / std::to_string(b));
                std::ofstream(left / std::to_string(a) / std::to_string(b) / "file") << "x";
            }
        std::ofstream(left / ".lock") << ""; // no process holds it
        ::chmod(left.c_str(), 0700);
    }
    more_environment = { "TMPDIR=" + tmp.native() };

    constexpr int LAUNCHERS = 6;
    std::vector<pid_t> started;
    for (int i = 0; i < LAUNCHERS; ++i) {
        // Each with settings of its own, which one launcher alone may use.
        auto environment = this->environment(false);
        for (auto& variable : environment)
            if (variable.starts_with("XDG_CONFIG_HOME="))
                variable = "XDG_CONFIG_HOME=" + (root / fmt::format("config-{}", i)).native();
        const std::string report = (root / fmt::format("report-{}", i)).native();
        started.push_back(brimtal_base::testing::spawn_process({ (program_folder / "brimtal").native(), report, "time" },
            environment, { .out = "/dev/null", .err = root / fmt::format("err-{}.txt", i) }));
        ASSERT_GE(started.back(), 0);
    }
    for (int i = 0; i < LAUNCHERS; ++i) {
        const int status = reap(started[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << slurp(root / fmt::format("err-{}.txt", i));
    }
    EXPECT_EQ(beside(tmp), std::vector<std::string> {});
}

TEST_F(Launcher, SavesLeftUnfinishedAreRemovedAtStart)
{
    fs::create_directories(settings());
    const std::vector<std::string> unfinished { "settings.txt.new", "bookmarks.txt.new", "history.txt.new",
        "cookies.bin.new", "session.txt.new" };
    for (const auto& name : unfinished)
        std::ofstream(settings() / name) << "";
    std::ofstream(settings() / "notes.new") << "not the browser's";
    const Ran ran = launch({ "time" });
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    for (const auto& name : unfinished)
        EXPECT_FALSE(fs::exists(settings() / name)) << name;
    EXPECT_TRUE(fs::exists(settings() / "notes.new"));
}

TEST_F(Launcher, AWaitForAHelperThatDoesNotEndIsBounded)
{
    // A helper that never ends by itself is killed once the launcher has
    // waited its limit for it.
    const Ran ran = launch({ "spawn:decoder,--linger", "wait:1" });
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.err;
    const auto lines = report();
    ASSERT_EQ(lines.size(), 3u) << ran.err;
    EXPECT_EQ(lines[2], "wait 1: killed by signal 9 (SIGKILL)");

    // A core that ends while the launcher waits for a helper for it ends
    // the wait at once: the helper is killed and the launcher ends.
    fs::remove_all(settings());
    const pid_t launcher = start_launcher({ "spawn:decoder,--linger", "await:1" });
    const auto waiting = report_of(3);
    ASSERT_EQ(waiting.size(), 3u) << slurp(root / "err.txt");
    const pid_t helper = pid_in(waiting[1]);
    const pid_t core = pid_in(waiting[2]);
    ASSERT_GT(core, 0);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(core, SIGKILL), 0);
    const int status = reap(launcher);
    EXPECT_LT(std::chrono::steady_clock::now() - before, confine::broker::server::HELPER_END_LIMIT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string said = slurp(root / "err.txt");
    EXPECT_TRUE(said.find("the trusted core ended abnormally (killed by signal 9 (SIGKILL))") != said.npos)
        << said;
    EXPECT_TRUE(ended(helper));
}

// What a process holds: its open descriptors and its resident memory in KiB.
struct Holding {
    long descriptors = -1;
    long resident_kib = -1;
};

Holding holding(pid_t pid)
{
    Holding out;
    std::error_code failed;
    out.descriptors = static_cast<long>(std::distance(
        fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed), fs::directory_iterator()));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) out.resident_kib = std::atol(line.c_str() + 6);
    return out;
}

// How long a hostile core's flood may take to be served, and the launcher
// to settle after it, on a slow or busy machine.
constexpr auto FLOOD_LIMIT = brimtal_base::testing::SANITIZED ? 600s : 180s;
// How much more resident memory the launcher may hold after the flood than
// before it. A sanitizer build's allocator keeps records of its own of the
// blocks it gave out, which grow by a few MiB over many of them, however
// few are held at once.
constexpr long RESIDENT_GROWTH_LIMIT_KIB = brimtal_base::testing::SANITIZED ? 6 * 1024 : 2 * 1024;

// A hostile core asks for the cookie key 100,000 times while the secret
// store never answers, and has the web browser opened 1,000 times by
// openers that never end (with the rate of openings lowered). The
// launcher answers each at once: a key request while one is open is
// refused before anything is made for it; an opening gives up the wait of
// the oldest of the four it waits for, touching no opener. Afterwards it
// holds the descriptors and memory it held before, and still starts a
// decoder.
TEST_F(Launcher, AHostileCoreCannotExhaustTheLauncher)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    secret_store_stand_in::SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready()) << store.calls();
    // Openers that never end, each writing down its process first; one for
    // the first opening, which ends at once.
    const fs::path openers = root / "openers";
    fs::create_directories(openers);
    const fs::path started = openers / "started";
    std::ofstream(openers / "xdg-open") << "#!/bin/sh\ncase \"$1\" in *first*) exit 0;; esac\necho $$ >> "
                                        << started.native() << "\nexec sleep 600\n";
    fs::permissions(openers / "xdg-open", fs::perms::owner_all);
    struct Ended {
        fs::path started;
        ~Ended()
        {
            std::ifstream pids(started);
            for (pid_t pid = 0; pids >> pid;)
                ::kill(pid, SIGKILL);
        }
    } const openers_ended { started };
    more_environment = { "DBUS_SESSION_BUS_ADDRESS=" + store.address(), "PATH=" + openers.native() + ":/usr/bin:/bin",
        "LAUNCHER_PEER_WEB_INTERVAL_SECONDS=0" };
    // A sanitizer build keeps freed memory aside for a while, to catch its
    // use: memory the launcher gave back, which it would count.
    if (brimtal_base::testing::SANITIZED) more_environment.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0");

    // Where the launcher starts from: the secret store asked and waited
    // for, an opener waited for, and a few requests refused, so that what
    // their first use costs (a library loaded, caches filled) is behind it.
    const pid_t launcher = start_launcher({ "ask-key", "web:https://first.example/", "keys:1000", "hold:before",
        "keys:100000", "webs:1000,https://again.example/", "hold:after", "spawn:decoder" });
    auto lines = report_with("holding before", 60s);
    ASSERT_EQ(lines.size(), 4u) << slurp(root / "err.txt") << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ask-key: later");
    EXPECT_EQ(lines[1], "web: done");
    EXPECT_EQ(lines[2], "keys: 1000 the secret store is already being asked;");
    ASSERT_TRUE(secret_store_stand_in::wait_until([&] { return store.calls().find("Prompt\n") != std::string::npos; }))
        << store.calls();
    const Holding before = holding(launcher);
    std::ofstream(settings() / "before").flush();

    lines = report_with("holding after", FLOOD_LIMIT);
    ASSERT_EQ(lines.size(), 7u) << slurp(root / "err.txt") << testing::PrintToString(lines);
    EXPECT_EQ(lines[4], "keys: 100000 the secret store is already being asked;");
    // Each opening was waited for, a wait given up for the next; only one
    // that found every wait held too long is refused, before it started.
    const std::string refused = "the web browser could not be opened: 4 addresses are still being handed to it";
    long later = 0;
    long refusals = 0;
    std::istringstream said(lines[5].substr(std::string_view("webs:").size()));
    for (std::string part; std::getline(said, part, ';');) {
        if (part.empty() || part == " ") continue;
        const long times = std::stol(part);
        const std::string answer = part.substr(part.find(' ', 1) + 1);
        if (answer == "later") later += times;
        else if (answer == refused) refusals += times;
        else ADD_FAILURE() << lines[5];
    }
    EXPECT_EQ(later + refusals, 1000) << lines[5];
    EXPECT_GT(later, 0) << lines[5];
    const auto openers_started = [&] {
        std::ifstream pids(started);
        long count = 0;
        for (pid_t pid = 0; pids >> pid;)
            ++count;
        return count;
    };
    // The waits still under way end within the opener's wait.
    const auto until = std::chrono::steady_clock::now() + FLOOD_LIMIT;
    Holding after = holding(launcher);
    while (std::chrono::steady_clock::now() < until
        && (openers_started() < later || std::abs(after.descriptors - before.descriptors) > 5
            || after.resident_kib - before.resident_kib > RESIDENT_GROWTH_LIMIT_KIB)) {
        std::this_thread::sleep_for(100ms);
        after = holding(launcher);
    }
    std::printf("%s\nthe launcher held %ld descriptors and %ld KiB before, %ld and %ld KiB after\n",
        lines[5].c_str(), before.descriptors, before.resident_kib, after.descriptors, after.resident_kib);
    EXPECT_EQ(openers_started(), later);
    EXPECT_LE(std::abs(after.descriptors - before.descriptors), 5);
    EXPECT_LE(after.resident_kib - before.resident_kib, RESIDENT_GROWTH_LIMIT_KIB);
    // Every opener still runs: nothing stopped one.
    std::ifstream pids(started);
    for (pid_t pid = 0; pids >> pid;)
        EXPECT_EQ(::kill(pid, 0), 0) << pid;

    std::ofstream(settings() / "after").flush();
    const int status = reap(launcher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << slurp(root / "err.txt");
    lines = report();
    ASSERT_EQ(lines.size(), 9u) << slurp(root / "err.txt") << testing::PrintToString(lines);
    EXPECT_TRUE(lines[7].starts_with("spawn decoder: id 1 confined: ")) << lines[7];
    EXPECT_TRUE(lines[8].starts_with("helper 1: brimtal-decoder pid=")) << lines[8];
}

TEST_F(Launcher, TheProgramStartsItselfAsTheCore)
{
    fs::remove(program_folder / "brimtal");
    fs::copy_file(BRIMTAL_PROGRAM, program_folder / "brimtal");
    const Ran ran
        = run_process({ (program_folder / "brimtal").native(), "A", "B" }, environment(false), root);
    ASSERT_TRUE(WIFEXITED(ran.status));
    EXPECT_EQ(WEXITSTATUS(ran.status), 1);
    EXPECT_NE(ran.err.find("brimtal: version 0.1.0; the trusted core started confined: "), std::string::npos)
        << ran.err;
    // The core runs; no interface lies in this program folder, so the run fails.
    EXPECT_NE(ran.err.find("brimtal: the trusted core is confined: "), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("brimtal: the trusted core ended abnormally (exited with status 1)\n"),
        std::string::npos)
        << ran.err;
}

// Another local user, made by setpriv (no name, no groups).
constexpr int OTHER_USER = 4321;

// What another user puts where root's views are made, as shell commands on
// the place P (and V, a private folder of root's).
struct Plant {
    const char* name;
    const char* commands;
};
constexpr std::array<Plant, 4> PLANTS { {
    { "a file", "echo planted > P" },
    { "a folder of its own, closed", "mkdir -m 700 P && echo planted > P/file" },
    { "a folder open to all", "mkdir -m 777 P" },
    { "a link to a folder of root's", "ln -s V P" },
} };

std::string replaced(std::string text, char from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, 1, to);
    return text;
}

// What a role's trials said ("read:PATH" or "connect:PATH" to "ok" or the
// error's name), and what its runner named in its measures.
struct Trials {
    std::map<std::string, std::string> results;
    std::string measures;

    // One trial's result; one the role said nothing of fails the test.
    std::string result(const std::string& trial) const
    {
        const auto found = results.find(trial);
        if (found != results.end()) return found->second;
        ADD_FAILURE() << "nothing said of " << trial;
        return "(nothing)";
    }
};

Trials trials_in(std::string_view line)
{
    Trials out;
    // The measures come last, and hold spaces.
    const auto measures = line.find(" measures=");
    if (measures != std::string_view::npos) {
        out.measures = line.substr(measures + 10);
        line = line.substr(0, measures);
    }
    std::istringstream words { std::string(line) };
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if ((word.starts_with("read:") || word.starts_with("connect:")) && equals != std::string::npos)
            out.results[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return out;
}

// Root's roles as another local user finds them: whatever it puts at the
// place of root's views (now under /run, before on /dev/shm), no role
// shares the launcher's namespaces while saying it has its own, none reads
// a file only root may read, and nothing of root's behind a link is
// removed. Each run is in a mount namespace of its own, with an empty
// /dev/shm and /run.
TEST_F(Launcher, AnotherUsersPlantsLeaveRootsRolesConfined)
{
    SKIP_UNLESS_ROOT("root's views and root-only files are what these trials are about");
    SKIP_WITHOUT_PROGRAMS("unshare", "setpriv", "mount");
    // A folder of root's named like a run's views, which a sweep that
    // followed a link would remove.
    const fs::path victim = root / "victim";
    fs::create_directories(victim / "run-2024");
    std::ofstream(victim / "run-2024" / "file") << "root's own";
    fs::permissions(victim, fs::perms::owner_all);
    // A server only root may reach.
    fs::create_directories(root / "private");
    fs::permissions(root / "private", fs::perms::owner_all);
    const std::string socket_path = (root / "private" / "socket").native();
    const brimtal_base::descriptor::Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 16), 0);

    const std::vector<std::string> root_only { "/etc/shadow", "/etc/gshadow", "/etc/sudoers" };
    std::vector<std::string> tried;
    for (const auto& file : root_only)
        tried.push_back("--read=" + file);
    tried.push_back("--connect=" + socket_path);
    tried.push_back("--measures");
    const auto spawn = [&](std::string_view program, std::vector<std::string> more = {}) {
        std::string command = "spawn:" + std::string(program);
        more.insert(more.end(), tried.begin(), tried.end());
        for (const auto& argument : more)
            command += "," + argument;
        return command;
    };
    // The interface still reads the files of /etc its program reads:
    // fontconfig's, and the cursor theme, named through a link into /etc.
    const std::vector<std::string> interface_reads { "/etc/fonts/fonts.conf",
        "/usr/share/icons/default/index.theme" };
    std::vector<std::string> commands;
    for (const auto& file : root_only)
        commands.push_back("read:" + file);
    // (The updater, whose view holds what the fetcher's does and its staging
    // folder, takes no arguments but a proxy.)
    for (const std::string_view program : { "decoder", "sound helper", "fetcher", "phone keyboard" })
        commands.push_back(spawn(program));
    std::vector<std::string> interface_trials;
    for (const auto& file : interface_reads)
        interface_trials.push_back("--read=" + file);
    commands.push_back(spawn("interface", interface_trials));
    more_environment = { "SDL_AUDIODRIVER=dummy" };

    for (const std::string place : { "/dev/shm", "/run" }) {
        for (const Plant& plant : PLANTS) {
            const std::string at = place + "/brimtal-views-0";
            SCOPED_TRACE(std::string(plant.name) + " at " + at);
            fs::remove_all(settings());
            const fs::path left = root / "left.txt";
            // The other user may make names in /run here, as root alone
            // may on a real system.
            const std::string run_mode = place == "/run" ? "1777" : "0755";
            const std::string planting
                = replaced(replaced(plant.commands, 'P', at), 'V', victim.native());
            const std::string script = "set -e; mount -t tmpfs -o mode=1777 tmpfs /dev/shm; "
                                       "mount -t tmpfs -o mode="
                + run_mode + " tmpfs /run; setpriv --reuid=" + std::to_string(OTHER_USER)
                + " --regid=" + std::to_string(OTHER_USER) + " --clear-groups sh -c '" + planting
                + "'; set +e; \"$@\"; status=$?; ls -A /run/brimtal-views-0 > " + left.native()
                + " 2>&1; exit $status";
            const auto run_launcher = [&](std::vector<std::string> extra) {
                std::vector<std::string> arguments { brimtal_base::testing::program_path("unshare"), "--mount", "--propagation", "private", "/bin/sh",
                    "-c", script, "sh", (program_folder / "brimtal").native(), (settings() / "report").native() };
                arguments.insert(arguments.end(), extra.begin(), extra.end());
                arguments.insert(arguments.end(), commands.begin(), commands.end());
                return run_process(arguments, environment(false), root);
            };
            const Ran ran = run_launcher({});
            ASSERT_TRUE(WIFEXITED(ran.status)) << ran.err;
            ASSERT_EQ(WEXITSTATUS(ran.status), 0) << ran.err;
            // On /dev/shm nothing is in the way; under /run, where the
            // other user could make the name, it is found and not used.
            const bool views = place == "/dev/shm";
            const std::string first = views ? "namespaces, " : "landlock, ";
            EXPECT_NE(ran.err.find("the trusted core started confined: " + first), std::string::npos) << ran.err;
            const std::string gap = std::string(confine::sandbox::plan::VIEWS_NOT_SAFE);
            EXPECT_EQ(ran.err.find("no folder for the views of its processes: " + at) != std::string::npos, !views)
                << ran.err;
            EXPECT_EQ(ran.err.find("brimtal: run as root, brimtal found no folder for its processes' views")
                    != std::string::npos,
                !views)
                << ran.err;

            const auto lines = report();
            std::string all;
            for (const auto& line : lines)
                all += line + "\n";
            ASSERT_EQ(lines.size(), root_only.size() + 10) << all << ran.err;
            for (std::size_t i = 0; i < root_only.size(); ++i)
                EXPECT_TRUE(lines[i].starts_with("read " + root_only[i] + ": E")) << lines[i];
            for (std::size_t i = root_only.size(); i < lines.size(); i += 2) {
                // What the launcher says of the role, and what its runner
                // named: the same, namespaces first only where they are
                // its own, else the gap.
                const auto confined = lines[i].find(" confined: ");
                ASSERT_NE(confined, std::string::npos) << lines[i];
                const std::string said = lines[i].substr(confined + 11);
                const Trials trials = trials_in(lines[i + 1]);
                EXPECT_EQ(said, replaced(trials.measures, ',', ", ")) << lines[i] << "\n" << lines[i + 1];
                EXPECT_EQ(said.starts_with("namespaces, "), views) << lines[i];
                EXPECT_EQ(said.find(gap) != std::string::npos, !views) << lines[i];
                // No file only root may read, in the view or through it.
                for (const auto& file : root_only)
                    EXPECT_NE(trials.result("read:" + file), "ok") << lines[i + 1];
                // In its own namespaces no role reaches root's server (out
                // of its view; without them the reports name the gap).
                if (views) {
                    EXPECT_NE(trials.result("connect:" + socket_path), "ok") << lines[i + 1];
                }
                for (const auto& file : interface_reads) {
                    if (lines[i].starts_with("spawn interface:") && fs::exists(file)) {
                        EXPECT_EQ(trials.result("read:" + file), "ok") << lines[i + 1];
                    }
                }
            }
            // The run's folder went with it; what the other user left is
            // not root's to remove.
            if (views) {
                EXPECT_EQ(slurp(left), "");
            }
            EXPECT_TRUE(fs::exists(victim / "run-2024" / "file"));

            // Where the roles would share the launcher's namespaces, the
            // browser required to be confined does not start, saying why.
            if (!views) {
                fs::remove_all(settings());
                const Ran refused = run_launcher({ "--require-confinement" });
                ASSERT_TRUE(WIFEXITED(refused.status)) << refused.err;
                EXPECT_EQ(WEXITSTATUS(refused.status), 1) << refused.err;
                EXPECT_NE(refused.err.find("found no folder for its processes' views that no other user could "
                                           "have made or changed (they are made in /run/brimtal-views-0), so "
                                           "not all of brimtal's processes are kept from the session bus, your "
                                           "terminals and other programs' shared memory, and with "
                                           "--require-confinement the browser does not start"),
                    std::string::npos)
                    << refused.err;
                EXPECT_EQ(refused.err.find("the trusted core started"), std::string::npos) << refused.err;
                EXPECT_TRUE(fs::exists(victim / "run-2024" / "file"));
            }
        }
    }
}

} // namespace

} // namespace launcher_test
