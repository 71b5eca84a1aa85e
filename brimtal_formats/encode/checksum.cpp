/*
 * Runs one check register over the header bytes, then over the 25 row slots in order, with a blank
 * row standing in where a slot is empty.
 */
#include "brimtal_formats/encode/checksum.hpp"

#include "brimtal_core/ecc.hpp"

namespace brimtal_formats::encode::checksum {

namespace {

constexpr rows::RowBytes blank_row()
{
    rows::RowBytes row {};
    row.fill(0x20);
    return row;
}

// Built at compile time, so an empty slot costs no fill.
constexpr rows::RowBytes BLANK_ROW = blank_row();

} // namespace

std::uint16_t page_checksum(std::span<const std::uint8_t, CHECKED_HEADER_BYTES> header, const RowSlots& rows)
{
    brimtal_core::ecc::PageChecksum check;
    check.update_all(header);
    for (const auto& row : rows)
        check.update_all(row ? *row : BLANK_ROW);
    return check.value;
}

} // namespace brimtal_formats::encode::checksum
