// The console's per-batch and per-frame work, and keys through the panels'
// text fields: batches of 200 entries into full rings, the log tab's
// filtered entries for a frame, one key into a panel's search, and keys
// through the settings panel's fields with the remote's width per frame.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using interface_core::browser::Browser;
using interface_core::browser::Key;
using interface_core::browser::console_panel::ConsoleUi;
using interface_core::browser::console_panel::Tab;
using interface_types::console::ConsoleEntry;
using interface_types::console::ConsoleUpdate;
using interface_types::console::Level;

ConsoleUpdate batch(std::size_t count, std::uint8_t tab, std::uint64_t from)
{
    ConsoleUpdate update;
    update.channel = 7;
    for (std::size_t i = 0; i < count; ++i) {
        const Level level = i % 7 == 0 ? Level::Error : (i % 5 == 0 ? Level::Warning : Level::Information);
        update.entries.push_back({ from + i,
            ConsoleEntry { "GET /teletext/p" + std::to_string(100 + i % 800) + " 200 OK, 1432 bytes in 18 ms",
                0, level, tab } });
    }
    return update;
}

ConsoleUi full_console()
{
    ConsoleUi console;
    for (std::uint8_t tab = 0; tab < 4; ++tab)
        for (int i = 0; i < 5; ++i)
            console.update(batch(200, tab, 0));
    return console;
}

void BM_ConsoleBatchIntoFullRings(benchmark::State& state)
{
    ConsoleUi console = full_console();
    std::vector<ConsoleUpdate> batches;
    std::uint64_t number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (batches.empty())
            for (int i = 0; i < 64; ++i)
                batches.push_back(batch(200, static_cast<std::uint8_t>(i % 4), number += 200));
        ConsoleUpdate next = std::move(batches.back());
        batches.pop_back();
        state.ResumeTiming();
        console.update(std::move(next));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 200));
}
BENCHMARK(BM_ConsoleBatchIntoFullRings);

void BM_ConsoleLogTabWithSearch(benchmark::State& state)
{
    ConsoleUi console = full_console();
    console.tab = Tab::Log;
    console.search.set_text("P1 200");
    for (auto _ : state) {
        std::size_t drawn = 0;
        const auto shown = console.shown();
        for (const ConsoleEntry& entry : *shown)
            drawn += entry.text.size();
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_ConsoleLogTabWithSearch);

// One key into the open history panel's focused search, and back out.
void BM_KeyThroughHistorySearch(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.show_history(true);
    browser.history.history_search_focus = true;
    browser.history.history_search.set_text("weather in the north");
    browser.outputs.clear();
    const Key left = Key::of(Key::Kind::Left);
    const Key right = Key::of(Key::Kind::Right);
    for (auto _ : state) {
        browser.key(left, interface_core::browser::SHIFT, 0);
        browser.key(right, 0, 0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_KeyThroughHistorySearch);

// A typed letter and its Backspace in the console's search.
void BM_KeyThroughConsoleSearch(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.toggle_console();
    browser.console.search_focus = true;
    browser.outputs.clear();
    const Key letter = Key::typed("e");
    const Key backspace = Key::of(Key::Kind::Backspace);
    for (auto _ : state) {
        browser.key(letter, 0, 0);
        browser.key(backspace, 0, 0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_KeyThroughConsoleSearch);

void count_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(brimtal_base::testing::allocation_count() - before), benchmark::Counter::kAvgIterations);
}

// A typed letter, its Backspace and a Tab to the next field of the open
// settings panel.
void BM_KeyThroughSettingsPanel(benchmark::State& state)
{
    using interface_core::browser::settings_panel::Field;
    using interface_core::browser::settings_panel::Kind;
    Browser browser = Browser::create(true, 0);
    interface_core::browser::settings_panel::Settings settings;
    settings.home = "https://teletext.example/channel/100";
    settings.proxy.kind = Kind::Http;
    settings.proxy.host = "proxy.example";
    settings.proxy.port = 3128;
    browser.set_settings(settings);
    browser.toggle_settings();
    browser.settings_panel.settings_focus = Field::Home;
    browser.outputs.clear();
    const Key letter = Key::typed("e");
    const Key backspace = Key::of(Key::Kind::Backspace);
    const Key tab = Key::of(Key::Kind::Tab);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        browser.key(letter, 0, 0);
        browser.key(backspace, 0, 0);
        browser.key(tab, 0, 0);
    }
    count_allocations(state, before);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 3));
}
BENCHMARK(BM_KeyThroughSettingsPanel);

// The remote's docked width, asked every frame while it docks.
void BM_RemoteDockedWidth(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.toggle_remote(1000);
    std::uint64_t now = 1000;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        benchmark::DoNotOptimize(browser.remote_docked_width(now));
        now = now == 1199 ? 1000 : now + 1;
    }
    count_allocations(state, before);
}
BENCHMARK(BM_RemoteDockedWidth);

} // namespace
