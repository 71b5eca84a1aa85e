#include "brimtal_core/objects/body.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/object_pages.hpp"

namespace brimtal_core::objects::body {

namespace {

using packet::triplets::TRIPLETS_PER_PACKET;

constexpr Fetched DAMAGED {FetchStatus::Damaged, {}};
constexpr Fetched ABSENT {FetchStatus::Absent, {}};

Fetched fetch_local(const acq::store::StoredPage& page, std::uint16_t position)
{
    const std::size_t designation = position / TRIPLETS_PER_PACKET;
    if ((page.packet26_present >> designation & 1) == 0) return ABSENT;
    const auto& triplet = page.packet26[designation][position % TRIPLETS_PER_PACKET];
    if (!triplet) return DAMAGED;
    return {FetchStatus::Found, *triplet};
}

Fetched fetch_object_page(const acq::enhancement::EntryView& view, std::uint16_t position)
{
    const std::size_t packet_number = position < FIRST_PACKET26_POSITION
        ? FIRST_OBJECT_PACKET + position / TRIPLETS_PER_PACKET
        : 26 + (position - FIRST_PACKET26_POSITION) / TRIPLETS_PER_PACKET;
    const std::size_t k = position < FIRST_PACKET26_POSITION ? position % TRIPLETS_PER_PACKET
                                                             : (position - FIRST_PACKET26_POSITION) % TRIPLETS_PER_PACKET;
    const auto bytes = view.packet(entry_packet_index(packet_number));
    if (!bytes) return ABSENT;
    const ecc::Hamming2418Result word = ecc::hamming2418_decode(packet::object_pages::stored_triplet_word(*bytes, k));
    if (!ecc::decodes(word.status)) return DAMAGED;
    return {FetchStatus::Found, packet::triplets::Triplet::from_value(word.value)};
}

} // namespace

Fetched Body::fetch(const acq::store::StoredPage& page, std::uint16_t position) const
{
    if (position >= end()) return ABSENT;
    if (object_page) return fetch_object_page(*object_page, position);
    return fetch_local(page, position);
}

} // namespace brimtal_core::objects::body
