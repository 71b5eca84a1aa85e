// Decoding one received packet into a typed record: a page header, a
// display row, or one of the designated packets 26 to 30. Every protected
// field is Hamming-decoded; a damaged field is absent, never guessed.
// Decoding keeps no state and allocates nothing.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace brimtal_core::packet {

inline constexpr std::size_t ROW_BYTES = 40;          // bytes 2 to 41
inline constexpr std::size_t HEADER_TEXT_BYTES = 32;  // bytes 10 to 41
inline constexpr std::size_t EDITORIAL_LINKS = 6;
inline constexpr std::size_t COMPOSITION_LINKS = 6;

inline constexpr std::uint8_t HEADER_PACKET = 0;
inline constexpr std::uint8_t LAST_DISPLAY_ROW = 25;

// A page's null link and the sub-code that means "any sub-page".
inline constexpr std::uint8_t NULL_PAGE = 0xFF;
inline constexpr std::uint16_t ANY_SUBCODE = 0x3F7F;

// Control bits of a header: bit n holds Cn of ETS 300 706.
namespace control {
inline constexpr std::uint16_t ERASE_PAGE = 1u << 4;            // C4
inline constexpr std::uint16_t NEWSFLASH = 1u << 5;             // C5
inline constexpr std::uint16_t SUBTITLE = 1u << 6;              // C6
inline constexpr std::uint16_t SUPPRESS_HEADER = 1u << 7;       // C7
inline constexpr std::uint16_t UPDATE_INDICATOR = 1u << 8;      // C8
inline constexpr std::uint16_t INTERRUPTED_SEQUENCE = 1u << 9;  // C9
inline constexpr std::uint16_t INHIBIT_DISPLAY = 1u << 10;      // C10
inline constexpr std::uint16_t MAGAZINE_SERIAL = 1u << 11;      // C11
inline constexpr std::uint16_t NATIONAL_OPTION = 0x7u << 12;    // C12-C14
inline constexpr std::uint16_t ALL = 0x7FF0;                    // C4-C14
} // namespace control

// A link to a page (packets 27/0 and 8/30).
struct PageLink {
    std::uint8_t magazine = 8;   // 1 to 8
    std::uint8_t page = 0;       // tens << 4 | units
    std::uint16_t subcode = 0;   // at most 0x3F7F

    friend constexpr bool operator==(const PageLink&, const PageLink&) = default;
};

// A link of packets 27/4 and 27/5, from two triplets.
struct CompositionLink {
    std::uint8_t function = 0;   // 0 GPOP, 1 POP, 2 GDRCS, 3 DRCS
    std::uint8_t validity = 0;   // bit 0 level 2.5, bit 1 level 3.5
    std::uint8_t magazine = 8;   // 1 to 8
    std::uint8_t page = 0;
    bool marker = false;
    bool second_marker = false;
    std::uint16_t subpages = 0;  // bit n: sub-page n

    friend constexpr bool operator==(const CompositionLink&, const CompositionLink&) = default;
};

// Packet 0.
struct Header {
    std::uint8_t magazine = 8;
    std::optional<std::uint8_t> page {};                  // bytes 2 and 3
    std::optional<std::uint16_t> subcode {};              // bytes 4 to 7
    std::optional<std::uint16_t> control_bits {};         // bytes 5, 7, 8 and 9
    std::array<std::uint8_t, HEADER_TEXT_BYTES> text {};  // as received

    friend constexpr bool operator==(const Header&, const Header&) = default;
};

// Packets 1 to 25.
struct Row {
    std::uint8_t magazine = 8;
    std::uint8_t row = 1;
    std::array<std::uint8_t, ROW_BYTES> bytes {};  // as received

    friend constexpr bool operator==(const Row&, const Row&) = default;
};

// Packet 26: level 1.5 and 2.5 enhancements of the page.
struct Enhancement26 {
    std::uint8_t magazine = 8;
    std::uint8_t designation = 0;
    triplets::PacketTriplets triplets {};

    friend constexpr bool operator==(const Enhancement26&, const Enhancement26&) = default;
};

// Packet 27/0: the editorial (Fastext) links.
struct EditorialLinks27 {
    std::uint8_t magazine = 8;
    std::array<std::optional<PageLink>, EDITORIAL_LINKS> links {};  // absent: damaged or null
    bool link_control = false;
    std::uint16_t check_word = 0;  // byte 40 high, byte 41 low

    friend constexpr bool operator==(const EditorialLinks27&, const EditorialLinks27&) = default;
};

