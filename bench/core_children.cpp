// The core's child pipes: page images from reader threads through the
// event channel to the main loop (which drops each ticket), and the outbox
// writer's throughput.
#include "core/pipes/outbox.hpp"
#include "core/trusted_core/readers.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <benchmark/benchmark.h>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace brimtal::trusted_core;

// One page image as a decoder writes it, header included.
std::vector<std::uint8_t> frame_message()
{
    protocol::io::MemorySink sink;
    const std::array<protocol::frame::Rgb, 2> palette { { { 0, 0, 0 }, { 255, 255, 255 } } };
    // Every dot is 1, the last valid index into the two-colour palette.
    std::vector<std::uint8_t> dots(protocol::frame::DOTS, 1);
    (void)protocol::decoder::frame::write_frame_to_core(sink, 0x100, palette, 0, dots);
    return sink.bytes;
}

void readers(benchmark::State& state)
{
    // With SIGPIPE ignored, a write to a pipe whose read end is gone returns -1 and ends that
    // writer's loop instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto reader_count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> message = frame_message();
    constexpr std::size_t PER_READER = 200;
    std::size_t messages = 0;
    for (auto _ : state) {
        auto events = channel::make<CoreEvent>();
        std::vector<std::thread> writers;
        for (std::size_t r = 0; r < reader_count; ++r) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("pipe");
            read_decoder(fds[0], static_cast<std::uint32_t>(r), r, *events.sender);
            // The descriptor is captured by value because fds lasts for one turn of this loop
            // only. The message is shared by reference and outlives the threads, which are joined
            // below. Closing the write end is what lets the reader see the end of its stream.
            writers.emplace_back([fd = fds[1], &message] {
                for (std::size_t i = 0; i < PER_READER; ++i) {
                    std::span<const std::uint8_t> rest = message;
                    // One write may take only part of the message, so rest moves on by what was
                    // taken.
                    while (!rest.empty()) {
                        const ssize_t n = ::write(fd, rest.data(), rest.size());
                        if (n <= 0) return;
                        rest = rest.subspan(static_cast<std::size_t>(n));
                    }
                }
                ::close(fd);
            });
        }
        // This function's own sender goes before receiving starts, so it does not keep the event
        // channel open once the readers are done.
        events.sender.reset();
        std::size_t ended = 0;
        // An event that is not Budgeted counts as the end of one reader. With 6 readers a full run
        // is 1,200 images and 6 ends. The 10 seconds limit each wait, not the whole run.
        while (ended < reader_count) {
            auto item = events.receiver->receive(std::chrono::steady_clock::now() + std::chrono::seconds(10));
            if (!item) break;
            if (std::holds_alternative<event::Budgeted>(item->value))
                ++messages; // the ticket drops here, as in the main loop
            else
                ++ended;
        }
        for (auto& w : writers)
            w.join();
    }
    // messages adds up over all iterations, as the library expects a total here.
    state.SetItemsProcessed(static_cast<std::int64_t>(messages));
    state.SetBytesProcessed(static_cast<std::int64_t>(messages * message.size()));
}

void outbox_writer(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::uint8_t> chunk(64 * 1024, 5);
    std::size_t bytes = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("pipe");
        std::thread drain([fd = fds[0]] {
            std::vector<std::uint8_t> buffer(256 * 1024);
            while (::read(fd, buffer.data(), buffer.size()) > 0) { }
            ::close(fd);
        });
        {
            // The inner block destroys the outbox before the join. That closes the write end, so
            // the drain's read returns 0 and its thread finishes; otherwise the join would wait
            // forever.
            auto outbox = brimtal::outbox::open(fds[1]);
            // 256 chunks of 64 KiB make 16 MiB per iteration.
            for (int i = 0; i < 256; ++i) {
                outbox->write(chunk);
                while (!outbox->hand_over()) { } // never overflows at this pace
                bytes += chunk.size();
            }
        }
        drain.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

} // namespace

// Real time is used because much of the work runs on other threads, which this thread's CPU time
// would leave out.
BENCHMARK(readers)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(outbox_writer)->Unit(benchmark::kMillisecond)->UseRealTime();
