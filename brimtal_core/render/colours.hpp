// Which two colour indexes (foreground, background) a cell really shows at a
// moment: inversion, concealing, flashing, boxes, transparent backgrounds and
// the full-row colours.
#pragma once

#include <array>
#include <cstdint>

#include "brimtal_core/colour/colour.hpp"
#include "brimtal_core/render/cell.hpp"
#include "brimtal_core/render/flash.hpp"
#include "brimtal_core/render/overlay.hpp"

namespace brimtal_core::render::colours {

inline constexpr unsigned PAGE_ROWS = 25;
// Header columns 0 to 7 hold the page number; the row colour never shows there.
inline constexpr unsigned PAGE_NUMBER_COLUMNS = 8;

// The fields of a composed page that colour resolution reads
// (`brimtal_core::compose::page_colours` takes them from it).
struct PageColours {
    std::array<std::uint8_t, PAGE_ROWS> row_colours {};
    std::uint8_t boxed_page = 0;  // not 0: only boxed cells are shown
    ViewMode view_mode = ViewMode::NORMAL;  // not normal: every background is shown as index 8
};

enum class Reveal : std::uint8_t { Off, On };

struct ResolvedColours {
    std::uint8_t foreground = 0;  // 0 to 31
    std::uint8_t background = 0;

    friend constexpr bool operator==(ResolvedColours, ResolvedColours) = default;
};

// Values of the flash mode (bits 2-3 of a cell's attributes).
inline constexpr unsigned FLASH_NORMAL = 0;
inline constexpr unsigned FLASH_INVERTED_PHASE = 1;
inline constexpr unsigned FLASH_ADJACENT_TABLE = 2;

// The colours of `cell` at row 0 to 24, column 0 to 71 (40 to 71 are side-panel
// columns).
[[nodiscard]] constexpr ResolvedColours resolved_colours(const Cell& cell, const PageColours& page, unsigned row,
                                                         unsigned column, flash::FlashPhase phase, Reveal reveal)
{
    using colour::COLOUR_INDEX_MASK;
    using colour::TRANSPARENT;

    const bool inverted = (cell.attributes & cell_attr::INVERTED) != 0;
    std::uint8_t fore = inverted ? cell.background : cell.foreground;
    const std::uint8_t back = inverted ? cell.foreground : cell.background;
    const bool hidden = cell.concealed != 0 && reveal == Reveal::Off;
    const bool boxed = (cell.boxed & 1) != 0;

    bool flashed_off = false;
    if (cell.flashing != 0) {
        const unsigned mode = (cell.attributes & cell_attr::FLASH_MODE_MASK) >> cell_attr::FLASH_MODE_SHIFT;
        const unsigned selector = (cell.attributes & cell_attr::FLASH_PHASE_MASK) >> cell_attr::FLASH_PHASE_SHIFT;
        const bool on = phase.on(selector);
        const bool off_state = mode == FLASH_INVERTED_PHASE ? on : !on;
        if (off_state) {
            if (mode == FLASH_ADJACENT_TABLE)
                fore ^= TRANSPARENT;  // the other colour table of the pair
            else
                flashed_off = true;
        }
    }

    const bool no_row_colour = row >= PAGE_ROWS || (row == 0 && column < PAGE_NUMBER_COLUMNS);
    const std::uint8_t row_colour =
        no_row_colour ? TRANSPARENT : static_cast<std::uint8_t>(page.row_colours[row] & COLOUR_INDEX_MASK);

    // A colour of the cell, or where it is transparent, the row's (none in a box).
    const auto own_or_row = [&](std::uint8_t index) -> std::uint8_t {
        const auto own = static_cast<std::uint8_t>(index & COLOUR_INDEX_MASK);
        if (own != TRANSPARENT)
            return own;
        return boxed && page.boxed_page == 0 ? TRANSPARENT : row_colour;
    };

    std::uint8_t background = TRANSPARENT;
    if (page.view_mode == ViewMode::NORMAL && (page.boxed_page == 0 || boxed))
        background = own_or_row(back);

    if (flashed_off || hidden)
        return {background, background};

    const std::uint8_t foreground = page.boxed_page != 0 && !boxed ? TRANSPARENT : own_or_row(fore);
    return {foreground, background};
}

} // namespace brimtal_core::render::colours
