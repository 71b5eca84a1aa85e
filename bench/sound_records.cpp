// The reassembly stage of the sound receiver: every packet of a decoder's
// stream passes it. The stream here is a sound carousel (a Definition, a
// large Blocks frame and a Control) in which one packet in ten is a
// data-line fragment and the rest are page packets.
#include "brimtal_audio/receiver/assembly.hpp"
#include "brimtal_audio/tests/record_writer.hpp"
#include "brimtal_core/ecc.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using fragment_builder::Packet;
namespace record = brimtal_audio::record;

Packet page_packet(std::uint8_t row)
{
    using brimtal_core::ecc::hamming84_encode;
    Packet p {};
    p.fill(0x20);
    p[0] = hamming84_encode(static_cast<std::uint8_t>(0x1 | (row & 1) << 3));
    p[1] = hamming84_encode(static_cast<std::uint8_t>(row >> 1));
    return p;
}

std::vector<Packet> carousel()
{
    const std::vector<std::uint8_t> data(1000, 0x11);
    const record::Record records[] = {
        record::Definition { .handle = 1, .codec = record::Codec::Pcm, .rate_hz = 8000, .block_size = 1000,
            .total_samples = 5000, .block_count = 10 },
        record::Blocks { .handle = 1, .generation = 0, .first = 0, .data = data },
        record::Control { .channel = 0, .sequence = 1, .operation = record::Operation::Start, .handle = 1,
            .generation = 0, .gain = 100, .fade_ms = 0, .flags = 0, .duck = 0, .page = std::nullopt },
    };
    std::vector<Packet> fragments;
    std::uint8_t number = 0;
    for (const auto& r : records) {
        const auto packets = record_writer::packets(r, number++);
        fragments.insert(fragments.end(), packets.begin(), packets.end());
    }
    std::vector<Packet> stream;
    for (const Packet& f : fragments) {
        for (std::uint8_t row = 1; row <= 9; ++row) stream.push_back(page_packet(row));
        stream.push_back(f);
    }
    return stream;
}

void BM_ReassemblyOneInTenAFragment(benchmark::State& state)
{
    const auto stream = carousel();
    brimtal_audio::receiver::Reassembly reassembly;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reassembly.packet(stream[i]));
        if (++i == stream.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["records"] = static_cast<double>(reassembly.counts().records);
}
BENCHMARK(BM_ReassemblyOneInTenAFragment);

// Fragments only: the cost of a data-line packet on its own.
void BM_ReassemblyFragmentsOnly(benchmark::State& state)
{
    std::vector<Packet> fragments;
    for (const Packet& p : carousel())
        if (p[0] == fragment_builder::packet({}, {})[0]) fragments.push_back(p);
    brimtal_audio::receiver::Reassembly reassembly;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reassembly.packet(fragments[i]));
        if (++i == fragments.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReassemblyFragmentsOnly);

} // namespace
