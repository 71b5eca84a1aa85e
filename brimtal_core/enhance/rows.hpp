// One row of a level 2.5 or 3.5 page: the enhancement walk collects what the
// page's enhancement data and objects write into the row, and the row is
// decoded again from its level 1 codes merged with those writes.
#pragma once

#include "brimtal_core/colour/presentation.hpp"
#include "brimtal_core/enhance/row.hpp"
#include "brimtal_core/enhance/walk.hpp"
#include "brimtal_core/level1/designation.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/render/options.hpp"
#include "brimtal_core/render/overlay.hpp"

#include <array>
#include <cstdint>

namespace brimtal_core::enhance {

inline constexpr std::uint8_t FIRST_DOUBLE_HEIGHT_ROW = 1;
inline constexpr std::uint8_t LAST_DOUBLE_HEIGHT_ROW = 22;

// What every row of one page needs; built once per page.
struct Rows {
    std::uint8_t last_row = 23;  // the last row that this-and-following-rows writes reach
    Context context {};
    render::CompositionOptions options {};
    render::PageOverlay overlay {};
    level1::PagePackets packets {};
    colour::presentation::Presentation presentation {};
    std::uint32_t row_mask = 0;  // rows the page pass found writes for
    level1::designation::Designation designation {};
    std::array<std::uint8_t, WALK_ROWS> row_colours {};
    bool boxed_page = false;  // control bit C5 or C6

    // Decodes row `r` (0 to 24) into carried.cells, and carries the
    // covered-from-above flags on to the next row. `lower_half`: the row is
    // the lower half of a level 1 double-height row above, and shows none of
    // its own codes. True when a level 1 Double Height or Double Size code
    // took effect in the row.
    bool row(std::uint8_t r, bool lower_half, enhance::row::CarriedState& carried) const;
};

} // namespace brimtal_core::enhance
