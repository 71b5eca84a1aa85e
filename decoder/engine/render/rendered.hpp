// A rendered page: the raster of palette indexes with its palette, and what
// the page offers the user (link spans, controls, pointer areas, page links,
// sub-pages). The decoder writes it into its frame and link messages.
#pragma once

#include "brimtal_core/controls.hpp"
#include "brimtal_core/render/flash.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/links.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace decoder::engine::render {

inline constexpr std::size_t PALETTE_ENTRIES = 32;
inline constexpr std::size_t PAGE_LINKS = 5;      // red, green, yellow, cyan, index
inline constexpr std::size_t MAX_SUBCODES = 64;   // sub-pages listed for a page

using brimtal_core::controls::Rectangle;

// A Fastext link of the page.
struct PageLink {
    std::uint16_t page = 0;                  // 0x100 to 0x899
    std::optional<std::uint16_t> subcode {}; // none: any sub-page

    friend constexpr bool operator==(const PageLink&, const PageLink&) = default;
};

// Row, column, width and height of a pointer area that covers the whole page.
inline constexpr Rectangle WHOLE_PAGE_AREA {0, 0, PAGE_COLUMNS, PAGE_ROWS};

struct Rendered {
    std::array<links::Rgb, PALETTE_ENTRIES> palette {};
    // RASTER_BYTES palette indexes, row-major, 480 a pixel line.
    std::vector<std::uint8_t> raster;
    links::Found links;
    std::vector<Rectangle> controls;       // at most 32
    std::vector<Rectangle> pointer_areas;  // at most 8, or the one whole-page area
    std::array<std::optional<PageLink>, PAGE_LINKS> page_links {};
    bool row24_shown = false;
    std::vector<std::uint16_t> subcodes;   // held for the page, ascending, at most 64
    std::uint16_t subcode = 0;             // of the stored page rendered
    bool has_flashing = false;
    brimtal_core::render::flash::FlashPhase flash_phase {};
    std::uint8_t flash_use_mask = 0;       // bit n: some flashing cell uses phase selector n
    std::uint8_t screen_colour = 0;        // 0 to 31

    friend bool operator==(const Rendered&, const Rendered&) = default;
};

// An area of the grid and whether the pointer holds it pressed.
struct PointerArea {
    Rectangle area {};
    bool pressed = false;

    friend constexpr bool operator==(const PointerArea&, const PointerArea&) = default;
};

// Marks the cells of `area` on `page`: each cell's colours move to the other
// colour table of their pair (index XOR 8), and when pressed its foreground
// and background swap as well. Cells outside the grid are skipped; an area of
// width or height 0 changes nothing.
void press_area(ComposedPage& page, Rectangle area, bool pressed);

} // namespace decoder::engine::render
