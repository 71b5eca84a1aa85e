/*
 * Redraws an already composed page with its enhancement data when level 2.5 or higher is
 * requested. The object links settle the level actually used, and the designation, presentation
 * and rows then work from that level. One walk over the whole page has to finish before the row
 * loop, because it yields the row mask and the screen and row colours used afterwards. The loop
 * goes down the rows with state carried from one to the next: covered columns, double height and
 * the cells last written. Rows that take no part keep the cells they came with.
 */
#include "decoder/engine/render/enhancements.hpp"

#include "brimtal_core/enhance/rows.hpp"
#include "brimtal_core/enhance/walk.hpp"
#include "brimtal_core/level1/designation.hpp"
#include "brimtal_core/objects/links.hpp"

namespace decoder::engine::render {

namespace {

namespace enhance = brimtal_core::enhance;
using brimtal_core::render::BLANK_CELL;

inline constexpr std::size_t LABEL_CELLS = 8;  // page number and status columns of the header

// Control bits of the page header.
inline constexpr std::uint16_t C5_NEWSFLASH = 1U << 5;
inline constexpr std::uint16_t C6_SUBTITLE = 1U << 6;
inline constexpr std::uint16_t C7_SUPPRESS_HEADER = 1U << 7;
inline constexpr std::uint16_t C10_INHIBIT_DISPLAY = 1U << 10;

inline constexpr std::uint8_t ROW24 = 24;

// A missing packet counts as plain text, so the rows are hidden just when a packet is there and
// names something else.
bool shows_text(const std::optional<brimtal_core::level1::PageFunction>& function)
{
    return !function || (function->function == 0 && function->coding == 0);
}

// C10, or a packet 28/0 or 28/3 naming a page function or coding other than
// a basic level 1 page of 7-bit text.
bool rows_hidden(const brimtal_core::acq::store::StoredPage& stored, const brimtal_core::level1::PagePackets& packets)
{
    return (stored.control_bits & C10_INHIBIT_DISPLAY) != 0 || !shows_text(packets.function_28_0)
        || !shows_text(packets.function_28_3);
}

// Rule 0 follows the link control, where a missing value means hidden. Rule 1 tests bit 24 of
// rows_present. Other rule values hide the row.
bool row24_shown(const brimtal_core::acq::store::StoredPage& stored, const brimtal_core::level1::PagePackets& packets,
                 const CompositionOptions& options)
{
    switch (options.row24_rule) {
    case 0: return packets.link_control.value_or(false);
    case 1: return ((stored.rows_present >> ROW24) & 1U) != 0;
    default: return false;
    }
}

// The cell a column gets when the row decoder leaves it empty: blank, in the
// colours and box of the last row written.
CellRow template_row(const enhance::row::CellColumns& last_row)
{
    // Columns without an entry in last_row stay plain blanks.
    CellRow cells;
    for (std::size_t c = 0; c < PAGE_COLUMNS; ++c) {
        cells[c] = BLANK_CELL;
        if (const auto& above = last_row[c]) {
            cells[c].foreground = above->foreground;
            cells[c].background = above->background;
            cells[c].boxed = above->boxed;
        }
    }
    return cells;
}

// The walk numbers its columns past the page: the right panel starts at column 40, and the left
// panel takes the last columns before WALK_COLUMNS. With right = 16, columns 40 to 55 belong to
// the right panel; with left = 0 the second range is empty.
bool in_side_panel(std::size_t column, std::uint8_t left, std::uint8_t right)
{
    return (column >= PAGE_COLUMNS && column < PAGE_COLUMNS + right)
        || (column >= enhance::WALK_COLUMNS - left && column < enhance::WALK_COLUMNS);
}

} // namespace

void apply_enhancements(ComposedPage& page, const brimtal_core::acq::store::StoredPage& stored,
                        const brimtal_core::level1::PagePackets& packets, const EnhancementMagazine& magazine,
                        const brimtal_core::acq::enhancement::EnhancementStore& store,
                        const CompositionOptions& requested, const PageOverlay& overlay)
{
    // 1.
    if (requested.level < brimtal_core::render::level::LEVEL_2_5)
        return;
    // 2. The object links decide the level composed at.
    const brimtal_core::objects::links::ObjectLinks links
        = brimtal_core::objects::links::links(stored, store, requested.level);
    // A changed copy, so that whatever takes options works at the effective level, while the
    // context below still carries the requested one.
    CompositionOptions options = requested;
    options.level = links.effective_level;
    const std::uint8_t level = options.level;

    // 3. Enhancement data pages show no text.
    if (enhance::page::is_enhancement_page(stored, store)) {
        // Row 0 keeps its cells, and the return leaves the designation and colours as they were.
        for (std::size_t r = 1; r < PAGE_ROWS; ++r)
            page.cells[r].fill(BLANK_CELL);
        page.double_height_rows = 0;
        return;
    }

    // 4. and 5.
    const auto designation
        = brimtal_core::level1::designation::resolve_designation(&stored, packets, magazine.designations, options);
    // Has to be set before the context is built, which takes its designation from the page.
    page.designation = { designation.g2_set, designation.national_option, designation.g0_set };
    const auto presentation = enhance::page::presentation(stored, magazine.presentation, links, level);

    // 6. The rows that take part.
    const bool hidden = rows_hidden(stored, packets);
    // A row 24 supplied by the overlay stays out of this pass, so the loop leaves its cells alone.
    const bool row24 = !hidden && !overlay.row24_supplied && row24_shown(stored, packets, options);
    // The header depends on C7 alone: a page with hidden rows still gets its header enhanced.
    const auto takes_part = [&](std::size_t r) {
        if (r == 0)
            return (stored.control_bits & C7_SUPPRESS_HEADER) == 0;
        if (r < ROW24)
            return !hidden;
        return row24;
    };

    // 7. The page pass.
    const enhance::Context context {
        .page = &stored,
        .store = &store,
        .links = &links,
        .requested_level = requested.level,
        .level = level,
        .left_panel_columns = presentation.left_panel_columns,
        .right_panel_columns = presentation.right_panel_columns,
        .designation = page.designation,
    };
    const std::uint8_t last_row = row24 ? ROW24 : ROW24 - 1;
    // The sink outlives the walker, and its colours and row mask mean something only after walk()
    // has run.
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
        .boxed_page = (stored.control_bits & (C5_NEWSFLASH | C6_SUBTITLE)) != 0,
    };

