// The page identities that the wire and the browser model share: a page
// number's slot in the page index, the name of a page image, and an area of
// the 40 by 25 cell grid.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace brimtal_base::page {

inline constexpr std::size_t PAGE_COUNT = 800;  // pages 100 to 899
inline constexpr std::size_t MAGAZINE_COUNT = 8;

// Slot 0 to 799 of a hexadecimal-coded page number 0xMTU, or none when the
// magazine is not 1 to 8 or a tens or units nibble is not a decimal digit.
[[nodiscard]] constexpr std::optional<std::uint16_t> page_index(std::uint16_t page)
{
    const unsigned units = page & 0xF;            // bits 0-3
    const unsigned tens = (page >> 4) & 0xF;      // bits 4-7
    const unsigned magazine = (page >> 8) & 0xFF; // bits 8-15
    if (units > 9 || tens > 9 || magazine == 0 || magazine > 8) return std::nullopt;
    return static_cast<std::uint16_t>(magazine * 100 + tens * 10 + units - 100);
}

// The page number of slot 0 to 799 (the inverse of page_index).
[[nodiscard]] constexpr std::uint16_t page_number(std::uint16_t slot)
{
    return static_cast<std::uint16_t>(0x100 + (slot / 100) * 0x100 + ((slot % 100) / 10) * 0x10 + slot % 10);
}

[[nodiscard]] constexpr bool is_valid_page(std::uint16_t page)
{
    return page_index(page).has_value();
}

// One page image: a channel number and a page number.
struct PageKey {
    std::uint32_t channel = 0;
    std::uint16_t page = 0;

    friend bool operator==(const PageKey&, const PageKey&) = default;
    friend auto operator<=>(const PageKey&, const PageKey&) = default;
};

inline constexpr unsigned PAGE_COLUMNS = 40;
inline constexpr unsigned PAGE_ROWS = 25;

// An area of a page, in cells of the 40 by 25 grid.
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

} // namespace brimtal_base::page
