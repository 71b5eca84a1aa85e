/*
 * Builds the level 1 page in place, from a blank grid down through the rows. Each row's codes are
 * gathered from the stored page, the packets and the overlay, then decoded with the page's
 * character sets into cells. The header gets its own treatment of the label and of suppression. A
 * double-height row also fills the row below it, which is then not decoded at all.
 */
#include "decoder/engine/render/level1_page.hpp"

#include "brimtal_core/level1/designation.hpp"
#include "brimtal_core/level1/page.hpp"
#include "brimtal_core/level1/row.hpp"

#include <algorithm>

namespace decoder::engine::render {

namespace {

using brimtal_core::acq::store::StoredPage;
using brimtal_core::level1::PageFunction;
using brimtal_core::level1::PagePackets;
using brimtal_core::render::BLANK_CELL;
namespace height_part = brimtal_core::render::height_part;

// Control bits (bit n = Cn).
inline constexpr std::uint16_t C5_NEWSFLASH = 1U << 5;
inline constexpr std::uint16_t C6_SUBTITLE = 1U << 6;
inline constexpr std::uint16_t C7_SUPPRESS_HEADER = 1U << 7;
inline constexpr std::uint16_t C10_INHIBIT_DISPLAY = 1U << 10;

inline constexpr std::size_t LABEL_COLUMNS = 8;
inline constexpr std::uint8_t ENGLISH = 1;
// The lower half of row 22 falls in row 23, so row 24 is never overwritten by a lower half.
inline constexpr std::uint8_t LAST_DOUBLE_HEIGHT_ROW = 22;

// A missing packet counts as basic level 1; one that is there must have both function and coding
// 0.
bool is_basic_level1(const std::optional<PageFunction>& function)
{
    return !function || (function->function == 0 && function->coding == 0);
}

// Rows 1 to 24 are hidden on a page with inhibited display and on pages
// whose packet 28 says they are not basic level 1 pages.
bool rows_hidden(const StoredPage* stored, const PagePackets& packets)
{
    // Without a stored page the rows are still decoded, since the overlay may supply codes for
    // them.
    if (stored == nullptr)
        return false;
    return (stored->control_bits & C10_INHIBIT_DISPLAY) != 0 || !is_basic_level1(packets.function_28_0)
        || !is_basic_level1(packets.function_28_3);
}

// The label columns always show in the plain Latin set.
void plain_latin_label(CellRow& header)
{
    for (std::size_t c = 0; c < LABEL_COLUMNS; ++c) {
        auto& glyph = header[c].glyph;
        // Blank and mosaic cells keep their glyph as decoded.
        if (glyph.glyph_class != brimtal_core::render::glyph_class::ISOLATED)
            continue;
        glyph.table = ENGLISH;
        glyph.set = 0;
        glyph.mark = 0;
        // Clears the top bit, so that 0xC1 becomes 0x41.
        glyph.code &= 0x7F;
    }
}

// The row under a double-height row: the lower halves of its upper halves,
// and blanks with the colours and flags of the cells above elsewhere.
void lower_half_row(const CellRow& upper, CellRow& lower)
{
    for (std::size_t c = 0; c < PAGE_COLUMNS; ++c) {
        const Cell& above = upper[c];
        if (above.height_part == height_part::UPPER) {
            // The whole cell is copied, so glyph and colours match the upper half and the height
            // part alone differs.
            lower[c] = above;
            lower[c].height_part = height_part::LOWER;
            continue;
        }
        Cell blank = BLANK_CELL;
        blank.attributes = above.attributes;
        blank.foreground = above.foreground;
        blank.background = above.background;
        blank.flashing = above.flashing;
        blank.concealed = above.concealed;
        blank.boxed = above.boxed;
        blank.code_missing = above.code_missing;
        lower[c] = blank;
    }
}

} // namespace

void level1_page(ComposedPage& page, const StoredPage* stored, const PagePackets& packets,
                 const brimtal_core::level1::MagazineData& magazine, const CompositionOptions& options,
                 const PageOverlay& overlay)
{
    // Has to come first: the loop skips hidden rows and relies on finding them blank.
    blank_grid(page);

    auto designation = brimtal_core::level1::designation::resolve_designation(stored, packets, magazine, options);
    page.designation = { designation.g2_set, designation.national_option, designation.g0_set };
    brimtal_core::level1::row::RowContext context {
        .strict_start_box = options.strict_start_box,
        .black_foreground = options.black_foreground,
        .first_g0 = { designation.national_option, designation.g0_set },
        .second_g0 = { designation.second_national_option, designation.second_g0_set },
        .double_height_allowed = false,
    };

    // With no stored page every control bit reads as 0, so the page is boxed only if the overlay
    // says so and the header is not suppressed.
    std::uint16_t control_bits = stored != nullptr ? stored->control_bits : 0;
    page.view_mode = overlay.view_mode;
    page.boxed_page = (control_bits & (C5_NEWSFLASH | C6_SUBTITLE)) != 0 || overlay.boxed ? 1 : 0;
    bool hidden = rows_hidden(stored, packets);

    for (std::uint8_t r = 0; r < PAGE_ROWS; ++r) {
        CellRow& cells = page.cells[r];
        if (r > 0 && hidden)
            continue;  // blank_grid left it blank
        auto codes = brimtal_core::level1::page::row_codes(r, stored, packets, options, overlay);
        // Set anew for each row, because the one context serves them all.
        context.double_height_allowed = r >= 1 && r <= LAST_DOUBLE_HEIGHT_ROW;
        auto decoded = brimtal_core::level1::row::decode_row(codes.codes, codes.missing, context);
        cells = decoded.cells;

        if (r == 0) {
            plain_latin_label(cells);
            // Comes after the label is set in plain Latin, so a kept label shows that way. With
            // the label kept, columns 8 to 39 are blanked, otherwise the entire row.
            if ((control_bits & C7_SUPPRESS_HEADER) != 0) {
                bool keep_label = options.keep_label || overlay.keep_label;
                std::fill(cells.begin() + (keep_label ? LABEL_COLUMNS : 0), cells.end(), BLANK_CELL);
            }
            continue;
        }
        if (!decoded.double_height)
            continue;
        page.double_height_rows |= 1U << r;
        if (std::size_t { r } + 1 < PAGE_ROWS) {
            // Steps over the row just filled, so its own codes are never decoded. If row 5 is
            // double height, row 6 gets the lower halves and the loop goes on at row 7.
            lower_half_row(cells, page.cells[r + 1]);
            ++r;
        }
    }
}

} // namespace decoder::engine::render
