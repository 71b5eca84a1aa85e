// Fields that both directions of the interface channel share: the proxy,
// the window geometry, checked page numbers, counts and the cells of a page.
#pragma once

#include "interface_types/settings.hpp"
#include "protocol/error.hpp"
#include "protocol/interface/shared.hpp"
#include "protocol/wire.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace protocol::interface {

using error::FieldWord;
using error::ProtocolError;

// The columns and rows of a page's cell grid.
inline constexpr std::uint8_t PAGE_COLUMNS = 40;
inline constexpr std::uint8_t LAST_ROW = 24;

// A proxy host is a host name or address, at most 255 bytes as in DNS.
inline constexpr std::size_t MAX_PROXY_HOST_BYTES = 255;

// The window geometry on the wire: x, y, width, height, full-screen flag.
inline constexpr std::size_t WINDOW_BYTES = 17;

using Proxy = interface_types::settings::Proxy;

// One kind byte ("proxy kind"), then for http and socks5 the host (a clean
// text of at most 255 bytes) and the port.
[[nodiscard]] std::expected<void, ProtocolError> write_proxy(wire::Payload& payload, const Proxy& proxy);
[[nodiscard]] std::expected<Proxy, ProtocolError> read_proxy(wire::Cursor& cursor);

// A window geometry as 17 bytes; an implausible one is "window" on either
// side, a full-screen byte other than 0 or 1 is "flag".
[[nodiscard]] std::expected<void, ProtocolError> write_window(wire::Payload& payload, const WindowGeometry& window);
[[nodiscard]] std::expected<WindowGeometry, ProtocolError> read_window(wire::Cursor& cursor);

// A u16 page number that the page index accepts ("page number").
[[nodiscard]] std::expected<std::uint16_t, ProtocolError> read_page_number(wire::Cursor& cursor);

// A u16 count, refused with `field` above `max` or above 65,535.
[[nodiscard]] std::expected<void, ProtocolError> write_count(
    wire::Payload& payload, std::size_t count, std::size_t max, FieldWord field);

// A cell of a page: column below 40, row at most 24.
struct PageCell {
    std::uint8_t column = 0;
    std::uint8_t row = 0;

    [[nodiscard]] constexpr bool is_on_page() const { return column < PAGE_COLUMNS && row <= LAST_ROW; }
    friend bool operator==(const PageCell&, const PageCell&) = default;
};

// A cell of one page image: the page key, the image version, the cell.
struct PagePoint {
    PageKey page;
    std::uint32_t image_version = 0;
    PageCell cell;

    friend bool operator==(const PagePoint&, const PagePoint&) = default;
};

inline constexpr std::size_t PAGE_POINT_BYTES = 12;
// A page key: the channel (u32) and the page (u16).
inline constexpr std::size_t PAGE_KEY_BYTES = 6;

// Column then row ("cell outside the page").
[[nodiscard]] std::expected<void, ProtocolError> write_page_point(wire::Payload& payload, const PagePoint& point);
[[nodiscard]] std::expected<PagePoint, ProtocolError> read_page_point(wire::Cursor& cursor);

// A page key whose page number is checked on writing and reading.
[[nodiscard]] std::expected<PageKey, ProtocolError> read_page_key(wire::Cursor& cursor);

} // namespace protocol::interface
