// `brimtal` as a process: the real launcher starting the real trusted core
// from a program folder of its own, with stand-in interface, sound helper
// and decoder beside it. The interface takes its part from the last
// component of TMPDIR, the sound helper from BRIMTAL_AUDIO_TRACE.
#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/history/history.hpp"
#include "core/restore/session.hpp"
#include "core/settings/settings.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace core_process_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Ran {
    int status = -1;
    std::string err;
    std::chrono::steady_clock::duration took {};
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class CoreProcess : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(program_folder);
        fs::create_directories(settings());
        fs::copy_file(BRIMTAL_PROGRAM, program_folder / "brimtal");
        for (const char* helper : { "brimtal-interface", "brimtal-sound", "brimtal-decoder" })
            fs::create_symlink(BRIMTAL_RUN_PEER, program_folder / helper);
        fs::create_symlink(BRIMTAL_SANDBOX_RUNNER, program_folder / "brimtal-sandbox");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path settings() const { return home / "config" / "brimtal"; }
    fs::path settings_file() const { return settings() / "settings.txt"; }

    // Starts the browser with these arguments, the interface and sound
    // helper in these parts; its standard error goes to err.txt.
    pid_t launch(const std::vector<std::string>& arguments, const std::string& interface_part,
        const std::string& sound_part = "quiet")
    {
        const fs::path temporary = root / "tmp" / interface_part;
        fs::create_directories(temporary);
        std::vector<std::string> argv_text { (program_folder / "brimtal").native() };
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> environment { "HOME=" + home.native(),
            "XDG_CONFIG_HOME=" + (home / "config").native(), "XDG_DATA_HOME=" + (home / "data").native(),
            "TMPDIR=" + temporary.native(), "BRIMTAL_AUDIO_TRACE=" + sound_part, "PATH=/usr/bin:/bin",
            // The launcher's player plays into SDL's silent output.
            "SDL_AUDIODRIVER=dummy" };
        return brimtal_base::testing::spawn_process(
            argv_text, environment, { .out = "/dev/null", .err = root / "err.txt" });
    }

    // Runs the browser with these arguments, the interface and sound helper in these parts.
    Ran browse(const std::vector<std::string>& arguments, const std::string& interface_part,
        const std::string& sound_part = "quiet")
    {
        Ran ran;
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = launch(arguments, interface_part, sound_part);
        if (pid < 0) return ran;
        ran.status = brimtal_base::testing::wait_or_kill(pid, 60s);
        ran.took = std::chrono::steady_clock::now() - started;
        ran.err = slurp(root / "err.txt");
        return ran;
    }

    static int exit_status(const Ran& ran) { return WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1; }
    static bool has(const Ran& ran, std::string_view text) { return ran.err.find(text) != std::string::npos; }
    // True when `first` appears in the output before `second`.
    static bool before(const Ran& ran, std::string_view first, std::string_view second)
    {
        const auto a = ran.err.find(first);
        const auto b = ran.err.find(second);
        return a != std::string::npos && b != std::string::npos && a < b;
    }

    fs::path root = fs::path(testing::TempDir()) / ("core-process-" + std::to_string(::getpid()));
    fs::path program_folder = root / "install";
    fs::path home = root / "home";
};

TEST_F(CoreProcess, StartsTheInterfaceSendsTheFirstWindowStateAndEndsInOrder)
{
    const Ran ran = browse({}, "close");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: the trusted core is confined: ")) << ran.err;
    EXPECT_TRUE(before(ran, "brimtal: the trusted core is confined: ", "brimtal: the interface started confined: "))
        << ran.err;
    // The start-up lines, then the sound helper, the first window state and the end.
    EXPECT_TRUE(before(ran, "brimtal: trusted core: confined: ", "brimtal: interface: confined: ")) << ran.err;
    EXPECT_TRUE(before(ran, "brimtal: interface: confined: ", "brimtal: the sound helper started confined: "))
        << ran.err;
    EXPECT_TRUE(before(ran, "interface peer: remote", "interface peer: end")) << ran.err;
    EXPECT_FALSE(has(ran, "interface peer: restore geometry")) << ran.err;
    EXPECT_FALSE(has(ran, "abnormally")) << ran.err;
}

TEST_F(CoreProcess, AllowLocalWithoutAnAddressEndsTheCoreBeforeTheInterfaceStarts)
{
    const Ran ran = browse({ "brimtal:home", "--allow-local" }, "close");
    EXPECT_EQ(exit_status(ran), 1) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: --allow-local needs an address\n")) << ran.err;
    EXPECT_FALSE(has(ran, "interface")) << ran.err;
}

