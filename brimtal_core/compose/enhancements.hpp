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

namespace brimtal_core::compose {

// What the pass reads of the page's magazine: its designation packets (for
// the character sets) and its packets 29/0 and 29/4 (for the colours).
struct EnhancementMagazine {
    level1::MagazineData designations {};
    enhance::page::MagazinePresentation presentation {};
};

// Recomposes the level 1 page `page` of `stored` at the level the options
// ask for, when that is 2.5 or 3.5; at levels 1 and 1.5 nothing changes.
// Never fails and allocates nothing.
void apply_enhancements(ComposedPage& page, const acq::store::StoredPage& stored,
                        const level1::PagePackets& packets, const EnhancementMagazine& magazine,
                        const acq::enhancement::EnhancementStore& store,
                        const CompositionOptions& options, const PageOverlay& overlay);

} // namespace brimtal_core::compose
