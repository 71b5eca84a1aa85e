// The level 1.5 pass: the small machine that reads a page's packets 26 and
// says which single characters (G0 with a diacritical mark, G2, G3) go where
// over the level 1 page, and the pass that places them.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/packet/triplets.hpp"
#include "brimtal_core/render/options.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace brimtal_core::level15 {

enum class MachineState : std::uint8_t {
    Start = 0,
    Walking = 1,
    Finished = 2,
};

// The walk state carried from one triplet to the next (fits in 32 bits).
struct WalkState {
    MachineState state = MachineState::Start;
    std::uint8_t row = 0;
    std::uint8_t column = 0;

    friend constexpr bool operator==(const WalkState&, const WalkState&) = default;
};
static_assert(sizeof(WalkState) <= 4);

// What the walk needs of the page's sets and of the options.
struct DesignationWord {
    bool strict_row_triplets = false;  // only three row triplet kinds move the row
    std::uint8_t g2_set = 0;
    std::uint8_t national_option = 1;
    std::uint8_t g0_set = 0;

    friend constexpr bool operator==(const DesignationWord&, const DesignationWord&) = default;
};

// The glyph bytes (after the class, which is always 0) of a placed character.
struct Placement {
    std::uint8_t table = 0;
    std::uint8_t set = 0;
    std::uint8_t code = 0;
    std::uint8_t mark = 0;

    friend constexpr bool operator==(const Placement&, const Placement&) = default;
};

struct Transition {
    WalkState next {};
    std::optional<Placement> placement {};  // at (next.row, next.column)

    friend constexpr bool operator==(const Transition&, const Transition&) = default;
};

// One step: `triplet` is none for a damaged triplet.
Transition walk_transition(WalkState state, const std::optional<packet::triplets::Triplet>& triplet,
                           const DesignationWord& designation);

// The packets 26 of a page by designation code, as the page store keeps them.
using Packets26 = decltype(acq::store::StoredPage::packet26);

// Whether characters may be placed in the header row (columns 8 to 39).
enum class HeaderPlacements : std::uint8_t { Refused, Allowed };

// Changes the cells of `page` in place; does nothing at level 1. Never fails:
// damaged triplets and placements outside the page or onto the lower half of
// a double-height character are dropped.
void apply_level15(compose::ComposedPage& page, const Packets26& packets26, std::uint16_t designations_received,
                   const render::CompositionOptions& options, HeaderPlacements header);

} // namespace brimtal_core::level15