TEST_F(CoreProcess, CoreAnywhereButFirstRunsTheLauncher)
{
    const Ran ran = browse({ "brimtal:home", "--core" }, "close");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: version ")) << ran.err;
    // The launcher put its own "--core" first; the core took the later one as an address.
    EXPECT_TRUE(has(ran, "interface peer: remote")) << ran.err;
    EXPECT_FALSE(has(ran, "--allow-local")) << ran.err;
}

TEST_F(CoreProcess, AnInterfaceThatBreaksTheProtocolIsClosedAndKilled)
{
    const Ran ran = browse({}, "garbage");
    EXPECT_EQ(exit_status(ran), 1) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: the interface broke the protocol and was closed: ")) << ran.err;
    // Killed: it would otherwise stay a minute after its input ended.
    EXPECT_LT(ran.took, 30s);
}

TEST_F(CoreProcess, SoundingSourcesReachTheInterface)
{
    const Ran ran = browse({}, "sounding", "active");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(before(ran, "interface peer: remote", "interface peer: sounding")) << ran.err;
    EXPECT_TRUE(has(ran, "sound peer: sound on 100")) << ran.err;
    EXPECT_FALSE(has(ran, "no sound")) << ran.err;
}

TEST_F(CoreProcess, ASoundHelperThatEndsIsReportedAndTheCoreRunsOn)
{
    const Ran ran = browse({}, "sounding", "end");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: no sound: the sound helper ended\n")) << ran.err;
    EXPECT_TRUE(has(ran, "interface peer: sounding")) << ran.err;
}

TEST_F(CoreProcess, TheSavedSessionIsReadButOnlyUsedWhenRestoring)
{
    const std::string session = "brimtal-session 3\nwindow\t10\t20\t800\t600\t0\nactive\t0\ntab\t0\t0\n"
                                "entry\t0\t5\thttps://x.org/a\tTitle\nnonsense\n";
    for (const bool restore : { false, true }) {
        brimtal::settings::Settings settings;
        settings.restore = restore;
        std::ofstream(settings_file()) << settings.text();
        std::ofstream(this->settings() / "session.txt") << session;
        const Ran ran = browse({}, "close");
        EXPECT_EQ(exit_status(ran), 0) << ran.err;
        EXPECT_TRUE(has(ran, "brimtal: line 6 of the session file dropped\n")) << ran.err;
        EXPECT_EQ(has(ran, "interface peer: restore geometry"), restore) << ran.err;
        if (restore) {
            EXPECT_TRUE(before(ran, "interface peer: restore geometry", "interface peer: remote")) << ran.err;
        }
    }
}

TEST_F(CoreProcess, TheLastSessionComesBackAndIsKeptAgain)
{
    // Two windows, a muted tab, a closed tab: the core reopens them and
    // keeps the same session at once.
    const std::string session = "brimtal-session 3\n"
                                "window\t10\t20\t800\t600\t0\nactive\t1\n"
                                "tab\t0\t0\nentry\t0\t5\thttps://x.org/a\tTitle\n"
                                "tab\t1\t1\nentry\t0\t6\thttps://y.org/\t\nentry\t1\t7\thttps://y.org/#200\tTwo\n"
                                "window\nactive\t0\n"
                                "tab\t0\t0\nentry\t0\t8\tbrimtal:home\t\n"
                                "closed\t0\t0\nentry\t1\t9\thttps://z.org/\tZ\n";
    std::ofstream(this->settings() / "session.txt") << session;
    const Ran ran = browse({}, "close");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(before(ran, "interface peer: restore geometry", "interface peer: open window")) << ran.err;
    // No cookie file and no cookie to keep: the secret store is never asked.
    EXPECT_FALSE(has(ran, "brimtal: cookies are kept for this run only: ")) << ran.err;
    EXPECT_EQ(slurp(this->settings() / "session.txt"), session);
}

