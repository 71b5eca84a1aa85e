// A page's presentation at levels 2.5 and 3.5: its colour map, the colour
// tables that level 1 colours are remapped onto, its default screen and row
// colours and whether black backgrounds show the row colour, resolved from
// the page's packets 28/0 and 28/4 and its magazine's packets 29/0 and 29/4.
#pragma once

#include "brimtal_core/level.hpp"
#include "brimtal_core/colour/colour.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_core/packet/page_data.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::colour::presentation {

// The colour tables 0 to 3 of ETS 300 706 (entry 8 is transparent).
inline constexpr ColourMap DEFAULT_COLOUR_MAP {
    0x000, 0xF00, 0x0F0, 0xFF0, 0x00F, 0xF0F, 0x0FF, 0xFFF,  // table 0: full intensity
    0x000, 0x700, 0x070, 0x770, 0x007, 0x707, 0x077, 0x777,  // table 1: half intensity
    0xF05, 0xF70, 0x0F7, 0xFFB, 0x0CA, 0x500, 0x652, 0xC77,  // table 2
    0x333, 0xF77, 0x7F7, 0xFF7, 0x77F, 0xF7F, 0x7FF, 0xDDD,  // table 3
};

// Colour table remapping: the foreground and background tables of each
// remap value.
struct ColourTables {
    std::uint8_t foreground = 0;
    std::uint8_t background = 0;

    friend constexpr bool operator==(const ColourTables&, const ColourTables&) = default;
};

inline constexpr std::array<ColourTables, 8> REMAP_TABLE {{
    //  fg  bg
    {0, 0},  // 0
    {0, 1},  // 1
    {0, 2},  // 2
    {1, 1},  // 3
    {1, 2},  // 4
    {2, 1},  // 5
    {2, 2},  // 6
    {2, 3},  // 7
}};

constexpr ColourTables remap(std::uint8_t value) { return REMAP_TABLE[value & 7]; }

struct Presentation {
    ColourMap colour_map = DEFAULT_COLOUR_MAP;
    std::uint8_t foreground_table = 0;  // 0 to 3
    std::uint8_t background_table = 0;
    // Side panels are never shown.
    std::uint8_t left_panel_columns = 0;
    std::uint8_t right_panel_columns = 0;
    std::uint8_t default_screen_colour = 0;  // 0 to 31
    std::uint8_t default_row_colour = 0;
    bool black_background_substitution = false;

    friend constexpr bool operator==(const Presentation&, const Presentation&) = default;
};

// The four presentation packets, each absent when not received, and the
// side-panel record of the page's object-page link.
struct Sources {
    std::optional<packet::page_data::PresentationFields> page_28_0 {};
    std::optional<packet::page_data::PresentationFields> page_28_4 {};
    std::optional<packet::page_data::PresentationFields> magazine_29_0 {};
    std::optional<packet::page_data::PresentationFields> magazine_29_4 {};
    std::optional<objects::links::SidePanels> side_panels {};
};

// `level`: 0 level 1, 1 level 1.5, 2 level 2.5, 3 level 3.5.
Presentation resolve(const Sources& sources, PresentationLevel level, const ColourMap& defaults);

} // namespace brimtal_core::colour::presentation
