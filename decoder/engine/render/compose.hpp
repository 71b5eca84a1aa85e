// The composition driver: which stored sub-page a page shows, its header
// label, and the composed page built from it at the configured level with
// the page-file link row and its markers.
#pragma once

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/render/overlay.hpp"
#include "decoder/engine/render/composed_page.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace decoder::engine {
struct Engine;
}

namespace decoder::engine::render {

using PageLabel = std::array<std::uint8_t, brimtal_core::render::LABEL_BYTES>;

// Lowest and one past the highest page number held in the page store.
inline constexpr std::uint16_t FIRST_STORED_PAGE = 0x100;
inline constexpr std::uint16_t PAST_STORED_PAGES = 0x900;

// The marker of a page-file link in row 24: the Latin G2 character "»".
inline constexpr brimtal_core::render::Glyph LINK_MARKER_GLYPH {
    .glyph_class = brimtal_core::render::glyph_class::ISOLATED,
    .table = brimtal_core::render::glyph_table::G2,
    .set = 0,
    .code = 0x3B,
    .mark = 0,
};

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

// The composed page of `stored` shown as `page`. Sub-page chosen: the view
// asked for a particular sub-code, and the label shows its position.
[[nodiscard]] ComposedPage compose_page(const Engine& engine, std::uint16_t page,
                                        const brimtal_core::acq::store::StoredPage& stored, bool subpage_chosen,
                                        std::uint8_t view_mode);

// What the level 1 rows read of a stored page's packets 27/0 and 28, and of
// its magazine's packets 29.
[[nodiscard]] brimtal_core::level1::PagePackets page_packets(const brimtal_core::acq::store::StoredPage& stored);
[[nodiscard]] brimtal_core::level1::MagazineData magazine_data(const brimtal_core::acq::MagazineRecord& magazine);

} // namespace decoder::engine::render
