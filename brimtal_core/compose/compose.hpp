// Composing a stored page: the level 1 page, then the level 1.5 pass or the
// level 2.5 and 3.5 pass by the options' level, then the link markers of a
// page file's row 24. Everything a page is composed from comes in as
// arguments: the stored page, its magazine's record, the enhancement store,
// the options and the overlay that the caller builds (label, clock, row 24).
#pragma once

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/render/options.hpp"
#include "brimtal_core/render/overlay.hpp"

namespace brimtal_core::compose {

// The marker of a page-file link in row 24: the Latin G2 character "»".
inline constexpr render::Glyph LINK_MARKER_GLYPH {
    .glyph_class = render::GlyphClass::ISOLATED,
    .table = render::glyph_table::G2,
    .set = 0,
    .code = 0x3B,
    .mark = 0,
};

// What a page is composed from besides the options and the overlay. The
// references are the caller's and are read only during the call.
struct Sources {
    const acq::store::StoredPage& page;
    const acq::MagazineRecord& magazine;  // of the page's magazine
    const acq::enhancement::EnhancementStore& enhancements;
};

// The composed page. Never fails and allocates nothing.
[[nodiscard]] ComposedPage compose_page(const Sources& sources, const CompositionOptions& options,
                                        const PageOverlay& overlay);

// What the level 1 rows read of a stored page's packets 27/0 and 28, and of
// its magazine's packets 29.
[[nodiscard]] level1::PagePackets page_packets(const acq::store::StoredPage& stored);
[[nodiscard]] level1::MagazineData magazine_data(const acq::MagazineRecord& magazine);

} // namespace brimtal_core::compose
