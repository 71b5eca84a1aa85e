// The level 2.5 and 3.5 pass of page composition: the page's object links,
// presentation and colours, one page-wide walk of its enhancement data, and
// every displayable row decoded again with what the enhancement data and
// objects write into it.
#pragma once

#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/enhance/page.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/compose/composed_page.hpp"

#include <cstdint>

namespace brimtal_core::compose {

// What the pass reads of the page's magazine: its designation packets (for
// the character sets) and its packets 29/0 and 29/4 (for the colours).
struct EnhancementMagazine {
    level1::MagazineData designations {};
    enhance::page::MagazinePresentation presentation {};
};

// The rows of the level 1 page that the pass keeps as they are (bit r for
// row r): the header, whose label cells it always keeps, and row 24 when the
// other rows show but row 24 takes no part. Every other row the pass either
// decodes again or leaves blank, so composing at level 2.5 or 3.5 decodes
// only these rows at level 1.
[[nodiscard]] std::uint32_t level1_rows_kept(const acq::store::StoredPage& stored,
                                             const level1::PagePackets& packets,
                                             const CompositionOptions& options, const PageOverlay& overlay);

// Recomposes the level 1 page `page` of `stored` at the level the options
// ask for, when that is 2.5 or 3.5; at levels 1 and 1.5 nothing changes.
// Only the rows of `level1_rows_kept` are read from `page`.
// Never fails and allocates nothing.
void apply_enhancements(ComposedPage& page, const acq::store::StoredPage& stored,
                        const level1::PagePackets& packets, const EnhancementMagazine& magazine,
                        const acq::enhancement::EnhancementStore& store,
                        const CompositionOptions& options, const PageOverlay& overlay);

} // namespace brimtal_core::compose
