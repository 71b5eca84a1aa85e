/*
 * Writes and reads the fields that several interface messages share, with each reader taking the
 * bytes in the order its writer put them, so a change of order or width has to be made on both
 * sides. Windows and cells pass the same test in both directions. A write that fails part way
 * leaves the earlier fields in the payload, so the payload is only usable after a success.
 */
#include "protocol/interface/fields.hpp"

#include "brimtal_base/try.hpp"
#include "protocol/text.hpp"

#include <limits>
#include <utility>

namespace protocol::interface {

namespace {

using error::invalid;

} // namespace

std::expected<void, ProtocolError> write_proxy(wire::Payload& payload, const Proxy& proxy)
{
    switch (proxy.kind) {
    case Proxy::Kind::None:
        payload.put_u8(0);
        return {};
    case Proxy::Kind::Http:
    case Proxy::Kind::Socks5:
        // The enumerator's own value is the wire byte, and read_proxy casts it straight back, so
        // renumbering the kinds changes the format.
        payload.put_u8(static_cast<std::uint8_t>(proxy.kind));
        TRY(text::write_text(payload, proxy.host, MAX_PROXY_HOST_BYTES));
        payload.put_u16(proxy.port);
        return {};
    }
    return std::unexpected(invalid("proxy kind")); // a value outside the enumeration
}

std::expected<Proxy, ProtocolError> read_proxy(wire::Cursor& cursor)
{
    const std::uint8_t kind = TRY(cursor.choice(2, "proxy kind"));
    // Kind 0 ends the field: the writer puts no host or port after it.
    if (kind == 0) return Proxy {};
    Proxy proxy;
    proxy.kind = static_cast<Proxy::Kind>(kind);
    proxy.host = TRY(text::read_text(cursor, MAX_PROXY_HOST_BYTES));
    proxy.port = TRY(cursor.u16());
    return proxy;
}

std::expected<void, ProtocolError> write_window(wire::Payload& payload, const WindowGeometry& window)
{
    if (!window.is_plausible()) return std::unexpected(invalid("window"));
    // A signed position travels as its two's complement bits: x = -1 goes out as 0xFFFFFFFF and
    // read_window casts it back to -1.
    payload.put_u32(static_cast<std::uint32_t>(window.x));
    payload.put_u32(static_cast<std::uint32_t>(window.y));
    payload.put_u32(window.width);
    payload.put_u32(window.height);
    payload.put_u8(window.full_screen ? 1 : 0);
    return {};
}

std::expected<WindowGeometry, ProtocolError> read_window(wire::Cursor& cursor)
{
    WindowGeometry window;
    window.x = static_cast<std::int32_t>(TRY(cursor.u32()));
    window.y = static_cast<std::int32_t>(TRY(cursor.u32()));
    window.width = TRY(cursor.u32());
    window.height = TRY(cursor.u32());
    window.full_screen = TRY(cursor.flag("flag"));
    if (!window.is_plausible()) return std::unexpected(invalid("window"));
    return window;
}

std::expected<std::uint16_t, ProtocolError> read_page_number(wire::Cursor& cursor)
{
    return cursor.page_number();
}

std::expected<void, ProtocolError> write_count(
    wire::Payload& payload, std::size_t count, std::size_t max, FieldWord field)
{
    // The second test protects the cast when `max` is above 65,535: a count of 65,536 would
    // otherwise go out as 0.
    if (count > max || count > std::numeric_limits<std::uint16_t>::max()) return std::unexpected(invalid(field));
    payload.put_u16(static_cast<std::uint16_t>(count));
    return {};
}

std::expected<void, ProtocolError> write_page_point(wire::Payload& payload, const PagePoint& point)
{
    TRY(payload.put_page_key(point.page));
    payload.put_u32(point.image_version);
    if (!point.cell.is_on_page()) return std::unexpected(invalid("cell outside the page"));
    payload.put_u8(point.cell.column);
    payload.put_u8(point.cell.row);
    return {};
}

std::expected<PagePoint, ProtocolError> read_page_point(wire::Cursor& cursor)
{
    PagePoint point;
    point.page = TRY(cursor.page_key());
    point.image_version = TRY(cursor.u32());
    point.cell.column = TRY(cursor.u8());
    point.cell.row = TRY(cursor.u8());
    // Column 39 with row 24 is the last cell accepted; column 40 or row 25 is refused.
    if (!point.cell.is_on_page()) return std::unexpected(invalid("cell outside the page"));
    return point;
}

std::expected<PageKey, ProtocolError> read_page_key(wire::Cursor& cursor)
{
    return cursor.page_key();
}

} // namespace protocol::interface
