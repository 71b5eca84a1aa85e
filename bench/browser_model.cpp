// The browser model's per-message work: a channel's 800 pages arriving, then
// the report of the page images still needed after a frame.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"

#include <benchmark/benchmark.h>

namespace {

using interface_core::browser::Browser;

void BM_AddPage800ThenReportVisible(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    // Every fourth slot counts as drawn, 200 of the 800 pages, so the report has both drawn and
    // undrawn pages to deal with.
    for (std::uint16_t slot = 0; slot < 800; slot += 4)
        browser.wall_map.wall.drawn.push_back({ {}, { 0, interface_types::channel::page_number(slot) } });
    // Kept outside the loop so that time never runs backwards between rounds; each round moves it
    // on by 800 ms.
    std::uint64_t now_ms = 0;
    for (auto _ : state) {
        // The browser lives through all rounds, so the lists are emptied by hand or they would
        // grow with the iteration count. From the second round on, the same 800 page numbers are
        // added again with later times.
        browser.arrivals.clear();
        for (std::uint16_t slot = 0; slot < 800; ++slot) {
            browser.channel.slots[slot].status = 1;
            browser.add_page(0, interface_types::channel::page_number(slot), "NEWS", ++now_ms);
        }
        browser.report_visible();
        browser.outputs.clear();
    }
    // Counted per page, so the cost of the single report is spread over 800 additions.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 800));
}
BENCHMARK(BM_AddPage800ThenReportVisible);

void BM_ReportVisibleUnchanged(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    for (std::uint16_t slot = 0; slot < 800; slot += 4)
        browser.wall_map.wall.drawn.push_back({ {}, { 0, interface_types::channel::page_number(slot) } });
    // The first report is made untimed; the timed ones then find the drawn pages just as they
    // were.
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
    // An area of 960 x 1000, which the bounds of the sweep below must match.
    browser.wall_map.wall.page_area = interface_core::wall::PageArea { { 0, 0x100 }, { 0, 0, 960, 1000 } };
    browser.wall_map.wall.zoom(0, 0x100, 0);
    browser.frame_version(0, 0x100, 1);
    interface_core::links::PageLinks links;
    // The same version as the one given to frame_version, so that links and frame speak of the
    // same state of the page.
    links.version = 1;
    // 25 rows of four runs make 100 runs, with run * 10 giving 0, 10, 20 and 30 in each row.
    for (std::uint8_t row = 0; row < 25; ++row)
        for (std::uint8_t run = 0; run < 4; ++run)
            links.runs.push_back({ 0, 0, 1, row, static_cast<std::uint8_t>(run * 10), 8 });
    browser.set_links(0, 0x100, std::move(links));
    std::uint64_t now_ms = 0;
    double x = 0;
    double y = 0;
    for (auto _ : state) {
        // x goes 0, 7, ... 959 and y goes 0, 3, ... 999 before starting over, so both stay inside
        // the page area. Their cycles of 138 and 334 steps differ in length, and the path repeats
        // only after 23,046 moves.
        x = x >= 959 ? 0 : x + 7;
        y = y >= 999 ? 0 : y + 3;
        // Set directly instead of through pointer_moved, so that only the two calls below are
        // measured.
        browser.pointer = interface_core::geometry::Point { x, y };
        benchmark::DoNotOptimize(browser.update_pointing());
        benchmark::DoNotOptimize(browser.wall_map.wall.hover(++now_ms, x, y));
        browser.outputs.clear();
    }
}
BENCHMARK(BM_PointerSweepOverLinkedPage);

// The same sweep standing still: nothing changes, nothing is pushed.
void BM_PointerStillOverLinkedPage(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.wall_map.wall.page_area = interface_core::wall::PageArea { { 0, 0x100 }, { 0, 0, 960, 1000 } };
    browser.frame_version(0, 0x100, 1);
    interface_core::links::PageLinks links;
    links.version = 1;
    for (std::uint8_t row = 0; row < 25; ++row)
        for (std::uint8_t run = 0; run < 4; ++run)
            links.runs.push_back({ 0, 0, 1, row, static_cast<std::uint8_t>(run * 10), 8 });
    browser.set_links(0, 0x100, std::move(links));
    browser.pointer = interface_core::geometry::Point { 950, 990 };
    // Run once untimed, so that each timed call finds the pointer where the last one left it: at
    // (950, 990), inside the page area near its lower right corner.
    browser.update_pointing();
    for (auto _ : state)
        benchmark::DoNotOptimize(browser.update_pointing());
}
BENCHMARK(BM_PointerStillOverLinkedPage);

// A window whose channel has 800 pages that all arrived and were updated
// within the last second.
Browser busy_window()
{
    Browser browser = Browser::create(true, 0);
    for (std::uint16_t slot = 0; slot < 800; ++slot) {
        // Both calls use time 1000. Callers that want the window busy must ask about a moment less
        // than a second later, as those passing 1500 do.
        browser.add_page(0, interface_types::channel::page_number(slot), "NEWS", 1000);
        browser.page_updated(0, interface_types::channel::page_number(slot), 1000);
    }
    return browser;
}

// Allocations per iteration, reported beside the time.
void count_allocations(benchmark::State& state, std::size_t before)
{
    // kAvgIterations divides the total by the iterations, so one allocation in 1,000 rounds shows
    // as 0.001. The caller has to read the count after its set-up and right before the loop, or
    // the set-up is counted too.
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(brimtal_base::testing::allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void BM_FrameIntervalBusy(benchmark::State& state)
{
    Browser browser = busy_window();
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state)
        benchmark::DoNotOptimize(browser.frame_interval(1500));
    count_allocations(state, before);
}
BENCHMARK(BM_FrameIntervalBusy);

void BM_SettleNothingChanges(benchmark::State& state)
{
    // Time stays at 1500 in every call, so no call has elapsed time to act on.
    Browser browser = busy_window();
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state)
        benchmark::DoNotOptimize(browser.settle(1500));
    count_allocations(state, before);
}
BENCHMARK(BM_SettleNothingChanges);

// A key into a page that takes typing, echoed and confirmed.
void BM_KeyIntoTypingPage(benchmark::State& state)
{
    Browser browser = busy_window();
    browser.wall_map.wall.zoom(0, 0x100, 0);
    interface_core::browser::TypingState typing;
    // The same page as the one zoomed above; the keys below go to it.
    typing.page = { 0, 0x100 };
    typing.active = true;
    typing.caret_visible = true;
    typing.caret = { 0, 0, 40, interface_core::browser::typing::ECHO };
    browser.set_typing(typing, 0);
    // Reserved before the count is read, so that growing the list is not charged to the keys;
    // clearing a vector keeps its capacity.
    browser.outputs.reserve(64);
    const std::size_t before = brimtal_base::testing::allocation_count();
    std::uint64_t now_ms = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(browser.terminal_key(0, 0, 'a', 0, "a", 'a', ++now_ms));
        // The echoes are dropped at 40, the number also given in the caret, so that typing can go
        // on for any number of rounds. The test is for equality and so relies on a key adding at
        // most one echo.
        if (browser.echoes.size() == 40) browser.echoes.clear();
        browser.outputs.clear();
    }
    count_allocations(state, before);
}
BENCHMARK(BM_KeyIntoTypingPage);

