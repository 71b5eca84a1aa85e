/*
 * Appends integers to a payload high byte first, and page numbers, page keys and areas only after
 * checking them. Each check runs before the first byte is appended, so a refused field leaves no
 * partial bytes behind.
 */
#include "protocol/wire.hpp"

#include "brimtal_base/page.hpp"
#include "brimtal_base/try.hpp"

#include <array>

namespace protocol::wire {

void Payload::put_u16(std::uint16_t v)
{
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
}

void Payload::put_u32(std::uint32_t v)
{
    // High half first: 0x04050607 goes out as 04 05 06 07.
    put_u16(static_cast<std::uint16_t>(v >> 16));
    put_u16(static_cast<std::uint16_t>(v));
}

std::expected<void, ProtocolError> Payload::put_page_number(std::uint16_t page)
{
    if (!brimtal_base::page::is_valid_page(page))
        return std::unexpected(ProtocolError::invalid("page number"));
    put_u16(page);
    return {};
}

std::expected<void, ProtocolError> Payload::put_page_key(brimtal_base::page::PageKey key)
{
    // The page is checked ahead of the channel because put_u32 cannot be undone afterwards.
    if (!brimtal_base::page::is_valid_page(key.page))
        return std::unexpected(ProtocolError::invalid("page number"));
    put_u32(key.channel);
    put_u16(key.page);
    return {};
}

std::expected<void, ProtocolError> Payload::put_area(brimtal_base::page::Area area)
{
    if (!area.is_on_page()) return std::unexpected(ProtocolError::invalid("area outside the page"));
    put_bytes(std::array { area.row, area.column, area.width, area.height });
    return {};
}

} // namespace protocol::wire
