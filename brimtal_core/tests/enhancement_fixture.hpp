// An enhancement store over its own arrays, and the packets of magazine
// organisation tables and object pages to fill it with.
#pragma once

#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/magazine_table.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brimtal_core::testing {

using StoredBytes = std::array<std::uint8_t, acq::enhancement::PACKET_BYTES>;

// An object-page link of a MOT as its ten nibbles say it.
struct MotLink {
    std::uint8_t magazine = 1;
    std::uint8_t page = 0xFF;
    std::uint8_t flags = 1;  // nibble 4: bit 0 no side-panel flags, bits 1-3 flags 1 to 3
    packet::magazine_table::ObjectType type_1 = packet::magazine_table::ObjectType::None;
    std::uint8_t reference_1 = 0;
    packet::magazine_table::ObjectType type_2 = packet::magazine_table::ObjectType::None;
    std::uint8_t reference_2 = 0;
};

inline void put_mot_link(StoredBytes& data, std::size_t index, const MotLink& link)
{
    const std::array<std::uint8_t, 10> nibbles {
        static_cast<std::uint8_t>(link.magazine & 7),
        static_cast<std::uint8_t>(link.page >> 4),
        static_cast<std::uint8_t>(link.page & 0xF),
        0,
        link.flags,
        static_cast<std::uint8_t>(static_cast<unsigned>(link.type_1) | static_cast<unsigned>(link.type_2) << 2),
        static_cast<std::uint8_t>(link.reference_1 & 0xF),
        static_cast<std::uint8_t>(link.reference_1 >> 4),
        static_cast<std::uint8_t>(link.reference_2 & 0xF),
        static_cast<std::uint8_t>(link.reference_2 >> 4),
    };
    for (std::size_t k = 0; k < nibbles.size(); ++k)
        data[10 * index + k] = ecc::hamming84_encode(nibbles[k]);
}

// A MOT packet whose byte pairs all say link 0, or an object-page packet's
// 40 bytes with every triplet 0.
inline StoredBytes hamming84_zeros()
{
    StoredBytes data {};
    data.fill(ecc::hamming84_encode(0));
    return data;
}

// A stored object-page packet: designation byte and 13 triplets.
inline StoredBytes object_packet(std::uint8_t designation,
                                 const std::array<std::optional<packet::triplets::Triplet>, 13>& triplets)
{
    StoredBytes data {};
    data[0] = ecc::hamming84_encode(designation);
    for (std::size_t k = 0; k < 13; ++k) {
        // An absent triplet is sent with two bits wrong.
        const std::uint32_t word = triplets[k] ? ecc::hamming2418_encode(triplets[k]->value())
                                               : ecc::hamming2418_encode(0) ^ 0x000006;
        data[1 + 3 * k] = static_cast<std::uint8_t>(word);
        data[2 + 3 * k] = static_cast<std::uint8_t>(word >> 8);
        data[3 + 3 * k] = static_cast<std::uint8_t>(word >> 16);
    }
    return data;
}

struct EnhancementFixture {
    std::vector<acq::enhancement::EnhancementEntry> entries = std::vector<acq::enhancement::EnhancementEntry>(16);
    std::vector<acq::enhancement::EnhancementPacket> pool = std::vector<acq::enhancement::EnhancementPacket>(256);
    acq::enhancement::EnhancementStore store {entries, pool};
    std::unique_ptr<acq::store::StoredPage> page = std::make_unique<acq::store::StoredPage>();

    // Packet number 1 to 25, or 26 + d for packet 26 with designation d.
    void put(std::uint8_t magazine, std::uint8_t page_byte, std::uint16_t subcode, std::size_t packet_number,
             const StoredBytes& data)
    {
        const auto entry = store.claim({magazine, page_byte, subcode}, 0, 1, {});
        if (entry) (void)store.store_packet(*entry, packet_number - 1, data, 1, {});
    }

    // The page's own packet 26 with `designation`.
    void local(std::uint8_t designation, const std::array<std::optional<packet::triplets::Triplet>, 13>& triplets)
    {
        page->packet26[designation] = triplets;
        page->packet26_present |= static_cast<std::uint16_t>(1u << designation);
    }
};

} // namespace brimtal_core::testing
