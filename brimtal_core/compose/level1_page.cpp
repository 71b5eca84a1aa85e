/*
 * Decodes the header and the text rows of a stored page into a grid that is already blank.
 * Character sets, view mode and boxing are settled once, then each row goes from its codes through
 * the row decoder into the cells. A double-height row also fills the row below it, which is then
 * not decoded itself. Rows that are hidden or masked out are skipped, so they show whatever the
 * grid held before.
 */
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_core/level1/designation.hpp"
#include "brimtal_core/level1/page.hpp"
#include "brimtal_core/level1/row.hpp"
#include "brimtal_core/level1/rules.hpp"

#include <algorithm>

namespace brimtal_core::compose {

namespace {

using acq::store::StoredPage;
using level1::PagePackets;
using render::BLANK_CELL;
using brimtal_core::render::HeightPart;
namespace rules = level1::rules;

inline constexpr std::size_t LABEL_COLUMNS = 8;
inline constexpr std::uint8_t ENGLISH = 1;
// The lower halves of row 22 fall in row 23, so rows 23 and 24 never start a double-height pair.
inline constexpr std::uint8_t LAST_DOUBLE_HEIGHT_ROW = 22;

// The label columns always show in the plain Latin set.
void plain_latin_label(CellRow& header)
{
    for (std::size_t c = 0; c < LABEL_COLUMNS; ++c) {
        auto& glyph = header[c].glyph;
        if (glyph.glyph_class != render::GlyphClass::ISOLATED)
            continue;
        glyph.table = ENGLISH;
        glyph.set = 0;
        glyph.mark = 0;
        // Drops bit 7 of the code, so 0xC1 becomes 0x41.
        glyph.code &= 0x7F;
    }
}

// The row under a double-height row: the lower halves of its upper halves,
// and blanks with the colours and flags of the cells above elsewhere.
void lower_half_row(const CellRow& upper, CellRow& lower)
{
    for (std::size_t c = 0; c < PAGE_COLUMNS; ++c) {
        const Cell& above = upper[c];
        if (above.height_part == HeightPart::UPPER) {
            // The whole cell is copied, so both halves share glyph, colours and flags and differ
            // only in height part.
            lower[c] = above;
            lower[c].height_part = HeightPart::LOWER;
            continue;
        }
        lower[c] = render::blank_below(above);
    }
}

} // namespace

void level1_page(ComposedPage& page, const StoredPage* stored, const PagePackets& packets,
                 const level1::MagazineData& magazine, const CompositionOptions& options, const PageOverlay& overlay,
                 std::uint32_t row_mask)
{
    blank_grid(page);
    level1_page_on_blank(page, stored, packets, magazine, options, overlay, row_mask);
}

void level1_page_on_blank(ComposedPage& page, const StoredPage* stored, const PagePackets& packets,
                          const level1::MagazineData& magazine, const CompositionOptions& options,
                          const PageOverlay& overlay, std::uint32_t row_mask)
{
    auto designation = level1::designation::resolve_designation(stored, packets, magazine, options);
    page.designation = { designation.g2_set, designation.national_option, designation.g0_set };
    level1::row::RowContext context {
        .strict_start_box = options.strict_start_box,
        .black_foreground = options.black_foreground,
        .first_g0 = { designation.national_option, designation.g0_set },
        .second_g0 = { designation.second_national_option, designation.second_g0_set },
        .double_height_allowed = false,
    };

    // With no stored page the control bits count as 0, and the hidden-row test below is skipped.
    std::uint16_t control_bits = stored != nullptr ? stored->control_bits : 0;
    page.view_mode = overlay.view_mode;
    page.boxed_page = rules::boxed_page(control_bits) || overlay.boxed ? 1 : 0;
    const bool hidden = stored != nullptr && rules::rows_hidden(control_bits, packets);

    for (std::uint8_t r = 0; r < PAGE_ROWS; ++r) {
        CellRow& cells = page.cells[r];
        // The header is exempt from hiding but not from the mask.
        if ((r > 0 && hidden) || ((row_mask >> r) & 1U) == 0)
            continue;  // blank_grid left it blank
        auto codes = level1::page::row_codes(r, stored, packets, options, overlay);
        // The context is shared by all rows, so this must be set again before each decode.
        context.double_height_allowed = r >= 1 && r <= LAST_DOUBLE_HEIGHT_ROW;
        auto decoded = level1::row::decode_row(codes.codes, codes.missing, context);
        cells = decoded.cells;

        if (r == 0) {
            plain_latin_label(cells);
            if (rules::header_suppressed(control_bits)) {
                bool keep_label = options.keep_label || overlay.keep_label;
                // With the label kept, columns 8 to 39 are blanked; otherwise the whole header is.
                std::fill(cells.begin() + (keep_label ? LABEL_COLUMNS : 0), cells.end(), BLANK_CELL);
            }
            continue;
        }
        if (!decoded.double_height)
            continue;
        page.double_height_rows |= 1U << r;
        if (std::size_t { r } + 1 < PAGE_ROWS) {
            // The row below is written even when its own mask bit is clear.
            lower_half_row(cells, page.cells[r + 1]);
            // Together with the loop's own step this skips the row just filled: after a
            // double-height row 5, row 7 is decoded next.
            ++r;
        }
    }
}

} // namespace brimtal_core::compose
