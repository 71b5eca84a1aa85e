// The row 24 a page file's labelled links make: each colour's label in its
// quarter of the row, and for links that leave this channel's pages (another
// channel, a web address) an arrow whose columns the encoder marks with a
// level 1.5 character.
#pragma once

#include "brimtal_formats/page.hpp"

#include <array>
#include <cstdint>

namespace brimtal_formats::encode::link_row {

inline constexpr std::size_t ROW_BYTES = 40;
// One marker per coloured quarter of the row.
inline constexpr std::size_t MAX_MARKERS = 4;
// Columns a colour owns: 10c to 10c + 9.
inline constexpr std::size_t QUARTER_COLUMNS = 10;

struct LinkRow {
    bool present = false;
    std::array<std::uint8_t, ROW_BYTES> row {};
    std::array<std::uint8_t, MAX_MARKERS> marker_columns {}; // where an arrow stands
    std::uint8_t marker_count = 0;

    friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

// True for a target that is a page of this channel (no channel name, no web
// address, a valid page).
[[nodiscard]] bool leads_to_own_page(const tti::LinkTarget& target);

// The link row of a page with usable labelled links; absent otherwise.
[[nodiscard]] LinkRow link_row(const ::brimtal_formats::page::Page& page);

} // namespace brimtal_formats::encode::link_row
