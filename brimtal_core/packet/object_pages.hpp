// One stored packet of an object page (POP or GPOP): its designation code and
// thirteen triplets, as the enhancement store keeps them (bytes 2 to 41).
#pragma once

#include "brimtal_core/packet/triplets.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::packet::object_pages {

inline constexpr std::size_t STORED_PACKET_BYTES = 40;

struct ObjectPacket {
    std::optional<std::uint8_t> designation {};  // absent: its Hamming 8/4 byte is uncorrectable
    triplets::PacketTriplets triplets {};        // absent where uncorrectable

    // Designation codes with bit 0 set carry pointer tables; the others
    // object data.
    constexpr bool carries_pointers() const { return designation && (*designation & 1) != 0; }

    // Decodes the designation byte (Hamming 8/4) and the 13 triplets
    // (Hamming 24/18) of a stored packet.
    static ObjectPacket decode(std::span<const std::uint8_t, STORED_PACKET_BYTES> bytes);

    friend constexpr bool operator==(const ObjectPacket&, const ObjectPacket&) = default;
};

// The Hamming 24/18 word of triplet k (0 to 12) of a stored packet, first
// byte least significant.
constexpr std::uint32_t stored_triplet_word(std::span<const std::uint8_t, STORED_PACKET_BYTES> bytes, std::size_t k)
{
    const std::size_t at = 1 + triplets::TRIPLET_BYTES * k;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
}

} // namespace brimtal_core::packet::object_pages
