/*
 * Feeds the triplets of a page's packets 26 to a state machine, in designation order, and writes
 * each character it yields over the level 1 cells. The machine's state runs on from one packet to
 * the next, so a row or column set in one can apply to the following one. The page's designation
 * must be set beforehand, because the character sets are read from it.
 */
#include "decoder/engine/render/level15.hpp"

#include "brimtal_core/level15.hpp"

namespace decoder::engine::render {

namespace {

namespace level15 = brimtal_core::level15;
namespace cell_attr = brimtal_core::render::cell_attr;
namespace cell_source = brimtal_core::render::cell_source;
namespace height_part = brimtal_core::render::height_part;
namespace glyph_class = brimtal_core::render::glyph_class;

inline constexpr std::uint8_t LAST_ROW = 24;
inline constexpr std::uint8_t LAST_COLUMN = 39;
// Header columns 0 to 7 hold the page number and status.
inline constexpr std::uint8_t FIRST_HEADER_COLUMN = 8;
inline constexpr std::uint8_t LAST_DESIGNATION = 15;

struct Position {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};

// Reading order, with the row deciding first: row 3 column 39 comes before row 4 column 0. Equal
// positions are not before each other.
constexpr bool before(Position a, Position b) { return a.row < b.row || (a.row == b.row && a.column < b.column); }

constexpr bool on_page(Position p, HeaderPlacements header)
{
    if (p.column > LAST_COLUMN || p.row > LAST_ROW) return false;
    if (p.row == 0) return header == HeaderPlacements::Allowed && p.column >= FIRST_HEADER_COLUMN;
    return true;
}

// Colours, height and the other flags stay, so the new character takes on the look of the cell it
// replaces.
void place_in(Cell& cell, const level15::Placement& placement)
{
    cell.glyph = {glyph_class::ISOLATED, placement.table, placement.set, placement.code, placement.mark};
    cell.attributes = static_cast<std::uint16_t>((cell.attributes & ~cell_attr::SOURCE_MASK)
                                                 | cell_source::LOCAL_ENHANCEMENT << cell_attr::SOURCE_SHIFT);
    cell.held_mosaic = 0;
}

void place(ComposedPage& page, Position p, const level15::Placement& placement)
{
    Cell& cell = page.cells[p.row][p.column];
    // A lower half is written just through the upper half above it, which keeps the two halves
    // showing the same character.
    if (cell.height_part == height_part::LOWER) return;
    place_in(cell, placement);
    // The row test keeps p.row + 1 inside the page.
    if (cell.height_part != height_part::UPPER || p.row == LAST_ROW) return;
    Cell& below = page.cells[p.row + 1][p.column];
    if (below.height_part == height_part::LOWER) place_in(below, placement);
}

} // namespace

void apply_level15(ComposedPage& page, const Packets26& packets26, std::uint16_t designations_received,
                   const CompositionOptions& options, HeaderPlacements header)
{
    if (options.level == brimtal_core::render::level::LEVEL_1) return;
    const level15::DesignationWord designation {
        .strict_row_triplets = options.strict_row_triplets,
        .g2_set = page.designation[designation_byte::G2_SET],
        .national_option = page.designation[designation_byte::NATIONAL_OPTION],
        .g0_set = page.designation[designation_byte::G0_SET],
    };

    level15::WalkState state {};
    std::optional<Position> last;
    for (std::uint8_t d = 0; d <= LAST_DESIGNATION; ++d) {
        // A packet that was not received is passed over without resetting the state.
        if ((designations_received >> d & 1) == 0) continue;
        if (d == LAST_DESIGNATION && !options.include_designation_15) continue;
        for (const auto& triplet : packets26[d]) {
            const level15::Transition step = level15::walk_transition(state, triplet, designation);
            state = step.next;
            // Tested before the placement, so a triplet that finishes the machine draws nothing,
            // and neither do later packets.
            if (state.state == level15::MachineState::Finished) return;
            if (!step.placement) continue;
            const Position p {state.row, state.column};
            const bool goes_back = options.refuse_backward_placements && last && before(p, *last);
            // Updated even when the placement is refused. For rows 5, 3, 4 in one column, row 3 is
            // refused but becomes the new mark, so row 4 is then accepted.
            last = p;
            if (goes_back || !on_page(p, header)) continue;
            place(page, p, *step.placement);
        }
    }
}

} // namespace decoder::engine::render
