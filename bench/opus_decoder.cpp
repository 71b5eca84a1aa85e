// The Opus decoder per 20 ms packet in each mode (SILK NB and WB, hybrid SWB
// and FB, CELT WB and FB, and the mode-switching stream), beside libopus on
// the same packets when it is installed. A frame should take well under 1% of
// real time (200 us). Counter "allocations" must stay 0.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_opus/decoder.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

#if BRIMTAL_HAVE_LIBOPUS
#include <opus.h>
#endif

namespace {

using namespace brimtal_opus;

// The packets of `file` whose configuration is `config` (any when 0).
std::vector<std::vector<std::uint8_t>> packets_of(const char* file, int config)
{
    std::vector<std::vector<std::uint8_t>> out;
    auto packets = vectors::read_vector(file);
    if (!packets) return out;
    for (auto& p : *packets)
        if (!p.bytes.empty() && (config == 0 || p.bytes[0] >> 3 == config)) out.push_back(p.bytes);
    return out;
}

void ours(benchmark::State& state, const char* file, int config)
{
    const auto packets = packets_of(file, config);
    if (packets.empty()) {
        state.SkipWithError("missing test data file");
        return;
    }
    auto decoder = std::make_unique<decoder::Decoder>(decoder::Decoder::make());
    std::array<std::int16_t, decoder::frame_samples> out {};
    std::size_t next = 0;
    const std::size_t allocations = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto result = decoder->decode(packets[next], out);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        if (++next == packets.size()) {
            next = 0;
            decoder->reset();
        }
    }
    state.counters["allocations"]
        = static_cast<double>(brimtal_base::testing::allocation_count() - allocations);
}

#if BRIMTAL_HAVE_LIBOPUS
void libopus(benchmark::State& state, const char* file, int config)
{
    const auto packets = packets_of(file, config);
    if (packets.empty()) {
        state.SkipWithError("missing test data file");
        return;
    }
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::array<std::int16_t, 960> out {};
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& p = packets[next];
        int n = opus_decode(decoder, p.data(), static_cast<opus_int32>(p.size()), out.data(), 960, 0);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
        if (++next == packets.size()) {
            next = 0;
            opus_decoder_ctl(decoder, OPUS_RESET_STATE);
        }
    }
    opus_decoder_destroy(decoder);
}
#endif

struct Case {
    const char* name;
    const char* file;
    int config;
};

constexpr std::array<Case, 7> cases { {
    { "SilkNB", "silk-nb-12k.bit", 1 },
    { "SilkWB", "silk-wb-20k.bit", 9 },
    { "HybridSWB", "hybrid-swb-32k.bit", 13 },
    { "HybridFB", "hybrid-fb-40k.bit", 15 },
    { "CeltWB", "celt-wb-24k.bit", 23 },
    { "CeltFB", "celt-fb-64k-cbr.bit", 31 },
    { "ModeSwitching", "mode-switching.bit", 0 },
} };

const bool registered = [] {
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark((std::string("BM_OpusDecode") + c.name).c_str(),
            [c](benchmark::State& s) { ours(s, c.file, c.config); })
            ->Unit(benchmark::kMicrosecond);
#if BRIMTAL_HAVE_LIBOPUS
        benchmark::RegisterBenchmark((std::string("BM_LibopusDecode") + c.name).c_str(),
            [c](benchmark::State& s) { libopus(s, c.file, c.config); })
            ->Unit(benchmark::kMicrosecond);
#endif
    }
    return true;
}();

} // namespace
