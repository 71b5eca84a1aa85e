// The level 1 page: the header and rows 1 to 24 of a stored page decoded
// into a composed page, with the page label in the header, a suppressed
// header, hidden rows and double-height rows.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/compose/composed_page.hpp"

namespace brimtal_core::compose {

// Resets `page` with blank_grid and composes `stored` (none: nothing
// received, a header with the label and blank rows) at level 1. Never fails.
void level1_page(ComposedPage& page, const acq::store::StoredPage* stored, const level1::PagePackets& packets,
                 const level1::MagazineData& magazine,
                 const CompositionOptions& options, const PageOverlay& overlay);

} // namespace brimtal_core::compose
