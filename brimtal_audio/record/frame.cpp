#include "brimtal_audio/record/frame.hpp"

#include "brimtal_base/big_endian.hpp"

#include <zlib.h>

namespace brimtal_audio::record::frame {

std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint32_t>(::crc32_z(0, bytes.data(), bytes.size()));
}

std::expected<Split, RecordError> split(std::span<const std::uint8_t> frame)
{
    if (frame.size() > MAX_FRAME_BYTES) return std::unexpected(RecordError::too_long());
    if (frame.size() < HEADER_BYTES) return std::unexpected(RecordError::ends_early());
    const std::size_t body_bytes = brimtal_base::big_endian::read_u16(frame.data() + 2);
    if (body_bytes > MAX_BODY_BYTES) return std::unexpected(RecordError::too_long());
    const std::size_t whole = body_bytes + HEADER_BYTES + CRC_BYTES;
    if (frame.size() < whole) return std::unexpected(RecordError::ends_early());
    if (frame.size() > whole) return std::unexpected(RecordError::longer_than_fields());

    const auto stored = frame.last(CRC_BYTES);
    const std::uint32_t stored_crc = brimtal_base::big_endian::read_u32(stored.data());
    if (crc32(frame.first(whole - CRC_BYTES)) != stored_crc) return std::unexpected(RecordError::checksum());
    if (frame[0] != VERSION) return std::unexpected(RecordError::version(frame[0]));
    return Split { frame[1], frame.subspan(HEADER_BYTES, body_bytes) };
}

} // namespace brimtal_audio::record::frame
