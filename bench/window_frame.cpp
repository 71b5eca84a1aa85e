// A whole browser window drawn and rendered as the interface does on every
// redraw (the painter's begin, draw_browser, render), over real pages of
// the Teefax mirror: a wall of twenty thumbnails at 1440 x 900 logical
// pixels, at scale 1 and at scale 2 (2880 x 1800 device pixels). A full
// repaint, an unchanged frame (recording and comparison only), and the
// zoomed page view with one text row of its page changed; the pages
// overview strip animating over a channel of 800 loaded pages, and the page
// list of 100 rows after one wheel step, each repainted whole or only where
// damaged. The counter "allocs" is the number of allocations per frame.

#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"
#include "draw_cpu/testing/teefax_pages.hpp"
#include "draw_cpu/testing/window_size.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <benchmark/benchmark.h>

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;

constexpr std::uint64_t NOW = 60'000;
constexpr std::uint32_t CHANNEL = 3;

using Size = draw_cpu::testing::WindowSize;

// The window size the benchmark's argument names (its scale).
Size size_of(const benchmark::State& state)
{
    return draw_cpu::testing::window_at_scale(state.range(0));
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
        browser.tab_strip.tabs = { { 0, CHANNEL, 0, "Teefax", "teefax" }, { 2, 9, 0, "Ceefax", "ceefax" } };
        browser.strip.address = "teefax";
        browser.wall_map.wall_open = true;
        browser.wall_map.map_folded = true;
        browser.wall_map.wall.width = 120;
        browser.wall_map.wall.width_tween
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
    state.counters["thumbnails"] = static_cast<double>(window.browser.wall_map.wall.drawn.size());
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
    window.browser.wall_map.wall.zoom(CHANNEL, shown, 0);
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

// A channel with all 800 pages loaded; magazine 1's list shown, the strip open.
struct FullChannel {
    Painter painter;
    Browser browser = Browser::create(true, 0);

    FullChannel()
    {
        interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
        channel.number = CHANNEL;
        channel.magazines = { "News", "Sport", "", "Weather", "", "Listings", "Games", "" };
        for (std::size_t slot = 0; slot < interface_types::channel::PAGE_COUNT; ++slot)
            channel.slots[slot] = { slot % 3 == 0 ? "Headlines of the day" : "Weather", 2 };
        browser.set_channel(std::move(channel));
        browser.tab_strip.tabs = { { 0, CHANNEL, 0, "Teefax", "teefax" } };
        browser.strip.address = "teefax";
        browser.wall_map.wall_open = true;
        browser.select_slot(0);
    }
};

// Arg 1: the whole window repainted; 0: only the damaged rectangles.
draw_cpu::damage::Damage frame_at(Painter& painter, Browser& browser, std::uint64_t now, bool full)
{
    painter.full_redraw = full;
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, now, 1440, 900);
    browser.outputs.clear();
    return painter.render();
}

// Thirty pages updated and thirty arrived in the last 800 ms: every frame
// (16 ms apart) moves their outlines and discs.
void BM_strip_animating(benchmark::State& state)
{
    FullChannel window;
    for (std::size_t i = 0; i < 30; ++i) {
        window.browser.updates.push_back({ 7 + 26 * i, NOW - 25 * i });
        window.browser.arrivals.push_back({ 13 + 26 * i, NOW - 20 * i });
    }
    const bool full = state.range(0) == 1;
    for (std::uint64_t step = 0; step < 3; ++step)
        frame_at(window.painter, window.browser, NOW + 16 * step, full);
    std::uint64_t step = 0;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        step = (step + 1) % 20;
        benchmark::DoNotOptimize(frame_at(window.painter, window.browser, NOW + 16 * step, full));
    }
    count_allocations(state, before);
}

// The page list of magazine 1's 100 rows, scrolled one wheel step down and
// back on alternate frames.
void BM_page_list_wheel_step(benchmark::State& state)
{
    FullChannel window;
    window.browser.wall_map.map_folded = true;
    const bool full = state.range(0) == 1;
    frame_at(window.painter, window.browser, NOW, full);
    window.browser.page_list.list_scroll = 21;
    frame_at(window.painter, window.browser, NOW, full);
    bool down = false;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        down = !down;
        window.browser.page_list.list_scroll = down ? 21 : 0;
        benchmark::DoNotOptimize(frame_at(window.painter, window.browser, NOW, full));
    }
    count_allocations(state, before);
}

} // namespace

// A frame of the remote's docking animation, the window repainted where
// the panel moved.
void BM_remote_docking(benchmark::State& state)
{
    Window window;
    if (!window.load()) return state.SkipWithError("missing the Teefax pages of the shared test data");
    std::uint64_t now = NOW;
    frame_at(window.painter, window.browser, now, false);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        // Each pass shows a frame 100 ms into a docking or an undocking.
        state.PauseTiming();
        now += 1000;
        window.browser.toggle_remote(now);
        window.browser.outputs.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame_at(window.painter, window.browser, now + 100, false));
    }
    count_allocations(state, before);
}

// The address drop-down of eight suggestions, half of them bookmarks with a
// star, redrawn for a character typed in the address field.
void BM_suggestions_typed(benchmark::State& state)
{
    Window window;
    if (!window.load()) return state.SkipWithError("missing the Teefax pages of the shared test data");
    window.browser.address_field.editing = true;
    interface_core::browser::Suggestions answer;
    for (std::uint32_t i = 0; i < 8; ++i)
        answer.rows.push_back({ i, "https://teletext.example.org/channel/" + std::to_string(i),
            "Channel " + std::to_string(i) + " index", i % 2 == 0 });
    window.browser.suggestions = answer;
    std::uint64_t now = NOW;
    frame_at(window.painter, window.browser, now, false);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state) {
        state.PauseTiming();
        window.browser.address_field.suggestion_chosen = !window.browser.address_field.suggestion_chosen;
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame_at(window.painter, window.browser, ++now, false));
    }
    count_allocations(state, before);
}

BENCHMARK(BM_remote_docking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_suggestions_typed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strip_animating)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_list_wheel_step)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_window_full_repaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_window_unchanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_zoomed_page_row_changed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
