/*
 * Converts between the thirteen 18-bit triplets of a packet and its presentation fields. Reading
 * fills a group of fields when the triplets it depends on have decoded, so damage costs the groups
 * it touches and no others. Writing puts the same bit layout into zeroed triplet values and passes
 * them on as packet 28. Both directions share one table of colour entry positions, which keeps
 * them in step.
 */
#include "brimtal_core/packet/page_data.hpp"

#include <algorithm>

namespace brimtal_core::packet::page_data {

namespace {

using triplets::PacketTriplets;
using triplets::TRIPLETS_PER_PACKET;
using triplets::Triplet;
using triplets::TripletValues;

inline constexpr std::size_t TRIPLET_BITS = 18;
// Triplet indexes (from 0) of the groups.
inline constexpr std::size_t FIRST = 0;
inline constexpr std::size_t SECOND = 1;
inline constexpr std::size_t LAST = 12;

// Triplets 2 to 13, which the colour entries span.
inline constexpr std::uint16_t COLOUR_TRIPLETS = triplets::EVERY_TRIPLET & ~(1u << FIRST);

constexpr std::uint32_t bits(std::uint32_t value, unsigned first, unsigned count)
{
    return (value >> first) & ((1u << count) - 1);
}

// A clear bit means triplet k is damaged and its value must not reach a field.
constexpr bool has(const TripletValues& t, std::size_t k) { return (t.decoded >> k & 1u) != 0; }

// Where colour entry i starts: stream bit 28 + 12i, as a triplet and a bit
// in it. A 12-bit entry spans at most two consecutive triplets (it starts
// at bit 0 to 17 of the first one); the last entry ends in triplet 13.
struct ColourEntryAt {
    std::uint8_t triplet;
    std::uint8_t bit;
};

// Entry 0 starts at stream bit 28, which is triplet index 1, bit 10: eight of its bits lie there
// and four in index 2. Entry 1 starts at bit 40, index 2, bit 4, and fits in one triplet.
constexpr std::array<ColourEntryAt, COLOUR_ENTRIES> COLOUR_ENTRY_AT = [] {
    std::array<ColourEntryAt, COLOUR_ENTRIES> at {};
    for (std::size_t i = 0; i < COLOUR_ENTRIES; ++i) {
        const std::size_t n = FIRST_COLOUR_BIT + COLOUR_ENTRY_BITS * i;
        at[i] = {static_cast<std::uint8_t>(n / TRIPLET_BITS), static_cast<std::uint8_t>(n % TRIPLET_BITS)};
    }
    return at;
}();

std::uint16_t read_colour_entry(const TripletValues& t, std::size_t entry)
{
    const ColourEntryAt at = COLOUR_ENTRY_AT[entry];
    // Two neighbours are joined into 36 bits, hence the 64-bit type. The next triplet is read even
    // when the entry fits in one, which stays in range because entry 15 starts at index 11.
    const std::uint64_t pair = t.values[at.triplet] | std::uint64_t {t.values[at.triplet + 1u]} << TRIPLET_BITS;
    return exchange_colour_nibbles(static_cast<std::uint16_t>((pair >> at.bit) & 0xFFF));
}

void write_colour_entry(std::array<std::uint32_t, TRIPLETS_PER_PACKET>& values, std::size_t entry,
                        std::uint16_t stored)
{
    const ColourEntryAt at = COLOUR_ENTRY_AT[entry];
    const std::uint64_t pair = std::uint64_t {exchange_colour_nibbles(stored) & 0xFFFu} << at.bit;
    // The bits are ORed in because neighbouring entries share triplets and assignment would erase
    // them. The values must therefore start at zero, and each entry be written once.
    values[at.triplet] |= static_cast<std::uint32_t>(pair & ((1u << TRIPLET_BITS) - 1));
    values[at.triplet + 1u] |= static_cast<std::uint32_t>(pair >> TRIPLET_BITS);
}

// The last colour entry ends at bit 3 of the last triplet, just below the display fields that
// start at bit 4.
static_assert((FIRST_COLOUR_BIT + COLOUR_ENTRY_BITS * COLOUR_ENTRIES - 1) / TRIPLET_BITS == LAST);

} // namespace

PresentationFields presentation_fields(const TripletValues& t)
{
    PresentationFields fields;
    const std::uint32_t t1 = t.values[FIRST];
    const std::uint32_t t2 = t.values[SECOND];
    // The second G0 code is split across both triplets: 0x25 has its 5 in bits 14-17 of the first
    // and its 2 in bits 0-2 of the second. Losing either triplet leaves both designations absent.
    if (has(t, FIRST) && has(t, SECOND)) {
        fields.designations = Designations {
            .default_g0_g2 = static_cast<std::uint8_t>(bits(t1, 7, 7)),
            .second_g0 = static_cast<std::uint8_t>(bits(t1, 14, 4) | bits(t2, 0, 3) << 4),
        };
    }
    if (has(t, SECOND)) {
        fields.side_panels = SidePanels {
            .left = bits(t2, 3, 1) != 0,
            .right = bits(t2, 4, 1) != 0,
            .status = bits(t2, 5, 1) != 0,
            .left_columns = static_cast<std::uint8_t>(bits(t2, 6, 4)),
        };
    }
    // One damaged triplet among these drops the whole colour table, so a partly filled one is
    // never returned. The first triplet holds no colour bits and is not required.
    if ((t.decoded & COLOUR_TRIPLETS) == COLOUR_TRIPLETS) {
        std::array<std::uint16_t, COLOUR_ENTRIES> entries {};
        // Unrolled: each entry's place in the triplets is then a constant.
#pragma GCC unroll 16
        for (std::size_t i = 0; i < COLOUR_ENTRIES; ++i)
            entries[i] = read_colour_entry(t, i);
        fields.colour_entries = entries;
    }
    if (has(t, LAST)) {
        const std::uint32_t t13 = t.values[LAST];
        fields.display = DisplayFields {
            .black_background_substitution = bits(t13, 14, 1) != 0,
            .default_screen_colour = static_cast<std::uint8_t>(bits(t13, 4, 5)),
            .default_row_colour = static_cast<std::uint8_t>(bits(t13, 9, 5)),
            .colour_table_remapping = static_cast<std::uint8_t>(bits(t13, 15, 3)),
        };
    }
    return fields;
}

PresentationFields presentation_fields(const PacketTriplets& triplets)
{
    return presentation_fields(triplets::values_of(triplets));
}

// Needs the first triplet alone, so the page function survives damage anywhere else in the packet.
std::optional<PageFunction> page_function(const TripletValues& t)
{
    if (!has(t, FIRST))
        return std::nullopt;
    const std::uint32_t t1 = t.values[FIRST];
    return PageFunction {
        .function = static_cast<std::uint8_t>(bits(t1, 0, 4)),
        .coding = static_cast<std::uint8_t>(bits(t1, 4, 3)),
    };
}

PageEnhancement page_enhancement(const TripletValues& t)
{
    return {.fields = presentation_fields(t), .page_function = page_function(t)};
}

PageEnhancement page_enhancement(const PacketTriplets& triplets)
{
    return page_enhancement(triplets::values_of(triplets));
}

namespace encode {

Packet page_enhancement(std::uint8_t magazine, std::uint8_t designation, std::uint8_t page_function,
                        std::uint8_t page_coding, const PresentationFields& fields)
{
    // All thirteen triplets are sent, so an absent group goes out as zero bits and looks like one
    // whose fields are all zero.
    std::array<std::uint32_t, TRIPLETS_PER_PACKET> values {};
    values[FIRST] = (page_function & 0xFu) | (page_coding & 0x7u) << 4;
    if (const auto& d = fields.designations) {
        values[FIRST] |= (d->default_g0_g2 & 0x7Fu) << 7 | (d->second_g0 & 0xFu) << 14;
        values[SECOND] |= (d->second_g0 >> 4) & 0x7u;
    }
    if (const auto& p = fields.side_panels) {
        values[SECOND] |= (p->left ? 1u : 0u) << 3
                        | (p->right ? 1u : 0u) << 4
                        | (p->status ? 1u : 0u) << 5
                        | (p->left_columns & 0xFu) << 6;
    }
    if (const auto& entries = fields.colour_entries)
        for (std::size_t i = 0; i < COLOUR_ENTRIES; ++i)
            write_colour_entry(values, i, (*entries)[i]);
    if (const auto& d = fields.display) {
        values[LAST] |= (d->default_screen_colour & 0x1Fu) << 4
                      | (d->default_row_colour & 0x1Fu) << 9
                      | (d->black_background_substitution ? 1u : 0u) << 14
                      | (d->colour_table_remapping & 0x7u) << 15;
    }

    std::array<Triplet, TRIPLETS_PER_PACKET> triplets {};
    for (std::size_t k = 0; k < TRIPLETS_PER_PACKET; ++k)
        triplets[k] = Triplet::from_value(values[k]);
    return triplets::encode::triplet_packet(magazine, 28, designation, triplets);
}

} // namespace encode

} // namespace brimtal_core::packet::page_data
