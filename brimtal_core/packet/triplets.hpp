// Enhancement triplets: the 18-bit Hamming 24/18 values that packets 26, 28
// and 29 and object pages carry, thirteen to a packet.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::packet::triplets {

// Thirteen triplets fill bytes 3 to 41 of a packet.
inline constexpr std::size_t TRIPLETS_PER_PACKET = 13;
inline constexpr std::size_t TRIPLET_BYTES = 3;
inline constexpr std::size_t FIRST_TRIPLET_BYTE = 3;

// One 18-bit triplet: address in bits 0-5, mode in bits 6-10, data in bits
// 11-17.
struct Triplet {
    std::uint8_t address = 0;  // 6 bits
    std::uint8_t mode = 0;     // 5 bits
    std::uint8_t data = 0;     // 7 bits

    static constexpr Triplet from_value(std::uint32_t value)
    {
        return {
            .address = static_cast<std::uint8_t>(value & 0x3F),
            .mode = static_cast<std::uint8_t>((value >> 6) & 0x1F),
            .data = static_cast<std::uint8_t>((value >> 11) & 0x7F),
        };
    }

    // The 18-bit value; bits beyond each field's width are dropped.
    constexpr std::uint32_t value() const
    {
        return (address & 0x3Fu) | (mode & 0x1Fu) << 6 | (data & 0x7Fu) << 11;
    }

    friend constexpr bool operator==(const Triplet&, const Triplet&) = default;
};

// The thirteen triplets of a packet; absent where the code word was
// uncorrectable.
using PacketTriplets = std::array<std::optional<Triplet>, TRIPLETS_PER_PACKET>;

// The 24/18 word of triplet k (0 to 12) of a packet, first byte least
// significant.
constexpr std::uint32_t triplet_word(const Packet& packet, std::size_t k)
{
    const std::size_t at = FIRST_TRIPLET_BYTE + TRIPLET_BYTES * k;
    return packet.bytes[at] | packet.bytes[at + 1] << 8 | packet.bytes[at + 2] << 16;
}

// Decodes the thirteen 24/18 words of bytes 3 to 41.
std::array<ecc::Hamming2418Result, TRIPLETS_PER_PACKET> decode_words(const Packet& packet);

// Turns thirteen 24/18 results into triplets; an uncorrectable word gives
// an absent triplet.
PacketTriplets from_words(std::span<const ecc::Hamming2418Result, TRIPLETS_PER_PACKET> words);

namespace encode {

// Packet `packet_number` of `magazine` (8 is written as 0) with the
// designation code in byte 2 and triplet k (1 to 13) protected by Hamming
// 24/18 in bytes 3k to 3k + 2. Packets 26, 28 and 29.
Packet triplet_packet(std::uint8_t magazine, std::uint8_t packet_number, std::uint8_t designation,
                      std::span<const Triplet, TRIPLETS_PER_PACKET> triplets);

} // namespace encode

} // namespace brimtal_core::packet::triplets
