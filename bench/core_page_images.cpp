// Page images of 240,000 dots from a decoder peer through the core to an
// interface peer: the peer writes each Frame message into the decoder's
// pipe, the core's decoder reader turns it into an event, the core paces it,
// decides its links and writes the page image into the interface's pipe,
// where the interface peer reads it whole. Reported as images per second
// and the latency from the decoder's write to the interface's read, with
// the peak resident memory of the process.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/readers.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/interface/to_interface.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace brimtal::trusted_core;
namespace frame = protocol::frame;

// Each image is 20 ms after the last, so pacing never holds one back.
Instant g_now = Instant {} + std::chrono::hours(1);
Instant fake_now()
{
    return g_now;
}

protocol::decoder::from::Frame page(std::uint8_t fill)
{
    protocol::decoder::from::Frame out;
    out.page = 0x100;
    out.palette.size = 8;
    for (std::uint8_t i = 0; i < 8; ++i)
        out.palette.colours[i] = { static_cast<std::uint8_t>(i * 30), 0, 0 };
    out.dots.resize(frame::DOTS);
    for (std::size_t i = 0; i < frame::DOTS; ++i)
        out.dots[i] = static_cast<std::uint8_t>((i / 12 + fill) % 8);
    return out;
}

long peak_kib()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_PageImagesDecoderToInterface(benchmark::State& state)
{
    int to_core[2];
    int to_interface[2];
    if (::pipe2(to_core, O_CLOEXEC) != 0 || ::pipe2(to_interface, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    auto events = channel::make<CoreEvent>();
    brimtal::session::Session session;
    session.tabs.emplace_back();
    session.tabs.back().record.number = 1;
    std::optional<Core> core;
    core.emplace(Core::make(std::move(session), {}, {}, std::nullopt, *events.sender,
        brimtal::outbox::open(to_interface[1]), nullptr, &fake_now));
    DecoderHelper decoder; // stands for a running decoder: only its id is looked at
    decoder.id = 1;
    core->channels.add_decoder(1, std::move(decoder));
    const brimtal::frames::PageKey key { 1, 0x100 };
    core->frames.set_visible(std::span(&key, 1));
    read_decoder(to_core[0], 1, 1, *events.sender);

    // The interface peer: reads every message and counts the page images.
    std::atomic<std::uint64_t> images { 0 };
    std::thread interface_peer([fd = to_interface[0], &images] {
        protocol::io::FdSource source(fd);
        while (true) {
            auto message = protocol::interface::to_interface::read_from_core(source);
            if (!message || !*message) break;
            if (std::holds_alternative<protocol::interface::to_interface::ToInterface::PageImage>(
                    (**message).value))
                images.fetch_add(1, std::memory_order_release);
        }
        ::close(fd);
    });

    // The decoder peer's two alternating images, encoded once.
    std::vector<std::vector<std::uint8_t>> encoded;
    for (std::uint8_t fill : { 1, 2 }) {
        protocol::io::MemorySink sink;
        (void)protocol::decoder::write_to_core(sink, protocol::decoder::FromDecoder { page(fill) });
        encoded.push_back(std::move(sink.bytes));
    }

    double latency_total = 0;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto& bytes = encoded[sent % 2];
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = ::write(to_core[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        auto event = events.receiver->receive(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        if (!event) {
            state.SkipWithError("no frame event");
            break;
        }
        g_now += std::chrono::milliseconds(20);
        if (!core->handle(std::move(*event)) || !core->tick() || !core->interface_outbox->hand_over()) {
            state.SkipWithError("the core failed");
            break;
        }
        ++sent;
        while (images.load(std::memory_order_acquire) < sent)
            std::this_thread::yield();
        latency_total
            += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["images_per_second"]
        = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["latency_us"] = sent ? latency_total / static_cast<double>(sent) : 0;
    state.counters["peak_kib"] = static_cast<double>(peak_kib());

    ::close(to_core[1]);
    (void)core->channels.take_all_decoders();
    core.reset(); // the interface outbox closes its pipe, and the peer ends
    interface_peer.join();
}
BENCHMARK(BM_PageImagesDecoderToInterface)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
