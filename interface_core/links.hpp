// Areas and link runs of a page, in cells of the 40 by 25 grid.
#pragma once

#include <cstdint>

namespace interface_core::links {

inline constexpr unsigned PAGE_COLUMNS = 40;
inline constexpr unsigned PAGE_ROWS = 25;

struct Area {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;

    // At least one cell, and wholly inside the grid.
    [[nodiscard]] constexpr bool is_on_page() const
    {
        return width >= 1 && column + width <= PAGE_COLUMNS && height >= 1 && row + height <= PAGE_ROWS;
    }

    friend bool operator==(const Area&, const Area&) = default;
};

// One underlined link on a page: its cells and the kind of place it leads to
// (1 a page of the same channel, 2 another channel, 3 a web address).
struct LinkRun {
    bool double_height = false; // covers its row and the row below
    bool light = false;         // the link text's colour is light
    std::uint8_t kind = 1;
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;

    // The last row the run covers (saturating at 255).
    [[nodiscard]] constexpr unsigned last_row() const { return double_height && row < 255 ? row + 1u : row; }
    [[nodiscard]] constexpr unsigned end_column() const
    {
        return column + width > 255 ? 255u : column + width;
    }
    [[nodiscard]] constexpr bool contains(unsigned cell_column, unsigned cell_row) const
    {
        return row <= cell_row && cell_row <= last_row() && column <= cell_column
            && cell_column < end_column();
    }

    friend bool operator==(const LinkRun&, const LinkRun&) = default;
};

} // namespace interface_core::links
