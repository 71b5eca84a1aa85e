// The bodies of this direction that start with a selector byte: setting
// changes, the history, bookmark, star, bar and cookies requests, and the
// page controls. Used by the interface-to-core writer and reader.
#pragma once

#include "protocol/interface/to_core.hpp"

namespace protocol::interface::to_core::requests {

[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const SettingChange& change);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const HistoryRequest& request);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const BookmarkRequest& request);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const StarRequest& request);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const BarRequest& request);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const CookiesRequest& request);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const PageControl& control);

[[nodiscard]] std::expected<SettingChange, ProtocolError> read_setting_change(wire::Cursor& cursor);
[[nodiscard]] std::expected<HistoryRequest, ProtocolError> read_history_request(wire::Cursor& cursor);
[[nodiscard]] std::expected<BookmarkRequest, ProtocolError> read_bookmark_request(wire::Cursor& cursor);
[[nodiscard]] std::expected<StarRequest, ProtocolError> read_star_request(wire::Cursor& cursor);
[[nodiscard]] std::expected<BarRequest, ProtocolError> read_bar_request(wire::Cursor& cursor);
[[nodiscard]] std::expected<CookiesRequest, ProtocolError> read_cookies_request(wire::Cursor& cursor);
[[nodiscard]] std::expected<PageControl, ProtocolError> read_page_control(wire::Cursor& cursor);

// A clear range's byte on the wire: the last 15 minutes go as 6, the other
// ranges as their own numbers 1 to 5.
[[nodiscard]] constexpr std::uint8_t clear_range_byte(ClearRange range)
{
    return range == ClearRange::Last15Minutes ? 6 : static_cast<std::uint8_t>(range);
}

} // namespace protocol::interface::to_core::requests
