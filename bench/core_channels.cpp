// The channel sweep with nothing to change: it runs after every event while
// a tab lacks its decoder, so it must stay cheap. 64 tabs over four
// windows; each window's active tab is given up (it would have its decoder),
// the other tabs were never shown and sleep, half of them network channels
// whose fetchers run.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/trusted_core/channels.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace brimtal::trusted_core;

constexpr std::uint32_t TABS_PER_WINDOW = 16;
constexpr std::uint32_t WINDOWS = 4;

brimtal::session::tab::Tab tab_of(std::uint32_t channel)
{
    brimtal::session::tab::Tab tab;
    tab.record.number = channel;
    if (channel % 2 == 0)
        tab.record.fetch_address = "https://teletext.example/channel/" + std::to_string(channel);
    return tab;
}

void sweep_64_tabs(benchmark::State& state)
{
    brimtal::session::Session session;
    std::uint32_t channel = 1;
    for (std::uint32_t w = 0; w < WINDOWS; ++w) {
        std::vector<brimtal::session::tab::Tab> tabs;
        for (std::uint32_t t = 0; t < TABS_PER_WINDOW; ++t)
            tabs.push_back(tab_of(channel++));
        if (w == 0)
            session.tabs = std::move(tabs);
        else
            session.windows.push_back({ .tabs = std::move(tabs), .active = 0, .number = w + 1 });
    }
    auto events = channel::make<CoreEvent>();
    Core core = Core::make(std::move(session), {}, {}, std::nullopt, *events.sender, nullptr, nullptr);
    for (std::uint32_t w = 0; w < WINDOWS; ++w)
        core.channels.give_up_decoder(w * TABS_PER_WINDOW + 1);
    // The fetchers run: entries with no process behind them.
    for (std::uint32_t c = 2; c < channel; c += 2)
        core.channels.add_fetcher(c, FetcherHelper {});

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const auto before = brimtal_base::testing::allocation_count();
        auto swept = start_channel(core);
        allocations += brimtal_base::testing::allocation_count() - before;
        if (!swept) state.SkipWithError(swept.error().c_str());
        benchmark::DoNotOptimize(swept);
    }
    state.counters["allocations"]
        = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(sweep_64_tabs)->Unit(benchmark::kMicrosecond);

} // namespace
