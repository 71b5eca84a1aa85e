// The broker link's throughput: one 64 MiB local source read through the
// broker, over a socket pair to a server thread.
#include "brimtal_base/try.hpp"
#include "confine/broker/client.hpp"
#include "confine/broker/server.hpp"
#include "confine/unix/descriptors.hpp"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace confine;

void BM_ReadSource64MiB(benchmark::State& state)
{
    constexpr std::size_t SOURCE_BYTES = 64 * 1024 * 1024;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    // Declared before the thread, as the reply is, because the thread uses both by reference until
    // it is joined.
    unix::descriptors::OwnedFd launcher(fds[1]);
    // The reply is encoded once; the server only writes it.
    const auto reply = MUST(broker::wire::encode_reply(
        { broker::wire::Reply::Source { std::vector<std::uint8_t>(SOURCE_BYTES, 0x47) } }));
    // Serves one request at a time and ends when no further frame can be read or a write fails.
    std::thread server([&] {
        while (
            broker::server::read_request_frame(launcher.get(), broker::server::REQUEST_PAYLOAD_LIMIT_BYTES))
            if (!unix::descriptors::write_all(launcher.get(), reply)) return;
    });
    {
        // The exchanges run after fds[0] is closed, so they rely on the client keeping a
        // descriptor of its own.
        auto broker = MUST(broker::client::Broker::from_descriptor(fds[0]));
        ::close(fds[0]);
        // Not opened here: the server sends the same reply whatever path is asked for.
        const std::string path = "/tmp/source.ts";
        const std::span<const std::uint8_t> path_bytes(
            reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
        for (auto _ : state) {
            auto bytes = broker->read_source(path_bytes);
            // The size is checked because the throughput below counts a full 64 MiB for every
            // round.
            if (!bytes || bytes->size() != SOURCE_BYTES) {
                state.SkipWithError("the exchange failed");
                break;
            }
            benchmark::DoNotOptimize(bytes->data());
        }
    }
    ::shutdown(launcher.get(), SHUT_RDWR);
    // The shutdown wakes a server still waiting for a request; without it the join could hang. A
    // failed exchange leaves the loop by break and so comes through here too.
    server.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SOURCE_BYTES));
}
// Wall-clock time, since part of the work is done on the server thread and is missing from this
// thread's CPU time.
BENCHMARK(BM_ReadSource64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
