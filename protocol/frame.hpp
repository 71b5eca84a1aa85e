// The frame every message travels in: a kind byte, the payload length as a
// big-endian u32, then the payload.
#pragma once

#include "brimtal_base/frame_header.hpp"
#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace protocol::frame {

using error::ProtocolError;

using brimtal_base::frame_header::HEADER_BYTES;
using error::MAX_PAYLOAD_BYTES;

struct Message {
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const Message&, const Message&) = default;
};

// One message, or none when the input ended cleanly (at a frame boundary or
// inside a header). An announced length above the limit is refused before
// any of the payload is read; an end inside the payload is an Io error.
[[nodiscard]] std::expected<std::optional<Message>, ProtocolError> read_frame(io::ByteSource& source);

// Writes the header, then the payload, as two write-all operations. A
// payload over the limit is refused and nothing is written. Never flushes.
[[nodiscard]] std::expected<void, ProtocolError> write_frame(
    io::ByteSink& sink, std::uint8_t kind, std::span<const std::uint8_t> payload);

} // namespace protocol::frame
