// The level 1.5 pass: single G0 characters with diacritical marks, G2 and G3
// characters from the page's packets 26, placed over the level 1 page.
#pragma once

#include "brimtal_core/packet/triplets.hpp"
#include "decoder/engine/render/composed_page.hpp"

#include <array>
#include <cstdint>

namespace decoder::engine::render {

inline constexpr std::size_t PACKET26_DESIGNATIONS = 16;

// The packets 26 of a page by designation code, and bit d for each one held.
using Packets26 = std::array<brimtal_core::packet::triplets::PacketTriplets, PACKET26_DESIGNATIONS>;

// Whether characters may be placed in the header row (columns 8 to 39).
enum class HeaderPlacements : std::uint8_t { Refused, Allowed };

// Changes the cells of `page` in place; does nothing at level 1. Never fails:
// damaged triplets and placements outside the page or onto the lower half of
// a double-height character are dropped.
void apply_level15(ComposedPage& page, const Packets26& packets26, std::uint16_t designations_received,
                   const CompositionOptions& options, HeaderPlacements header);

} // namespace decoder::engine::render
