// Starting a program as a process for the tests: its arguments and exactly
// the environment given, as texts, and its standard streams where the test
// wants them; and a bounded wait for its end.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace brimtal_base::testing {

// The texts' C strings, ending with the null pointer, as posix_spawn takes
// them; valid while the texts are.
inline std::vector<char*> c_strings(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts `arguments[0]` with the arguments and exactly this environment,
// its descriptors arranged by `actions` (with none, the test's own); the
// process, or -1 when it could not be started.
inline pid_t spawn_process(const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const posix_spawn_file_actions_t* actions = nullptr)
{
    if (arguments.empty()) return -1;
    const auto argv = c_strings(arguments);
    const auto envp = c_strings(environment);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Where a started program's standard output and error go: each to a file,
// created or emptied (the null device too), or, with an empty path, where
// the test's own go. Its standard input is the null device.
struct Streams {
    std::filesystem::path out;
    std::filesystem::path err;
};

// Starts `arguments[0]` as spawn_process does, its streams as `streams` says.
inline pid_t spawn_process(const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const Streams& streams)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!streams.out.empty())
        posix_spawn_file_actions_addopen(
            &actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!streams.err.empty())
        posix_spawn_file_actions_addopen(
            &actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn_process(arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process to end, looking every 50 ms; once `limit` has
// passed, kills it and reaps it. Its wait status.
inline int wait_or_kill(pid_t pid, std::chrono::milliseconds limit)
{
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

} // namespace brimtal_base::testing
