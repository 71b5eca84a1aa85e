// Level 2.5 composition at the limits of object invocation: the page-wide
// walk, one row-mode walk, and the whole level 2.5 pass over a page whose
// objects reach 127 invocations of each type and write to every row.

#include "brimtal_core/enhance/walk.hpp"
#include "brimtal_core/tests/enhance_fixture.hpp"
#include "decoder/engine/render/enhancements.hpp"
#include "decoder/engine/render/level1_page.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace brimtal_core;

struct LimitsPage {
    testing::WalkFixture fixture;

    LimitsPage()
    {
        testing::build_object_limits_page(fixture.page, fixture.store.store);
        fixture.links.gpop = objects::links::ObjectPage { 1, 0xF0 };
    }
};

void BM_WalkPageMode(benchmark::State& state)
{
    LimitsPage limits;
    auto sink = std::make_unique<enhance::WalkSink>();
    for (auto _ : state) {
        *sink = enhance::WalkSink::page(23);
        enhance::Walker walker(limits.fixture.context());
        walker.walk(*sink);
        benchmark::DoNotOptimize(sink->row_mask);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("walks");
}
BENCHMARK(BM_WalkPageMode);

void BM_WalkRowMode(benchmark::State& state)
{
    LimitsPage limits;
    auto sink = std::make_unique<enhance::WalkSink>();
    for (auto _ : state) {
        sink->reset_row(12, 23);
        enhance::Walker walker(limits.fixture.context());
        walker.walk(*sink);
        benchmark::DoNotOptimize(sink->span_count);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("row walks");
}
BENCHMARK(BM_WalkRowMode);

void BM_Level25PageAtObjectLimits(benchmark::State& state)
{
    LimitsPage limits;
    auto page = std::make_unique<decoder::engine::render::ComposedPage>();
    const decoder::engine::render::CompositionOptions options { .level = 2 };
    for (auto _ : state) {
        decoder::engine::render::level1_page(*page, &limits.fixture.page, {}, {}, options, {});
        decoder::engine::render::apply_enhancements(*page, limits.fixture.page, {}, {}, limits.fixture.store.store,
                                                    options, {});
        benchmark::DoNotOptimize(page->cells[12][12]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_Level25PageAtObjectLimits);

} // namespace
