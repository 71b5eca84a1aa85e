// Starting a confined helper under the sandbox runner.
#include "brimtal_base/try.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "confine/sandbox/plan.hpp"
#include "confine/spawn.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    for (const auto measure : sandbox::plan::measures(*plan, sandbox::landlock::abi(), children_namespaces(),
             sandbox::namespaces::thread_limit_holds()))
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

// The most descriptors a child gets beside its standard three.
constexpr int MAX_PASSED = 4;

// What the child does before it becomes the runner. It shares this
// process's memory until then: only calls that are safe between fork and
// exec in a process with threads, and every buffer made before the clone.
struct Become {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int input = -1;
    int output = -1;
    int errors = -1;
    const int* passed = nullptr; // to be placed at 3, 4, ...
    int passed_count = 0;
    int failure = -1; // the write end of a close-on-exec pipe: errno when exec fails
    pid_t parent = -1;
};

[[noreturn]] void fail_in_child(int failure)
{
    const int error = errno;
    (void)!::write(failure, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void become(const Become& b)
{
    // Every descriptor moves above the places they all go first, so that
    // placing one cannot close another that lies where it goes.
    int sources[3 + MAX_PASSED] = { b.input, b.output, b.errors };
    for (int i = 0; i < b.passed_count; ++i)
        sources[3 + i] = b.passed[i];
    const int count = 3 + b.passed_count;
    // The failure pipe too, which may lie where a passed one goes.
    const int failure = ::fcntl(b.failure, F_DUPFD_CLOEXEC, count);
    if (failure < 0) fail_in_child(b.failure);
    int moved[3 + MAX_PASSED];
    for (int i = 0; i < count; ++i)
        if ((moved[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, count)) < 0) fail_in_child(failure);
    for (int i = 0; i < count; ++i)
        if (::dup2(moved[i], i) != i) fail_in_child(failure);
    // A handler of this process must not run here, nor stay after exec
    // where it is ignored: each caught signal, and SIGPIPE, at default. So
    // are the ending signals, ignored or not: a launcher started as a
    // shell's background job inherits SIGINT ignored, and passes the
    // SIGINT it is sent on to the core, which must end by it.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current { };
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        const bool caught = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        const bool ending = signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
        if (caught || ending || signal == SIGPIPE) {
            struct sigaction reset { };
            reset.sa_handler = SIG_DFL;
            (void)::sigaction(signal, &reset, nullptr);
        }
    }
    // The child ends with the thread that started it. A parent that ended
    // before this line could not be watched: the child has a new parent by
    // now and must not start.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(failure);
    if (::getppid() != b.parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(b.program, b.argv, b.envp);
    fail_in_child(failure);
}

// Enough for become(): a few signal records and its calls.
constexpr std::size_t CHILD_STACK_BYTES = 64 * 1024;

int become_entry(void* what)
{
    become(*static_cast<const Become*>(what));
}

// Every signal held back while the child is started, so that no handler of
// this process runs in it before it has set them to default.
struct SignalsHeld {
    sigset_t before;
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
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
    // For the runner alone, which takes it out before the program starts.
    if (auto views = view_folder()) variables.push_back(std::string(VIEW_FOLDER_VARIABLE) + "=" + *views);
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    if (spawn.passed.size() > static_cast<std::size_t>(MAX_PASSED))
        return std::unexpected(error::Error::other("too many descriptors for a child"));
    Pipe failure = TRY(new_pipe());
    const Become become_it { command->program.c_str(), argv.data(), envp.data(), stdin_fd, stdout_fd,
        spawn.errors, spawn.passed.data(), static_cast<int>(spawn.passed.size()), failure.write.get(),
        ::getpid() };
    // The child shares this process's memory until its exec, as
    // posix_spawn's does, so that no page of a large parent is copied for
    // it; this thread waits meanwhile. Its own stack is made here.
    std::vector<std::byte> stack(CHILD_STACK_BYTES);
    pid_t pid = -1;
    int clone_error = 0;
    {
        const SignalsHeld held;
        pid = ::clone(become_entry, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD,
            const_cast<Become*>(&become_it));
        if (pid < 0) clone_error = errno;
    }
    if (pid < 0) return std::unexpected(error::Error::system(clone_error));
    failure.write.reset();
    // Nothing comes through the pipe when exec succeeded: it closed there.
    int error = 0;
    ssize_t got = 0;
    do
        got = ::read(failure.read.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return std::unexpected(error::Error::system(error));
    }
    return Launched { std::move(report), pid };
}

sandbox::plan::Namespaces children_namespaces()
{
    using sandbox::plan::Namespaces;
    if (!sandbox::namespaces::available()) return Namespaces::NoneForThisUser;
    if (!sandbox::namespaces::maps_own_user() && !view_folder()) return Namespaces::NoSafeViewFolder;
    return Namespaces::Own;
}

std::vector<std::string_view> kernel_gaps()
{
    using sandbox::plan::Calls;
    using sandbox::plan::Tcp;
    const int abi = sandbox::landlock::abi();
    const auto namespaces = children_namespaces();
    std::vector<std::string_view> out;
    const std::pair<Calls, Tcp> roles[] = { { Calls::Decoder, Tcp::Denied }, { Calls::Core, Tcp::Denied },
        { Calls::Interface, Tcp::Denied }, { Calls::Sound, Tcp::Denied }, { Calls::Network, Tcp::AnyPort },
        { Calls::Network, Tcp::OnePort } };
    for (const auto& [calls, tcp] : roles) {
        sandbox::plan::Plan plan;
        plan.calls = calls;
        plan.tcp = tcp;
        for (const auto gap : sandbox::plan::gaps(plan, abi, namespaces))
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
