// A list of u32 numbers that fills a payload, as the sound helper reports
// its sounding sources.
#pragma once

#include "protocol/error.hpp"
#include "protocol/wire.hpp"

#include <cstdint>
#include <expected>
#include <vector>

namespace protocol::interface {

// At most 64 ids ("too many channels"); a last id cut short is "payload
// ends early".
[[nodiscard]] std::expected<std::vector<std::uint32_t>, error::ProtocolError> read_channel_ids(wire::Cursor& cursor);

} // namespace protocol::interface
