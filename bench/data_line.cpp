// The data-line checks every packet of a decoder's stream passes: whether
// it carries an input record, and the fragment parser on data-line packets.
#include "brimtal_audio/idl/fragment.hpp"
#include "brimtal_audio/record/frame.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_input/carriage.hpp"
#include "decoder/engine/side_input.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using Packet = std::array<std::uint8_t, 42>;

Packet data_line_packet()
{
    using brimtal_core::ecc::hamming84_encode;
    Packet p {};
    p[0] = hamming84_encode(0xC);
    p[1] = hamming84_encode(0xF);
    p[2] = hamming84_encode(0x8);
    p[3] = hamming84_encode(0x3);
    std::vector<std::uint8_t> frame { 2, 5, 0, 6, 0xFF, 1, 2, 0x80, 0x80, 4 };
    const std::uint32_t crc = brimtal_audio::record::frame::crc32(frame);
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(crc >> shift));
    std::copy(frame.begin(), frame.end(), p.begin() + 6);
    const std::uint16_t fcs = brimtal_audio::idl::crc16(std::span(p).subspan(4, 36));
    p[40] = static_cast<std::uint8_t>(fcs >> 8);
    p[41] = static_cast<std::uint8_t>(fcs);
    return p;
}

// A page packet (magazine 1, row 5): what nearly every packet of a stream is.
Packet page_packet()
{
    using brimtal_core::ecc::hamming84_encode;
    Packet p {};
    p.fill(0x20);
    p[0] = hamming84_encode(0x1 | (5 & 1) << 3);
    p[1] = hamming84_encode(5 >> 1);
    return p;
}

void BM_IsInputPacketOnPagePackets(benchmark::State& state)
{
    const Packet p = page_packet();
    for (auto _ : state) benchmark::DoNotOptimize(brimtal_input::carriage::is_input_packet(p));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_IsInputPacketOnPagePackets);

void BM_IsInputPacketOnInputPackets(benchmark::State& state)
{
    const Packet p = data_line_packet();
    for (auto _ : state) benchmark::DoNotOptimize(brimtal_input::carriage::is_input_packet(p));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_IsInputPacketOnInputPackets);

void BM_FragmentOfADataLinePacket(benchmark::State& state)
{
    const Packet p = data_line_packet();
    for (auto _ : state) benchmark::DoNotOptimize(brimtal_audio::idl::fragment(p));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FragmentOfADataLinePacket);

// The engine's per-packet path before acquisition: the input filter and the
// sound receiver, over a stream of page packets with one input record in 100.
void BM_TakeDataLine(benchmark::State& state)
{
    auto engine = decoder::engine::Engine::with_store(16);
    const Packet page = page_packet();
    const Packet input = data_line_packet();
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder::engine::take_data_line(engine, ++n % 100 == 0 ? input : page));
        if (engine.control_queue.size() > 200) engine.control_queue.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TakeDataLine);

} // namespace
