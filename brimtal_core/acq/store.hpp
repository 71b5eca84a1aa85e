// One page-store slot: a page or sub-page as acquisition keeps it. Written
// only by acquisition; read by composition and the decoder process.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brimtal_core::acq::store {

inline constexpr std::size_t STORED_ROWS = 26;  // header row 0 and rows 1 to 25
inline constexpr std::size_t ROW_BYTES = 40;

enum class PageState : std::uint8_t {
    Empty,     // the slot is free
    Partial,   // being received
    Complete,  // received in full
    Stale,     // complete, but not received again within the stale age
};

constexpr std::string_view page_state_name(PageState state)
{
    switch (state) {
    case PageState::Empty: return "Empty";
    case PageState::Partial: return "Partial";
    case PageState::Complete: return "Complete";
    case PageState::Stale: return "Stale";
    }
    return "?";
}

using StoredRow = std::array<std::uint8_t, ROW_BYTES>;

constexpr std::array<StoredRow, STORED_ROWS> blank_rows()
{
    std::array<StoredRow, STORED_ROWS> rows {};
    for (auto& row : rows)
        row.fill(' ');
    return rows;
}

struct StoredPage {
    // Identity; an empty slot holds magazine 1, page 0, sub-code 0.
    std::uint8_t magazine = 1;    // 1 to 8
    std::uint8_t page_byte = 0;
    std::uint16_t subcode = 0;
    PageState state = PageState::Empty;
    std::uint64_t first_reception_us = 0;  // when an empty slot was taken for the page
    std::uint64_t update_us = 0;           // latest header or packet stored
    std::uint32_t header_count = 0;        // saturating
    std::uint32_t parity_error_count = 0;  // saturating
    std::uint16_t control_bits = 0;        // bit n = Cn of the latest header stored
    // Rows as received, parity bits kept; row 0 holds the header text in
    // columns 8 to 39. A row never received is 40 spaces.
    std::array<StoredRow, STORED_ROWS> rows = blank_rows();
    // Per row, bit c for column c: the byte now stored has odd parity ...
    std::array<std::uint64_t, STORED_ROWS> correct_parity_masks {};
    // ... and the column has held a byte with odd parity since the slot was
    // taken or erased.
    std::array<std::uint64_t, STORED_ROWS> ever_correct_masks {};
    std::uint32_t rows_present = 0;  // bit r for row r
    // packet 26/27/28 records: added with acquisition
};

} // namespace brimtal_core::acq::store
