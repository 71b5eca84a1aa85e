#include "protocol/wire.hpp"

#include "brimtal_base/page.hpp"
#include "brimtal_base/try.hpp"

#include <array>

namespace protocol::wire {

namespace {

ProtocolError ends_early()
{
    return ProtocolError::invalid("payload ends early");
}

} // namespace

std::expected<std::span<const std::uint8_t>, ProtocolError> Cursor::bytes(std::size_t count)
{
    if (m_rest.size() < count) return std::unexpected(ends_early());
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
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::expected<std::uint32_t, ProtocolError> Cursor::u32()
{
    const auto b = TRY(bytes(4));
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16
        | static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

std::expected<bool, ProtocolError> Cursor::flag(FieldWord field)
{
    const std::uint8_t v = TRY(u8());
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
    if (!brimtal_base::page::is_valid_page(page))
        return std::unexpected(ProtocolError::invalid("page number"));
    return page;
}

std::expected<std::optional<std::uint16_t>, ProtocolError> Cursor::page_number_or_none()
{
    const std::uint16_t page = TRY(u16());
    if (page == 0) return std::nullopt;
    if (!brimtal_base::page::is_valid_page(page))
        return std::unexpected(ProtocolError::invalid("page number"));
    return page;
}

std::expected<brimtal_base::page::PageKey, ProtocolError> Cursor::page_key()
{
    const std::uint32_t channel = TRY(u32());
    const std::uint16_t page = TRY(page_number());
    return brimtal_base::page::PageKey { channel, page };
}

std::expected<brimtal_base::page::Area, ProtocolError> Cursor::area()
{
    const auto b = TRY(bytes(4));
    const brimtal_base::page::Area area { b[0], b[1], b[2], b[3] };
    if (!area.is_on_page()) return std::unexpected(ProtocolError::invalid("area outside the page"));
    return area;
}

std::span<const std::uint8_t> Cursor::take_rest()
{
    const auto rest = m_rest;
    m_rest = {};
    return rest;
}

std::expected<void, ProtocolError> Cursor::finish() const
{
    if (!m_rest.empty()) return std::unexpected(ProtocolError::invalid("payload longer than its fields"));
    return {};
}

void Payload::put_u16(std::uint16_t v)
{
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
}

void Payload::put_u32(std::uint32_t v)
{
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
