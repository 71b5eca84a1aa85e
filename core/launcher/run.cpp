#include "core/launcher/run.hpp"

#include "confine/broker/server.hpp"
#include "confine/capabilities.hpp"
#include "confine/environment.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "confine/spawn.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/confinement_gaps.hpp"
#include "core/cookies/file.hpp"
#include "core/history/history.hpp"
#include "core/launcher/error_relay.hpp"
#include "core/launcher/instance_lock.hpp"
#include "core/launcher/launched.hpp"
#include "core/launcher/player.hpp"
#include "core/launcher/services.hpp"
#include "core/launcher/session_bus.hpp"
#include "core/launcher/threads.hpp"
#include "core/private_file.hpp"
#include "core/restore/session.hpp"
#include "core/settings/folder.hpp"
#include "core/settings/settings.hpp"
#include "core/trusted_core/run.hpp"
#include "update/mark.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/types.h>
#include <unistd.h>

namespace brimtal::launcher {

namespace server = confine::broker::server;

namespace {

// The core's process for the signal handlers (0 before it starts), and the
// signal that asked the launcher to end.
volatile std::sig_atomic_t core_pid = 0;
volatile std::sig_atomic_t ended_by = 0;

// How long the core has for its shutdown once asked: its own last writes,
// stopping its helpers, and the interface's end, which it waits for at most
// INTERFACE_END_LIMIT.
constexpr unsigned CORE_END_SECONDS = static_cast<unsigned>(trusted_core::INTERFACE_END_LIMIT.count()) + 5;

// SIGTERM, SIGINT or SIGHUP to the launcher ends the whole browser: the
// core is asked to end by the same signal (so its log names the one the
// user sent) and runs its shutdown (keeping the window geometry,
// the cookies and the session), served by the broker as before. The
// serving loop then sees the link close, ends every helper left and reaps
// the core, and the launcher ends by that signal. A core that has not ended
// within CORE_END_SECONDS, or a second such signal, kills the core.
extern "C" void end_the_core(int signal)
{
    const bool again = ended_by != 0;
    ended_by = signal;
    if (core_pid <= 0) return;
    if (again) {
        ::kill(static_cast<pid_t>(core_pid), SIGKILL);
        return;
    }
    ::kill(static_cast<pid_t>(core_pid), signal);
    ::alarm(CORE_END_SECONDS);
}

extern "C" void kill_the_core(int)
{
    if (core_pid > 0) ::kill(static_cast<pid_t>(core_pid), SIGKILL);
}

void pass_ending_signals_to_the_core(pid_t core)
{
    core_pid = static_cast<std::sig_atomic_t>(core);
    struct sigaction action { };
    action.sa_handler = end_the_core;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&action.sa_mask, signal);
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
    struct sigaction late {};
    late.sa_handler = kill_the_core;
    sigemptyset(&late.sa_mask);
    late.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &late, nullptr);
}

// A thread left behind, still held in a call into a library (one waiting
// on a sound server that accepts and never answers), may be running when
// the process ends: the launcher ends at once, without the work at exit
// that such a library might be in the middle of. Only standard output is
// flushed (standard error is unbuffered): flushing every stream would wait
// for the lock of any stream a held thread is writing to.
[[noreturn]] void end_without_waiting(const std::expected<void, std::string>& result)
{
    if (!result) fmt::print(stderr, "brimtal: {}\n", result.error());
    std::fflush(stdout);
    ::_exit(result ? 0 : 1);
}

// A save the core did not finish (it was killed, or a limit stopped it)
// leaves its temporary file; with the settings locked, no save runs now.
void remove_unfinished_saves(const std::filesystem::path& settings)
{
    for (const std::string_view name : { settings::TEMPORARY_NAME, bookmarks::TEMPORARY_NAME,
             history::TEMPORARY_NAME, cookies::file::TEMPORARY_NAME, restore::TEMPORARY_NAME })
        (void)::unlink((settings / name).c_str());
}

} // namespace

std::vector<std::string> core_arguments(std::span<const char* const> arguments)
{
    std::vector<std::string> out { "--core" };
    for (std::size_t i = 1; i < arguments.size(); ++i)
        out.emplace_back(arguments[i]);
    return out;
}

