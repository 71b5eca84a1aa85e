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
        browser.wall.drawn.push_back({ {}, { 0, interface_core::channel::page_number(slot) } });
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
        browser.wall.drawn.push_back({ {}, { 0, interface_core::channel::page_number(slot) } });
    browser.report_visible();
    for (auto _ : state)
        browser.report_visible();
}
BENCHMARK(BM_ReportVisibleUnchanged);

// A pointer sweeping over a zoomed page whose every row holds four link
// runs: each move re-points the links and tests the wall's hover.
void BM_PointerSweepOverLinkedPage(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.channel.slots[0] = { "INDEX", 2 };
    browser.wall.page_area = interface_core::wall::PageArea { { 0, 0x100 }, { 0, 0, 960, 1000 } };
    browser.wall.zoom(0, 0x100, 0);
    browser.frame_version(0, 0x100, 1);
    interface_core::links::PageLinks links;
    links.version = 1;
    for (std::uint8_t row = 0; row < 25; ++row)
        for (std::uint8_t run = 0; run < 4; ++run)
            links.runs.push_back({ 0, 0, 1, row, static_cast<std::uint8_t>(run * 10), 8 });
    browser.set_links(0, 0x100, std::move(links));
    std::uint64_t now_ms = 0;
    double x = 0;
    double y = 0;
    for (auto _ : state) {
        x = x >= 959 ? 0 : x + 7;
        y = y >= 999 ? 0 : y + 3;
        browser.pointer = interface_core::geometry::Point { x, y };
        benchmark::DoNotOptimize(browser.update_pointing());
        benchmark::DoNotOptimize(browser.wall.hover(++now_ms, x, y));
        browser.outputs.clear();
    }
}
BENCHMARK(BM_PointerSweepOverLinkedPage);

// The same sweep standing still: nothing changes, nothing is pushed.
void BM_PointerStillOverLinkedPage(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.wall.page_area = interface_core::wall::PageArea { { 0, 0x100 }, { 0, 0, 960, 1000 } };
    browser.frame_version(0, 0x100, 1);
    interface_core::links::PageLinks links;
    links.version = 1;
    for (std::uint8_t row = 0; row < 25; ++row)
        for (std::uint8_t run = 0; run < 4; ++run)
            links.runs.push_back({ 0, 0, 1, row, static_cast<std::uint8_t>(run * 10), 8 });
    browser.set_links(0, 0x100, std::move(links));
    browser.pointer = interface_core::geometry::Point { 950, 990 };
    browser.update_pointing();
    for (auto _ : state)
        benchmark::DoNotOptimize(browser.update_pointing());
}
BENCHMARK(BM_PointerStillOverLinkedPage);

} // namespace