// Packets 27/1 to 27/3, kept as received.
struct Raw27 {
    std::uint8_t magazine = 8;
    std::uint8_t designation = 1;
    std::array<std::uint8_t, ROW_BYTES> bytes {};  // bytes 2 to 41

    friend constexpr bool operator==(const Raw27&, const Raw27&) = default;
};

// Packets 27/4 and 27/5: links to object and DRCS pages.
struct CompositionLinks27 {
    std::uint8_t magazine = 8;
    std::uint8_t designation = 4;
    std::array<std::optional<CompositionLink>, COMPOSITION_LINKS> links {};

    friend constexpr bool operator==(const CompositionLinks27&, const CompositionLinks27&) = default;
};

// Packets 28/0, 28/3 and 28/4. For 28/3 only the page function is read.
struct PageData28 {
    std::uint8_t magazine = 8;
    std::uint8_t designation = 0;
    page_data::PageEnhancement enhancement {};

    friend constexpr bool operator==(const PageData28&, const PageData28&) = default;
};

// Packets 29/0 and 29/4: a magazine's presentation defaults.
struct MagazineData29 {
    std::uint8_t magazine = 8;
    std::uint8_t designation = 0;
    page_data::PresentationFields fields {};

    friend constexpr bool operator==(const MagazineData29&, const MagazineData29&) = default;
};

// Packet 30 of magazine 8: broadcast service data.
struct BroadcastData30 {
    std::uint8_t designation = 0;
    std::optional<PageLink> initial_page {};         // bytes 3 to 8; the null link is kept
    std::uint16_t network_id = 0;                    // bytes 9 and 10, each bit-reversed
    std::uint8_t time_offset = 0;                    // byte 11 as received
    std::array<std::uint8_t, 6> date_time {};        // bytes 12 to 17
    std::array<std::uint8_t, 13> format_2 {};        // bytes 9 to 21, the second format's fields
    std::array<std::uint8_t, 20> status_display {};  // bytes 22 to 41

    friend constexpr bool operator==(const BroadcastData30&, const BroadcastData30&) = default;
};

// Any other packet: 27/6-15, 28/1, 28/2, 28/5-15, 29 of other kinds, 30 of
// magazines 1 to 7, and 31.
struct Other {
    std::uint8_t magazine = 8;
    std::uint8_t packet_number = 31;

    friend constexpr bool operator==(const Other&, const Other&) = default;
};

using Decoded = std::variant<Header, Row, Enhancement26, EditorialLinks27, Raw27, CompositionLinks27, PageData28,
                             MagazineData29, BroadcastData30, Other>;

enum class DecodeError : std::uint8_t {
    Address,      // byte 0 or 1 is uncorrectable
    Designation,  // byte 2 of a designated packet is uncorrectable
};

std::string_view describe(DecodeError error);

// Bytes 0 and 1 of a packet: its magazine and packet number.
struct Address {
    std::uint8_t magazine = 8;  // 1 to 8
    std::uint8_t number = 0;    // 0 to 31

    friend constexpr bool operator==(const Address&, const Address&) = default;
};

// The address alone, as `decode` reads it. Inline: acquisition decodes the
// address of every packet first and takes display rows on without building
// a `Decoded`.
[[nodiscard]] inline std::expected<Address, DecodeError> decode_address(const Packet& packet)
{
    const ecc::Hamming84Entry first = ecc::HAMMING84_TABLE[packet.bytes[0]];
    const ecc::Hamming84Entry second = ecc::HAMMING84_TABLE[packet.bytes[1]];
    if (!ecc::decodes(first.status) || !ecc::decodes(second.status))
        return std::unexpected(DecodeError::Address);
    // Byte 0: magazine in bits 0-2, packet number bit 0 in bit 3; byte 1:
    // packet number bits 1-4. Magazine 8 is sent as 0.
    const auto magazine_bits = static_cast<std::uint8_t>(first.nibble & 0x7);
    return Address {
        .magazine = magazine_bits == 0 ? std::uint8_t {8} : magazine_bits,
        .number = static_cast<std::uint8_t>(first.nibble >> 3 | second.nibble << 1),
    };
}

constexpr bool is_display_row(std::uint8_t packet_number)
{
    return packet_number != HEADER_PACKET && packet_number <= LAST_DISPLAY_ROW;
}

// Bytes 2 to 41: a display row's characters, or the data of any other
// packet after its address.
inline std::span<const std::uint8_t, ROW_BYTES> data_bytes(const Packet& packet)
{
    return std::span(packet.bytes).subspan<2, ROW_BYTES>();
}

[[nodiscard]] std::expected<Decoded, DecodeError> decode(const Packet& packet);

} // namespace brimtal_core::packet
