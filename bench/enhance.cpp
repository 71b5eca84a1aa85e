// Level 2.5 composition at the limits of object invocation: the page-wide
// walk, one row-mode walk, and the whole level 2.5 pass over a page whose
// objects reach 127 invocations of each type and write to every row. Then a
// real level 3.5 page, composed alone and composed and rasterised.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/enhance/walk.hpp"
#include "brimtal_core/tests/enhance_fixture.hpp"
#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/compose/level1_page.hpp"
#include "brimtal_core/compose/compose.hpp"
#include "brimtal_core/glyphs/glyphs.hpp"
#include "brimtal_core/render/raster.hpp"

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brimtal_core;

// Measures enhancement work on two kinds of page: one built in memory to reach the object limits,
// and one read from a page file through the packet encoder and the acquisition decoder. The first
// three benchmarks use the built page, either walking its objects alone or composing it at level
// 2.5. The last two use the acquired page at level 3.5, without and with rasterising. Pages are
// prepared once ahead of timing, and those that come from a file are checked for null before use.
struct LimitsPage {
    testing::WalkFixture fixture;

    LimitsPage()
    {
        testing::build_object_limits_page(fixture.page, fixture.store.store);
        // The link is set here, before a benchmark asks the fixture for its context().
        fixture.links.gpop = objects::links::ObjectPage { 1, 0xF0 };
    }
};

void BM_WalkPageMode(benchmark::State& state)
{
    LimitsPage limits;
    // Allocated once and reused, so the heap is not part of the measured time.
    auto sink = std::make_unique<enhance::WalkSink>();
    // Replaces the whole sink, so rows and spans recorded in the last turn do not carry over into
    // this one. The cost of that reset is measured with the walk.
    for (auto _ : state) {
        *sink = enhance::WalkSink::page(23);
        // The walker is made anew as well, so each turn walks from the start.
        enhance::Walker walker(limits.fixture.context());
        walker.walk(*sink);
        benchmark::DoNotOptimize(sink->row_mask);
    }
    // One item is one full walk, so the items per second are walks per second, as the label says.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("walks");
}
BENCHMARK(BM_WalkPageMode);

