// Throughput of the transport-stream and PES readers over real recordings fed
// in chunks of 64 KiB, the largest chunk of stream data a decoder receives:
// the French capture (one teletext service among video and sound) in 188 and
// 204-byte packets, the teletext-only stream of the TTI inserter, and the
// French teletext PES stream.
#include "brimtal_formats/pes.hpp"
#include "brimtal_formats/transport/reader.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <iterator>
#include <string>
#include <vector>

// Every allocation of this program is counted (brimtal_base/testing), so
// that the benchmark shows that readers allocate nothing while reading.

namespace {

using namespace brimtal_formats;

constexpr std::size_t CHUNK_BYTES = 65'536;

std::vector<std::uint8_t> recording(const char* name)
{
    std::ifstream in(std::string(BRIMTAL_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The same packets with 16 bytes of Reed-Solomon parity room after each.
std::vector<std::uint8_t> with_parity(const std::vector<std::uint8_t>& packets_188)
{
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at + 188 <= packets_188.size(); at += 188) {
        out.insert(out.end(), packets_188.begin() + static_cast<std::ptrdiff_t>(at),
                   packets_188.begin() + static_cast<std::ptrdiff_t>(at + 188));
        out.insert(out.end(), 16, 0xA5);
    }
    return out;
}

template <typename MakeReader>
void read_stream(benchmark::State& state, MakeReader make_reader, const std::vector<std::uint8_t>& input)
{
    if (input.empty()) {
        state.SkipWithError("recording not found");
        return;
    }
    std::size_t packets = 0;
    auto sink = [&packets](const item::Item& item) {
        packets += std::holds_alternative<item::Item::Packet>(item.value);
        benchmark::DoNotOptimize(&item);
    };
    const std::size_t allocations_before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        auto reader = make_reader();
        std::span<const std::uint8_t> rest(input);
        while (!rest.empty()) {
            std::size_t size = std::min(CHUNK_BYTES, rest.size());
            reader.feed(rest.first(size), sink);
            rest = rest.subspan(size);
        }
        reader.finish(sink);
    }
    const std::size_t allocated = brimtal_base::testing::allocation_count() - allocations_before;
    benchmark::DoNotOptimize(packets);
    state.counters["allocations"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}

transport::reader::TsOptions ts_options(detect::TsVariant variant, std::optional<std::uint16_t> pid = std::nullopt)
{
    transport::reader::TsOptions options;
    options.variant = variant;
    options.pid = pid;
    return options;
}

void BM_Ts188French(benchmark::State& state)
{
    static const auto input = recording("ts/tsduck-test012-arte-fr.ts");
    read_stream(state, [] { return transport::reader::TsReader(ts_options(detect::TsVariant::Search)); }, input);
}

void BM_Ts204French(benchmark::State& state)
{
    static const auto input = with_parity(recording("ts/tsduck-test012-arte-fr.ts"));
    read_stream(state, [] { return transport::reader::TsReader(ts_options(detect::TsVariant::Search)); }, input);
}

void BM_Ts188TeletextOnly(benchmark::State& state)
{
    static const auto input = recording("ts/vbit2-qtm-examples-30s-nopmt.ts");
    read_stream(state, [] { return transport::reader::TsReader(ts_options(detect::TsVariant::Search, 0x20)); },
                input);
}

void BM_Ts204TeletextOnly(benchmark::State& state)
{
    static const auto input = with_parity(recording("ts/vbit2-qtm-examples-30s-nopmt.ts"));
    read_stream(state, [] { return transport::reader::TsReader(ts_options(detect::TsVariant::Search, 0x20)); },
                input);
}

void BM_PesFrench(benchmark::State& state)
{
    static const auto input = recording("pes/tsduck-test012-arte-fr.pes");
    read_stream(state, [] { return pes::PesReader({}); }, input);
}

BENCHMARK(BM_Ts188French);
BENCHMARK(BM_Ts204French);
BENCHMARK(BM_Ts188TeletextOnly);
BENCHMARK(BM_Ts204TeletextOnly);
BENCHMARK(BM_PesFrench);

} // namespace
