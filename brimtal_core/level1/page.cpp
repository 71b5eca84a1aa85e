/*
 * Builds the 40 codes of one row from the stored page, the overlay and the options. row_codes
 * picks the source: row 0 takes the header path, row 24 may come whole from the overlay, and the
 * rest come from the store. Stored bytes pass through one filter that strips parity and marks
 * gaps, while a row without a source becomes spaces with nothing marked missing.
 */
#include "brimtal_core/level1/page.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/level1/rules.hpp"


namespace brimtal_core::level1::page {

namespace {

using acq::store::StoredPage;

inline constexpr std::uint8_t SPACE = 0x20;
inline constexpr std::uint8_t ALPHA_WHITE = 0x07;
inline constexpr std::size_t CLOCK_FIRST_COLUMN = 32;
inline constexpr std::size_t LABEL_COLUMNS = 8;  // 7 label bytes and an alphanumerics white code
inline constexpr std::uint64_t LABEL_COLUMNS_MASK = (1ULL << LABEL_COLUMNS) - 1;

// Parity mode 2 shows a byte not received as a block instead of a space.
std::uint8_t fill_code(const render::CompositionOptions& options)
{
    return options.parity_mode == 2 ? 0x7F : SPACE;
}

bool row_received(const StoredPage& page, std::uint8_t row)
{
    return (page.rows_present >> row) & 1U;
}

RowCodes spaces()
{
    RowCodes codes;
    codes.codes.fill(SPACE);
    return codes;
}

// The stored row, each byte taken only when it counts as received.
RowCodes stored_codes(const StoredPage& page, std::uint8_t row, const render::CompositionOptions& options)
{
    // Parity mode 0 also takes columns from the ever-correct mask, so a column whose bit in the
    // first mask is clear can still show its stored byte.
    std::uint64_t received = page.correct_parity_masks[row];
    if (options.parity_mode == 0)
        received |= page.ever_correct_masks[row];
    std::uint8_t fill = fill_code(options);
    RowCodes codes;
    for (std::size_t c = 0; c < ROW_COLUMNS; ++c) {
        if ((received >> c) & 1U) {
            codes.codes[c] = page.rows[row][c] & 0x7F;
            continue;
        }
        codes.codes[c] = fill;
        // The 64-bit constant matters: columns go up to 39, past the width of an int.
        codes.missing |= 1ULL << c;
    }
    return codes;
}

RowCodes header_codes(const StoredPage* page, const render::CompositionOptions& options,
                      const render::PageOverlay& overlay)
{
    RowCodes codes = page != nullptr && row_received(*page, 0) ? stored_codes(*page, 0, options) : spaces();
    // The label covers columns 0 to 7, so gaps in the stored bytes there (mask 0xFF) no longer
    // count.
    codes.missing &= ~LABEL_COLUMNS_MASK;
    for (std::size_t c = 0; c < overlay.label.size(); ++c)
        codes.codes[c] = overlay.label[c] & 0x7F;
    codes.codes[LABEL_COLUMNS - 1] = ALPHA_WHITE;
    if (page == nullptr || !overlay.clock_shown)
        return codes;
    for (std::size_t i = 0; i < overlay.clock.size(); ++i) {
        std::uint8_t byte = overlay.clock[i];
        // Bad parity gives a space here whatever the parity mode: 0x31 has three one bits and
        // stays, 0xB1 has four and is blanked.
        codes.codes[CLOCK_FIRST_COLUMN + i] = ecc::odd_parity(byte) ? byte & 0x7F : SPACE;
        codes.missing &= ~(1ULL << (CLOCK_FIRST_COLUMN + i));  // the clock stands there, not a fill code
    }
    return codes;
}

} // namespace

RowCodes row_codes(std::uint8_t row, const StoredPage* page, const PagePackets& packets,
                   const render::CompositionOptions& options, const render::PageOverlay& overlay)
{
    if (row == 0)
        return header_codes(page, options, overlay);
    if (row > LAST_DISPLAY_ROW)
        return spaces();
    if (row == LAST_DISPLAY_ROW) {
        // A supplied row wins over the page and the row 24 rule, even with no page.
        if (overlay.row24_supplied) {
            RowCodes codes;
            for (std::size_t c = 0; c < ROW_COLUMNS; ++c)
                codes.codes[c] = overlay.row24[c] & 0x7F;
            return codes;
        }
        if (page == nullptr || !rules::row24_shown(*page, packets, options))
            return spaces();
        // The link control rule does not look at rows_present, so here the parity masks alone
        // decide which columns show.
        return stored_codes(*page, row, options);
    }
    if (page == nullptr || !row_received(*page, row))
        return spaces();
    return stored_codes(*page, row, options);
}

} // namespace brimtal_core::level1::page
