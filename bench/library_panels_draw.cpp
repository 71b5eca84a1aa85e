// The history panel and the bookmark manager as a person uses them: a
// character typed into the search field (and taken back, in turn), or the
// pointer moving from one row to the next, each followed by the redraw the
// window makes (the painter's begin, draw_browser, render) at 1440 x 900.
// The key alone through the model is measured too. The counter "allocs" is
// the number of allocations per iteration.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
using interface_core::browser::Key;
namespace history = interface_core::browser::history;
namespace bookmarks = interface_core::browser::bookmarks;

constexpr std::uint64_t NOW = 100'000;

Browser window()
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 3;
    channel.slots[0] = { "Index", 2 };
    browser.set_channel(std::move(channel));
    browser.tab_strip.tabs = { { 0, 3, 0, "Teefax", "teefax" } };
    browser.strip.address = "teefax:3/100";
    browser.wall_map.wall_open = true;
    browser.wall_map.map_folded = true;
    return browser;
}

history::Page history_rows()
{
    history::Page page;
    page.total = 1000;
    for (std::uint32_t i = 0; i < 100; ++i) {
        history::Row row;
        row.number = i;
        if (i % 20 == 0) row.day = "Monday 14 December";
        row.time = "10:42";
        row.title = "Teefax";
        row.page = static_cast<std::uint16_t>(0x100 + i % 0x99);
        row.second = "A page title of some length " + std::to_string(i);
        row.address = "teefax:3/" + std::to_string(100 + i);
        page.rows.push_back(std::move(row));
    }
    page.closed = { { 1, "Ceefax" }, { 2, "ORF" } };
    return page;
}

bookmarks::Page bookmark_rows()
{
    bookmarks::Page page;
    for (std::uint32_t i = 0; i < 100; ++i) {
        page.folders.push_back({ i, static_cast<std::uint8_t>(i % 4), "Folder " + std::to_string(i) });
        page.items.push_back({ 1000 + i, i % 10 == 0, "Bookmark " + std::to_string(i),
            "teefax:3/" + std::to_string(100 + i), i % 3 == 0 ? "Bookmarks / Teletext" : "" });
    }
    page.path = { { 0, 0, "Folder 0" }, { 1, 1, "Folder 1" } };
    return page;
}

void redraw(Painter& painter, Browser& browser)
{
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, NOW, 1440, 900);
    browser.outputs.clear();
    painter.render();
}

void count_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocs"]
        = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before),
            benchmark::Counter::kAvgIterations);
}

// A letter typed, or taken back with Backspace, in turn.
void type_or_take_back(Browser& browser, std::size_t i)
{
    const Key key = i % 2 == 0 ? Key::typed("n") : Key::of(Key::Kind::Backspace);
    browser.key(key, 0, NOW);
}

Browser history_window()
{
    Browser browser = window();
    browser.show_history(true);
    browser.set_history(history_rows());
    browser.history.history_search_focus = true;
    browser.history.history_search.set_text("tee");
    return browser;
}

Browser bookmarks_window()
{
    Browser browser = window();
    browser.toggle_bookmarks();
    browser.set_bookmarks(bookmark_rows(), 0);
    browser.bookmark_focus(bookmarks::FIELD_SEARCH);
    browser.bookmarks.bookmark_search.set_text("boo");
    return browser;
}

// A letter typed into the open panel's search field, or taken back, and
// the window redrawn: four rounds to warm up, then the measured ones.
void search_key_and_redraw(benchmark::State& state, Browser browser)
{
    Painter painter;
    for (std::size_t i = 0; i < 4; ++i) {
        type_or_take_back(browser, i);
        redraw(painter, browser);
    }
    std::size_t i = 0;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        type_or_take_back(browser, i++);
        redraw(painter, browser);
    }
    count_allocations(state, before);
}

void BM_history_search_key_and_redraw(benchmark::State& state)
{
    search_key_and_redraw(state, history_window());
}
BENCHMARK(BM_history_search_key_and_redraw)->Unit(benchmark::kMicrosecond);

void BM_bookmark_search_key_and_redraw(benchmark::State& state)
{
    search_key_and_redraw(state, bookmarks_window());
}
BENCHMARK(BM_bookmark_search_key_and_redraw)->Unit(benchmark::kMicrosecond);

void BM_history_pointer_row_to_row_and_redraw(benchmark::State& state)
{
    Painter painter;
    Browser browser = history_window();
    browser.history.history_search_focus = false;
    redraw(painter, browser);
    const double first = browser.history.history_regions.rows[3].rect.y0 + 10;
    for (std::size_t i = 0; i < 4; ++i) {
        browser.pointer_moved(NOW, 700, first + 30 * static_cast<double>(i % 2));
        redraw(painter, browser);
    }
    std::size_t i = 0;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        browser.pointer_moved(NOW, 700, first + 30 * static_cast<double>(i++ % 2));
        redraw(painter, browser);
    }
    count_allocations(state, before);
}
BENCHMARK(BM_history_pointer_row_to_row_and_redraw)->Unit(benchmark::kMicrosecond);

// The key alone: the model's editing and the query it sends.
void BM_history_search_key_only(benchmark::State& state)
{
    Browser browser = history_window();
    std::size_t i = 0;
    for (auto _ : state) {
        type_or_take_back(browser, i++);
        browser.outputs.clear();
    }
}
BENCHMARK(BM_history_search_key_only)->Unit(benchmark::kMicrosecond);

} // namespace
