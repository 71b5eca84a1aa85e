/*
 * Converts between a packet's thirteen Hamming 24/18 words and its triplets. Decoding reads each
 * word through triplet_word and yields raw results, optional triplets, or 18-bit values with a
 * mask of those that decoded; from_words and values_of turn one form into the next without reading
 * the packet again. Encoding runs the other way, from triplet fields to protected bytes. The
 * functions share no state.
 */
#include "brimtal_core/packet/triplets.hpp"

#include "brimtal_core/packet/encode.hpp"

namespace brimtal_core::packet::triplets {

std::array<ecc::Hamming2418Result, TRIPLETS_PER_PACKET> decode_words(const Packet& packet)
{
    std::array<ecc::Hamming2418Result, TRIPLETS_PER_PACKET> words {};
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k)
        words[k] = ecc::hamming2418_decode(triplet_word(packet, k));
    return words;
}

PacketTriplets from_words(std::span<const ecc::Hamming2418Result, TRIPLETS_PER_PACKET> words)
{
    PacketTriplets triplets;
    // A failed word leaves its slot empty rather than closing the gap, so index k still names the
    // same triplet.
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k)
        if (ecc::decodes(words[k].status))
            triplets[k] = Triplet::from_value(words[k].value);
    return triplets;
}

PacketTriplets decode_triplets(const Packet& packet)
{
    PacketTriplets triplets;
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k) {
        const auto word = ecc::hamming2418_decode(triplet_word(packet, k));
        if (ecc::decodes(word.status))
            triplets[k] = Triplet::from_value(word.value);
    }
    return triplets;
}

TripletValues decode_values(const Packet& packet)
{
    TripletValues out;
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k) {
        const auto word = ecc::hamming2418_decode(triplet_word(packet, k));
        // An uncorrectable word decodes as value 0.
        out.values[k] = word.value;
        // The mask is needed because a word that decodes may also hold 0. With only triplets 0 and
        // 12 decoded it is 0x1001.
        out.decoded |= static_cast<std::uint16_t>(ecc::decodes(word.status) ? 1u << k : 0u);
    }
    return out;
}

TripletValues values_of(const PacketTriplets& triplets)
{
    TripletValues out;
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k) {
        if (!triplets[k])
            continue;
        out.values[k] = triplets[k]->value();
        out.decoded |= static_cast<std::uint16_t>(1u << k);
    }
    return out;
}

namespace encode {

Packet triplet_packet(std::uint8_t magazine, std::uint8_t packet_number, std::uint8_t designation,
                      std::span<const Triplet, TRIPLETS_PER_PACKET> triplets)
{
    Packet packet;
    const auto addr = packet::encode::address(magazine, packet_number);
    packet.bytes[0] = addr[0];
    packet.bytes[1] = addr[1];
    packet.bytes[2] = ecc::hamming84_encode(designation);
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k) {
        const std::uint32_t word = ecc::hamming2418_encode(triplets[k].value());
        const std::size_t at = FIRST_TRIPLET_BYTE + TRIPLET_BYTES * k;
        // Least significant byte first, the order triplet_word reads: word 0x123456 is stored as
        // 0x56, 0x34, 0x12. The last triplet, k = 12, fills bytes 39 to 41.
        packet.bytes[at] = static_cast<std::uint8_t>(word);
        packet.bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
        packet.bytes[at + 2] = static_cast<std::uint8_t>(word >> 16);
    }
    return packet;
}

} // namespace encode

} // namespace brimtal_core::packet::triplets
