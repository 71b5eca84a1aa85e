#include "brimtal_core/packet/decode.hpp"

#include "brimtal_core/bit_order.hpp"
#include "brimtal_core/ecc.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace brimtal_core::packet {

namespace {

using ecc::Hamming84Entry;

inline constexpr std::uint8_t ENHANCEMENT_PACKET = 26;
inline constexpr std::uint8_t LINKS_PACKET = 27;
inline constexpr std::uint8_t PAGE_DATA_PACKET = 28;
inline constexpr std::uint8_t MAGAZINE_DATA_PACKET = 29;
inline constexpr std::uint8_t BROADCAST_PACKET = 30;

inline constexpr std::size_t LINK_BYTES = 6;
inline constexpr std::size_t FIRST_LINK_BYTE = 3;
inline constexpr std::size_t LINK_CONTROL_BYTE = 39;
inline constexpr std::size_t CHECK_WORD_BYTE = 40;

const Hamming84Entry& nibble_at(const Packet& packet, std::size_t at) { return ecc::HAMMING84_TABLE[packet.bytes[at]]; }

constexpr std::uint8_t magazine_from_bits(unsigned bits)
{
    const auto magazine = static_cast<std::uint8_t>(bits & 0x7);
    return magazine == 0 ? std::uint8_t {8} : magazine;
}


template <std::size_t N>
std::array<std::uint8_t, N> bytes_from(const Packet& packet, std::size_t first)
{
    std::array<std::uint8_t, N> out {};
    std::copy_n(packet.bytes.begin() + static_cast<std::ptrdiff_t>(first), N, out.begin());
    return out;
}

// Six bytes: page units, page tens, S1, S2 + M1 (bit 3), S3, S4 + M2 M3
// (bits 2, 3). Returns the link with the M bits as its magazine bits.
struct RawPageLink {
    PageLink link;
    std::uint8_t m_bits;
};

std::optional<RawPageLink> read_page_link(const Packet& packet, std::size_t first)
{
    // All six looked up before one test: no branch per byte. Unrolled, as
    // GCC leaves it a loop that costs twice the lookups (a packet 27/0
    // reads six links).
    std::array<std::uint8_t, LINK_BYTES> n {};
    bool good = true;
#pragma GCC unroll 6
    for (std::size_t k = 0; k < LINK_BYTES; ++k) {
        const Hamming84Entry& entry = nibble_at(packet, first + k);
        good &= ecc::decodes(entry.status);
        n[k] = entry.nibble;
    }
    if (!good)
        return std::nullopt;
    const auto m_bits = static_cast<std::uint8_t>(((n[3] >> 3) & 0x1) | ((n[5] >> 1) & 0x6));
    return RawPageLink {
        .link = {
            .magazine = magazine_from_bits(m_bits),
            .page = static_cast<std::uint8_t>(n[1] << 4 | n[0]),
            .subcode = static_cast<std::uint16_t>(n[2] | (n[3] & 0x7) << 4 | n[4] << 8 | (n[5] & 0x3) << 12),
        },
        .m_bits = m_bits,
    };
}

// Bit k for each byte k named.
consteval std::uint32_t byte_bits(std::initializer_list<std::size_t> bytes)
{
    std::uint32_t bits = 0;
    for (const std::size_t at : bytes)
        bits |= 1u << at;
    return bits;
}

Header decode_header(const Packet& packet, std::uint8_t magazine)
{
    // Bytes 2 to 9: units, tens, S1, S2 + C4, S3, S4 + C5 C6, C7-C10, C11-C14.
    // All eight looked up first, with bit k of `bad` for each byte k that
    // did not decode; each field then tests its bytes at once.
    std::array<unsigned, 10> n {};
    std::uint32_t bad = 0;
#pragma GCC unroll 8
    for (std::size_t k = 2; k < 10; ++k) {
        const Hamming84Entry& entry = nibble_at(packet, k);
        n[k] = entry.nibble;
        bad |= ecc::decodes(entry.status) ? 0u : 1u << k;
    }
    const auto good = [bad](std::uint32_t bytes) { return (bad & bytes) == 0; };

    Header header {.magazine = magazine, .text = bytes_from<HEADER_TEXT_BYTES>(packet, 10)};
    if (good(byte_bits({2, 3})))
        header.page = static_cast<std::uint8_t>(n[3] << 4 | n[2]);
    if (good(byte_bits({4, 5, 6, 7})))
        header.subcode = static_cast<std::uint16_t>(n[4] | (n[5] & 0x7) << 4 | n[6] << 8 | (n[7] & 0x3) << 12);
    if (good(byte_bits({5, 7, 8, 9})))
        header.control_bits = static_cast<std::uint16_t>(((n[5] >> 3) & 0x1) << 4   // C4
                                                        | ((n[7] >> 2) & 0x3) << 5   // C5 C6
                                                        | n[8] << 7                  // C7-C10
                                                        | n[9] << 11);               // C11-C14
    return header;
}

EditorialLinks27 decode_editorial_links(const Packet& packet, std::uint8_t magazine)
{
    EditorialLinks27 links {.magazine = magazine};
    for (std::size_t k = 0; k < EDITORIAL_LINKS; ++k) {
        const auto raw = read_page_link(packet, FIRST_LINK_BYTE + LINK_BYTES * k);
        if (!raw)
            continue;
        PageLink link = raw->link;
        if (link.page == NULL_PAGE && link.subcode == ANY_SUBCODE)
            continue;
        link.magazine = magazine_from_bits((magazine & 0x7u) ^ raw->m_bits);
        links.links[k] = link;
    }
    const Hamming84Entry& control = nibble_at(packet, LINK_CONTROL_BYTE);
    links.link_control = ecc::decodes(control.status) && (control.nibble & 0x8) != 0;
    links.check_word = static_cast<std::uint16_t>(packet.bytes[CHECK_WORD_BYTE] << 8 | packet.bytes[CHECK_WORD_BYTE + 1]);
    return links;
}

CompositionLinks27 decode_composition_links(const Packet& packet, std::uint8_t magazine, std::uint8_t designation)
{
    CompositionLinks27 links {.magazine = magazine, .designation = designation};
    for (std::size_t k = 0; k < COMPOSITION_LINKS; ++k) {
        const auto w1 = ecc::hamming2418_decode(triplets::triplet_word(packet, 2 * k));
        const auto w2 = ecc::hamming2418_decode(triplets::triplet_word(packet, 2 * k + 1));
        if (!ecc::decodes(w1.status) || !ecc::decodes(w2.status))
            continue;
        links.links[k] = CompositionLink {
            .function = static_cast<std::uint8_t>(w1.value & 0x3),
            .validity = static_cast<std::uint8_t>((w1.value >> 2) & 0x3),
            .magazine = magazine_from_bits((magazine & 0x7u) ^ ((w1.value >> 11) & 0x7)),
            .page = static_cast<std::uint8_t>(((w1.value >> 14) & 0xF) << 4 | ((w1.value >> 6) & 0xF)),
            .marker = ((w1.value >> 10) & 0x1) != 0,
            .second_marker = (w2.value & 0x1) != 0,
            .subpages = static_cast<std::uint16_t>((w2.value >> 2) & 0xFFFF),
        };
    }
    return links;
}

Decoded decode_links_packet(const Packet& packet, std::uint8_t magazine, std::uint8_t designation)
{
    if (designation == 0)
        return decode_editorial_links(packet, magazine);
    if (designation <= 3)
        return Raw27 {.magazine = magazine, .designation = designation, .bytes = bytes_from<ROW_BYTES>(packet, 2)};
    if (designation <= 5)
        return decode_composition_links(packet, magazine, designation);
    return Other {.magazine = magazine, .packet_number = LINKS_PACKET};
}

Decoded decode_page_data(const Packet& packet, std::uint8_t magazine, std::uint8_t designation)
{
    if (designation != 0 && designation != 3 && designation != 4)
        return Other {.magazine = magazine, .packet_number = PAGE_DATA_PACKET};
    const auto values = triplets::decode_values(packet);
    PageData28 data {.magazine = magazine, .designation = designation};
    if (designation == 3)
        data.enhancement.page_function = page_data::page_function(values);
    else
        data.enhancement = page_data::page_enhancement(values);
    return data;
}

Decoded decode_magazine_data(const Packet& packet, std::uint8_t magazine, std::uint8_t designation)
{
    const Other other {.magazine = magazine, .packet_number = MAGAZINE_DATA_PACKET};
    if (designation != 0 && designation != 4)
        return other;
    const auto values = triplets::decode_values(packet);
    // Function and coding (bits 0 to 6) must be 0 for magazine data.
    if ((values.decoded & 1u) == 0 || (values.values[0] & 0x7F) != 0)
        return other;
    return MagazineData29 {.magazine = magazine, .designation = designation,
                           .fields = page_data::presentation_fields(values)};
}

BroadcastData30 decode_broadcast_data(const Packet& packet, std::uint8_t designation)
{
    BroadcastData30 data {
        .designation = designation,
        .network_id = static_cast<std::uint16_t>(bit_order::reverse(packet.bytes[9]) << 8 | bit_order::reverse(packet.bytes[10])),
        .time_offset = packet.bytes[11],
        .date_time = bytes_from<6>(packet, 12),
        .format_2 = bytes_from<13>(packet, 9),
        .status_display = bytes_from<20>(packet, 22),
    };
    if (const auto raw = read_page_link(packet, FIRST_LINK_BYTE))
        data.initial_page = raw->link;
    return data;
}

// Packets whose byte 2 is a designation code.
constexpr bool is_designated(std::uint8_t packet_number, std::uint8_t magazine)
{
    if (packet_number == BROADCAST_PACKET)
        return magazine == 8;
    return packet_number >= ENHANCEMENT_PACKET && packet_number <= MAGAZINE_DATA_PACKET;
}

} // namespace