    // 8.
    std::array<Cell, LABEL_CELLS> label {};
    // Row 0 is rewritten in full by the loop, so the label is saved here and put back after that
    // row.
    std::copy(page.cells[0].begin(), page.cells[0].begin() + LABEL_CELLS, label.begin());
    enhance::row::CarriedState carried {};
    bool lower_half = false;

    // 9.
    for (std::uint8_t r = 0; r < PAGE_ROWS; ++r) {
        // Clearing the covered columns and the lower-half flag keeps a skipped row from passing
        // them on to the row below. carried.last_row is left alone and still describes the last
        // row written.
        if (!takes_part(r)) {
            carried.covered.fill(false);
            carried.covered_next.fill(false);
            lower_half = false;
            continue;
        }
        // Built before carried.last_row is overwritten with this row's cells further down.
        const CellRow template_cells = template_row(carried.last_row);
        const bool double_height = rows.row(r, lower_half, carried);

        for (std::size_t c = 0; c < PAGE_COLUMNS; ++c)
            page.cells[r][c] = carried.cells[c].value_or(template_cells[c]);
        if (r == 0)
            std::copy(label.begin(), label.end(), page.cells[0].begin());

        // The header has no panel cells, so page row r uses panel row r - 1. A panel column
        // outside the shown panels, or one the row decoder left empty, keeps its earlier cell.
        if (r > 0) {
            auto& panel = page.panel_cells[r - 1];
            for (std::size_t i = 0; i < PANEL_COLUMNS; ++i) {
                const std::size_t column = PAGE_COLUMNS + i;
                if (in_side_panel(column, presentation.left_panel_columns, presentation.right_panel_columns)
                    && carried.cells[column])
                    panel[i] = *carried.cells[column];
            }
        }

        // Copied from the page and not from carried.cells, so that the next template sees the
        // filled-in blanks and, after row 0, the restored label.
        for (std::size_t c = 0; c < PAGE_COLUMNS; ++c)
            carried.last_row[c] = page.cells[r][c];
        for (std::size_t i = 0; i < PANEL_COLUMNS; ++i) {
            // With no panel cells in the header, row 1 must find these columns empty.
            if (r == 0)
                carried.last_row[PAGE_COLUMNS + i].reset();
            else
                carried.last_row[PAGE_COLUMNS + i] = page.panel_cells[r - 1][i];
        }
        // A lower half cannot start another double height. If row 5 is double height, row 6 runs
        // with lower_half true, and row 7 starts with it false whatever row 6 returned.
        lower_half = !lower_half && double_height;
    }

    // 10.
    page.colour_map = presentation.colour_map;
    page.left_panel_columns = presentation.left_panel_columns;
    page.right_panel_columns = presentation.right_panel_columns;
    page.screen_colour = colours.screen_colour;
    page.row_colours = colours.row_colours;
    // Rebuilt from the finished cells, since the rows may have gained or lost upper halves. One
    // upper half among a row's page columns is enough: in row 5 it sets bit 5, 0x20. Panel cells
    // do not count.
    page.double_height_rows = 0;
    for (std::size_t r = 0; r < PAGE_ROWS; ++r) {
        for (const Cell& cell : page.cells[r]) {
            if (cell.height_part == brimtal_core::render::height_part::UPPER) {
                page.double_height_rows |= std::uint32_t { 1 } << r;
                break;
            }
        }
    }
}

} // namespace decoder::engine::render
