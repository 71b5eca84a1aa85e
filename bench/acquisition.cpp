// Decoder::push over a long stream of eight interleaved magazines, with the
// decoder process's store sizes (256 page slots, its default, and 4,096, its
// limit). Every header makes the store choose a slot; once the store is full
// every new page evicts the oldest one.
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_core/packet/page_data.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <vector>

namespace {

using namespace brimtal_core;

using brimtal_core::ecc::with_odd_parity;

template<std::size_t N>
std::array<std::uint8_t, N> text(std::uint32_t seed)
{
    std::array<std::uint8_t, N> bytes {};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = with_odd_parity(static_cast<std::uint8_t>(0x20 + (seed * 31 + i * 7) % 0x5F));
    return bytes;
}

// `pages_per_magazine` decimal pages (with sub-pages beyond 100) in each of
// the eight magazines, sent in parallel: a header, packet 28/0 and rows 1
// to 24 per page, the magazines taking turns packet by packet.
std::vector<packet::Packet> stream(std::size_t pages_per_magazine)
{
    std::array<std::vector<packet::Packet>, 8> magazines;
    for (std::uint8_t m = 1; m <= 8; ++m) {
        auto& out = magazines[m & 7];
        for (std::size_t i = 0; i < pages_per_magazine; ++i) {
            const auto page = static_cast<std::uint8_t>((i % 100) / 10 << 4 | (i % 10));
            const auto subcode = static_cast<std::uint16_t>(i / 100);
            out.push_back(packet::header::encode::header(m, page, subcode, 0, text<32>(static_cast<std::uint32_t>(i))));
            out.push_back(packet::page_data::encode::page_enhancement(m, 0, 0, 0, {}));
            for (std::uint8_t r = 1; r <= 24; ++r)
                out.push_back(packet::encode::row(m, r, text<40>(static_cast<std::uint32_t>(i * 25 + r))));
        }
    }
    std::vector<packet::Packet> all;
    for (std::size_t k = 0; k < magazines[1].size(); ++k)
        for (const auto& m : magazines)
            all.push_back(m[k]);
    return all;
}

void BM_Push(benchmark::State& state)
{
    const auto slots_count = static_cast<std::size_t>(state.range(0));
    const auto packets = stream(static_cast<std::size_t>(state.range(1)));
    std::vector<acq::store::StoredPage> slots(slots_count);
    std::vector<acq::enhancement::EnhancementEntry> entries(158);
    std::vector<acq::enhancement::EnhancementPacket> pool(1392);
    auto decoder = acq::Decoder::with_enhancement_store(slots, acq::enhancement::EnhancementStore(entries, pool), {});

    std::size_t events = 0;
    std::uint64_t time = 0;
    for (auto _ : state) {
        for (const auto& p : packets)
            decoder.push(p, {}, time += 64, [&](const acq::Event&) { ++events; });
    }
    benchmark::DoNotOptimize(events);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * packets.size()));
    state.counters["packets_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * packets.size()), benchmark::Counter::kIsRate);
}

// 100 pages a magazine (800, every one fits 4,096 slots) and 600 (4,800:
// both stores overflow and evict on every header).
BENCHMARK(BM_Push)->ArgNames({"slots", "pages_per_magazine"})->Args({256, 100})->Args({4096, 100})->Args({256, 600})->Args({4096, 600})->Unit(benchmark::kMillisecond);

} // namespace
