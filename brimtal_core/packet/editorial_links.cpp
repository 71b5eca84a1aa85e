/*
 * Builds packet 27/0 from six optional links. Each link is cut into six nibbles, each sent as one
 * Hamming 8/4 byte. The links lie end to end in bytes 3 to 38, with link control and the check
 * word behind them.
 */
#include "brimtal_core/packet/editorial_links.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/encode.hpp"

#include <array>

namespace brimtal_core::packet::editorial_links::encode {

namespace {

inline constexpr std::uint8_t LINKS_PACKET = 27;
inline constexpr std::size_t LINK_BYTES = 6;
inline constexpr std::size_t FIRST_LINK_BYTE = 3;
inline constexpr std::size_t LINK_CONTROL_BYTE = 39;
inline constexpr std::size_t CHECK_WORD_BYTE = 40;

inline constexpr PageLink NULL_LINK {.magazine = 8, .page = NULL_PAGE, .subcode = ANY_SUBCODE};

// Units, tens, S1, S2 + M1, S3, S4 + M2 M3.
std::array<std::uint8_t, LINK_BYTES> link_nibbles(const PageLink& link, unsigned m_bits)
{
    // S2 has three bits and S4 two, which leaves room for the magazine bits above them. Sub-code
    // 0x3F7F gives F, 7, F, 3 when m_bits is 0; bits 7, 14 and 15 are dropped.
    const unsigned s = link.subcode;
    return {
        static_cast<std::uint8_t>(link.page & 0xFu),
        static_cast<std::uint8_t>((link.page >> 4) & 0xFu),
        static_cast<std::uint8_t>(s & 0xFu),
        static_cast<std::uint8_t>(((s >> 4) & 0x7u) | (m_bits & 0x1u) << 3),
        static_cast<std::uint8_t>((s >> 8) & 0xFu),
        static_cast<std::uint8_t>(((s >> 12) & 0x3u) | ((m_bits >> 1) & 0x3u) << 2),
    };
}

} // namespace

Packet links(std::uint8_t magazine, std::span<const std::optional<PageLink>, EDITORIAL_LINKS> links,
             bool link_control, std::uint16_t check_word)
{
    Packet packet;
    const auto addr = packet::encode::address(magazine, LINKS_PACKET);
    packet.bytes[0] = addr[0];
    packet.bytes[1] = addr[1];
    packet.bytes[2] = ecc::hamming84_encode(0);
    for (std::size_t k = 0; k < EDITORIAL_LINKS; ++k) {
        const PageLink& link = links[k] ? *links[k] : NULL_LINK;
        // Masking to three bits makes magazine 8 count as 0: a link to 8 in a packet of magazine 1
        // gives 8 ^ 1 = 9, masked to 1. An absent link takes 0 without the XOR, so its bytes are
        // the same in every magazine.
        const unsigned m_bits = links[k] ? (link.magazine ^ magazine) & 0x7u : 0u;
        const auto nibbles = link_nibbles(link, m_bits);
        for (std::size_t i = 0; i < LINK_BYTES; ++i)
            packet.bytes[FIRST_LINK_BYTE + LINK_BYTES * k + i] = ecc::hamming84_encode(nibbles[i]);
    }
    // The flag is bit 3; the three lower bits are sent as 1 either way.
    packet.bytes[LINK_CONTROL_BYTE] = ecc::hamming84_encode(link_control ? 15 : 7);
    packet.bytes[CHECK_WORD_BYTE] = static_cast<std::uint8_t>(check_word >> 8);
    packet.bytes[CHECK_WORD_BYTE + 1] = static_cast<std::uint8_t>(check_word);
    return packet;
}

} // namespace brimtal_core::packet::editorial_links::encode
