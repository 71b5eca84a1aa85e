// Starting a confined helper under the sandbox runner.
#include "brimtal_base/try.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/plan.hpp"
#include "confine/spawn.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace confine::spawn {

using unix::descriptors::OwnedFd;

std::expected<std::string, error::Error> runner_path()
{
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return std::unexpected(error::Error::system(failed.value()));
    return (self.parent_path() / RUNNER_NAME).native();
}

namespace {

// What the runner will apply for this command on this kernel: the same
// reading of the profile and the same probe the runner makes.
std::expected<role::Report, error::Error> planned_report(const Command& command)
{
    std::vector<std::string_view> arguments(command.arguments.begin(), command.arguments.end());
    const auto plan = sandbox::plan::read(arguments, "");
    if (!plan)
        return std::unexpected(error::Error::other("the runner would refuse the profile written for it"));
    role::Report report;
    for (const auto measure : sandbox::plan::measures(*plan, sandbox::landlock::abi()))
        report.measures.emplace_back(measure);
    return report;
}

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

std::expected<Pipe, error::Error> new_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(error::Error::system(errno));
    return Pipe { OwnedFd(fds[0]), OwnedFd(fds[1]) };
}

// posix_spawn's file actions and attributes, released however we leave.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The program must be a file this process may run: the runner could only
// say so on standard error and end, which its parent would take for a
// helper that crashed. Named with the system's words for why not.
std::expected<void, error::Error> runnable(const std::string& program)
{
    struct stat status {};
    int code = 0;
    if (::stat(program.c_str(), &status) != 0)
        code = errno;
    else if (!S_ISREG(status.st_mode))
        code = EACCES;
    else if (::access(program.c_str(), X_OK) != 0)
        code = errno;
    if (code == 0) return {};
    return std::unexpected(error::Error::refused(program + ": " + error::Error::system(code).display()));
}

} // namespace

std::expected<Launched, error::Error> launch(
    const Spawn& spawn, std::string_view runner, int stdin_fd, int stdout_fd)
{
    auto command = profile(spawn, runner);
    if (!command) return std::unexpected(error::Error::other(command.error()));
    role::Report report = TRY(planned_report(*command));
    TRY(runnable(spawn.program));

    SpawnSetup setup;
    // The child's standard input and output are the given descriptors; its
    // standard error is ours. Every other descriptor here is close-on-exec.
    int failed = ::posix_spawn_file_actions_adddup2(&setup.actions, stdin_fd, STDIN_FILENO);
    if (failed == 0) failed = ::posix_spawn_file_actions_adddup2(&setup.actions, stdout_fd, STDOUT_FILENO);
    // This process ignores SIGPIPE; the child starts with it at default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    if (failed == 0) failed = ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (failed == 0) failed = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (failed == 0)
        failed
            = ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (failed != 0) return std::unexpected(error::Error::system(failed));

    std::vector<char*> argv;
    argv.push_back(command->program.data());
    for (auto& a : command->arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is cleared and refilled from the Spawn alone.
    // A role with a private temporary folder has it as its TMPDIR.
    std::vector<std::string> variables;
    std::optional<std::string> temporary;
    for (std::size_t i = 0; i + 1 < command->arguments.size(); ++i)
        if (command->arguments[i] == "-D" && command->arguments[i + 1].starts_with("USER_TEMP="))
            temporary = "TMPDIR=" + command->arguments[i + 1].substr(std::string_view("USER_TEMP=").size());
    for (const auto& [name, value] : spawn.environment)
        if (!temporary || name != "TMPDIR") variables.push_back(name + "=" + value);
    if (temporary) variables.push_back(std::move(*temporary));
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    failed = ::posix_spawn(
        &pid, command->program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (failed != 0) return std::unexpected(error::Error::system(failed));
    return Launched { std::move(report), pid };
}

std::vector<std::string_view> kernel_gaps()
{
    using sandbox::plan::Calls;
    using sandbox::plan::Tcp;
    const int abi = sandbox::landlock::abi();
    std::vector<std::string_view> out;
    const std::pair<Calls, Tcp> roles[] = { { Calls::Decoder, Tcp::Denied }, { Calls::Core, Tcp::Denied },
        { Calls::Interface, Tcp::Denied }, { Calls::Sound, Tcp::Denied }, { Calls::Network, Tcp::AnyPort },
        { Calls::Network, Tcp::OnePort } };
    for (const auto& [calls, tcp] : roles) {
        sandbox::plan::Plan plan;
        plan.calls = calls;
        plan.tcp = tcp;
        for (const auto gap : sandbox::plan::gaps(plan, abi))
            if (std::ranges::find(out, gap) == out.end()) out.push_back(gap);
    }
    return out;
}

std::expected<Started, error::Error> spawn(const Spawn& spawn, std::string_view runner)
{
    Pipe input = TRY(new_pipe());
    Pipe output = TRY(new_pipe());
    Launched launched = TRY(launch(spawn, runner, input.read.get(), output.write.get()));
    return Started { std::move(launched.report),
        Child { launched.pid, std::move(input.write), std::move(output.read) } };
}

std::expected<Started, error::Error> spawn(const Spawn& s)
{
    const std::string runner = TRY(runner_path());
    return spawn(s, runner);
}

} // namespace confine::spawn
