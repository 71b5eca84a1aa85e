// A channel's pages as the browser sees them, and the page index that maps
// each valid page number to one of 800 slots.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::channel {

inline constexpr std::size_t PAGE_COUNT = 800; // pages 100 to 899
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

struct PageSlot {
    std::optional<std::string> title; // absent: the page is not listed
    std::uint8_t status = 0;          // 0 empty; 1 or 2 for a listed page

    friend bool operator==(const PageSlot&, const PageSlot&) = default;
};

struct Channel {
    std::uint32_t number = 0;
    std::string address;
    std::array<std::string, MAGAZINE_COUNT> magazines; // magazines 1 to 8
    std::vector<PageSlot> slots;                       // exactly PAGE_COUNT

    // Number 0, no address, empty magazine texts, 800 unlisted slots.
    [[nodiscard]] static Channel empty();

    // The listed pages of magazine bank 0..7 (0 when the bank lies beyond the slots).
    [[nodiscard]] std::size_t bank_count(std::size_t bank) const;
    struct Counts {
        std::size_t listed = 0;
        std::size_t received = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    [[nodiscard]] Counts counts() const;

    friend bool operator==(const Channel&, const Channel&) = default;
};

} // namespace interface_core::channel
