// Areas of a page, in cells of the 40 by 25 grid.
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

} // namespace interface_core::links