std::expected<void, std::string> run(std::span<const char* const> arguments, const ServiceLimits& limits)
{
    if (launched_layout()) {
        std::fputs("started\n", stdout);
        std::fflush(stdout);
    }
    std::error_code failed;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return std::unexpected(fmt::format("cannot find this program: {}", failed.message()));
    const std::filesystem::path program_folder = executable.parent_path();
    if (program_folder.empty()) return std::unexpected(std::string("this program has no directory"));
    const auto settings = settings::folder();
    if (!settings) return std::unexpected(std::string("there is no folder for the settings"));
    if (auto made = private_file::make_folder(*settings); !made)
        return std::unexpected(made.error().display(*settings));
    const auto lock = lock_settings(*settings);
    if (!lock) return std::unexpected(lock.error());
    remove_unfinished_saves(*settings);

    // Started as root, nothing the browser starts gets root's powers.
    if (auto dropped = confine::capabilities::drop(); !dropped)
        return std::unexpected(
            fmt::format("cannot drop this program's capabilities: {}", dropped.error().display()));
    // Whether the roles get namespaces of their own is found out here,
    // before the first of the launcher's threads (the relay of errors, the
    // player) starts: the probe clones a child that is not a thread. Root's
    // are shown their views from a folder of this run's own, which is made
    // first; without it they get none, and say so.
    const bool makes_views
        = !confine::sandbox::namespaces::maps_own_user() && confine::sandbox::namespaces::available();
    // The folders made for this run alone go with it.
    struct RunFolders {
        ~RunFolders()
        {
            confine::spawn::remove_unique_temporary_folder();
            confine::spawn::remove_view_folder();
            confine::environment::remove_display_authority();
        }
    } const run_folders;
    // What a launcher that was killed left, now that no process of it runs.
    (void)confine::spawn::remove_abandoned_folders();
    if (makes_views) {
        (void)confine::spawn::remove_abandoned_views();
        if (auto made = confine::spawn::make_view_folder(); !made)
            fmt::print(
                stderr, "brimtal: no folder for the views of its processes: {}\n", made.error().display());
    }
    const auto gaps = confine::spawn::kernel_gaps();
    const bool required = std::ranges::find(arguments, confinement_gaps::REQUIRE_OPTION) != arguments.end();
    for (const auto gap : gaps) {
        const auto said = confinement_gaps::words(gap);
        if (!said) continue;
        if (required)
            return std::unexpected(fmt::format(
                "{}, and with {} the browser does not start", *said, confinement_gaps::REQUIRE_OPTION));
        fmt::print(stderr, "brimtal: {}\n", *said);
    }

    // Without a session bus's address, the libraries the player and the
    // key asker load would start a bus of their own (dbus-launch
    // --autolaunch) that outlives the browser: they are told there is
    // none. Set before the first thread starts.
    session_bus::tell_libraries_when_there_is_none();
    // Every thread the launcher starts is the owner's, and its end waits
    // for them all within one bound.
    threads::Owner threads;
    // Every child's standard error reaches ours through the relay alone.
    auto relay = error_relay::start(STDERR_FILENO, threads);
    if (!relay) return std::unexpected(relay.error());
    const std::vector<std::string> core_args = core_arguments(arguments);
    auto environment
        = confine::environment::environment(confine::role::Role { confine::role::Kind::TrustedCore, 0 });
    auto core = server::start_core(
        executable.native(), core_args, settings->native(), std::move(environment), relay->write_end.get());
    if (!core)
        return std::unexpected(fmt::format("cannot start the trusted core: {}", core.error().display()));

    // Without its version the launcher ends here; dropping the handle closes
    // the link, which ends the core's first request.
    const auto version = update::mark::own(update::mark::own_mark_bytes());
    if (!version)
        return std::unexpected(fmt::format("this program's version: {}", version.error().display()));
    fmt::print(stderr, "brimtal: version {}; the trusted core started confined: {}\n", *version,
        core->report.display());

    pass_ending_signals_to_the_core(core->pid);
    // The sound helper's mix reaches the sound server through the player's
    // threads (never this one, which serves the broker). The services live
    // while the core is served; then every thread is asked to end (a
    // request to the secret store still under way is cancelled, its prompt
    // closed; an opener's wait is given up) and waited for within one
    // bound.
    player::Player player(threads);
    const auto asking = key_asking();
    const auto waits = opener_waits();
    std::expected<confine::broker::wire::Exit, confine::error::Error> exit;
    {
        // What the openers write reaches the terminal as the children's
        // standard error does, cleaned, but through files of their own.
        auto services = launcher::services(threads, STDERR_FILENO, asking, waits, limits);
        // The sound helper gets its two pipes to the player.
        services.descriptors_for
            = [&player](confine::broker::wire::Program program) -> std::expected<server::Passed, std::string> {
            if (program != confine::broker::wire::Program::SoundHelper) return server::Passed {};
            auto ends = player.make_helper_pipes();
            if (!ends) return std::unexpected(std::move(ends.error()));
            server::Passed passed;
            passed.push_back(std::move(ends->frames));
            passed.push_back(std::move(ends->verdict));
            return passed;
        };
        exit = server::serve(std::move(*core), program_folder.native(), services);
    }
    error_relay::finish(*relay);
    const std::size_t left_behind = threads.stop(threads::END_LIMIT);
    confine::spawn::remove_unique_temporary_folder();
    confine::spawn::remove_view_folder();
    confine::environment::remove_display_authority();
    if (ended_by != 0) {
        ::alarm(0);
        const int signal = ended_by;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    std::expected<void, std::string> result;
    if (!exit)
        result = std::unexpected(fmt::format("cannot wait for the trusted core: {}", exit.error().display()));
    else if (!exit->success)
        result = std::unexpected(fmt::format("the trusted core ended abnormally ({})", exit->description));
    if (left_behind > 0) end_without_waiting(result);
    return result;
}

} // namespace brimtal::launcher
