// The Opus decoder per configuration beside libopus: decoding a 20 ms packet,
// and concealing a lost one (one packet in five lost, the others decoded
// untimed). The packets are libopus's encoding of three seconds of voice (the
// test data's full-band decoding) in each of the nine configurations the
// sound records use; the mode-switching test vector is decoded too. Each
// iteration times our decoder and libopus on the same packet, one after the
// other, so that both see the same machine load. Reported: our time per
// packet (the median of the calls), "libopus_us" (its median) and "ratio"
// (ours over libopus's; the budget is 1.5). Counter "allocations" must stay 0.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_opus/decoder.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if BRIMTAL_HAVE_LIBOPUS
#include <opus.h>

namespace {

using namespace brimtal_opus;
using Packets = std::vector<std::vector<std::uint8_t>>;

struct Case {
    const char* name;
    int application; // OPUS_APPLICATION_*: voice for SILK and hybrid, low delay for CELT
    int bandwidth;
    int bitrate;
};

constexpr std::array<Case, 9> cases { {
    { "SilkNB", OPUS_APPLICATION_VOIP, OPUS_BANDWIDTH_NARROWBAND, 12000 },
    { "SilkMB", OPUS_APPLICATION_VOIP, OPUS_BANDWIDTH_MEDIUMBAND, 16000 },
    { "SilkWB", OPUS_APPLICATION_VOIP, OPUS_BANDWIDTH_WIDEBAND, 20000 },
    { "HybridSWB", OPUS_APPLICATION_VOIP, OPUS_BANDWIDTH_SUPERWIDEBAND, 32000 },
    { "HybridFB", OPUS_APPLICATION_VOIP, OPUS_BANDWIDTH_FULLBAND, 40000 },
    { "CeltNB", OPUS_APPLICATION_RESTRICTED_LOWDELAY, OPUS_BANDWIDTH_NARROWBAND, 24000 },
    { "CeltWB", OPUS_APPLICATION_RESTRICTED_LOWDELAY, OPUS_BANDWIDTH_WIDEBAND, 32000 },
    { "CeltSWB", OPUS_APPLICATION_RESTRICTED_LOWDELAY, OPUS_BANDWIDTH_SUPERWIDEBAND, 48000 },
    { "CeltFB", OPUS_APPLICATION_RESTRICTED_LOWDELAY, OPUS_BANDWIDTH_FULLBAND, 64000 },
} };

Packets encode(const Case& c)
{
    Packets out;
    const auto voice = vectors::read_pcm("hybrid-fb-40k.dec");
    if (!voice) return out;
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, c.application, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(c.bandwidth));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(c.bitrate));
    std::array<std::uint8_t, decoder::max_packet_bytes> buffer {};
    for (std::size_t at = 0; at + 960 <= voice->size(); at += 960) {
        const int n = opus_encode(encoder, voice->data() + at, 960, buffer.data(), decoder::max_packet_bytes);
        if (n > 0) out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    opus_encoder_destroy(encoder);
    return out;
}

Packets mode_switching()
{
    Packets out;
    if (auto packets = vectors::read_vector("mode-switching.bit"))
        for (auto& p : *packets)
            if (!p.bytes.empty()) out.push_back(p.bytes);
    return out;
}

double micros(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double>& v)
{
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Decoding (`lost_every` 0) or concealing every `lost_every`-th packet,
// ours and libopus's in turn; only those calls are timed.
void run(benchmark::State& state, const Packets& packets, std::size_t lost_every)
{
    if (packets.empty()) {
        state.SkipWithError("missing test data file");
        return;
    }
    using clock = std::chrono::steady_clock;
    auto ours = std::make_unique<decoder::Decoder>(decoder::Decoder::make());
    int error = 0;
    const std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> libopus(
        opus_decoder_create(48000, 1, &error), opus_decoder_destroy);
    std::array<std::int16_t, decoder::frame_samples> out {};
    std::array<opus_int16, decoder::frame_samples> libopus_out {};
    std::vector<double> our_times;
    std::vector<double> libopus_times;
    our_times.reserve(1 << 16);
    libopus_times.reserve(1 << 16);
    std::size_t next = 0;
    const auto decode_both = [&](const std::vector<std::uint8_t>& p) {
        auto result = ours->decode(p, out);
        benchmark::DoNotOptimize(result);
        int n = opus_decode(libopus.get(), p.data(), static_cast<opus_int32>(p.size()), libopus_out.data(),
            decoder::frame_samples, 0);
        benchmark::DoNotOptimize(n);
    };
    const auto advance = [&] {
        if (++next == packets.size()) {
            next = 0;
            ours->reset();
            opus_decoder_ctl(libopus.get(), OPUS_RESET_STATE);
        }
    };
    const std::size_t allocations = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        if (lost_every > 0)
            while (next % lost_every != lost_every - 1) {
                decode_both(packets[next]);
                advance();
            }
        const auto start = clock::now();
        if (lost_every > 0)
            ours->conceal(out);
        else
            (void)ours->decode(packets[next], out);
        const auto middle = clock::now();
        int n = lost_every > 0 ? opus_decode(libopus.get(), nullptr, 0, libopus_out.data(), 960, 0)
                               : opus_decode(libopus.get(), packets[next].data(),
                                   static_cast<opus_int32>(packets[next].size()), libopus_out.data(), 960, 0);
        const auto end = clock::now();
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        if (our_times.size() < our_times.capacity()) {
            our_times.push_back(micros(middle - start));
            libopus_times.push_back(micros(end - middle));
        }
        advance();
    }
    state.counters["allocations"]
        = static_cast<double>(brimtal_base::testing::allocation_count() - allocations);
    const double ours_us = median(our_times);
    const double libopus_us = median(libopus_times);
    state.counters["ours_us"] = ours_us;
    state.counters["libopus_us"] = libopus_us;
    state.counters["ratio"] = libopus_us > 0 ? ours_us / libopus_us : 0;
}

const bool registered = [] {
    for (const auto& c : cases) {
        auto packets = std::make_shared<Packets>(encode(c));
        benchmark::RegisterBenchmark((std::string("BM_OpusDecode") + c.name).c_str(),
            [packets](benchmark::State& s) { run(s, *packets, 0); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_OpusConceal") + c.name).c_str(),
            [packets](benchmark::State& s) { run(s, *packets, 5); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    auto switching = std::make_shared<Packets>(mode_switching());
    benchmark::RegisterBenchmark(
        "BM_OpusDecodeModeSwitching", [switching](benchmark::State& s) { run(s, *switching, 0); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "BM_OpusConcealModeSwitching", [switching](benchmark::State& s) { run(s, *switching, 5); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
#else
// Without libopus there is nothing to compare with.
static void BM_OpusDecoderNeedsLibopus(benchmark::State& state)
{
    for (auto _ : state) { }
    state.SkipWithError("built without libopus");
}
BENCHMARK(BM_OpusDecoderNeedsLibopus);
#endif
