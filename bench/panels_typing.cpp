// One character typed into a panel's text field, then the window drawn and
// rendered as the interface does (begin, draw_browser, render) at 1440 x
// 900: the console's log search with all four entry rings full, and the
// settings panel's home field. Each repainted whole, and only where
// damaged. The counter "allocs" is the number of allocations per frame.

#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
namespace console = interface_types::console;
namespace console_panel = interface_core::browser::console_panel;

constexpr std::uint64_t NOW = 60'000;

void frame(Painter& painter, Browser& browser)
{
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, NOW, 1440, 900);
    browser.outputs.clear();
    benchmark::DoNotOptimize(painter.render());
}

Browser with_full_console()
{
    Browser browser = Browser::create(true, 0);
    std::uint64_t number = 0;
    for (std::uint8_t tab = 0; tab < console::ENTRY_TABS; ++tab)
        for (std::size_t batch = 0; batch < console_panel::RING_ENTRIES / 200; ++batch) {
            console::ConsoleUpdate update;
            update.channel = 3;
            for (std::size_t i = 0; i < 200; ++i, ++number)
                update.entries.push_back({ number,
                    console::ConsoleEntry { "Page " + std::to_string(100 + number % 800) + " arrived in magazine "
                            + std::to_string(number % 8),
                        number * 37, static_cast<console::Level>(number % 3), tab } });
            browser.console.update(std::move(update));
        }
    browser.toggle_console();
    browser.console.tab = console_panel::Tab::Log;
    browser.console.search_focus = true;
    return browser;
}

// Types "a" then removes it, so every frame searches the same text.
template <typename Type> void typing(benchmark::State& state, Browser browser, Type type)
{
    Painter painter;
    const bool full = state.range(0) == 1;
    frame(painter, browser);
    const std::size_t before = brimtal_base::testing::allocation_count();
    bool add = true;
    for (auto _ : state) {
        type(browser, add);
        add = !add;
        painter.full_redraw = full;
        frame(painter, browser);
    }
    state.counters["allocs"]
        = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before),
            benchmark::Counter::kAvgIterations);
}

void edit(interface_core::editor::Editor& editor, bool add)
{
    if (add)
        editor.insert("a");
    else
        editor.backspace();
}

void BM_console_log_search_typed(benchmark::State& state)
{
    typing(state, with_full_console(), [](Browser& browser, bool add) { edit(browser.console.search, add); });
}

void BM_settings_home_typed(benchmark::State& state)
{
    Browser browser = Browser::create(true, 0);
    browser.toggle_settings();
    browser.settings_panel.settings_focus = interface_core::browser::settings_panel::Field::Home;
    typing(state, std::move(browser), [](Browser& b, bool add) {
        edit(b.settings_field(interface_core::browser::settings_panel::Field::Home), add);
    });
}

} // namespace

BENCHMARK(BM_console_log_search_typed)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_settings_home_typed)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
