// The browser model's per-message work: a channel's 800 pages arriving, then
// the report of the page images still needed after a frame.
#include "interface_core/browser/browser.hpp"

#include <benchmark/benchmark.h>

namespace {

using interface_core::browser::Browser;

void BM_AddPage800ThenReportVisible(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    for (std::uint16_t slot = 0; slot < 800; slot += 4)
        browser.wall.visible.push_back({ 0, interface_core::channel::page_number(slot) });
    std::uint64_t now_ms = 0;
    for (auto _ : state) {
        browser.arrivals.clear();
        for (std::uint16_t slot = 0; slot < 800; ++slot) {
            browser.channel.slots[slot].status = 1;
            browser.add_page(0, interface_core::channel::page_number(slot), "NEWS", ++now_ms);
        }
        browser.report_visible();
        browser.outputs.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 800));
}
BENCHMARK(BM_AddPage800ThenReportVisible);

void BM_ReportVisibleUnchanged(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    for (std::uint16_t slot = 0; slot < 800; slot += 4)
        browser.wall.visible.push_back({ 0, interface_core::channel::page_number(slot) });
    browser.report_visible();
    for (auto _ : state) browser.report_visible();
}
BENCHMARK(BM_ReportVisibleUnchanged);

} // namespace
