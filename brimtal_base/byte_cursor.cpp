/*
 * Takes typed fields off the front of a payload. The fixed-size readers all draw on bytes(), which
 * checks the length and moves the front, and then decode what they got; TRY hands a failure
 * straight to the caller. Value checks come after the taking, so a field that fits but holds a bad
 * value has already been consumed. A reader therefore stops at the first error, and calls finish()
 * after the last field.
 */
#include "brimtal_base/byte_cursor.hpp"

#include "brimtal_base/big_endian.hpp"
#include "brimtal_base/try.hpp"

namespace brimtal_base::byte_cursor {

std::expected<std::span<const std::uint8_t>, ProtocolError> Cursor::bytes(std::size_t count)
{
    // Checked before the split, since first() and subspan() are undefined beyond the span's size.
    // The result is a view into the payload, not a copy, so the payload must outlive it.
    if (m_rest.size() < count) return std::unexpected(ProtocolError::invalid(ENDS_EARLY));
    const auto taken = m_rest.first(count);
    m_rest = m_rest.subspan(count);
    return taken;
}

std::expected<std::uint8_t, ProtocolError> Cursor::u8()
{
    const auto b = TRY(bytes(1));
    return b[0];
}

std::expected<std::uint16_t, ProtocolError> Cursor::u16()
{
    const auto b = TRY(bytes(2));
    return big_endian::read_u16(b.data());
}

std::expected<std::uint32_t, ProtocolError> Cursor::u32()
{
    const auto b = TRY(bytes(4));
    return big_endian::read_u32(b.data());
}

std::expected<std::uint64_t, ProtocolError> Cursor::u64()
{
    const auto b = TRY(bytes(8));
    return big_endian::read_u64(b.data());
}

std::expected<bool, ProtocolError> Cursor::flag(FieldWord field)
{
    const std::uint8_t v = TRY(u8());
    // 2 to 255 are refused rather than read as true, so each flag has one encoding.
    if (v > 1) return std::unexpected(ProtocolError::invalid(field));
    return v == 1;
}

std::expected<std::uint8_t, ProtocolError> Cursor::choice(std::uint8_t max, FieldWord field)
{
    const std::uint8_t v = TRY(u8());
    if (v > max) return std::unexpected(ProtocolError::invalid(field));
    return v;
}

std::expected<std::uint16_t, ProtocolError> Cursor::page_number()
{
    const std::uint16_t page = TRY(u16());
    if (!page::is_valid_page(page))
        return std::unexpected(ProtocolError::invalid("page number"));
    return page;
}

std::expected<std::optional<std::uint16_t>, ProtocolError> Cursor::page_number_or_none()
{
    const std::uint16_t page = TRY(u16());
    // Tested first, because 0 is outside the valid pages and would otherwise be an error.
    if (page == 0) return std::nullopt;
    if (!page::is_valid_page(page))
        return std::unexpected(ProtocolError::invalid("page number"));
    return page;
}

std::expected<page::PageKey, ProtocolError> Cursor::page_key()
{
    // Six bytes, channel before page. If the page fails, the channel's four bytes stay taken.
    const std::uint32_t channel = TRY(u32());
    const std::uint16_t page = TRY(page_number());
    return page::PageKey { channel, page };
}

std::expected<page::Area, ProtocolError> Cursor::area()
{
    const auto b = TRY(bytes(4));
    const page::Area area { b[0], b[1], b[2], b[3] };
    if (!area.is_on_page()) return std::unexpected(ProtocolError::invalid("area outside the page"));
    return area;
}

std::span<const std::uint8_t> Cursor::take_rest()
{
    const auto rest = m_rest;
    // Leaves the cursor empty, so a finish() after this succeeds.
    m_rest = {};
    return rest;
}

std::expected<void, ProtocolError> Cursor::finish() const
{
    if (!m_rest.empty()) return std::unexpected(ProtocolError::invalid(LONGER_THAN_FIELDS));
    return {};
}

} // namespace brimtal_base::byte_cursor
