// Triplets as page files write them (three characters each) and the packets
// 27 to 29 built from a page's enhancement records. The page-file reader uses
// these to check and read OL rows 26 to 29; the page encoder builds the same
// packets with them.
#pragma once

#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/triplets.hpp"
#include "brimtal_formats/page.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_formats::encode::triplets {

using Triplets = std::array<::brimtal_formats::page::Triplet, ::brimtal_formats::page::PACKET_TRIPLETS>;

// The termination marker that ends a list of enhancement triplets.
inline constexpr ::brimtal_formats::page::Triplet TERMINATION { 0x3F, 0x1F, 0x00 };

// Page files pack a triplet into three characters a, b, c: address a & 0x3F,
// mode b & 0x1F, data ((c << 1) & 0x7F) | bit 5 of b.
[[nodiscard]] constexpr ::brimtal_formats::page::Triplet unpack_triplet(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    return {
        .address = static_cast<std::uint8_t>(a & 0x3F),
        .mode = static_cast<std::uint8_t>(b & 0x1F),
        .data = static_cast<std::uint8_t>(((c << 1) & 0x7F) | ((b >> 5) & 0x01)),
    };
}

// The 18-bit value of a triplet: address | mode << 6 | data << 11.
[[nodiscard]] constexpr brimtal_core::packet::triplets::Triplet to_core(::brimtal_formats::page::Triplet t)
{
    return { .address = t.address, .mode = t.mode, .data = t.data };
}

// The triplets of the first min(size / 3, 13) three-character groups of the
// bytes; the triplets after them are all zero.
[[nodiscard]] Triplets unpack_triplets(std::span<const std::uint8_t> bytes);

// Packet 26 (or 28, 29) of the magazine carrying the triplets.
[[nodiscard]] brimtal_core::packet::Packet triplet_packet(std::uint8_t magazine, std::uint8_t packet_number,
                                                        std::uint8_t designation, const Triplets& triplets);

// The packet of one OL row 27, 28 or 29: nibbles become Hamming 8/4 bytes
// after the designation code, triplets their Hamming 24/18 words.
[[nodiscard]] brimtal_core::packet::Packet raw_packet(std::uint8_t magazine,
                                                    const ::brimtal_formats::page::EnhancementPacket& record);

} // namespace brimtal_formats::encode::triplets
