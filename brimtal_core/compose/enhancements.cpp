#include "brimtal_core/compose/enhancements.hpp"

#include "brimtal_core/enhance/rows.hpp"
#include "brimtal_core/enhance/walk.hpp"
#include "brimtal_core/level1/designation.hpp"
#include "brimtal_core/level1/rules.hpp"
#include "brimtal_core/objects/links.hpp"

#include <optional>

namespace brimtal_core::compose {

namespace {

using render::BLANK_CELL;

inline constexpr std::size_t LABEL_CELLS = 8;  // page number and status columns of the header

namespace rules = level1::rules;

// The cell a column gets when the row decoder leaves it empty: blank, in the
// colours and box of the column in the last row written.
Cell empty_column(const std::optional<Cell>& last_row)
{
    return last_row ? render::blank_in_colours_of(*last_row) : BLANK_CELL;
}

bool in_side_panel(std::size_t column, std::uint8_t left, std::uint8_t right)
{
    return (column >= PAGE_COLUMNS && column < PAGE_COLUMNS + right)
        || (column >= enhance::WALK_COLUMNS - left && column < enhance::WALK_COLUMNS);
}

// Row 24 takes part in the pass: the rows show, no page-file link row
// replaces it, and the page shows it.
bool row24_takes_part(const acq::store::StoredPage& stored, const level1::PagePackets& packets,
                      const CompositionOptions& options, const PageOverlay& overlay)
{
    return !rules::rows_hidden(stored.control_bits, packets) && !overlay.row24_supplied
        && rules::row24_shown(stored, packets, options);
}

} // namespace

std::uint32_t level1_rows_kept(const acq::store::StoredPage& stored, const level1::PagePackets& packets,
                               const CompositionOptions& options, const PageOverlay& overlay)
{
    std::uint32_t rows = 1U;  // the header
    if (!rules::rows_hidden(stored.control_bits, packets) && !row24_takes_part(stored, packets, options, overlay))
        rows |= 1U << ROW24;
    return rows;
}

void apply_enhancements(ComposedPage& page, const acq::store::StoredPage& stored,
                        const level1::PagePackets& packets, const EnhancementMagazine& magazine,
                        const acq::enhancement::EnhancementStore& store,
                        const CompositionOptions& requested, const PageOverlay& overlay)
{
    // Levels 1 and 1.5 have no such pass.
    if (requested.level < render::level::LEVEL_2_5)
        return;
    // The object links decide the level composed at.
    const objects::links::ObjectLinks links
        = objects::links::links(stored, store, requested.level);
    CompositionOptions options = requested;
    options.level = links.effective_level;
    const PresentationLevel level = options.level;

    // Enhancement data pages show no text.
    if (enhance::page::is_enhancement_page(stored, store)) {
        for (std::size_t r = 1; r < PAGE_ROWS; ++r)
            page.cells[r].fill(BLANK_CELL);
        page.double_height_rows = 0;
        return;
    }

    // The character sets and the presentation: colour map, panels, defaults.
    const auto designation
        = level1::designation::resolve_designation(&stored, packets, magazine.designations, options);
    page.designation = { designation.g2_set, designation.national_option, designation.g0_set };
    const auto presentation = enhance::page::presentation(stored, magazine.presentation, links, level);

    // The rows that take part.
    const bool hidden = rules::rows_hidden(stored.control_bits, packets);
    const bool row24 = row24_takes_part(stored, packets, options, overlay);
    const auto takes_part = [&](std::size_t r) {
        if (r == 0)
            return !rules::header_suppressed(stored.control_bits);
        if (r < ROW24)
            return !hidden;
        return row24;
    };

    // One walk of the page's enhancement data gives the screen and row
    // colours and the rows it writes. The objects it looks up are kept for
    // the row walks below.
    enhance::MeasuredObjects measured;
    const enhance::Context context {
        .page = &stored,
        .store = &store,
        .links = &links,
        .requested_level = requested.level,
        .level = level,
        .left_panel_columns = presentation.left_panel_columns,
        .right_panel_columns = presentation.right_panel_columns,
        .designation = page.designation,
        .measured = &measured,
    };
    const std::uint8_t last_row = row24 ? ROW24 : ROW24 - 1;
    enhance::WalkSink page_walk = enhance::WalkSink::page(last_row);
    {
        enhance::Walker walker(context);
        walker.walk(page_walk);
    }
    const enhance::page::PageColours colours = enhance::page::page_colours(
        enhance::page::WalkColours { page_walk.screen_colour, page_walk.row_colours }, presentation);

    const enhance::Rows rows {
        .last_row = last_row,
        .context = context,
        .options = options,
        .overlay = overlay,
        .packets = packets,
        .presentation = presentation,
        .row_mask = page_walk.row_mask,
        .designation = designation,
        .row_colours = colours.row_colours,
        .boxed_page = rules::boxed_page(stored.control_bits),
    };

    // The header keeps its label cells whatever the enhancements write.
    std::array<Cell, LABEL_CELLS> label {};
    std::copy(page.cells[0].begin(), page.cells[0].begin() + LABEL_CELLS, label.begin());
    const bool side_panels = presentation.left_panel_columns > 0 || presentation.right_panel_columns > 0;
    enhance::row::CarriedState carried {};
    bool lower_half = false;

    // Every row that takes part, decoded again with what the enhancement
    // data and the objects write into it, with its side-panel cells.
    for (std::uint8_t r = 0; r < PAGE_ROWS; ++r) {
        if (!takes_part(r)) {
            carried.covered.fill(false);
            carried.covered_next.fill(false);
            lower_half = false;
            continue;
        }
        const bool double_height = rows.row(r, lower_half, carried);

        for (std::size_t c = 0; c < PAGE_COLUMNS; ++c)
            page.cells[r][c] = carried.cells[c] ? *carried.cells[c] : empty_column(carried.last_row[c]);
        if (r == 0)
            std::copy(label.begin(), label.end(), page.cells[0].begin());

        if (r > 0 && side_panels) {
            auto& panel = page.panel_cells[r - 1];
            for (std::size_t i = 0; i < PANEL_COLUMNS; ++i) {
                const std::size_t column = PAGE_COLUMNS + i;
                if (in_side_panel(column, presentation.left_panel_columns, presentation.right_panel_columns)
                    && carried.cells[column])
                    panel[i] = *carried.cells[column];
            }
        }

        for (std::size_t c = 0; c < PAGE_COLUMNS; ++c)
            carried.last_row[c] = page.cells[r][c];
        // Only the side panels' own decoding reads their columns of the
        // last row.
        for (std::size_t i = 0; side_panels && i < PANEL_COLUMNS; ++i) {
            if (r == 0)
                carried.last_row[PAGE_COLUMNS + i].reset();
            else
                carried.last_row[PAGE_COLUMNS + i] = page.panel_cells[r - 1][i];
        }
        lower_half = !lower_half && double_height;
    }

    // The page-wide results.
    page.colour_map = presentation.colour_map;
    page.left_panel_columns = presentation.left_panel_columns;
    page.right_panel_columns = presentation.right_panel_columns;
    page.screen_colour = colours.screen_colour;
    page.row_colours = colours.row_colours;
    page.double_height_rows = 0;
    for (std::size_t r = 0; r < PAGE_ROWS; ++r) {
        for (const Cell& cell : page.cells[r]) {
            if (cell.height_part == render::HeightPart::UPPER) {
                page.double_height_rows |= std::uint32_t { 1 } << r;
                break;
            }
        }
    }
}

} // namespace brimtal_core::compose