// A pointer sweeping over a whole window: 64 tabs in the strip, a channel
// of 800 pages in the map, and a zoomed page whose every row holds links.
void BM_PointerMovedOverWindow(benchmark::State& state)
{
    Browser browser = busy_window();
    browser.set_tabs(10, std::vector<interface_core::browser::TabRow>(64));
    browser.tab_strip.overflow = true;
    // The regions are filled in by hand, as nothing is drawn here that would lay them out. They
    // share one set of window coordinates, so moving one edge means checking its neighbours.
    browser.regions.window = { 0, 0, 1440, 900 };
    browser.regions.strip = { 0, 0, 1440, 44 };
    browser.regions.tabs_area = { 72, 0, 1400, 44 };
    for (std::size_t tab = 0; tab < 64; ++tab) {
        // Tabs are 20 pixels wide from 72 on: the last, number 63, spans 1332 to 1352 and stays
        // inside the tab area.
        const double x0 = 72 + 20.0 * static_cast<double>(tab);
        browser.regions.tabs.push_back({ std::nullopt, tab, { x0, 8, x0 + 20, 40 }, { x0 + 12, 16, x0 + 18, 32 } });
    }
    browser.regions.map_grid = { 270, 50, 1440, 90 };
    browser.regions.page_list = { 0, 100, 260, 900 };
    // 30 rows of 27 pixels reach from 100 to 910, so the last one crosses the list's lower edge at
    // 900.
    for (std::size_t row = 0; row < 30; ++row)
        browser.regions.page_rows.push_back(
            { { 0, 100 + 27.0 * static_cast<double>(row), 260, 127 + 27.0 * static_cast<double>(row) }, row });
    browser.wall_map.wall.area = { 270, 100, 1440, 900 };
    browser.wall_map.wall.page_area
        = interface_core::wall::PageArea { { 0, 0x100 }, { 480, 100, 1200, 850 } };
    browser.wall_map.wall.zoom(0, 0x100, 0);
    browser.frame_version(0, 0x100, 1);
    interface_core::links::PageLinks links;
    links.version = 1;
    for (std::uint8_t row = 0; row < 25; ++row)
        for (std::uint8_t run = 0; run < 4; ++run)
            links.runs.push_back({ 0, 0, 1, row, static_cast<std::uint8_t>(run * 10), 8 });
    browser.set_links(0, 0x100, std::move(links));
    browser.outputs.reserve(1024);
    // The first move comes at 2001, more than a second after busy_window's updates at 1000.
    std::uint64_t now_ms = 2000;
    double x = 0;
    double y = 0;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        // x climbs to 1435 and then 1442, y to 897 and then 900, before they start over, so a
        // sweep also reaches points on or just past the window's edge.
        x = x >= 1439 ? 0 : x + 7;
        y = y >= 899 ? 0 : y + 3;
        benchmark::DoNotOptimize(browser.pointer_moved(++now_ms, x, y));
        benchmark::DoNotOptimize(browser.cursor());
        browser.outputs.clear();
    }
    count_allocations(state, before);
}
BENCHMARK(BM_PointerMovedOverWindow);

