// The link, typing and control bodies of the core-to-interface direction.
#pragma once

#include "protocol/interface/to_interface.hpp"

namespace protocol::interface::to_interface::links {

[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const HyperlinkUpdate& update);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const ToInterface::Typing& typing);
[[nodiscard]] std::expected<void, ProtocolError> write(wire::Payload& payload, const ToInterface::Controls& controls);

// `place` is the update's place among kinds 11 to 16.
[[nodiscard]] std::expected<HyperlinkUpdate, ProtocolError> read_hyperlinks(HyperlinkUpdate::Kind kind, wire::Cursor& cursor);
[[nodiscard]] std::expected<ToInterface::Typing, ProtocolError> read_typing(wire::Cursor& cursor);
[[nodiscard]] std::expected<ToInterface::Controls, ProtocolError> read_controls(wire::Cursor& cursor);

} // namespace protocol::interface::to_interface::links
