// Page and magazine presentation data: the fields that the thirteen
// triplets of packets 28/0, 28/4, 29/0 and 29/4 carry (ETS 300 706), read as
// one 234-bit stream in which stream bit n is bit n % 18 of triplet n / 18
// (triplets counted from 0 here).
#pragma once

#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::packet::page_data {

inline constexpr std::size_t COLOUR_ENTRIES = 16;
// Colour entry i takes stream bits 28 + 12i to 39 + 12i.
inline constexpr std::size_t FIRST_COLOUR_BIT = 28;
inline constexpr std::size_t COLOUR_ENTRY_BITS = 12;

// Character set designations (triplets 1 and 2).
struct Designations {
    std::uint8_t default_g0_g2 = 0;  // 7 bits
    std::uint8_t second_g0 = 0;      // 7 bits

    friend constexpr bool operator==(const Designations&, const Designations&) = default;
};

// Side panels (triplet 2).
struct SidePanels {
    bool left = false;
    bool right = false;
    bool status = false;             // panel status bit
    std::uint8_t left_columns = 0;   // 0 to 15

    friend constexpr bool operator==(const SidePanels&, const SidePanels&) = default;
};

// Screen and row colours (triplet 13).
struct DisplayFields {
    bool black_background_substitution = false;
    std::uint8_t default_screen_colour = 0;   // 0 to 31
    std::uint8_t default_row_colour = 0;      // 0 to 31
    std::uint8_t colour_table_remapping = 0;  // 0 to 7

    friend constexpr bool operator==(const DisplayFields&, const DisplayFields&) = default;
};

// Each group is absent when a triplet it needs did not decode.
struct PresentationFields {
    std::optional<Designations> designations {};  // triplets 1 and 2
    std::optional<SidePanels> side_panels {};     // triplet 2
    // Triplets 2 to 13: 12-bit colours, each stored with the first and
    // third nibbles of its received value exchanged.
    std::optional<std::array<std::uint16_t, COLOUR_ENTRIES>> colour_entries {};
    std::optional<DisplayFields> display {};      // triplet 13

    friend constexpr bool operator==(const PresentationFields&, const PresentationFields&) = default;
};

// Page function (4 bits) and page coding (3 bits) of triplet 1.
struct PageFunction {
    std::uint8_t function = 0;
    std::uint8_t coding = 0;

    friend constexpr bool operator==(const PageFunction&, const PageFunction&) = default;
};

// Packets 28/0 and 28/4. Packet 28/3 fills only `page_function`.
struct PageEnhancement {
    PresentationFields fields {};
    std::optional<PageFunction> page_function {};  // triplet 1

    friend constexpr bool operator==(const PageEnhancement&, const PageEnhancement&) = default;
};

// The fields of thirteen decoded triplets.
PresentationFields presentation_fields(const triplets::PacketTriplets& triplets);
PresentationFields presentation_fields(const triplets::TripletValues& triplets);

// The fields of thirteen decoded triplets with triplet 1's page function.
PageEnhancement page_enhancement(const triplets::PacketTriplets& triplets);
PageEnhancement page_enhancement(const triplets::TripletValues& triplets);

// Page function and coding of triplet 1, absent when it did not decode.
std::optional<PageFunction> page_function(const triplets::TripletValues& triplets);

// The colour exchange between the wire value and the stored entry; its own
// inverse.
constexpr std::uint16_t exchange_colour_nibbles(std::uint16_t v)
{
    return static_cast<std::uint16_t>(((v & 0x00F) << 8) | (v & 0x0F0) | ((v & 0xF00) >> 8));
}

namespace encode {

// Packet 28 with `designation` carrying the page function and coding and
// every present group of `fields`; absent groups are written as zero bits.
Packet page_enhancement(std::uint8_t magazine, std::uint8_t designation, std::uint8_t page_function,
                        std::uint8_t page_coding, const PresentationFields& fields);

} // namespace encode

} // namespace brimtal_core::packet::page_data