// The tooltips of a whole frame: a 1,440-pixel window with 64 tabs, the
// chrome, the side list's magazines and a bookmarks bar of 100 items.
void BM_TooltipsOfAFrame(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    std::vector<interface_core::browser::TabRow> rows(64);
    // A different title for each tab, so that no two tabs share their text.
    for (std::size_t tab = 0; tab < rows.size(); ++tab)
        rows[tab].title = "Teletext channel " + std::to_string(tab);
    browser.set_tabs(3, std::move(rows));
    for (std::size_t tab = 0; tab < 64; ++tab) {
        const double x0 = 20.0 * static_cast<double>(tab);
        browser.regions.tabs.push_back(
            { interface_core::geometry::Rect { x0 + 2, 16, x0 + 8, 32 }, tab, { x0, 8, x0 + 20, 40 }, { x0 + 12, 16, x0 + 18, 32 } });
    }
    double x = 0;
    // Fifteen buttons of 30 pixels, 40 apart, from 0 to 590. The order is that of this list and
    // not a real toolbar's; it only keeps the rectangles from overlapping.
    for (interface_core::geometry::Rect* rect : { &browser.regions.new_tab, &browser.regions.minimise,
             &browser.regions.maximise, &browser.regions.close, &browser.regions.back, &browser.regions.forward,
             &browser.regions.reload, &browser.regions.home, &browser.regions.address, &browser.regions.settings,
             &browser.regions.menu, &browser.regions.star, &browser.regions.mute_all, &browser.regions.map_button,
             &browser.regions.all_tabs_button }) {
        *rect = { x, 50, x + 30, 80 };
        x += 40;
    }
    for (std::size_t bank = 0; bank < 8; ++bank)
        browser.regions.magazines.push_back({ 30.0 * static_cast<double>(bank), 100, 30.0 * static_cast<double>(bank) + 30, 130 });
    browser.bookmarks_bar.bar_shown = true;
    // Each bookmark goes into both lists with the same number and flag, which have to stay in
    // step. At 14.4 pixels apiece 100 items fill the 1,440 pixels: the last spans 1425.6 to
    // 1439.6.
    for (std::uint32_t item = 0; item < 100; ++item) {
        browser.bookmarks_bar.bar_rows.push_back(
            { item, item % 10 == 0, "Bookmark " + std::to_string(item), {}, {} });
        browser.bookmarks_bar.bar_items.push_back(
            { item, item % 10 == 0, { 14.4 * item, 84, 14.4 * item + 14, 98 } });
    }
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        // The four calls below share this list, so without emptying it every round would add to
        // the tips of the one before.
        browser.tips.clear();
        browser.strip_tips(browser.tips);
        browser.tabs_tips(browser.tips);
        browser.body_tips(browser.tips);
        browser.bar_tips(browser.tips);
        benchmark::DoNotOptimize(browser.tips.size());
    }
    count_allocations(state, before);
}
BENCHMARK(BM_TooltipsOfAFrame);

} // namespace
