// Throughput of the T42 and sliced VBI readers over a 1 MiB-ish stream fed
// in chunks of 64 KiB, the largest chunk of stream data a decoder receives.
#include "brimtal_formats/sliced/reader.hpp"
#include "brimtal_formats/t42.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace brimtal_formats;

// At 42 bytes each, the bare packets make 1,050,000 bytes, just over 1 MiB; prefixes and suffixes
// add to that.
constexpr std::size_t PACKETS = 25'000;
constexpr std::size_t CHUNK_BYTES = 65'536;

// Builds count records of prefix, 42 random bytes and zero suffix. prefix_bytes must not exceed
// the length of prefix, because the copy runs that far from its beginning.
std::vector<std::uint8_t> random_packet_bytes(std::size_t count, std::size_t prefix_bytes,
                                              std::initializer_list<std::uint8_t> prefix, std::size_t suffix_bytes)
{
    // A fixed seed gives the same stream on every run, so that results can be compared.
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(prefix_bytes));
        for (int b = 0; b < 42; ++b)
            bytes.push_back(static_cast<std::uint8_t>(random()));
        bytes.insert(bytes.end(), suffix_bytes, 0);
    }
    return bytes;
}

// Takes a factory rather than a reader because each iteration needs a new one, with nothing left
// over from the previous stream. Making the reader and finishing it are timed too. chunk_bytes
// must not be zero, or the loop would never shrink the rest.
template <typename MakeReader>
void read_stream(benchmark::State& state, MakeReader make_reader, const std::vector<std::uint8_t>& input,
                 std::size_t chunk_bytes)
{
    std::size_t packets = 0;
    auto sink = [&packets](const item::Item& item) {
        // Adds 1 for a packet and 0 for any other kind of item.
        packets += std::holds_alternative<item::Item::Packet>(item.value);
        benchmark::DoNotOptimize(&item);
    };
    for (auto _ : state) {
        auto reader = make_reader();
        std::span<const std::uint8_t> rest(input);
        while (!rest.empty()) {
            // The last chunk may be shorter: 1,050,000 bytes make 16 chunks of 65,536 and one of
            // 1,424.
            std::size_t size = std::min(chunk_bytes, rest.size());
            reader.feed(rest.first(size), sink);
            rest = rest.subspan(size);
        }
        reader.finish(sink);
    }
    benchmark::DoNotOptimize(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // The sink counts over all iterations, so dividing gives the packets found in one pass over
    // the stream.
    state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}

void BM_T42Bare(benchmark::State& state)
{
    // Built once and shared by repeated calls and by both chunk sizes.
    static const auto input = random_packet_bytes(PACKETS, 0, {}, 0);
    read_stream(state, [] { return t42::T42Reader({ .variant = detect::T42Variant::Bare }); }, input,
                static_cast<std::size_t>(state.range(0)));
}

void BM_T42BitReversed(benchmark::State& state)
{
    // Reversed random bytes are still random, so the input needs no reversal of its own.
    static const auto input = random_packet_bytes(PACKETS, 0, {}, 0);
    read_stream(state, [] { return t42::T42Reader({ .variant = detect::T42Variant::BitReversed }); }, input,
                static_cast<std::size_t>(state.range(0)));
}

void BM_T42RunIn(benchmark::State& state)
{
    // Each record is 3 + 42 = 45 bytes, so a 1,000-byte chunk ends 10 bytes into its 23rd record.
    static const auto input = random_packet_bytes(PACKETS, 3, { 0x55, 0x55, 0x27 }, 0);
    read_stream(state, [] { return t42::T42Reader({ .variant = detect::T42Variant::RunIn }); }, input,
                static_cast<std::size_t>(state.range(0)));
}

// Each record is 16 + 42 + 6 = 64 bytes, which makes a stream of 1,600,000 bytes.
void BM_Sliced(benchmark::State& state)
{
    // Little-endian teletext records: identifier 1, field 0, line 21, reserved.
    static const auto input = random_packet_bytes(PACKETS, 16, { 1, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0, 0 }, 6);
    read_stream(state, [] { return sliced::reader::SlicedReader({}); }, input,
                static_cast<std::size_t>(state.range(0)));
}

// 65,536-byte chunks, and 1,000-byte chunks that split records everywhere.
BENCHMARK(BM_T42Bare)->Arg(CHUNK_BYTES)->Arg(1000);
BENCHMARK(BM_T42BitReversed)->Arg(CHUNK_BYTES);
BENCHMARK(BM_T42RunIn)->Arg(CHUNK_BYTES)->Arg(1000);
// A 65,536-byte chunk holds exactly 1,024 of these records and splits none; a 1,000-byte chunk
// holds 15 and 40 bytes of the next.
BENCHMARK(BM_Sliced)->Arg(CHUNK_BYTES)->Arg(1000);

} // namespace
