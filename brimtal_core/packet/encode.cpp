/*
 * Puts the Hamming 8/4 address, and the designation where there is one, in front of data bytes
 * that are copied as given, so the caller supplies any parity or coding the data needs.
 */
#include "brimtal_core/packet/encode.hpp"

#include "brimtal_core/ecc.hpp"

#include <algorithm>

namespace brimtal_core::packet::encode {

std::array<std::uint8_t, 2> address(std::uint8_t magazine, std::uint8_t packet_number)
{
    // Packet 27 of magazine 8 gives nibbles 8 and 13: the magazine bits are 0, the odd packet
    // number sets bit 3, and 27 >> 1 is 13.
    const auto first = static_cast<std::uint8_t>((magazine & 0x7) | (packet_number & 0x1) << 3);
    const auto second = static_cast<std::uint8_t>((packet_number >> 1) & 0xF);
    return {ecc::hamming84_encode(first), ecc::hamming84_encode(second)};
}

Packet row(std::uint8_t magazine, std::uint8_t packet_number, std::span<const std::uint8_t, ROW_BYTES> bytes)
{
    Packet packet;
    const auto addr = address(magazine, packet_number);
    packet.bytes[0] = addr[0];
    packet.bytes[1] = addr[1];
    std::ranges::copy(bytes, packet.bytes.begin() + 2);
    return packet;
}

Packet raw(std::uint8_t magazine, std::uint8_t packet_number, std::uint8_t designation,
           std::span<const std::uint8_t, RAW_BYTES> bytes)
{
    Packet packet;
    const auto addr = address(magazine, packet_number);
    packet.bytes[0] = addr[0];
    packet.bytes[1] = addr[1];
    packet.bytes[2] = ecc::hamming84_encode(designation);
    std::ranges::copy(bytes, packet.bytes.begin() + 3);
    return packet;
}

} // namespace brimtal_core::packet::encode
