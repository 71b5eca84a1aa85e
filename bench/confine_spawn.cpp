// Starting a helper confined through brimtal-sandbox against starting it
// plainly: what the runner's checks, Landlock and seccomp cost per start.
// The runner is taken from the build's confine folder beside this one.
#include "confine/spawn.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exits at once without reading anything, so the time measured is that of starting and ending a
// process.
constexpr const char* PROGRAM = "/usr/bin/true";

std::string runner()
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // Two levels up from the executable: /b/bench/x gives /b/confine/brimtal-sandbox.
    return (self.parent_path().parent_path() / "confine" / "brimtal-sandbox").native();
}

void wait_for(pid_t pid)
{
    int status = 0;
    // A signal can interrupt waitpid, which then has to be called again; any other error ends the
    // loop. The wait also reaps the child, so no zombies pile up over the iterations.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

void BM_SpawnPlain(benchmark::State& state)
{
    char* argv[] = { const_cast<char*>(PROGRAM), nullptr };
    char* envp[] = { nullptr };
    for (auto _ : state) {
        pid_t pid = -1;
        // posix_spawn returns the error number itself, so the test is against 0 and not -1.
        if (::posix_spawn(&pid, PROGRAM, nullptr, nullptr, argv, envp) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        wait_for(pid);
    }
}
BENCHMARK(BM_SpawnPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SpawnThroughRunner(benchmark::State& state)
{
    const std::string path = runner();
    // Tested before timing, so that a missing runner is reported as such and not as a failed
    // spawn.
    if (::access(path.c_str(), X_OK) != 0) {
        state.SkipWithError("build brimtal-sandbox first");
        return;
    }
    confine::spawn::Spawn spawn;
    spawn.program = PROGRAM;
    spawn.role = { confine::role::Kind::Decoder };
    for (auto _ : state) {
        auto started = confine::spawn::spawn(spawn, path);
        if (!started) {
            state.SkipWithError("spawn failed");
            break;
        }
        // Both pipe ends are dropped before the wait, so that a helper reading its input would see
        // it end instead of blocking the wait.
        started->child.stdin_fd.reset();
        started->child.stdout_fd.reset();
        wait_for(started->child.pid);
    }
}
// Wall-clock time, as in the plain case, because the child's work is not in this process's CPU
// time.
BENCHMARK(BM_SpawnThroughRunner)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
