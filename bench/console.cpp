// The developer console while it is shown: one line per packet of every
// push, and the figures and batches sent to the interface.
#include "core/console.hpp"

#include "brimtal_core/packet/header.hpp"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// A push of 1,000 page-header packets.
std::vector<std::uint8_t> push_of_1000()
{
    std::array<std::uint8_t, 32> text {};
    text.fill('A');
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 1000; ++i) {
        const auto packet = brimtal_core::packet::header::encode::header(
            1, static_cast<std::uint8_t>(i % 0x99), 0, 0, text);
        data.insert(data.end(), packet.bytes.begin(), packet.bytes.end());
    }
    return data;
}

void BM_PacketsPushOf1000(benchmark::State& state)
{
    const auto data = push_of_1000();
    brimtal::console::Console console;
    for (auto _ : state) {
        console.packets(1, 0, brimtal::console::Delivery::Pushed, data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_PacketsPushOf1000);

void BM_ReceivedPushOf1000(benchmark::State& state)
{
    const auto data = push_of_1000();
    brimtal::console::Console console;
    for (auto _ : state) {
        console.received(1, brimtal::console::Delivery::Pushed, true, data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReceivedPushOf1000);

} // namespace
