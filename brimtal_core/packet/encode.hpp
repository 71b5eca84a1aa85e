// Encoders of plain packets: the page address, display rows and designated
// packets carried as raw bytes. They cannot fail: every field is cut to its
// width (magazine 8 is written as 0).
#pragma once

#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/decode.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_core::packet::encode {

inline constexpr std::size_t RAW_BYTES = 39;  // after the designation byte

// Bytes 0 and 1: Hamming 8/4 code words of (magazine & 7) | (packet bit 0)
// << 3 and of packet number >> 1.
std::array<std::uint8_t, 2> address(std::uint8_t magazine, std::uint8_t packet_number);

// A packet of `magazine` and `packet_number` whose bytes 2 to 41 are
// `bytes`, unchanged (no parity added). Display rows 1 to 25.
Packet row(std::uint8_t magazine, std::uint8_t packet_number, std::span<const std::uint8_t, ROW_BYTES> bytes);

// A packet with the designation code's Hamming 8/4 word in byte 2 and
// `bytes` in 3 to 41, unchanged. Packets 27/1 to 27/3.
Packet raw(std::uint8_t magazine, std::uint8_t packet_number, std::uint8_t designation,
           std::span<const std::uint8_t, RAW_BYTES> bytes);

} // namespace brimtal_core::packet::encode