void BM_WalkRowMode(benchmark::State& state)
{
    LimitsPage limits;
    auto sink = std::make_unique<enhance::WalkSink>();
    for (auto _ : state) {
        // Row mode resets the sink in place for row 12 instead of assigning a new one, so the two
        // walk benchmarks differ in their reset as well as in their mode.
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
    auto page = std::make_unique<brimtal_core::compose::ComposedPage>();
    const brimtal_core::compose::CompositionOptions options { .level = brimtal_core::PresentationLevel::LEVEL_2_5 };
    for (auto _ : state) {
        // The level 1 page is composed again in each turn, because the next call changes the same
        // page in place. Without it, enhancements would be applied on top of those of the turn
        // before. The measured time therefore covers both steps.
        brimtal_core::compose::level1_page(*page, &limits.fixture.page, {}, {}, options, {});
        brimtal_core::compose::apply_enhancements(*page, limits.fixture.page, {}, {}, limits.fixture.store.store,
                                                    options, {});
        benchmark::DoNotOptimize(page->cells[12][12]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_Level25PageAtObjectLimits);

// The object test page of the editor's examples (sub-page 3: active,
// adaptive and passive objects with origin modifiers), acquired from its page
// file into a small store.
struct ObjectTestPage {
    // These three vectors must stay declared ahead of the decoder: members are initialised in
    // order of declaration, and the decoder is built from them. They are also destroyed after it.
    std::vector<acq::store::StoredPage> slots = std::vector<acq::store::StoredPage>(8);
    std::vector<acq::enhancement::EnhancementEntry> entries = std::vector<acq::enhancement::EnhancementEntry>(8);
    std::vector<acq::enhancement::EnhancementPacket> records = std::vector<acq::enhancement::EnhancementPacket>(32);
    acq::Decoder decoder
        = acq::Decoder::with_enhancement_store(slots, acq::enhancement::EnhancementStore(entries, records), {});
    // Points at a page held by the decoder's store, so it is good only as long as this object
    // lives. Null when the page was not found, for instance because the file is missing.
    const acq::store::StoredPage* stored = nullptr;

    ObjectTestPage()
    {
        std::ifstream file(std::string(BRIMTAL_TESTDATA_DIR) + "/tti/qteletextmaker-examples/Objects-FastDogCat.tti",
                           std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        std::uint64_t clock_us = 0;
        // Events are dropped, as the finished page is looked up in the store at the end.
        const auto ignore = [](const acq::Event&) {};
        const auto sink = [&](const brimtal_formats::item::Item& item) {
            if (const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value))
                brimtal_formats::encode::page::encode_page(*page->page, [&](const packet::Packet& p) {
                    // The clock moves on before each push, so the first packet is stamped 64, the
                    // second 128 and so on, and no two packets share a time.
                    decoder.push(p, {}, clock_us += 64, ignore);
                });
        };
        brimtal_formats::tti::TtiReader reader;
        reader.feed(bytes, sink);
        // Has to come before the tick and the lookup, since the reader may hand over its last page
        // only here.
        reader.finish(sink);
        // Moves the time 200,000 past the last packet: after 100 packets the clock stands at 6,400
        // and the tick is given 206,400.
        decoder.tick(clock_us + 200'000, ignore);
        stored = decoder.pages.get(1, 0x20, 3);
    }
};

// A real page for comparison: the level 2.5 and 3.5 pass over the object
// test page's full level 1 page.
void BM_Level35ObjectTestPage(benchmark::State& state)
{
    // Kept for the whole benchmark, because both the stored page and the enhancements are read
    // from it in each turn.
    const auto source = std::make_unique<ObjectTestPage>();
    if (source->stored == nullptr) {
        state.SkipWithError("the object test page was not acquired");
        return;
    }
    const acq::store::StoredPage* stored = source->stored;
    auto page = std::make_unique<brimtal_core::compose::ComposedPage>();
    const brimtal_core::compose::CompositionOptions options { .level = brimtal_core::PresentationLevel::LEVEL_3_5 };
    for (auto _ : state) {
        brimtal_core::compose::level1_page(*page, stored, {}, {}, options, {});
        // The enhancements come from the decoder that acquired the page, not from a fixture.
        brimtal_core::compose::apply_enhancements(*page, *stored, {}, {}, source->decoder.enhancements, options, {});
        benchmark::DoNotOptimize(page->cells[12][12]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_Level35ObjectTestPage);

// The object test page as the decoder shows it: composed at level 3.5 and
// rasterised.
void BM_Level35ObjectTestPageDrawn(benchmark::State& state)
{
    const auto source = std::make_unique<ObjectTestPage>();
    if (source->stored == nullptr) {
        state.SkipWithError("the object test page was not acquired");
        return;
    }
    // Unlike the benchmark above, this one also passes the decoder's data for magazine 1.
    const brimtal_core::compose::Sources sources {
        .page = *source->stored,
        .magazine = source->decoder.magazine(1),
        .enhancements = source->decoder.enhancements,
    };
    const brimtal_core::compose::CompositionOptions options { .level = brimtal_core::PresentationLevel::LEVEL_3_5 };
    // One buffer serves all turns, so its allocation is not measured and each turn draws over the
    // last picture.
    std::vector<std::uint8_t> raster(render::raster::RASTER_BYTES);
    for (auto _ : state) {
        const auto page = brimtal_core::compose::compose_page(sources, options, {});
        // The mask has one bit set for each row, so the full page is drawn: three rows would give
        // binary 111. The shift needs PAGE_ROWS to be less than the width of an unsigned int.
        const auto drawn = render::raster::rasterise(page, (1U << compose::PAGE_ROWS) - 1, glyphs::GLYPH_SET, {},
                                                     { .bytes = raster });
        benchmark::DoNotOptimize(drawn);
        // The pixels land in the buffer and not in the returned value, so the buffer is marked as
        // used too.
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_Level35ObjectTestPageDrawn);

} // namespace
