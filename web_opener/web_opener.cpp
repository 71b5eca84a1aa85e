/*
 * Screens a web address, launches an opener program on it through posix_spawnp, and reports how
 * that program ended. A caller that wants the opener's messages first makes an output file and
 * passes its descriptor to `start`; the returned pid goes to `wait`, and `written` reads back what
 * reached standard error. Nothing is remembered between these calls, so the pid and the
 * descriptor, both kept by the caller, are what links them.
 */
#include "web_opener/web_opener.hpp"

#include "brimtal_base/child_exit.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace web_opener {

namespace {

constexpr std::string_view HTTPS_PREFIX = "https://";
constexpr std::string_view HTTP_PREFIX = "http://";

// Signs that are printable but never handed over: quotes, shell and
// expansion characters, brackets of commands and escapes.
constexpr std::string_view REFUSED_SIGNS = "!\"$'();<>\\^`{|}";

// Bytes above ASCII fail the range test whether char is signed or not: 0xC3 reads as -61 or as
// 195, and the range is 33 to 126. Space, at 32, falls just below it.
[[nodiscard]] bool is_allowed_byte(char c)
{
    const bool printable = c >= '!' && c <= '~';
    return printable && REFUSED_SIGNS.find(c) == std::string_view::npos;
}

// Owns the spawn attributes and file actions for the length of one start.
struct SpawnSetup {
    posix_spawnattr_t attributes {};
    posix_spawn_file_actions_t actions {};
    // Each flag is set only once its init call has succeeded, so an early return from `prepare`
    // destroys just what was initialised.
    bool attributes_made = false;
    bool actions_made = false;

    SpawnSetup() = default;
    // A copy would destroy the same spawn objects a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        if (actions_made) posix_spawn_file_actions_destroy(&actions);
        if (attributes_made) posix_spawnattr_destroy(&attributes);
    }
};

// Returns 0 or an errno value.
[[nodiscard]] int prepare(SpawnSetup& setup, int errors)
{
    if (int error = posix_spawnattr_init(&setup.attributes); error != 0) return error;
    setup.attributes_made = true;
    if (int error = posix_spawn_file_actions_init(&setup.actions); error != 0) return error;
    setup.actions_made = true;

    // A process group of its own, default SIGPIPE (ours is ignored) and no
    // blocked signals.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // The flags make the next three settings count; a value set without its flag is ignored by the
    // spawn.
    if (int error = posix_spawnattr_setflags(&setup.attributes, flags); error != 0) return error;
    // Group 0 means the child's own pid becomes its group id.
    if (int error = posix_spawnattr_setpgroup(&setup.attributes, 0); error != 0) return error;
    if (int error = posix_spawnattr_setsigdefault(&setup.attributes, &defaults); error != 0) return error;
    if (int error = posix_spawnattr_setsigmask(&setup.attributes, &none); error != 0) return error;

    // Standard input and output on the null device; standard error on
    // `errors` when given.
    if (int error = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        error != 0)
        return error;
    if (int error = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        error != 0)
        return error;
    // File actions run in the order added, so `errors` must not be 0 or 1: the opens above would
    // already have replaced it. The duplicate loses close-on-exec, which lets a close-on-exec file
    // reach the program as descriptor 2.
    if (errors >= 0) return posix_spawn_file_actions_adddup2(&setup.actions, errors, STDERR_FILENO);
    return posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
}

} // namespace

std::string OpenError::display() const
{
    switch (kind) {
    case Kind::NotAcceptable:
        return "not an https or http address";
    case Kind::StartFailed:
        return fmt::format("the web browser could not be opened: {}",
            std::error_code(system_error, std::generic_category()).message());
    case Kind::Failed:
        return fmt::format("the web browser could not be opened: {}", ended);
    }
    // Reaching this is undefined behaviour, so a new Kind needs its own case above.
    std::unreachable();
}

// The required prefix also means an accepted address never starts with "-", so the opener cannot
// take it for an option.
bool acceptable(std::string_view address)
{
    if (!address.starts_with(HTTPS_PREFIX) && !address.starts_with(HTTP_PREFIX)) return false;
    for (char c : address) {
        if (!is_allowed_byte(c)) return false;
    }
    return true;
}

std::expected<brimtal_base::descriptor::Descriptor, OpenError> output_file()
{
    // Reads errno when called, so it must directly follow the failed call.
    const auto failed = [] { return std::unexpected(OpenError { OpenError::Kind::StartFailed, errno, {} }); };
    brimtal_base::descriptor::Descriptor file(::memfd_create("brimtal-opener-output", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.is_open()) return failed();
    // Its pages are taken only as they are written.
    if (::ftruncate(file.get(), static_cast<off_t>(OUTPUT_BYTES)) != 0) return failed();
    // Sealing comes after sizing, since a grow seal would make the ftruncate from 0 bytes fail.
    // F_SEAL_SEAL then keeps further seals from being added.
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return failed();
    return file;
}

std::expected<pid_t, OpenError> start(std::string_view address, int output, const char* program)
{
    if (!acceptable(address)) return std::unexpected(OpenError { OpenError::Kind::NotAcceptable, 0, {} });

    SpawnSetup setup;
    if (int error = prepare(setup, output); error != 0)
        return std::unexpected(OpenError { OpenError::Kind::StartFailed, error, {} });

    // The argument vector needs writable, null-terminated strings, and a string_view promises
    // neither. Both copies outlive the spawn call.
    std::string program_text(program);
    std::string address_text(address);
    std::array<char*, 3> arguments { program_text.data(), address_text.data(), nullptr };
    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, program, &setup.actions, &setup.attributes, arguments.data(), environ);
        error != 0)
        return std::unexpected(OpenError { OpenError::Kind::StartFailed, error, {} });
    return pid;
}

std::expected<Waited, OpenError> wait(
    pid_t opener, std::chrono::milliseconds limit, int give_up, std::string_view program)
{
    // A failed wait leaves it as one still running: it is not ours to wait
    // for after all.
    const auto status = brimtal_base::child_exit::wait_within(opener, limit, give_up);
    // The outer check is a failed wait, the inner one a wait that finished without an exit status.
    if (!status || !*status) return Waited::Running;
    if (**status == 0) return Waited::Ended;
    // With no slash, rfind gives npos and adding 1 wraps to 0, so "xdg-open" stays whole;
    // "/tmp/no-browser" becomes "no-browser".
    const std::string_view name = program.substr(program.rfind('/') + 1);
    return std::unexpected(OpenError {
        OpenError::Kind::Failed, 0, fmt::format("{} {}", name, brimtal_base::child_exit::describe(**status)) });
}

std::string written(int output)
{
    // The opener's standard error shares this file's position: it has
    // written up to there.
    const off_t end = ::lseek(output, 0, SEEK_CUR);
    // Covers both an unwritten file (0) and a failed seek (-1).
    if (end <= 0) return {};
    std::string text(std::min(static_cast<std::size_t>(end), OUTPUT_BYTES), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        // pread leaves the shared position alone, so an opener still running keeps appending at
        // the right place and a later call sees the same text again.
        const ssize_t n = ::pread(output, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // After an early end or a read error, drops the zero bytes that were never filled.
    text.resize(got);
    return text;
}

} // namespace web_opener
