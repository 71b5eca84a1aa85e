// How a page's display rows are coded on the wire: text with odd parity,
// enhancement triplets, or Hamming-coded nibbles (data pages such as the
// magazine organisation table).
#pragma once

#include "brimtal_core/ecc.hpp"
#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace brimtal_formats::encode::rows {

inline constexpr std::size_t ROW_BYTES = 40;

using RowBytes = std::array<std::uint8_t, ROW_BYTES>;

enum class RowCoding : std::uint8_t {
    Text = 0,     // 7-bit characters with odd parity in bit 7
    Triplets = 1, // designation code, then 13 triplets of three characters each
    Nibbles = 2,  // each byte's low four bits, Hamming 8/4 coded
};

using brimtal_core::ecc::with_odd_parity;


// The 40 data bytes of a row in the given coding.
[[nodiscard]] RowBytes row_bytes(RowCoding coding, std::span<const std::uint8_t, ROW_BYTES> bytes);

} // namespace brimtal_formats::encode::rows
