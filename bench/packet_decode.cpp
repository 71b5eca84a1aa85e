// Packets per second of brimtal_core::packet::decode over a real recording
// (every byte of the file bit-reversed) and over packets of each kind.
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace brimtal_core::packet;

// Bit n moves to bit 7 - n, so 0x01 becomes 0x80 and 0x27 becomes 0xE4. Applying it twice gives
// the byte back.
std::uint8_t reverse_bits(std::uint8_t byte)
{
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        reversed = static_cast<std::uint8_t>(reversed | ((byte >> bit) & 1) << (7 - bit));
    return reversed;
}

// Undoes the file's bit reversal before timing, so that run() measures decode() alone. A file that
// cannot be opened yields no bytes and so an empty list, which run() reports.
std::vector<Packet> recording()
{
    std::ifstream file(std::string(BRIMTAL_TESTDATA_DIR) + "/t42/vbit2-qtm-examples-10s-bitreversed.t42",
                       std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Packet> packets;
    // Adding before comparing keeps the unsigned arithmetic from wrapping on an empty file. A
    // partial packet at the end is dropped: two and a half packets give two.
    for (std::size_t at = 0; at + PACKET_BYTES <= data.size(); at += PACKET_BYTES) {
        Packet packet;
        for (std::size_t i = 0; i < PACKET_BYTES; ++i)
            packet.bytes[i] = reverse_bits(static_cast<std::uint8_t>(data[at + i]));
        packets.push_back(packet);
    }
    return packets;
}

void run(benchmark::State& state, const std::vector<Packet>& packets)
{
    // An empty list would time a loop that decodes nothing, so it is reported as an error instead.
    if (packets.empty()) {
        state.SkipWithError("no packets");
        return;
    }
    for (auto _ : state)
        for (const Packet& packet : packets) {
            auto decoded = decode(packet);
            benchmark::DoNotOptimize(decoded);
        }
    // An item is one packet, not one pass over the list: 500 iterations over 1,000 packets count
    // as 500,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * packets.size()));
}

void BM_DecodeRecording(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static list is read from disk only once.
    static const std::vector<Packet> packets = recording();
    run(state, packets);
}
BENCHMARK(BM_DecodeRecording);

void BM_DecodeRows(benchmark::State& state)
{
    // A thousand copies of one packet, so each decode takes the same path and the figure belongs
    // to this kind alone.
    const std::vector<Packet> packets(1000, encode::row(1, 7, std::array<std::uint8_t, 40> {}));
    run(state, packets);
}
BENCHMARK(BM_DecodeRows);

void BM_DecodeHeaders(benchmark::State& state)
{
    const std::vector<Packet> packets(1000, header::encode::header(1, 0x23, 0x0001, 0, std::array<std::uint8_t, 32> {}));
    run(state, packets);
}
BENCHMARK(BM_DecodeHeaders);

void BM_DecodeTripletPackets(benchmark::State& state)
{
    const std::vector<Packet> packets(
        1000, triplets::encode::triplet_packet(1, 26, 0, std::array<triplets::Triplet, 13> {}));
    run(state, packets);
}
BENCHMARK(BM_DecodeTripletPackets);

void BM_DecodePageEnhancement(benchmark::State& state)
{
    const std::vector<Packet> packets(1000, page_data::encode::page_enhancement(1, 0, 0, 0, {}));
    run(state, packets);
}
BENCHMARK(BM_DecodePageEnhancement);

} // namespace
