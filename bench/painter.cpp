// The painter at work on a window-sized scene (tab strip, toolbar, bookmarks
// bar, twenty page thumbnails, a large page view, a list panel: a few hundred
// fills, polygons and labels), at 1440 x 900 scale 1 and 2880 x 1800 scale 2.
// Each frame is drawn and rendered, as the interface does on every redraw:
// a full repaint, an unchanged frame (comparison only), one text row of the
// large page view changed, one label changed. And storing a page picture.

#include "draw_cpu/testing/window_scene.hpp"
#include "draw_cpu/testing/window_size.hpp"

#include <benchmark/benchmark.h>

namespace {

using draw_cpu::Painter;
namespace scene = draw_cpu::testing;

using Size = draw_cpu::testing::WindowSize;

// The window size the benchmark's argument names (its scale).
Size size_of(const benchmark::State& state)
{
    return draw_cpu::testing::window_at_scale(state.range(0));
}

void BM_full_repaint(benchmark::State& state)
{
    const Size size = size_of(state);
    Painter painter;
    scene::store_scene_pages(painter);
    scene::render_scene(painter, size.width, size.height, size.scale);
    for (auto _ : state) {
        painter.full_redraw = true;
        benchmark::DoNotOptimize(scene::render_scene(painter, size.width, size.height, size.scale));
    }
}

void BM_unchanged_frame(benchmark::State& state)
{
    const Size size = size_of(state);
    Painter painter;
    scene::store_scene_pages(painter);
    scene::render_scene(painter, size.width, size.height, size.scale);
    for (auto _ : state) {
        const auto damage = scene::render_scene(painter, size.width, size.height, size.scale);
        if (!damage.empty()) state.SkipWithError("an unchanged frame repainted");
    }
}

void BM_page_row_changed(benchmark::State& state)
{
    const Size size = size_of(state);
    Painter painter;
    scene::store_scene_pages(painter);
    const auto plain = scene::scene_page(0);
    const auto changed = scene::scene_page(0, 12);
    scene::render_scene(painter, size.width, size.height, size.scale);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        (void)painter.set_page(scene::VIEW_KEY, scene::scene_palette(), 0, flip ? changed : plain);
        state.ResumeTiming();
        benchmark::DoNotOptimize(scene::render_scene(painter, size.width, size.height, size.scale));
    }
}

void BM_label_changed(benchmark::State& state)
{
    const Size size = size_of(state);
    Painter painter;
    scene::store_scene_pages(painter);
    const std::string labels[2] = { "Teefax", "Ceefax" };
    scene::render_scene(painter, size.width, size.height, size.scale, labels[0]);
    std::size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scene::render_scene(painter, size.width, size.height, size.scale, labels[++n % 2]));
}

// Storing a 240,000-dot frame whose one text row changed, and one equal to
// the held picture.
void BM_set_page_row_changed(benchmark::State& state)
{
    Painter painter;
    const auto plain = scene::scene_page(0);
    const auto changed = scene::scene_page(0, 12);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(
            painter.set_page(scene::VIEW_KEY, scene::scene_palette(), 0, flip ? changed : plain));
        painter.page_damage.clear();
    }
}

void BM_set_page_unchanged(benchmark::State& state)
{
    Painter painter;
    const auto plain = scene::scene_page(0);
    (void)painter.set_page(scene::VIEW_KEY, scene::scene_palette(), 0, plain);
    for (auto _ : state)
        benchmark::DoNotOptimize(painter.set_page(scene::VIEW_KEY, scene::scene_palette(), 0, plain));
}

BENCHMARK(BM_full_repaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unchanged_frame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_page_row_changed)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_label_changed)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_set_page_row_changed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_set_page_unchanged)->Unit(benchmark::kMicrosecond);

} // namespace
