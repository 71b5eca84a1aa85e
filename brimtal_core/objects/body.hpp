// Where an object's triplets come from: the page's own packets 26 (local
// objects) or an object page held in the enhancement store. A body is read
// triplet by triplet through positions.
#pragma once

#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <cstdint>
#include <optional>

namespace brimtal_core::objects::body {

// Position p of the page's own data is triplet p % 13 of its packet 26 with
// designation code p / 13.
inline constexpr std::uint16_t LOCAL_POSITIONS = 208;
// On an object page positions 0 to 298 are the triplets of packets 3 to 25
// (packet 3 + p / 13, triplet p % 13), 299 to 506 those of its packets 26
// (designation code (p - 299) / 13).
inline constexpr std::uint16_t OBJECT_PAGE_POSITIONS = 507;
inline constexpr std::uint16_t FIRST_PACKET26_POSITION = 299;
inline constexpr std::uint8_t FIRST_OBJECT_PACKET = 3;

enum class FetchStatus : std::uint8_t {
    Found,    // the triplet
    Damaged,  // the triplet's code word was uncorrectable
    Absent,   // beyond the body, or its packet was not received
};

struct Fetched {
    FetchStatus status = FetchStatus::Absent;
    packet::triplets::Triplet triplet {};  // with Found

    friend constexpr bool operator==(const Fetched&, const Fetched&) = default;
};

struct Body {
    // None: the page's own packets 26. Otherwise the object page's entry and
    // the store's pool, which the body only views: the enhancement store
    // owns both.
    std::optional<acq::enhancement::EntryView> object_page {};

    static constexpr Body local() { return {}; }
    static constexpr Body of_object_page(acq::enhancement::EntryView view) { return {view}; }

    constexpr bool is_local() const { return !object_page.has_value(); }
    // The first position beyond the body.
    constexpr std::uint16_t end() const { return is_local() ? LOCAL_POSITIONS : OBJECT_PAGE_POSITIONS; }

    // The triplet at `position`; `page` is the page being composed, whose
    // packets 26 the local body reads.
    Fetched fetch(const acq::store::StoredPage& page, std::uint16_t position) const;
};

// The entry's packet index of object-page packet number n (1 to 25, and 26 to
// 41 for the packets 26 with designation codes 0 to 15).
constexpr std::size_t entry_packet_index(std::size_t packet_number) { return packet_number - 1; }

} // namespace brimtal_core::objects::body
