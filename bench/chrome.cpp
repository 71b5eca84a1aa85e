// Recording the chrome of a 1,440 x 900 window (tab strip with overflow,
// toolbar with a secure address, bookmarks bar) through the painter, as
// every redraw does, with the text layouts already cached. Recording only:
// rendering is measured by the painter's own benchmark. Also a press that
// places the caret in a long address, measuring each boundary's width.

#include "draw_cpu/painter.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/testing/chrome_scene.hpp"

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint16_t WIDTH = 1440;
constexpr std::uint16_t HEIGHT = 900;

// Records the window's chrome into the painter, as a frame does.
void record(draw_cpu::Painter& painter, interface_core::browser::Browser& window)
{
    painter.begin(WIDTH, HEIGHT, 1.0);
    interface_core::testing::draw_chrome(window, painter, WIDTH, HEIGHT);
}

void BM_record_chrome(benchmark::State& state)
{
    draw_cpu::Painter painter;
    auto window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    record(painter, window);
    painter.render();
    for (auto _ : state) {
        record(painter, window);
        benchmark::DoNotOptimize(painter.recording);
    }
}
BENCHMARK(BM_record_chrome)->Unit(benchmark::kMicrosecond);

void BM_record_and_render_unchanged_chrome(benchmark::State& state)
{
    draw_cpu::Painter painter;
    auto window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    record(painter, window);
    painter.render();
    for (auto _ : state) {
        record(painter, window);
        if (!painter.render().empty()) state.SkipWithError("an unchanged chrome repainted");
    }
}
BENCHMARK(BM_record_and_render_unchanged_chrome)->Unit(benchmark::kMicrosecond);

void BM_caret_placement_press(benchmark::State& state)
{
    draw_cpu::Painter painter;
    auto window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    window.strip.address = "https://teletext.example.org/channels/orf/pages/100/sub/0001?lang=en";
    record(painter, window);
    window.pointer_moved(0, 500, 70);
    window.pointer_pressed(painter, 0, 0); // starts editing
    window.outputs.clear();
    record(painter, window);
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.pointer_pressed(painter, 0, 0));
        window.outputs.clear();
    }
}
BENCHMARK(BM_caret_placement_press)->Unit(benchmark::kMicrosecond);

} // namespace
