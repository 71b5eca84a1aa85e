/*
 * Converts page-file triplets into packets in two steps: characters or stored bytes become page
 * triplets, and these become core triplets just before encoding. Enhancement records branch on
 * their form, and the triplet branch ends in the same packet builder that other callers use
 * directly. Nothing is kept between calls.
 */
#include "brimtal_formats/encode/triplets.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/encode.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_formats::encode::triplets {

using ::brimtal_formats::page::EnhancementForm;
using ::brimtal_formats::page::PACKET_BODY_BYTES;
using ::brimtal_formats::page::PACKET_TRIPLETS;

Triplets unpack_triplets(std::span<const std::uint8_t> bytes)
{
    Triplets triplets {};
    // Leftover bytes that make no whole group are ignored: 10 bytes give 3 groups, while 45 bytes
    // are capped at 13.
    std::size_t groups = std::min(bytes.size() / 3, PACKET_TRIPLETS);
    for (std::size_t k = 0; k < groups; ++k)
        triplets[k] = unpack_triplet(bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2]);
    return triplets;
}

brimtal_core::packet::Packet triplet_packet(std::uint8_t magazine, std::uint8_t packet_number,
                                            std::uint8_t designation, const Triplets& triplets)
{
    std::array<brimtal_core::packet::triplets::Triplet, PACKET_TRIPLETS> core {};
    std::ranges::transform(triplets, core.begin(), to_core);
    return brimtal_core::packet::triplets::encode::triplet_packet(magazine, packet_number, designation, core);
}

brimtal_core::packet::Packet raw_packet(std::uint8_t magazine, const ::brimtal_formats::page::EnhancementPacket& record)
{
    switch (record.form) {
    case EnhancementForm::Nibbles: {
        // Only the 39 body bytes are coded here; the designation is passed on separately.
        std::array<std::uint8_t, PACKET_BODY_BYTES> coded {};
        std::ranges::transform(record.body, coded.begin(), brimtal_core::ecc::hamming84_encode);
        return brimtal_core::packet::encode::raw(magazine, record.row, record.designation, coded);
    }
    case EnhancementForm::Triplets: {
        Triplets triplets {};
        // The record already holds address, mode and data in separate bytes, so unpack_triplet
        // must not be applied again.
        for (std::size_t k = 0; k < PACKET_TRIPLETS; ++k)
            triplets[k] = record.triplet(k);
        return triplet_packet(magazine, record.row, record.designation, triplets);
    }
    }
    std::unreachable();
}

} // namespace brimtal_formats::encode::triplets
