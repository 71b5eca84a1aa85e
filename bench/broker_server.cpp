// One helper's whole life through the broker: spawn, kill and wait, from the
// core's client to the launcher's serving loop and back. Measured with the
// real sandbox runner starting `cat` as a decoder, and with `true` as the
// runner (the broker's own share: two pipes, the spawn, three exchanges).
#include "confine/broker/client.hpp"
#include "confine/broker/server.hpp"
#include "confine/spawn.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace confine;

extern "C" char** environ;

// Looks beside the benchmark, then in the bin folder next to its own: for /b/bench/x that is
// /b/bench/brimtal-sandbox, then /b/bin/brimtal-sandbox. An empty result makes round_trips skip
// the measurement.
std::string sandbox_runner()
{
    const auto folder = fs::read_symlink("/proc/self/exe").parent_path();
    for (const fs::path& candidate :
        { folder / "brimtal-sandbox", folder.parent_path() / "bin" / "brimtal-sandbox" })
        if (fs::exists(candidate)) return candidate.native();
    return {};
}

void round_trips(benchmark::State& state, const std::string& runner)
{
    if (runner.empty()) {
        state.SkipWithError("brimtal-sandbox not found beside the benchmark");
        return;
    }
    // The process id keeps two runs at the same time apart. Within one process the name repeats,
    // and create_symlink throws if the link exists, so the folder has to be removed at the end of
    // each call.
    const fs::path folder = fs::temp_directory_path() / ("bench-broker-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::create_symlink("/usr/bin/cat", folder / "brimtal-decoder");

    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const char* argv[] = { "/usr/bin/true", nullptr };
    // The client runs in this very process, so the pid handed to Core comes from a child that
    // exits at once.
    pid_t core_pid = -1;
    ::posix_spawn(&core_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
    broker::server::Services services;
    services.environment = [](role::Role) { return broker::server::Environment {}; };
    // Takes over pair[1]; pair[0] stays with this function, which closes it by hand at the end.
    broker::server::Core core { {}, core_pid, unix::descriptors::OwnedFd(pair[1]) };
    // The thread moves core away and uses folder, services and runner by reference, so core must
    // not be touched after this and the others must live until the join.
    std::thread serving(
        [&] { (void)broker::server::serve(std::move(core), folder.native(), services, runner); });
    {
        auto client = *broker::client::Broker::from_descriptor(pair[0]);
        const std::vector<std::string> none;
        for (auto _ : state) {
            // One round is three exchanges: spawn, kill, wait. Waiting within the round keeps
            // helpers from piling up over the iterations.
            auto spawned = client->spawn(broker::wire::Program::Decoder, none, false);
            if (!spawned) {
                state.SkipWithError("spawn refused");
                break;
            }
            (void)spawned->helper.kill();
            (void)spawned->helper.wait();
        }
    }
    ::shutdown(pair[0], SHUT_RDWR);
    ::close(pair[0]);
    // Shutting down the socket first ends the connection the serving loop reads from, so that it
    // can return. The folder is removed only after the join, as the loop still uses it until then.
    serving.join();
    fs::remove_all(folder);
}

void BM_SpawnKillWaitSandboxed(benchmark::State& state)
{
    round_trips(state, sandbox_runner());
}
void BM_SpawnKillWaitBrokerOnly(benchmark::State& state)
{
    // With true in the runner's place neither the sandbox nor the decoder is started, and the
    // process ends by itself.
    round_trips(state, "/usr/bin/true");
}

// Wall-clock time, because the serving thread and the child processes do work that this thread's
// CPU time leaves out.
BENCHMARK(BM_SpawnKillWaitSandboxed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpawnKillWaitBrokerOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
