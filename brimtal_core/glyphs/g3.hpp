// The geometry of the 96 characters of the teletext G3 set (smooth mosaics and
// line drawing, codes 0x20 to 0x7F), as pixel masks of a 12 x 20 cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_core::glyphs::g3 {

inline constexpr std::uint8_t FIRST_CODE = 0x20;
inline constexpr std::size_t CODES = 96;
inline constexpr std::size_t CELL_LINES = 20;       // the full cell this system draws
inline constexpr std::size_t HALF_CELL_LINES = 10;  // a half-height form, kept but not drawn

// Words 0 to 19: the 12-bit line masks of the character over a 20-line cell
// (bit 11 the leftmost pixel). Words 20 to 29: the same character in 10 lines.
struct G3Char {
    std::array<std::uint16_t, CELL_LINES + HALF_CELL_LINES> words {};
};

using Geometry = std::array<G3Char, CODES>;

// Entry i is the character of code 0x20 + i.
extern const Geometry G3;

} // namespace brimtal_core::glyphs::g3
