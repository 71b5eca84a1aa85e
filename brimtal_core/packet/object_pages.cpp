/*
 * Decodes the designation and each triplet of a stored packet independently, so one damaged field
 * stays absent while the rest are kept, and a result is returned even when nothing could be read.
 */
#include "brimtal_core/packet/object_pages.hpp"

#include "brimtal_core/ecc.hpp"

namespace brimtal_core::packet::object_pages {

ObjectPacket ObjectPacket::decode(std::span<const std::uint8_t, STORED_PACKET_BYTES> bytes)
{
    ObjectPacket packet;
    const ecc::Hamming84Entry designation = ecc::HAMMING84_TABLE[bytes[0]];
    if (ecc::decodes(designation.status)) packet.designation = designation.nibble;
    for (std::size_t k = 0; k < triplets::TRIPLETS_PER_PACKET; ++k) {
        const ecc::Hamming2418Result word = ecc::hamming2418_decode(stored_triplet_word(bytes, k));
        if (ecc::decodes(word.status)) packet.triplets[k] = triplets::Triplet::from_value(word.value);
    }
    return packet;
}

} // namespace brimtal_core::packet::object_pages
