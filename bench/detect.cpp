// Format detection over the 13,500 bytes the automatic reader and the
// launcher pass it. The worst case reaches the T42 and sliced scoring after
// nearly every transport-stream candidate has shown three sync bytes of
// four; the others are a real recording and noise. Last, the automatic
// reader fed a recording one byte at a time, which runs detection after
// every byte until it decides. Counter "allocations" is the heap
// allocations per call, which must stay 0.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "brimtal_formats/detect/scoring.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>


namespace {

using namespace brimtal_formats::detect::scoring;
using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(DETECTION_BYTES);
    for (auto& byte : bytes) {
        do
            byte = static_cast<std::uint8_t>(random());
        while (byte == 0x47);
    }
    return bytes;
}

// Sync bytes over the first three 188-byte packets and a bit more: every
// 188-byte candidate fails only at its fourth sync byte, most 192 and
// 204-byte ones too.
Bytes near_transport_stream()
{
    Bytes bytes = noise(1);
    std::fill_n(bytes.begin(), 3 * 188, std::uint8_t { 0x47 });
    return bytes;
}

Bytes recording()
{
    std::ifstream in(std::string(BRIMTAL_TESTDATA_DIR) + "/t42/vbit2-qtm-examples-10s-runin45.bin", std::ios::binary);
    Bytes bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    bytes.resize(DETECTION_BYTES);
    return bytes;
}

void run(benchmark::State& state, const Bytes& bytes, EndOfInput end)
{
    std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        Detection detection = detect(bytes, end);
        benchmark::DoNotOptimize(detection);
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before),
                                                       benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DetectWorstCase(benchmark::State& state)
{
    static const Bytes bytes = near_transport_stream();
    run(state, bytes, EndOfInput::No);
}
BENCHMARK(BM_DetectWorstCase);

void BM_DetectWorstCaseAtEnd(benchmark::State& state)
{
    static const Bytes bytes = near_transport_stream();
    run(state, bytes, EndOfInput::Yes);
}
BENCHMARK(BM_DetectWorstCaseAtEnd);

void BM_DetectNoise(benchmark::State& state)
{
    static const Bytes bytes = noise(2);
    run(state, bytes, EndOfInput::No);
}
BENCHMARK(BM_DetectNoise);

void BM_DetectRunInRecording(benchmark::State& state)
{
    static const Bytes bytes = recording();
    run(state, bytes, EndOfInput::No);
}
BENCHMARK(BM_DetectRunInRecording);

void BM_AutoReaderByteByByte(benchmark::State& state)
{
    static const Bytes bytes = recording();
    std::size_t items = 0;
    auto sink = [&items](const brimtal_formats::item::Item& item) {
        ++items;
        benchmark::DoNotOptimize(&item);
    };
    std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        brimtal_formats::detect::automatic::AutoReader reader({});
        for (std::size_t at = 0; at < bytes.size(); ++at)
            reader.feed(std::span(bytes).subspan(at, 1), sink);
        reader.finish(sink);
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before),
                                                       benchmark::Counter::kAvgIterations);
    state.counters["items"] = static_cast<double>(items) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AutoReaderByteByByte)->Unit(benchmark::kMillisecond);

} // namespace
