// The sound helper's bank: rendering many sources into one frame for the
// player, and how long the sender of frames waits while the main thread
// applies a large block of samples.
#include "sound/audio.hpp"
#include "sound/audio/device.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace sound::audio;
namespace wire = protocol::audio;

constexpr std::size_t CALLBACK_FRAMES = 480; // 10 ms at 48 kHz
namespace device = sound::audio::device;

std::vector<std::int16_t> tone(std::size_t length, double frequency_hz, std::uint32_t rate_hz)
{
    std::vector<std::int16_t> pcm(length);
    for (std::size_t i = 0; i < length; ++i) {
        pcm[i] = static_cast<std::int16_t>(2'000 * std::sin(2 * 3.14159265 * frequency_hz * i / rate_hz));
    }
    return pcm;
}

struct Bench {
    explicit Bench(std::uint32_t sources)
    {
        auto [sender, receiver] = sound::wake::make_channel();
        wake_ups.emplace(std::move(receiver));
        feed.bank = make_bank(48'000, std::move(sender));
        feed.peak = std::make_shared<std::atomic<std::uint16_t>>(0);
        for (std::uint32_t id = 1; id <= sources; ++id) {
            const std::uint32_t rate = id % 2 == 0 ? 48'000 : 16'000;
            (void)apply(*feed.bank, id, wire::Define { { 1, 1 }, rate, rate });
            (void)apply(*feed.bank, id, wire::Samples { { 1, 1 }, 0, tone(rate, 200.0 + 20 * id, rate) });
            (void)apply(*feed.bank, id,
                wire::Start { .channel = 0,
                    .sound = { 1, 1 },
                    .gain = 100,
                    .fade_ms = 5,
                    .duck_percent = 100,
                    .flags = 1 });
        }
    }

    struct {
        std::shared_ptr<Bank> bank;
        std::shared_ptr<std::atomic<std::uint16_t>> peak;
        device::Frame frame;
    } feed;
    std::optional<sound::wake::Receiver> wake_ups;

    // What the sender does for each frame.
    void render_frame()
    {
        std::lock_guard lock(feed.bank->mutex);
        device::render_frame(feed.bank->mixers, feed.frame, *feed.peak);
    }
};

void BM_RenderSources(benchmark::State& state)
{
    Bench bench(static_cast<std::uint32_t>(state.range(0)));
    std::vector<std::int16_t> out(CALLBACK_FRAMES);
    std::vector<std::int16_t> scratch(CALLBACK_FRAMES);
    for (auto _ : state) {
        std::lock_guard lock(bench.feed.bank->mutex);
        bench.feed.bank->mixers.render(out, scratch);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_sample"]
        = benchmark::Counter(static_cast<double>(state.iterations() * CALLBACK_FRAMES),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderSources)->Arg(1)->Arg(16);

// A whole frame for the player (10.7 ms) of 16 sources, with its peak.
void BM_Frame(benchmark::State& state)
{
    Bench bench(16);
    for (auto _ : state) {
        bench.render_frame();
        benchmark::DoNotOptimize(bench.feed.frame.samples.data());
    }
}
BENCHMARK(BM_Frame);

// The main thread applies 32,768-sample Samples blocks back to back while a
// sender thread renders frames: the longest the sender waited for the
// bank's lock, and its longest whole frame (both include any preemption
// of either thread on a busy machine).
void BM_CallbackWhileApplyingSamples(benchmark::State& state)
{
    Bench bench(16);
    (void)apply(*bench.feed.bank, 1, wire::Define { { 9, 1 }, 48'000, 200'000 });
    std::atomic<bool> running { true };
    std::atomic<std::int64_t> worst_wait_ns { 0 };
    std::atomic<std::int64_t> worst_fill_ns { 0 };
    std::thread callback([&] {
        using Clock = std::chrono::steady_clock;
        while (running.load()) {
            const auto began = Clock::now();
            {
                std::lock_guard lock(bench.feed.bank->mutex);
                const auto waited
                    = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began);
                worst_wait_ns.store(
                    std::max(worst_wait_ns.load(), static_cast<std::int64_t>(waited.count())));
            }
            bench.render_frame();
            const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began);
            worst_fill_ns.store(std::max(worst_fill_ns.load(), static_cast<std::int64_t>(took.count())));
        }
    });
    const auto block = tone(32'768, 300, 48'000);
    std::uint32_t first = 0;
    for (auto _ : state) {
        (void)apply(*bench.feed.bank, 1, wire::Samples { { 9, 1 }, first, block });
        first = (first + 32'768) % 150'000;
    }
    running.store(false);
    callback.join();
    state.counters["worst_lock_wait_us"] = static_cast<double>(worst_wait_ns.load()) / 1000.0;
    state.counters["worst_frame_us"] = static_cast<double>(worst_fill_ns.load()) / 1000.0;
}
BENCHMARK(BM_CallbackWhileApplyingSamples)->UseRealTime();

// One 32,768-sample Samples applied, the copy of its block into a new
// command included: an upper bound of how long it holds the bank's lock.
void BM_ApplySamples(benchmark::State& state)
{
    Bench bench(16);
    (void)apply(*bench.feed.bank, 1, wire::Define { { 9, 1 }, 48'000, 200'000 });
    const auto block = tone(32'768, 300, 48'000);
    for (auto _ : state) {
        (void)apply(*bench.feed.bank, 1, wire::Samples { { 9, 1 }, 4'096, block });
    }
}
BENCHMARK(BM_ApplySamples);

} // namespace
