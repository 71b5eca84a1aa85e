// Rasterising a composed page: the whole page, one changed row, and the
// change detection that finds that row.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "brimtal_core/glyphs/glyphs.hpp"
#include "decoder/engine/render/changes.hpp"
#include "decoder/engine/render/draw.hpp"

namespace {

using namespace decoder::engine::render;
using brimtal_core::render::Cell;
using brimtal_core::render::GlyphClass;

// A busy page: text in several colours, accented letters, mosaics, G3
// characters and a double-height title.
std::unique_ptr<ComposedPage> busy_page()
{
    auto page = std::make_unique<ComposedPage>();
    for (unsigned row = 0; row < PAGE_ROWS; ++row) {
        for (unsigned column = 0; column < PAGE_COLUMNS; ++column) {
            Cell& cell = page->cells[row][column];
            // Colours run from 1 to 7 and step with each column, so neighbouring cells in a row
            // never share a foreground.
            cell.foreground = static_cast<std::uint8_t>(1 + (row + column) % 7);
            cell.background = static_cast<std::uint8_t>(row % 3 == 0 ? 4 : 0);
            // Codes cycle through the 94 values 0x21 to 0x7E. Row 1, column 0 gives 0x21 + 40 =
            // 0x49; row 2, column 14 reaches 94 and wraps to 0x21. Every ninth column carries a
            // mark.
            cell.glyph = {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0,
                          .code = static_cast<std::uint8_t>(0x21 + (row * 40 + column) % 94),
                          .mark = static_cast<std::uint8_t>(column % 9 == 0 ? 2 : 0)};
            // Replaces the whole glyph, mark included, in the even columns from row 18 down; the
            // odd columns keep their text, so both classes alternate along a row.
            if (row >= 18 && column % 2 == 0)
                cell.glyph = {.glyph_class = GlyphClass::MOSAIC, .table = static_cast<std::uint8_t>(row % 2),
                              .set = static_cast<std::uint8_t>(column + row), .code = 0, .mark = 0};
            // Only the table changes here; the codes and marks set above stay.
            if (row == 16)
                cell.glyph.table = 20;
        }
    }
    // Runs after the main loop because it overwrites row 3 with a copy of row 2, colours included.
    // The lower part must be set after the copy, or the copy would turn it back into UPPER.
    for (unsigned column = 0; column < PAGE_COLUMNS; ++column) {
        page->cells[2][column].height_part = brimtal_core::render::HeightPart::UPPER;
        page->cells[3][column] = page->cells[2][column];
        page->cells[3][column].height_part = brimtal_core::render::HeightPart::LOWER;
    }
    // Bit n stands for row n, and only the upper row of the pair is marked.
    page->double_height_rows = 1u << 2;
    return page;
}

void BM_RasteriseFullPage(benchmark::State& state)
{
    const auto page = busy_page();
    // Allocated once outside the loop, so the timing covers drawing and not the allocation.
    std::vector<std::uint8_t> raster(RASTER_BYTES);
    const RenderOptions options {};
    for (auto _ : state) {
        auto result = rasterise(*page, ALL_ROWS, brimtal_core::glyphs::GLYPH_SET, options, {.bytes = raster});
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(raster.data());
    }
    // Counts rows as items, so the rate compares directly with BM_RasteriseOneRow, where an
    // iteration is one item.
    state.SetItemsProcessed(state.iterations() * PAGE_ROWS);
}
BENCHMARK(BM_RasteriseFullPage);

void BM_RasteriseOneRow(benchmark::State& state)
{
    const auto page = busy_page();
    std::vector<std::uint8_t> raster(RASTER_BYTES);
    const RenderOptions options {};
    for (auto _ : state) {
        // The mask selects row 12 alone, a row of plain text without mosaics or double height, and
        // the same row that BM_ChangedRowDetectedAndDrawn alters.
        auto result = rasterise(*page, 1u << 12, brimtal_core::glyphs::GLYPH_SET, options, {.bytes = raster});
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RasteriseOneRow);

// One cell changes between renderings: the change detection hashes the whole
// page and the rasteriser draws the one row it reports.
void BM_ChangedRowDetectedAndDrawn(benchmark::State& state)
{
    auto page = busy_page();
    std::vector<std::uint8_t> raster(RASTER_BYTES);
    // The cache must outlive the iterations, since each call compares with what the previous one
    // left. The untimed call before the loop records the page as built.
    RenderCache cache;
    const RenderOptions options {};
    (void)changed_rows(cache, *page, options);
    // The cell starts as 0x21 + 500 % 94 = 0x3F, so even the first iteration changes it. The code
    // then cycles from 0x41 to 0x5A and never repeats in successive iterations.
    std::uint8_t code = 0x41;
    for (auto _ : state) {
        page->cells[12][20].glyph.code = code;
        code = code == 0x5A ? 0x41 : static_cast<std::uint8_t>(code + 1);
        // The detected mask goes straight to the rasteriser, so the timing covers both steps.
        const std::uint32_t rows = changed_rows(cache, *page, options);
        auto result = rasterise(*page, rows, brimtal_core::glyphs::GLYPH_SET, options, {.bytes = raster});
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(raster.data());
    }
}
BENCHMARK(BM_ChangedRowDetectedAndDrawn);

// The cost of detection by itself. The cache starts fresh, so the first iteration meets it
// unfilled and the later ones compare equal pages.
void BM_ChangedRowsNothingChanged(benchmark::State& state)
{
    const auto page = busy_page();
    RenderCache cache;
    const RenderOptions options {};
    for (auto _ : state)
        benchmark::DoNotOptimize(changed_rows(cache, *page, options));
}
BENCHMARK(BM_ChangedRowsNothingChanged);

} // namespace
