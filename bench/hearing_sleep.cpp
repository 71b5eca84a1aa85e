// The core's sound and sleep models on their hot paths: every sound command
// of every decoder goes through Hearing::decoded, and every stream chunk of
// a sleeping channel through Sleep::keep.
#include "core/hearing.hpp"
#include "core/sleep.hpp"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

namespace audio = protocol::audio;
namespace to = protocol::decoder::to;

// 1,000 blocks of 960 samples (20 ms at 48 kHz) of one defined sound.
void BM_DecodedSamples(benchmark::State& state)
{
    brimtal::hearing::Hearing hearing;
    (void)hearing.decoded(1, audio::Define { { 1, 1 }, 48000, 960'000 });
    std::vector<audio::Audio> commands;
    for (auto _ : state) {
        state.PauseTiming();
        commands.clear();
        for (std::uint32_t i = 0; i < 1000; ++i)
            commands.emplace_back(audio::Samples { { 1, 1 }, i * 960, std::vector<std::int16_t>(960) });
        state.ResumeTiming();
        for (auto& command : commands) {
            auto out = hearing.decoded(1, std::move(command));
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_DecodedSamples)->Iterations(2000);

// Chunks of 65,535 bytes kept until the 8 MiB limit of one channel.
void BM_KeepChunksToTheLimit(benchmark::State& state)
{
    constexpr std::size_t chunks = brimtal::sleep::MAX_KEPT_BYTES / 65'535;
    std::vector<to::Data> data;
    for (auto _ : state) {
        state.PauseTiming();
        brimtal::sleep::Sleep sleep;
        data.assign(chunks, to::Data { std::vector<std::uint8_t>(65'535) });
        state.ResumeTiming();
        for (auto& chunk : data)
            sleep.keep(1, std::move(chunk));
        benchmark::DoNotOptimize(sleep);
        state.PauseTiming();
        sleep.forget(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * chunks));
}
// A fixed count: making 8 MiB of chunks outside the timing costs far more than keeping them.
BENCHMARK(BM_KeepChunksToTheLimit)->Iterations(200);

} // namespace
