// Level 1 composition: one row decoded, and a whole stored page composed.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/level1/page.hpp"
#include "brimtal_core/level1/row.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <memory>

namespace {

using brimtal_core::acq::store::StoredPage;

using brimtal_core::ecc::with_odd_parity;

// A busy page: every row mixes colours, mosaics with hold, boxes and text,
// with double height on a few rows.
std::unique_ptr<StoredPage> busy_page()
{
    auto page = std::make_unique<StoredPage>();
    // The literal is split because a hex escape takes every hex digit that follows: the e of
    // "escape" and the b of "boxed" would otherwise join the code before them.
    const char* pattern = "\x01Head\x12\x1E\x7F\x23\x1F\x03" "Text with \x1B" "escape\x0B\x0B" "boxed\x0A\x1D more";
    for (std::size_t r = 0; r < 25; ++r) {
        for (std::size_t c = 0; c < 40; ++c) {
            // Shifts the pattern one place to the left per row, so rows differ: row 3 starts with
            // pattern[3], the a of "Head".
            auto code = static_cast<std::uint8_t>(pattern[(c + r) % 39]);
            page->rows[r][c] = with_odd_parity(code);
        }
        // Rows 2, 8, 14 and 20 get the double height code in place of their first character.
        if (r % 6 == 2)
            page->rows[r][0] = with_odd_parity(0x0D);
        // Sets the low 40 bits, one per column. The constant must be 64 bits wide for a shift by
        // 40.
        page->correct_parity_masks[r] = (1ULL << 40) - 1;
        page->ever_correct_masks[r] = (1ULL << 40) - 1;
        page->rows_present |= 1U << r;
    }
    page->control_bits = 1U << 14;
    return page;
}

// Fetches the codes of row 3 once, so the loop times decode_row alone. That row is not among those
// given double height.
void BM_DecodeRow(benchmark::State& state)
{
    auto page = busy_page();
    auto codes = brimtal_core::level1::page::row_codes(3, page.get(), {}, {}, {});
    brimtal_core::level1::row::RowContext context;
    context.double_height_allowed = true;
    for (auto _ : state) {
        auto row = brimtal_core::level1::row::decode_row(codes.codes, codes.missing, context);
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("rows");
}
BENCHMARK(BM_DecodeRow);

void BM_Level1Page(benchmark::State& state)
{
    auto stored = busy_page();
    // Made once and composed over in every iteration, so no allocation of the page is timed.
    auto page = std::make_unique<brimtal_core::compose::ComposedPage>();
    brimtal_core::level1::PagePackets packets { .link_control = true };
    brimtal_core::render::PageOverlay overlay;
    overlay.clock_shown = true;
    for (auto _ : state) {
        brimtal_core::compose::level1_page(*page, stored.get(), packets, {}, {}, overlay);
        // Reading one cell is enough to make the composed page count as used.
        benchmark::DoNotOptimize(page->cells[12][12]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("pages");
}
BENCHMARK(BM_Level1Page);

} // namespace
