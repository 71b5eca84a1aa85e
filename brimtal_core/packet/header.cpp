/*
 * Packs the page number, sub-code and control bits into eight nibbles, sends each as a Hamming 8/4
 * byte after the address, and copies the header text behind them.
 */
#include "brimtal_core/packet/header.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/encode.hpp"

#include <algorithm>

namespace brimtal_core::packet::header::encode {

Packet header(std::uint8_t magazine, std::uint8_t page, std::uint16_t subcode, std::uint16_t control_bits,
              std::span<const std::uint8_t, HEADER_TEXT_BYTES> text)
{
    const unsigned c = control_bits;
    // The order here is the byte order from byte 2. Short sub-code digits share their nibble with
    // control bits: sub-code 0x3F7F with C4 and C6 set gives S2 as 7 | 8 = 15 and S4 as 3 | 8 =
    // 11.
    const std::array<unsigned, 8> nibbles {
        page & 0xFu,                                        // page units
        (page >> 4) & 0xFu,                                 // page tens
        subcode & 0xFu,                                     // S1
        ((subcode >> 4) & 0x7u) | ((c >> 4) & 0x1u) << 3,   // S2, C4
        (subcode >> 8) & 0xFu,                              // S3
        ((subcode >> 12) & 0x3u) | ((c >> 5) & 0x3u) << 2,  // S4, C5 C6
        (c >> 7) & 0xFu,                                    // C7-C10
        (c >> 11) & 0xFu,                                   // C11-C14
    };

    Packet packet;
    const auto addr = packet::encode::address(magazine, HEADER_PACKET);
    packet.bytes[0] = addr[0];
    packet.bytes[1] = addr[1];
    for (std::size_t k = 0; k < nibbles.size(); ++k)
        packet.bytes[2 + k] = ecc::hamming84_encode(static_cast<std::uint8_t>(nibbles[k]));
    std::ranges::copy(text, packet.bytes.begin() + 10);
    return packet;
}

} // namespace brimtal_core::packet::header::encode
