// A whole browser window drawn and rendered as the interface does on every
// redraw (the painter's begin, draw_browser, render), over real pages of
// the Teefax mirror: a wall of twenty thumbnails at 1440 x 900 logical
// pixels, at scale 1 and at scale 2 (2880 x 1800 device pixels). A full
// repaint, an unchanged frame (recording and comparison only), and the
// zoomed page view with one text row of its page changed. The counter
// "allocs" is the number of allocations per frame.

#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"
#include "draw_cpu/testing/teefax_pages.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <benchmark/benchmark.h>

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;

constexpr std::uint64_t NOW = 60'000;
constexpr std::uint32_t CHANNEL = 3;

struct Size {
    std::uint16_t width;
    std::uint16_t height;
    double scale;
};

Size size_of(const benchmark::State& state)
{
    return state.range(0) == 1 ? Size { 1440, 900, 1.0 } : Size { 2880, 1800, 2.0 };
}

// A window showing magazine 1 of the channel as a wall of about twenty
// thumbnails 120 wide, with two tabs and the overview strip collapsed.
struct Window {
    Painter painter;
    Browser browser = Browser::create(true, 0);
    std::vector<std::uint16_t> pages;

    bool load()
    {
        auto held = draw_cpu::testing::load_teefax(painter, CHANNEL, 20);
        if (!held || held->pages.empty()) return false;
        browser.set_channel(std::move(held->channel));
        pages = std::move(held->pages);
        browser.tabs = { { 0, CHANNEL, 0, "Teefax", "teefax" }, { 2, 9, 0, "Ceefax", "ceefax" } };
        browser.strip.address = "teefax";
        browser.map_folded = true;
        browser.wall.width = 120;
        browser.wall.width_tween
            = interface_core::tween::Tween::resting(interface_core::tween::EASE_OUT, 160, 120);
        browser.select_slot(0);
        return true;
    }
};

draw_cpu::damage::Damage frame(Window& window, Size size)
{
    window.painter.begin(size.width, size.height, size.scale);
    interface_core::browser::draw::draw_browser(window.browser, window.painter, NOW, 1440, 900);
    window.browser.outputs.clear();
    return window.painter.render();
}

void count_allocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocs"]
        = benchmark::Counter(static_cast<double>(brimtal_base::testing::allocation_count() - before),
            benchmark::Counter::kAvgIterations);
}

void BM_window_full_repaint(benchmark::State& state)
{
    const Size size = size_of(state);
    Window window;
    if (!window.load()) return state.SkipWithError("missing the Teefax pages of the shared test data");
    frame(window, size);
    state.counters["thumbnails"] = static_cast<double>(window.browser.wall.drawn.size());
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        window.painter.full_redraw = true;
        benchmark::DoNotOptimize(frame(window, size));
    }
    count_allocations(state, before);
}

void BM_window_unchanged(benchmark::State& state)
{
    const Size size = size_of(state);
    Window window;
    if (!window.load()) return state.SkipWithError("missing the Teefax pages of the shared test data");
    frame(window, size);
    frame(window, size);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        const auto damage = frame(window, size);
        if (!damage.empty()) state.SkipWithError("an unchanged frame repainted");
    }
    count_allocations(state, before);
}

void BM_zoomed_page_row_changed(benchmark::State& state)
{
    const Size size = size_of(state);
    Window window;
    if (!window.load()) return state.SkipWithError("missing the Teefax pages of the shared test data");
    const std::uint16_t shown = window.pages.front();
    window.browser.wall.zoom(CHANNEL, shown, 0);
    // The page's picture as stored, and the same with text row 12 changed.
    const auto& held = window.painter.pages.at({ CHANNEL, shown });
    (void)held;
    std::vector<std::uint8_t> palette { 0, 0, 0, 255, 255, 255, 255, 255, 0 };
    std::vector<std::uint8_t> plain(480 * 500, 0);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(((i / 480) / 20 + (i % 480) / 12) % 3 == 0 ? 1 : 0);
    std::vector<std::uint8_t> changed = plain;
    for (std::size_t y = 240; y < 260; ++y)
        for (std::size_t x = 0; x < 480; ++x)
            changed[y * 480 + x] = static_cast<std::uint8_t>((x / 12) % 2 == 0 ? 2 : 0);
    (void)window.painter.set_page({ CHANNEL, shown }, palette, 0, plain);
    frame(window, size);
    frame(window, size);
    bool flip = false;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        (void)window.painter.set_page({ CHANNEL, shown }, palette, 0, flip ? changed : plain);
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame(window, size));
    }
    count_allocations(state, before);
}

} // namespace

BENCHMARK(BM_window_full_repaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_window_unchanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_zoomed_page_row_changed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
