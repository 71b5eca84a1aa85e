// The composed page: 25 rows of 40 cells with the page-wide colour map, screen
// and row colours, designation and display flags. Composition builds it; the
// rasteriser, the colour resolution, the link finder and the page text read it.
#pragma once

#include "brimtal_core/colour/presentation.hpp"
#include "brimtal_core/render/cell.hpp"
#include "brimtal_core/render/colours.hpp"
#include "brimtal_core/render/options.hpp"
#include "brimtal_core/render/overlay.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_core::compose {

using brimtal_core::render::Cell;
using brimtal_core::render::CompositionOptions;
using brimtal_core::render::PageOverlay;

inline constexpr std::size_t PAGE_ROWS = 25;        // header row 0 and rows 1 to 24
inline constexpr std::size_t PAGE_COLUMNS = 40;
inline constexpr std::size_t ROW24 = 24;            // the last row: links and row 24 enhancements
inline constexpr std::size_t PANEL_ROWS = 24;       // side panels beside rows 1 to 24
inline constexpr std::size_t PANEL_COLUMNS = 32;    // columns 40 to 71
inline constexpr std::size_t COLOUR_MAP_ENTRIES = 32;  // four colour tables of 8

using CellRow = std::array<Cell, PAGE_COLUMNS>;
using ColourEntries = std::array<std::uint16_t, COLOUR_MAP_ENTRIES>;

// Colour tables 0 to 3 of ETS 300 706 as 12-bit 0x0RGB values. Entry 8 is
// transparent in the standard and is stored as black.
inline constexpr ColourEntries DEFAULT_COLOUR_MAP = brimtal_core::colour::presentation::DEFAULT_COLOUR_MAP;

// Indexes into ComposedPage::designation.
namespace designation_byte {
inline constexpr std::size_t G2_SET = 0;
inline constexpr std::size_t NATIONAL_OPTION = 1;
inline constexpr std::size_t G0_SET = 2;
} // namespace designation_byte

struct ComposedPage {
    ColourEntries colour_map = DEFAULT_COLOUR_MAP;
    std::uint32_t double_height_rows = 0;  // bit r: row r holds upper halves
    std::uint8_t left_panel_columns = 0;   // always 0 in this system
    std::uint8_t right_panel_columns = 0;
    std::array<CellRow, PAGE_ROWS> cells {};
    std::array<std::array<Cell, PANEL_COLUMNS>, PANEL_ROWS> panel_cells {};
    std::uint8_t screen_colour = 0;
    std::array<std::uint8_t, PAGE_ROWS> row_colours {};
    // G2 set, national option byte and G0 set of the first G0 set: Latin G2,
    // English, Latin G0 until a designation says otherwise.
    std::array<std::uint8_t, 3> designation { 0, 1, 0 };
    std::uint8_t boxed_page = 0;  // only boxed cells are shown
    render::ViewMode view_mode = render::ViewMode::NORMAL;

    friend bool operator==(const ComposedPage&, const ComposedPage&) = default;
};

// Resets a page to the blank composed page that every composition starts from.
inline void blank_grid(ComposedPage& page)
{
    page.colour_map = DEFAULT_COLOUR_MAP;
    page.double_height_rows = 0;
    page.left_panel_columns = 0;
    page.right_panel_columns = 0;
    for (auto& row : page.cells)
        row.fill(brimtal_core::render::BLANK_CELL);
    for (auto& row : page.panel_cells)
        row.fill(brimtal_core::render::BLANK_CELL);
    page.screen_colour = 0;
    page.row_colours.fill(0);
    page.designation = { 0, 1, 0 };
    page.boxed_page = 0;
    page.view_mode = render::ViewMode::NORMAL;
}

// What the colour resolution reads of a composed page.
[[nodiscard]] constexpr render::colours::PageColours page_colours(const ComposedPage& page)
{
    return {.row_colours = page.row_colours, .boxed_page = page.boxed_page, .view_mode = page.view_mode};
}

} // namespace brimtal_core::compose