// Each ending signal to the launcher reaches the core as itself, and the
// core's line names it; the launcher then ends by it.
TEST_F(CoreProcess, TheCoreNamesTheSignalTheLauncherWasSent)
{
    for (const auto& [signal, name] :
        { std::pair { SIGTERM, "SIGTERM" }, std::pair { SIGINT, "SIGINT" }, std::pair { SIGHUP, "SIGHUP" } }) {
        const pid_t launcher = launch({}, "stay");
        ASSERT_GT(launcher, 0);
        bool shown = false;
        for (int i = 0; i < 1200 && !shown; ++i) { // at most 60 s
            shown = slurp(root / "err.txt").find("interface peer: remote") != std::string::npos;
            if (!shown) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(shown) << slurp(root / "err.txt");
        ASSERT_EQ(::kill(launcher, signal), 0);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 1200 && !reaped; ++i) {
            reaped = ::waitpid(launcher, &status, WNOHANG) == launcher;
            if (!reaped) std::this_thread::sleep_for(50ms);
        }
        if (!reaped) {
            ::kill(launcher, SIGKILL);
            ::waitpid(launcher, &status, 0);
        }
        const std::string err = slurp(root / "err.txt");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << name << " " << status << "\n" << err;
        const std::string line = fmt::format("brimtal: the trusted core was asked to end ({}) and shuts down\n", name);
        EXPECT_NE(err.find(line), std::string::npos) << err;
    }
}

// A recording no one may read: the tab says why, also for root, whose
// browser drops the powers that would read it anyway.
TEST_F(CoreProcess, ARecordingWithoutReadPermissionIsToldAsSuch)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    const fs::path locked = root / "locked.t42";
    fs::copy_file(brimtal_base::testing::testdata_path("t42/vhs-teletext-template.t42"), locked);
    fs::permissions(locked, fs::perms::none);
    const Ran ran = browse({ locked.native() }, "close");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: " + locked.native() + ": this file cannot be read: permission denied\n")) << ran.err;
    EXPECT_FALSE(has(ran, "not a channel this browser can open")) << ran.err;
}

// An entry line with a field too few or too many is dropped alone: its tab
// comes back with the entries that were good and is kept again.
TEST_F(CoreProcess, AnEntryLineOfTheWrongFieldCountDropsOnlyThatLine)
{
    const std::string kept = "brimtal-session 3\n"
                             "window\t10\t20\t800\t600\t0\nactive\t0\n"
                             "tab\t0\t0\nentry\t0\t5\thttps://x.org/a\tTitle\n";
    for (const std::string& bad : { std::string("entry\t0\t6\thttps://x.org/b\n"),
             std::string("entry\t0\t6\thttps://x.org/b\tB\textra\n") }) {
        std::ofstream(this->settings() / "session.txt") << kept + bad;
        const Ran ran = browse({}, "close");
        EXPECT_EQ(exit_status(ran), 0) << ran.err;
        EXPECT_TRUE(has(ran, "brimtal: line 6 of the session file dropped\n")) << ran.err;
        EXPECT_FALSE(has(ran, "a tab of the session file dropped")) << ran.err;
        EXPECT_TRUE(has(ran, "interface peer: restore geometry")) << ran.err;
        EXPECT_EQ(slurp(this->settings() / "session.txt"), kept);
    }
}

TEST_F(CoreProcess, TheChannelsDecoderStartsBeforeTheSessionIsKeptAndTheSoundHelperStarts)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    // A folder where the session's temporary file goes: keeping the session
    // fails, and says so, where the core tries it.
    fs::create_directories(settings() / brimtal::restore::TEMPORARY_NAME);
    const Ran ran
        = browse({ brimtal_base::testing::testdata_path("t42/vhs-teletext-template.t42") }, "close");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(
        before(ran, "brimtal: the decoder started confined: ", "brimtal: the session could not be kept in "))
        << ran.err;
    EXPECT_TRUE(before(
        ran, "brimtal: the session could not be kept in ", "brimtal: the sound helper started confined: "))
        << ran.err;
}

TEST_F(CoreProcess, AnUnreadableSettingsFileStillStartsTheCore)
{
    fs::create_directories(settings_file()); // a folder where the file should be
    const Ran ran = browse({}, "close");
    EXPECT_EQ(exit_status(ran), 0) << ran.err;
    EXPECT_TRUE(has(ran, "brimtal: the settings in " + settings().native() + " could not be read: ")) << ran.err;
    EXPECT_TRUE(has(ran, "interface peer: remote")) << ran.err;
}

