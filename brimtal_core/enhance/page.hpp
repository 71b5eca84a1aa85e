// Page-wide results of the level 2.5 and 3.5 pass: the page's presentation,
// its screen and row colours, and whether it is an enhancement data page
// that is never shown as text.
#pragma once

#include "brimtal_core/level.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/colour/presentation.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_core/packet/page_data.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::enhance::page {

inline constexpr std::size_t PAGE_ROWS = 25;

// A magazine's packets 29/0 (index 0) and 29/4 (index 1).
using MagazinePresentation = std::array<std::optional<packet::page_data::PresentationFields>, 2>;

// What the page pass of the enhancement walk recorded: the Full Screen
// Colour and the Full Row Colour of each row, where the triplets set them.
struct WalkColours {
    std::optional<std::uint8_t> screen_colour {};
    std::array<std::optional<std::uint8_t>, PAGE_ROWS> row_colours {};

    friend constexpr bool operator==(const WalkColours&, const WalkColours&) = default;
};

// The screen colour, then the full row colour of rows 0 to 24.
struct PageColours {
    std::uint8_t screen_colour = 0;
    std::array<std::uint8_t, PAGE_ROWS> row_colours {};

    friend constexpr bool operator==(const PageColours&, const PageColours&) = default;
};

// The presentation of `page` at `level`, the effective level of `links`.
colour::presentation::Presentation presentation(const acq::store::StoredPage& page,
                                                const MagazinePresentation& magazine,
                                                const objects::links::ObjectLinks& links, PresentationLevel level);

PageColours page_colours(const WalkColours& walk, const colour::presentation::Presentation& presentation);

// Magazine organisation tables, object pages and DRCS pages.
bool is_enhancement_page(const acq::store::StoredPage& page, const acq::enhancement::EnhancementStore& store);

} // namespace brimtal_core::enhance::page
