// The 40 codes of one row of a stored page, as the level 1 and level 2.5 row
// decoders take them: parity bits removed, bytes not received replaced by a
// fill code and marked missing, the header's label and clock put in place.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/render/options.hpp"
#include "brimtal_core/render/overlay.hpp"

#include <array>
#include <cstdint>

namespace brimtal_core::level1::page {

inline constexpr std::size_t ROW_COLUMNS = 40;
inline constexpr std::uint8_t LAST_DISPLAY_ROW = 24;

struct RowCodes {
    std::array<std::uint8_t, ROW_COLUMNS> codes {};  // 7-bit codes
    std::uint64_t missing = 0;  // bit c: column c was not received; a fill code stands there

    friend constexpr bool operator==(const RowCodes&, const RowCodes&) = default;
};

// The codes of row `row` (0 header, 1 to 24) of `page` (none: nothing
// received). Rows above 24 give spaces.
RowCodes row_codes(std::uint8_t row, const acq::store::StoredPage* page, const PagePackets& packets,
                   const render::CompositionOptions& options, const render::PageOverlay& overlay);

} // namespace brimtal_core::level1::page