// The trusted core killed at any moment while it saves: every kept file it
// left is the one it had or a whole new one, and the next start reads it
// without dropping a line. The interface asks for every kind of change
// (tabs, windows, settings, bookmarks, history), each of which saves its
// file. BRIMTAL_KILL_RUNS says how many kills (200 or more when run by
// hand; 20 by default).
TEST_F(CoreProcess, KilledWhileSavingEveryKeptFileIsTheOldOrTheNewOneAndLoads)
{
    std::size_t runs = 20;
    if (const char* wanted = std::getenv("BRIMTAL_KILL_RUNS")) runs = std::strtoul(wanted, nullptr, 10);
    const char* const files[] = { "settings.txt", "bookmarks.txt", "session.txt", "history.txt" };
    const auto read_all = [&] {
        std::map<std::string, std::optional<std::string>> texts;
        for (const char* name : files)
            if (fs::exists(settings() / name)) texts[name] = slurp(settings() / name);
        return texts;
    };
    // Each kept file whole: it reads without a dropped line.
    const auto expect_whole = [&](std::size_t run) {
        auto loaded_settings = brimtal::settings::Settings::load(settings());
        ASSERT_TRUE(loaded_settings.has_value()) << run;
        EXPECT_EQ(loaded_settings->dropped.count(), 0u) << run;
        auto bookmarks = brimtal::bookmarks::Bookmarks::load(settings());
        ASSERT_TRUE(bookmarks.has_value()) << run;
        EXPECT_EQ(bookmarks->dropped.count(), 0u) << run;
        auto session = brimtal::restore::Saved::load(settings());
        ASSERT_TRUE(session.has_value()) << run;
        EXPECT_EQ(session->dropped.count(), 0u) << run;
        auto history = brimtal::history::History::load(settings());
        ASSERT_TRUE(history.has_value()) << run;
        EXPECT_EQ(history->dropped.count(), 0u) << run;
    };
    // A /proc file of a process that may end while it is read (which the
    // streams would turn into an exception): empty then.
    const auto proc_text = [](const fs::path& path) {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return text;
    };
    // The core is the launcher's child that runs with "--core".
    const auto core_of = [&](pid_t launcher) -> std::optional<pid_t> {
        std::error_code failed;
        for (const auto& entry : fs::directory_iterator("/proc", failed)) {
            const std::string name = entry.path().filename().native();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = proc_text(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 1));
            char state = 0;
            pid_t parent = -1;
            fields >> state >> parent;
            if (parent != launcher) continue;
            const std::string command = proc_text(entry.path() / "cmdline");
            if (command.find(std::string("--core", 7)) != std::string::npos) return std::stoi(name);
        }
        return std::nullopt;
    };

    // A whole run first, for how long one takes.
    const Ran whole = browse({ "brimtal:home" }, "requests");
    ASSERT_EQ(exit_status(whole), 0) << whole.err;
    expect_whole(0);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole.took);
    std::mt19937_64 random(std::random_device {}());
    std::size_t killed = 0;
    // Runs go on until as many were cut as asked for (or three times as
    // many have been tried): a run that ended before its kill says how
    // long runs take now, which a first run on a cold machine overstates.
    for (std::size_t run = 1; run <= 3 * runs && killed < runs; ++run) {
        const auto before = read_all();
        const auto started = std::chrono::steady_clock::now();
        const pid_t launcher = launch({ "brimtal:home" }, "requests");
        ASSERT_GT(launcher, 0);
        std::optional<pid_t> core;
        for (int i = 0; i < 2000 && !core; ++i) {
            core = core_of(launcher);
            if (!core) std::this_thread::sleep_for(1ms);
        }
        if (core) {
            // The kill lands somewhere in what is left of a whole run's
            // time, so that most runs are cut (a slow start, as under the
            // sanitizers, leaves less of it).
            const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started);
            const auto left = std::max<std::int64_t>(span.count() - spent.count(), 1);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<std::uint64_t>(left)));
            if (::kill(*core, SIGKILL) == 0) {
                ++killed;
            } else {
                const auto ended = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started);
                span = std::min(span, ended * 3 / 4);
            }
        }
        int status = 0;
        ::waitpid(launcher, &status, 0);
        const auto after = read_all();
        for (const auto& [name, text] : after) {
            const auto old = before.find(name);
            if (old != before.end() && old->second == text) continue;
            // A new version: whole, ended by its line feed.
            EXPECT_TRUE(text && text->ends_with('\n')) << name << " after run " << run;
        }
        expect_whole(run);
        if (HasFailure()) {
            ADD_FAILURE() << "run " << run << ":\n" << slurp(root / "err.txt");
            return;
        }
    }
    EXPECT_GT(killed, runs / 2);
    // And a start after the last kill reads everything (this interface
    // ends at once, which ends the run).
    const Ran last = browse({ "brimtal:home" }, "close");
    EXPECT_EQ(exit_status(last), 0) << last.err;
    // The dropped-line reports of the kept files, not the confinement
    // report's "capabilities dropped".
    EXPECT_FALSE(has(last, " file dropped")) << last.err;
    EXPECT_FALSE(has(last, " lines dropped")) << last.err;
    EXPECT_FALSE(has(last, "could not be read")) << last.err;
}

} // namespace

} // namespace core_process_test
