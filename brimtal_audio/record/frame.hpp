// The record frame that carries sound records and input records inside a
// stream: version 2, kind, body length (u16, at most 1,016), the body and a
// CRC-32 (IEEE, as zlib and Ethernet compute it) over everything before it.
#pragma once

#include "brimtal_audio/record/error.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace brimtal_audio::record::frame {

inline constexpr std::uint8_t VERSION = 2;
inline constexpr std::size_t HEADER_BYTES = 4;   // version, kind, length
inline constexpr std::size_t CRC_BYTES = 4;
inline constexpr std::size_t MAX_FRAME_BYTES = 1024;
inline constexpr std::size_t MAX_BODY_BYTES = MAX_FRAME_BYTES - HEADER_BYTES - CRC_BYTES; // 1,016

// The kinds a frame can have: sound records and the input service's records.
enum class Kind : std::uint8_t { Definition = 1, Blocks = 2, Control = 3, InputCursor = 4, InputControl = 5 };

struct Split {
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> body; // a view into the frame's bytes
};

// Checks one whole frame: size, length field, CRC, then version.
[[nodiscard]] std::expected<Split, RecordError> split(std::span<const std::uint8_t> frame);

// The frame's CRC-32 over `bytes`.
[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> bytes);

} // namespace brimtal_audio::record::frame
