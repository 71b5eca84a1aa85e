// Terminal input: one thing the user did on an interactive page (a key, typed
// or pasted text, a pointer or wheel action, a composition, hovering), which
// the core turns into an input event for the page's channel.
#pragma once

#include "brimtal_input/event.hpp"
#include "interface_types/intent.hpp"
#include "protocol/error.hpp"
#include "protocol/interface/shared.hpp"
#include "protocol/wire.hpp"

#include <cstdint>
#include <expected>

namespace protocol::interface::to_core {

using error::ProtocolError;

// Text limits of the intents, the same as those of the input events.
inline constexpr std::size_t MAX_KEY_TEXT_BYTES = brimtal_input::event::MAX_KEY_TEXT_BYTES;   // 32
inline constexpr std::size_t MAX_TYPED_TEXT_BYTES = brimtal_input::event::MAX_PASTE_BYTES;    // 4,000
inline constexpr std::size_t MAX_COMPOSE_BYTES = brimtal_input::event::MAX_COMPOSE_BYTES;     // 256
// A base character of this value means the key has none.
inline constexpr std::uint32_t NO_BASE = 0xFFFF'FFFF;

// Where a pointer or wheel action happened, and the intent itself, as the
// browser model makes them.
using interface_types::intent::Pointer;
using Intent = interface_types::intent::Intent;

// The intent's fields after its type byte, as the writer puts them and the
// reader takes them.
[[nodiscard]] std::expected<void, ProtocolError> write_intent(wire::Payload& payload, const Intent& intent);
[[nodiscard]] std::expected<Intent, ProtocolError> read_intent(wire::Cursor& cursor);

} // namespace protocol::interface::to_core

namespace protocol::interface {

// Succeeds when the intent's texts fit their limits (key text 32 bytes,
// typed text 1 to 4,000, paste 4,000, composition 256) and the input event
// the core makes of it encodes into 4,096 bytes; otherwise "intent".
[[nodiscard]] std::expected<void, error::ProtocolError> check_intent(const to_core::Intent& intent);

} // namespace protocol::interface
