// A channel's pages as the browser sees them, and the page index that maps
// each valid page number to one of 800 slots.
#pragma once

#include "brimtal_base/page.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_types::channel {

// The page index, shared with the wire.
using brimtal_base::page::is_valid_page;
using brimtal_base::page::MAGAZINE_COUNT;
using brimtal_base::page::PAGE_COUNT;
using brimtal_base::page::page_index;
using brimtal_base::page::page_number;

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

} // namespace interface_types::channel
