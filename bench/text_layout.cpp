// Text measurement through the painter's layout cache: a miss (shaping, with
// and without fallback faces), a hit, and refilling the cache after it was
// emptied, for labels like the window's.

#include "draw_cpu/painter.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <string>
#include <string_view>

namespace {

using interface_core::canvas::Style;

constexpr std::array<std::string_view, 12> LABELS {
    "Back",
    "Forward",
    "Reload",
    "New tab",
    "Bookmarks",
    "History",
    "Settings",
    "Teefax 100",
    "Page 100 \xE2\x80\x94 News",
    "Clear browsing data",
    "Sub-pages",
    "Show all history",
};
constexpr Style LABEL_STYLE { 15.0F, false, false, true };

// A distinct text every time, so every measurement is a miss.
void text_width_cold(benchmark::State& state, std::string_view suffix)
{
    draw_cpu::Painter painter;
    std::size_t n = 0;
    std::string text;
    for (auto _ : state) {
        text.assign(LABELS[n % LABELS.size()]);
        text += suffix;
        text += std::to_string(n++);
        benchmark::DoNotOptimize(painter.text_width(text, LABEL_STYLE));
    }
}

void BM_text_width_cold(benchmark::State& state)
{
    text_width_cold(state, " ");
}
void BM_text_width_cold_with_fallback(benchmark::State& state)
{
    text_width_cold(state, " \xE2\x8C\xA8 \xE2\x86\xBB \xE2\x8B\xAE "); // ⌨ ↻ ⋮
}

void BM_text_width_warm(benchmark::State& state)
{
    draw_cpu::Painter painter;
    for (std::string_view label : LABELS)
        painter.text_width(label, LABEL_STYLE);
    std::size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(painter.text_width(LABELS[n++ % LABELS.size()], LABEL_STYLE));
}

// The window's labels laid out again after the cache was emptied.
void BM_refill_after_emptying(benchmark::State& state)
{
    draw_cpu::Painter painter;
    for (auto _ : state) {
        painter.layout_cache.clear();
        painter.layout_count = 0;
        for (std::string_view label : LABELS)
            benchmark::DoNotOptimize(painter.text_width(label, LABEL_STYLE));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LABELS.size()));
}

// A new painter measuring its first label with a fallback symbol: the fonts,
// the fontconfig look-up and the shaping.
void BM_first_label_of_a_new_painter(benchmark::State& state)
{
    for (auto _ : state) {
        draw_cpu::Painter painter;
        benchmark::DoNotOptimize(painter.text_width("Reload \xE2\x86\xBB", LABEL_STYLE));
    }
}

BENCHMARK(BM_text_width_cold);
BENCHMARK(BM_text_width_cold_with_fallback);
BENCHMARK(BM_text_width_warm);
BENCHMARK(BM_refill_after_emptying);
BENCHMARK(BM_first_label_of_a_new_painter);

} // namespace
