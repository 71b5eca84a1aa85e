// Areas and link runs of a page, in cells of the 40 by 25 grid.
#pragma once

#include "brimtal_base/page.hpp"
#include "interface_core/geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace interface_core::links {

using brimtal_base::page::Area;
using brimtal_base::page::PAGE_COLUMNS;
using brimtal_base::page::PAGE_ROWS;

// One link of a page: the cells of a run of characters.
struct Run {
    std::uint8_t double_height = 0; // 1: the run covers the row below too
    std::uint8_t extra = 0;         // kept as received
    std::uint8_t kind = 0;          // 1: a page of this channel; others lead out of the page
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t length = 0;

    // The run as an area of cells: height 2 for double height.
    [[nodiscard]] constexpr Area area() const
    {
        return Area { row, column, length, static_cast<std::uint8_t>(double_height ? 2 : 1) };
    }

    friend bool operator==(const Run&, const Run&) = default;
};

// The links, controls, pointer areas and referred pages of one page image.
struct PageLinks {
    std::vector<Run> runs;
    std::vector<Area> controls; // press areas of an interactive page
    std::vector<Area> areas;    // pointer areas whose moves the channel wants
    std::vector<std::uint16_t> pages;
    std::uint32_t version = 0; // the page image these belong to

    [[nodiscard]] std::optional<std::size_t> run_at(unsigned column, unsigned row) const;
    [[nodiscard]] std::optional<Area> control_at(unsigned column, unsigned row) const;
    [[nodiscard]] bool in_pointer_area(unsigned column, unsigned row) const;

    friend bool operator==(const PageLinks&, const PageLinks&) = default;
};

// The rectangle under a run drawn on a page rectangle: `thickness` device
// pixels at `scale` device pixels per unit, on the run's last row.
[[nodiscard]] geometry::Rect underline(
    const geometry::Rect& page, const Run& run, double thickness, double scale);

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
