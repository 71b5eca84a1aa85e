// The page check word a broadcaster sends in packet 27/0: the check register
// run over the header text and every display row as sent.
#pragma once

#include "brimtal_formats/encode/rows.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_formats::encode::checksum {

// Header columns 8 to 31 count; the clock columns after them do not.
inline constexpr std::size_t CHECKED_HEADER_BYTES = 24;
// Rows 1 to 25.
inline constexpr std::size_t ROW_SLOTS = 25;

using RowSlots = std::array<std::optional<rows::RowBytes>, ROW_SLOTS>;

// The register starts at 0 and takes the header bytes, then each row's 40
// encoded bytes in order, or 40 spaces (0x20) for a row that is not sent.
[[nodiscard]] std::uint16_t page_checksum(std::span<const std::uint8_t, CHECKED_HEADER_BYTES> header,
                                          const RowSlots& rows);

} // namespace brimtal_formats::encode::checksum
