// Which object pages a page's objects come from: the global object page
// (GPOP) and the page's object page (POP) from its packets 27/4 and 27/5 and
// its magazine's organisation table (MOT, page xFE), the default objects that
// the MOT names for the page, the side-panel record of its object-page link,
// and the level at which the page can really be composed.
#pragma once

#include "brimtal_core/level.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/packet/magazine_table.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::objects::links {

inline constexpr std::uint8_t MOT_PAGE = packet::magazine_table::MOT_PAGE;
inline constexpr std::size_t DEFAULT_OBJECTS = 4;  // records A, B, C, D

// An object page by magazine and page number byte.
struct ObjectPage {
    std::uint8_t magazine = 8;  // 1 to 8
    std::uint8_t page = 0;

    friend constexpr bool operator==(const ObjectPage&, const ObjectPage&) = default;
};

// A default object named by the MOT.
struct DefaultObject {
    std::uint16_t reference = 0;  // the link's object reference byte in the low half
    ObjectPage page {};           // the object page that holds the object
    std::uint8_t source = 0;      // packet::triplets::object_source: GPOP or POP
    packet::triplets::ObjectType type = packet::triplets::ObjectType::Active;

    friend constexpr bool operator==(const DefaultObject&, const DefaultObject&) = default;
};

// The side-panel record of the page's object-page link.
struct SidePanels {
    std::uint8_t left = 0;     // flag 1
    std::uint8_t right = 0;    // flag 2
    std::uint8_t present = 1;  // always 1
    std::uint8_t columns = 0;  // 8 when both panels are asked for, else 0
    std::uint8_t black_background_substitution = 0;  // flag 3

    friend constexpr bool operator==(const SidePanels&, const SidePanels&) = default;
};

struct ObjectLinks {
    std::array<std::optional<DefaultObject>, DEFAULT_OBJECTS> default_objects {};
    // 2 (level 2.5) or 3 (level 3.5); the requested level when there is no
    // MOT.
    PresentationLevel effective_level = PresentationLevel::LEVEL_2_5;
    std::optional<SidePanels> side_panels {};
    std::optional<ObjectPage> gpop {};
    std::optional<ObjectPage> pop {};

    friend constexpr bool operator==(const ObjectLinks&, const ObjectLinks&) = default;
};

// Where a page's byte pair sits in the MOT: packet 1 to 14 and the pair's
// position in it; none for page byte 0xFF.
struct MotPosition {
    std::uint8_t packet = 0;
    std::uint8_t position = 0;

    friend constexpr bool operator==(const MotPosition&, const MotPosition&) = default;
};

std::optional<MotPosition> mot_position(std::uint8_t page_byte);

// The links of `page` shown at `level` (2 for level 2.5, 3 for 3.5).
ObjectLinks links(const acq::store::StoredPage& page, const acq::enhancement::EnhancementStore& store,
                  PresentationLevel level);

} // namespace brimtal_core::objects::links
