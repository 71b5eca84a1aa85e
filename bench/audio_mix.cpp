// Mixing one source: 10 ms buffers at 48 kHz (480 samples), the size of a
// typical audio callback, with plain voices, ducking and streams.
#include "brimtal_audio_mix/mixer.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

using brimtal_audio_mix::mixer::Mixer;
using brimtal_audio_mix::sound::SoundId;

constexpr std::uint32_t DEVICE_HZ = 48'000;
constexpr std::size_t BUFFER_SAMPLES = 480;

std::vector<std::int16_t> tone(std::size_t length, double frequency_hz, std::uint32_t rate_hz)
{
    std::vector<std::int16_t> samples(length);
    for (std::size_t i = 0; i < length; ++i) {
        samples[i] = static_cast<std::int16_t>(8'000 * std::sin(2 * 3.14159265 * frequency_hz * i / rate_hz));
    }
    return samples;
}

// Starts a looped voice on each of the first `channels` channels; a voice
// already playing there moves aside and fades out over 10 s beside it.
void start_voices(Mixer& mixer, int channels, std::uint8_t duck_percent)
{
    for (int v = 0; v < channels; ++v) {
        const auto channel = static_cast<std::uint8_t>(v);
        const SoundId id { static_cast<std::uint8_t>(channel + 1), 1 };
        mixer.start(channel,
            { .sound = id,
                .fade_ms = 10'000,
                .duck_percent = static_cast<std::uint8_t>(channel == 0 ? duck_percent : 100),
                .looped = true });
    }
}

// The samples each round renders, and the time a sample took.
void count_samples(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BUFFER_SAMPLES));
    state.counters["ns_per_sample"]
        = benchmark::Counter(static_cast<double>(state.iterations() * BUFFER_SAMPLES),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderVoices(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const auto duck_percent = static_cast<std::uint8_t>(state.range(1));
    Mixer mixer(DEVICE_HZ);
    constexpr std::uint32_t rates[] = { 48'000, 44'100, 16'000, 22'050 };
    for (std::uint8_t c = 0; c < 4; ++c) {
        mixer.define_with(
            { static_cast<std::uint8_t>(c + 1), 1 }, rates[c], tone(rates[c], 440.0 + 110 * c, rates[c]));
    }
    std::vector<std::int16_t> out(BUFFER_SAMPLES);
    start_voices(mixer, std::min(voices, 4), duck_percent);
    for (auto _ : state) {
        // Eight voices: every channel restarts, its previous voice fading.
        if (voices == 8) start_voices(mixer, 4, duck_percent);
        mixer.render(out);
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}
BENCHMARK(BM_RenderVoices)
    ->ArgNames({ "voices", "duck" })
    ->Args({ 1, 100 })
    ->Args({ 4, 100 })
    ->Args({ 8, 100 })
    ->Args({ 4, 25 })
    ->Args({ 8, 25 });

void BM_RenderTwoStreams(benchmark::State& state)
{
    Mixer mixer(DEVICE_HZ);
    const SoundId first { 1, 1 };
    const SoundId second { 2, 1 };
    (void)mixer.stream_with(first, 48'000, std::vector<std::int16_t>(Mixer::stream_ring(48'000)));
    (void)mixer.stream_with(second, 16'000, std::vector<std::int16_t>(Mixer::stream_ring(16'000)));
    const auto fast = tone(480, 440, 48'000);
    const auto slow = tone(160, 440, 16'000);
    // Half a second ahead of each voice: corrected by +12,500 ppm.
    for (int i = 0; i < 50; ++i) {
        mixer.stream_samples(first, fast);
        mixer.stream_samples(second, slow);
    }
    mixer.start(0, { .sound = first });
    mixer.start(1, { .sound = second });
    std::vector<std::int16_t> out(BUFFER_SAMPLES);
    for (auto _ : state) {
        mixer.stream_samples(first, fast);
        mixer.stream_samples(second, slow);
        mixer.render(out);
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}
BENCHMARK(BM_RenderTwoStreams);

} // namespace
