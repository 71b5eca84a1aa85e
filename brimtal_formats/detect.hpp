// The stream formats a channel can carry and the variant byte of each, as
// detection reports them (detect/scoring.hpp) and as a reader is chosen by
// them (detect/any.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_formats::detect {

enum class Format : std::uint8_t {
    T42 = 0,    // teletext packets of 42 bytes, variant T42Variant
    Ts = 1,     // MPEG-2 transport stream, variant TsVariant
    Pes = 2,    // MPEG-2 PES of teletext data units, variant 0
    Sliced = 3, // sliced VBI records of 64 bytes, variant SlicedVariant
    Tti = 4,    // TTI page file (text), variant 0
};

// T42 framings: how each 42-byte packet is stored.
enum class T42Variant : std::uint8_t {
    Bare = 0,        // 42 bytes as transmitted
    BitReversed = 1, // 42 bytes, each with its bit order reversed
    Framed = 2,      // framing code 0x27, then the packet (43 bytes)
    RunIn = 3,       // clock run-in 0x55 0x55, framing code 0x27, packet (45 bytes)
};

enum class TsVariant : std::uint8_t {
    Packets188 = 0,
    Packets192 = 1, // a 4-byte prefix before each 0x47
    Packets204 = 2,
    Search = 255,   // the reader finds the packet size itself
};

// Transport-stream packet sizes in the order of the variants: bare, with a
// 4-byte prefix, with 16 bytes of parity after the packet.
inline constexpr std::array<std::size_t, 3> TS_PACKET_SIZES { 188, 192, 204 };
static_assert(TS_PACKET_SIZES[static_cast<std::size_t>(TsVariant::Packets192)] == 192);

// Byte order of every 32-bit word of a sliced VBI record.
enum class SlicedVariant : std::uint8_t {
    LittleEndian = 0,
    BigEndian = 1,
};

} // namespace brimtal_formats::detect
