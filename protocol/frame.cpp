/*
 * Moves one message at a time between a byte stream and memory. The reader takes a fixed-size
 * header, checks the length it announces, then fills a buffer of exactly that size; the writer
 * holds payloads to the same limit. No state is kept between calls, so after an error the stream
 * may stand in the middle of a frame.
 */
#include "protocol/frame.hpp"

#include "brimtal_base/try.hpp"

#include <array>

namespace protocol::frame {

std::expected<std::optional<Message>, ProtocolError> read_frame(io::ByteSource& source)
{
    std::array<std::uint8_t, HEADER_BYTES> header {};
    const auto header_read = io::read_full(source, header);
    if (!header_read) return std::unexpected(ProtocolError::io_failed(header_read.error()));
    if (*header_read < HEADER_BYTES) return std::nullopt; // the peer closed the pipe

    const auto [kind, length_bytes] = brimtal_base::frame_header::read(header);
    // Must come before the buffer is sized: the peer chooses this number, and a u32 can announce
    // almost 4 GiB.
    if (length_bytes > MAX_PAYLOAD_BYTES) return std::unexpected(ProtocolError::too_long(length_bytes));

    Message message { .kind = kind, .payload = std::vector<std::uint8_t>(length_bytes) };
    const auto payload_read = io::read_full(source, message.payload);
    if (!payload_read) return std::unexpected(ProtocolError::io_failed(payload_read.error()));
    if (*payload_read < length_bytes)
        return std::unexpected(ProtocolError::io_failed(io::IoError::unexpected_end()));
    return message;
}

std::expected<void, ProtocolError> write_frame(
    io::ByteSink& sink, std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    // Refusing before the first write leaves the stream at a frame boundary.
    if (payload.size() > MAX_PAYLOAD_BYTES) return std::unexpected(ProtocolError::too_long(payload.size()));
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto header = brimtal_base::frame_header::write(kind, length);
    if (auto written = sink.write_all(header); !written)
        return std::unexpected(ProtocolError::io_failed(written.error()));
    // A failure here leaves a header in the sink without its whole payload.
    if (auto written = sink.write_all(payload); !written)
        return std::unexpected(ProtocolError::io_failed(written.error()));
    return {};
}

} // namespace protocol::frame
