// The CELT layer of the Opus decoder: decode_frame per 20 ms frame on the two
// CELT test vectors (full band at 64 kb/s CBR, wide band at 24 kb/s), and one
// 20 ms concealment (pitch and noise). Beside them, libopus decoding the same
// packets and concealing a loss, when it is installed, for the budget (ours
// within 1.5 times libopus's time). Counter "allocations" must stay 0.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <optional>
#include <string>
#include <vector>

#if BRIMTAL_HAVE_LIBOPUS
#include <opus.h>
#endif

namespace {

using namespace brimtal_opus;

struct Vector {
    const char* file;
    int end_band;
};

constexpr Vector full_band { "celt-fb-64k-cbr.bit", 21 };
constexpr Vector wide_band { "celt-wb-24k.bit", 17 };

void decode_frames(benchmark::State& state, Vector v)
{
    auto packets = vectors::read_vector(v.file);
    if (!packets || packets->empty()) {
        state.SkipWithError("missing test data file");
        return;
    }
    auto decoder = celt::CeltDecoder::make();
    decoder.end_band = v.end_band;
    std::array<std::int16_t, 960> out {};
    std::size_t next = 0;
    std::size_t allocations = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        const auto& p = (*packets)[next];
        auto frame = std::span<const std::uint8_t>(p.bytes).subspan(1);
        auto result
            = celt::decode_frame(decoder, frame, out, celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        next = next + 1 == packets->size() ? 0 : next + 1;
    }
    state.counters["allocations"]
        = static_cast<double>(brimtal_base::testing::allocation_count() - allocations);
}

void BM_CeltDecodeFullBand(benchmark::State& state)
{
    decode_frames(state, full_band);
}
void BM_CeltDecodeWideBand(benchmark::State& state)
{
    decode_frames(state, wide_band);
}

// A decoder that has decoded the first 50 packets of the full-band vector.
std::optional<celt::CeltDecoder> warmed_up()
{
    auto packets = vectors::read_vector(full_band.file);
    if (!packets || packets->size() < 50) return std::nullopt;
    auto decoder = celt::CeltDecoder::make();
    std::array<std::int16_t, 960> out {};
    for (std::size_t i = 0; i < 50; ++i) {
        auto frame = std::span<const std::uint8_t>((*packets)[i].bytes).subspan(1);
        (void)celt::decode_frame(decoder, frame, out, celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
    }
    return decoder;
}

// One concealed frame from the same state each time (its copy is timed too).
void conceal_frame(benchmark::State& state, int loss_duration)
{
    auto ready = warmed_up();
    if (!ready) {
        state.SkipWithError("missing test data file");
        return;
    }
    ready->loss_duration = loss_duration;
    std::array<std::int16_t, 960> out {};
    auto decoder = *ready;
    std::size_t allocations = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        decoder = *ready;
        auto result
            = celt::decode_frame(decoder, {}, out, celt::FrameSize::Ms20, nullptr, celt::Mix::Replace);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocations"]
        = static_cast<double>(brimtal_base::testing::allocation_count() - allocations);
}

void BM_CeltConcealPitch(benchmark::State& state)
{
    conceal_frame(state, 0);
}
void BM_CeltConcealNoise(benchmark::State& state)
{
    conceal_frame(state, 40);
}

BENCHMARK(BM_CeltDecodeFullBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CeltDecodeWideBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CeltConcealPitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CeltConcealNoise)->Unit(benchmark::kMicrosecond);

#if BRIMTAL_HAVE_LIBOPUS
void libopus_decode(benchmark::State& state, Vector v)
{
    auto packets = vectors::read_vector(v.file);
    if (!packets || packets->empty()) {
        state.SkipWithError("missing test data file");
        return;
    }
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::array<opus_int16, 960> out {};
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& p = (*packets)[next];
        int n = opus_decode(
            decoder, p.bytes.data(), static_cast<opus_int32>(p.bytes.size()), out.data(), 960, 0);
        benchmark::DoNotOptimize(n);
        next = next + 1 == packets->size() ? 0 : next + 1;
    }
    opus_decoder_destroy(decoder);
}

void BM_LibopusDecodeFullBand(benchmark::State& state)
{
    libopus_decode(state, full_band);
}
void BM_LibopusDecodeWideBand(benchmark::State& state)
{
    libopus_decode(state, wide_band);
}

// libopus's first concealed frame after 50 decoded ones (its state is reset
// by decoding the 50 again every 64 iterations, outside the timing).
void BM_LibopusConceal(benchmark::State& state)
{
    auto packets = vectors::read_vector(full_band.file);
    if (!packets || packets->size() < 50) {
        state.SkipWithError("missing test data file");
        return;
    }
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::array<opus_int16, 960> out {};
    auto prime = [&] {
        for (std::size_t i = 0; i < 50; ++i) {
            int n = opus_decode(decoder, (*packets)[i].bytes.data(),
                static_cast<opus_int32>((*packets)[i].bytes.size()), out.data(), 960, 0);
            benchmark::DoNotOptimize(n);
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        prime();
        state.ResumeTiming();
        int n = opus_decode(decoder, nullptr, 0, out.data(), 960, 0);
        benchmark::DoNotOptimize(n);
    }
    opus_decoder_destroy(decoder);
}

BENCHMARK(BM_LibopusDecodeFullBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibopusDecodeWideBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibopusConceal)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
