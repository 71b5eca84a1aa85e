/*
 * Reads one of the four object-page links in a table packet. The link's ten bytes are decoded to
 * nibbles first, and its fields are put together once all ten have passed. A damaged byte
 * therefore loses its own link and leaves the other three readable.
 */
#include "brimtal_core/packet/magazine_table.hpp"

#include "brimtal_core/ecc.hpp"

#include <array>

namespace brimtal_core::packet::magazine_table {

namespace {

DefaultObject default_object(std::uint8_t type_bits, std::uint8_t low_nibble, std::uint8_t high_nibble)
{
    const auto type = static_cast<ObjectType>(type_bits & 0x3);
    // The reference nibbles are dropped for type None, so they cannot make two empty objects
    // compare unequal.
    if (type == ObjectType::None)
        return {};
    return {.type = type, .reference = static_cast<std::uint8_t>(high_nibble << 4 | low_nibble)};
}

SidePanelRecord side_panels(std::uint8_t nibble)
{
    // Bit 0 set voids the other three: nibble 0xF yields all flags 0, while 0x6 yields flags 1 and
    // 2.
    if ((nibble & 0x1) != 0)
        return {.flag_1 = 0, .flag_2 = 0, .present = 1, .flag_3 = 0};
    return {
        .flag_1 = static_cast<std::uint8_t>((nibble >> 1) & 1),
        .flag_2 = static_cast<std::uint8_t>((nibble >> 2) & 1),
        .present = 1,
        .flag_3 = static_cast<std::uint8_t>((nibble >> 3) & 1),
    };
}

} // namespace

std::optional<ObjectPageLink> mot_object_link(std::span<const std::uint8_t, DATA_BYTES> data, std::size_t index)
{
    if (index >= LINKS_PER_PACKET)
        return std::nullopt;
    std::array<std::uint8_t, LINK_BYTES> n {};
    for (std::size_t k = 0; k < LINK_BYTES; ++k) {
        const ecc::Hamming84Entry entry = ecc::HAMMING84_TABLE[data[LINK_BYTES * index + k]];
        if (!ecc::decodes(entry.status))
            return std::nullopt;
        n[k] = entry.nibble;
    }
    const std::uint8_t magazine = n[0] & 0x7;
    // Nibble 5 holds both types, object 1 in bits 0-1 and object 2 in bits 2-3: 9 means Active and
    // Adaptive. References come low nibble first, unlike the page, so nibbles 4 and 1 make 0x14.
    return ObjectPageLink {
        .magazine = magazine == 0 ? std::uint8_t {8} : magazine,
        .link_flag = (n[0] & 0x8) != 0,
        .page = static_cast<std::uint8_t>(n[1] << 4 | n[2]),
        .subcode_nibble = n[3],
        .side_panels = side_panels(n[4]),
        .object_1 = default_object(n[5], n[6], n[7]),
        .object_2 = default_object(static_cast<std::uint8_t>(n[5] >> 2), n[8], n[9]),
    };
}

} // namespace brimtal_core::packet::magazine_table
