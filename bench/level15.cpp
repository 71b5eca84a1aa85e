// The level 1.5 pass over a page whose 16 packets 26 are full of placements,
// and the triplet classification it rests on.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/packet/triplets.hpp"
#include "brimtal_core/level15.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using brimtal_core::packet::triplets::Triplet;

void BM_TripletFunction(benchmark::State& state)
{
    std::uint32_t value = 0;
    for (auto _ : state) {
        const auto function = Triplet::from_value(value).function();
        benchmark::DoNotOptimize(function);
        // The step is odd, so the value runs through all 262,144 numbers of 18 bits before it
        // repeats, and the compiler cannot work out the result beforehand.
        value = (value + 0x2F1D) & 0x3FFFF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TripletFunction);

void BM_Level15Pass(benchmark::State& state)
{
    brimtal_core::level15::Packets26 packets {};
    for (std::uint8_t d = 0; d < 16; ++d) {
        // Addresses 41 to 56 with mode 0x04 set the active position to rows 1 to 16, one row for
        // each packet.
        packets[d][0] = Triplet {static_cast<std::uint8_t>(41 + d), 0x04, 0};
        for (std::uint8_t k = 1; k < 13; ++k) {
            // The modes rotate by k: 1 gives 0x02, 2 gives 0x12 and 3 gives 0x0F. The addresses 3
            // to 36 stay within the 40 columns.
            const auto mode = static_cast<std::uint8_t>(k % 3 == 0 ? 0x0F : k % 3 == 1 ? 0x02 : 0x10 | (k & 0xF));
            packets[d][k] = Triplet {static_cast<std::uint8_t>(3 * k), mode, static_cast<std::uint8_t>(0x41 + k)};
        }
    }
    auto page = std::make_unique<brimtal_core::compose::ComposedPage>();
    const brimtal_core::compose::CompositionOptions options {.level = brimtal_core::PresentationLevel::LEVEL_1_5};
    for (auto _ : state) {
        // The page is not reset between iterations, so each pass after the first writes over the
        // result of the one before.
        brimtal_core::level15::apply_level15(*page, packets, 0xFFFF, options,
                                               brimtal_core::level15::HeaderPlacements::Allowed);
        // Row 1, column 3 is where the first placement of packet 0 points.
        benchmark::DoNotOptimize(page->cells[1][3]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_Level15Pass);

} // namespace
