// The sound helper's bank: rendering many sources in one audio callback, and
// how long a callback waits while the main thread applies a large block of
// samples.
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
        feed.type = sound::audio::device::SampleType::F32;
        feed.channels = 2;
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

    sound::audio::device::Feed feed;
    std::optional<sound::wake::Receiver> wake_ups;
};

void BM_RenderSources(benchmark::State& state)
{
    Bench bench(static_cast<std::uint32_t>(state.range(0)));
    std::vector<std::int16_t> out(CALLBACK_FRAMES);
    std::vector<std::int16_t> scratch(sound::audio::device::PIECE_FRAMES);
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

// A whole stereo float callback of 10 ms for 16 sources.
void BM_Callback(benchmark::State& state)
{
    Bench bench(16);
    std::vector<std::uint8_t> buffer(CALLBACK_FRAMES * 2 * 4);
    for (auto _ : state) {
        sound::audio::device::fill(bench.feed, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_Callback);

// The main thread applies 32,768-sample Samples blocks back to back while a
// callback thread fills 10 ms buffers: the longest the callback waited for
// the bank's lock, and its longest whole fill (both include any preemption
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
        std::vector<std::uint8_t> buffer(CALLBACK_FRAMES * 2 * 4);
        while (running.load()) {
            const auto began = Clock::now();
            {
                std::lock_guard lock(bench.feed.bank->mutex);
                const auto waited
                    = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began);
                worst_wait_ns.store(
                    std::max(worst_wait_ns.load(), static_cast<std::int64_t>(waited.count())));
            }
            sound::audio::device::fill(bench.feed, buffer);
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
    state.counters["worst_callback_us"] = static_cast<double>(worst_fill_ns.load()) / 1000.0;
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
