// One teletext packet as every stream reader delivers it, with where it came
// from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::packet {

// A packet is two Hamming 8/4 address bytes then 40 data bytes.
inline constexpr std::size_t PACKET_BYTES = 42;

// 42 bytes in the bit order of the T42 format, odd-parity bits kept;
// readers never correct or check them.
struct Packet {
    std::array<std::uint8_t, PACKET_BYTES> bytes {};

    friend bool operator==(const Packet&, const Packet&) = default;
};

enum class Field : std::uint8_t { First, Second, Unknown };

// Provenance of a packet. Acquisition uses only the time.
struct PacketMeta {
    std::optional<std::uint64_t> time_us; // PES/TS input with a PTS only
    std::optional<std::uint16_t> line;    // VBI line (sliced, PES line_offset)
    Field field = Field::Unknown;
    std::uint16_t source_tag = 0; // copied from the reader options

    friend bool operator==(const PacketMeta&, const PacketMeta&) = default;
};

} // namespace brimtal_core::packet
