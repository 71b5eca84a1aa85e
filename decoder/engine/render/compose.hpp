// The engine's side of composition: which stored sub-page a page shows, its
// header label, and the overlay (label, rolling clock, the page-file link
// row and its markers) that the page is composed with. Composition itself,
// from the stored page to the composed page, is brimtal_core's.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/compose/compose.hpp"
#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/level15.hpp"
#include "brimtal_core/render/overlay.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace decoder::engine {
struct Engine;
}

namespace decoder::engine::render {

// The composed page and the passes that build it, by their engine names.
using brimtal_core::compose::apply_enhancements;
using brimtal_core::compose::blank_grid;
using brimtal_core::compose::Cell;
using brimtal_core::compose::CellRow;
using brimtal_core::compose::ComposedPage;
using brimtal_core::compose::CompositionOptions;
using brimtal_core::compose::PAGE_COLUMNS;
using brimtal_core::compose::PAGE_ROWS;
using brimtal_core::compose::PANEL_COLUMNS;
using brimtal_core::compose::PANEL_ROWS;
using brimtal_core::level15::apply_level15;
using brimtal_core::render::PageOverlay;

using PageLabel = std::array<std::uint8_t, brimtal_core::render::LABEL_BYTES>;

// Lowest and one past the highest page number held in the page store.
inline constexpr std::uint16_t FIRST_STORED_PAGE = 0x100;
inline constexpr std::uint16_t PAST_STORED_PAGES = 0x900;

// The stored page to show for `page`: the requested sub-code when the store
// holds it; without a request, the lowest sub-code of a page from a whole
// page file; otherwise the newest sub-page. None for page numbers outside
// 0x100 to 0x8FF and pages the store does not hold. The page lives in the
// engine's store.
[[nodiscard]] const brimtal_core::acq::store::StoredPage* stored_page(const Engine& engine, std::uint16_t page,
                                                                      std::optional<std::uint16_t> subcode);

// The seven-byte header label: "P" and the page number in hexadecimal, with
// position "/" and the 1-based position of `subcode` among the page's stored
// sub-codes (0 when not held); space padded, cut at seven bytes.
[[nodiscard]] PageLabel page_label(const Engine& engine, std::uint16_t page, bool with_position, std::uint16_t subcode);

// The overlay that `stored`, shown as `page`, is composed with: its label
// (with the sub-page position when the view chose the sub-page), the rolling
// clock, the page-file link row with its markers, and the view mode.
[[nodiscard]] PageOverlay page_overlay(const Engine& engine, std::uint16_t page,
                                       const brimtal_core::acq::store::StoredPage& stored, bool subpage_chosen,
                                       brimtal_core::render::ViewMode view_mode);

// The composed page of `stored` shown as `page`: the engine's magazine
// record, enhancement store, options and the page's overlay handed to
// `brimtal_core::compose::compose_page`.
[[nodiscard]] ComposedPage compose_page(const Engine& engine, std::uint16_t page,
                                        const brimtal_core::acq::store::StoredPage& stored, bool subpage_chosen,
                                        brimtal_core::render::ViewMode view_mode);

} // namespace decoder::engine::render
