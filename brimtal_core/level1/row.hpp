// Decoding one row of 40 level 1 codes into cells, left to right, with the
// spacing attributes of ETS 300 706: colours, mosaics, hold, flash, conceal,
// boxes, double height, background colour and the escape to the second G0
// set.
#pragma once

#include "brimtal_core/render/cell.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_core::level1::row {

inline constexpr std::size_t ROW_COLUMNS = 40;

// A G0 set with its national option byte (0xFF none; 0xFE in the second set:
// no second G0 set designated).
struct G0Choice {
    std::uint8_t national_option = 1;
    std::uint8_t g0_set = 0;
};

struct RowContext {
    bool strict_start_box = true;
    bool black_foreground = true;
    G0Choice first_g0 {};
    G0Choice second_g0 { 0xFE, 0 };
    bool double_height_allowed = false;  // rows 1 to 22 only
};

struct DecodedRow {
    std::array<render::Cell, ROW_COLUMNS> cells {};
    bool double_height = false;  // a Double Height code took effect in the row
};

DecodedRow decode_row(std::span<const std::uint8_t, ROW_COLUMNS> codes, std::uint64_t missing,
                      const RowContext& context);

} // namespace brimtal_core::level1::row
