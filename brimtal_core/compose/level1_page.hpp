// The level 1 page: the header and rows 1 to 24 of a stored page decoded
// into a composed page, with the page label in the header, a suppressed
// header, hidden rows and double-height rows.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/compose/composed_page.hpp"

#include <cstdint>

namespace brimtal_core::compose {

// Every row of a page, as a row mask: bit r for row r.
inline constexpr std::uint32_t ALL_PAGE_ROWS = (std::uint32_t {1} << PAGE_ROWS) - 1;

// Resets `page` with blank_grid and composes `stored` (none: nothing
// received, a header with the label and blank rows) at level 1. Only the rows
// whose bit is set in `row_mask` are decoded (with the lower halves of their
// double-height rows); the others stay as blank_grid left them. Never fails.
void level1_page(ComposedPage& page, const acq::store::StoredPage* stored, const level1::PagePackets& packets,
                 const level1::MagazineData& magazine,
                 const CompositionOptions& options, const PageOverlay& overlay,
                 std::uint32_t row_mask = ALL_PAGE_ROWS);

// The same on a page that is already blank, as a ComposedPage is when it is
// made: the grid is not reset again.
void level1_page_on_blank(ComposedPage& page, const acq::store::StoredPage* stored, const level1::PagePackets& packets,
                          const level1::MagazineData& magazine, const CompositionOptions& options,
                          const PageOverlay& overlay, std::uint32_t row_mask = ALL_PAGE_ROWS);

} // namespace brimtal_core::compose