std::string_view describe(DecodeError error)
{
    switch (error) {
    case DecodeError::Address:
        return "the packet address does not decode";
    case DecodeError::Designation:
        return "the designation code does not decode";
    }
    std::unreachable();
}

std::expected<Decoded, DecodeError> decode(const Packet& packet)
{
    const auto address = decode_address(packet);
    if (!address)
        return std::unexpected(address.error());
    const std::uint8_t magazine = address->magazine;
    const std::uint8_t number = address->number;

    if (number == HEADER_PACKET)
        return decode_header(packet, magazine);
    if (number <= LAST_DISPLAY_ROW)
        return Row {.magazine = magazine, .row = number, .bytes = bytes_from<ROW_BYTES>(packet, 2)};
    if (!is_designated(number, magazine))
        return Other {.magazine = magazine, .packet_number = number};

    const Hamming84Entry& designation_entry = nibble_at(packet, 2);
    if (!ecc::decodes(designation_entry.status))
        return std::unexpected(DecodeError::Designation);
    const std::uint8_t designation = designation_entry.nibble;

    switch (number) {
    case ENHANCEMENT_PACKET:
        return Enhancement26 {.magazine = magazine, .designation = designation,
                              .triplets = triplets::decode_triplets(packet)};
    case LINKS_PACKET:
        return decode_links_packet(packet, magazine, designation);
    case PAGE_DATA_PACKET:
        return decode_page_data(packet, magazine, designation);
    case MAGAZINE_DATA_PACKET:
        return decode_magazine_data(packet, magazine, designation);
    case BROADCAST_PACKET:
        return decode_broadcast_data(packet, designation);
    default:
        std::unreachable();
    }
}

} // namespace brimtal_core::packet
