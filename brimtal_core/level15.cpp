/*
 * Places the characters of a page's packets 26 over its composed level 1 cells. apply_level15
 * feeds the triplets in order of designation code to walk_transition, which touches no page and
 * returns the next state and perhaps a character. The caller then checks the position and writes
 * the cell. The level 1 page must be composed first, because its designation bytes choose the sets
 * and its cell heights decide where a character may go.
 */
#include "brimtal_core/level15.hpp"

#include "brimtal_core/render/cell.hpp"

#include <optional>
#include <type_traits>

namespace brimtal_core::level15 {

namespace {

using namespace packet::triplets::function;
namespace glyph_table = render::glyph_table;

// Characters below 0x20 place nothing.
inline constexpr std::uint8_t FIRST_CHARACTER = 0x20;
// A G0 character 0x2A without a mark stands for the at sign.
inline constexpr std::uint8_t AT_SIGN_STAND_IN = 0x2A;
inline constexpr std::uint8_t AT_SIGN = 0x40;
// With G2 set 4 designated, the caron mark 12 is shown as a hook above.
inline constexpr std::uint8_t CARON_MARK = 12;
inline constexpr std::uint8_t HOOK_ABOVE_MARK = 16;
inline constexpr std::uint8_t HOOK_ABOVE_G2_SET = 4;

// Code 0x2A with mark 0 becomes 0x40, but with any other mark it stays 0x2A and carries the mark.
// The page's national option plays no part in either case.
std::optional<Placement> diacritical(const G0Diacritical& t, const DesignationWord& d)
{
    if (t.code < FIRST_CHARACTER) return std::nullopt;
    if (t.code == AT_SIGN_STAND_IN && t.mark == 0)
        return Placement {glyph_table::NO_NATIONAL_OPTION, d.g0_set, AT_SIGN, 0};
    // Mark 12 turns into 16 only when the page's G2 set is 4; other marks pass unchanged.
    const std::uint8_t mark = t.mark == CARON_MARK && d.g2_set == HOOK_ABOVE_G2_SET ? HOOK_ABOVE_MARK : t.mark;
    return Placement {glyph_table::NO_NATIONAL_OPTION, d.g0_set, t.code, mark};
}

std::optional<Placement> g2(const G2Character& t, const DesignationWord& d)
{
    if (t.code < FIRST_CHARACTER) return std::nullopt;
    return Placement {glyph_table::G2, d.g2_set, t.code, 0};
}

std::optional<Placement> g3(const G3Character& t)
{
    // A triplet without the level25 flag places nothing, yet it has already moved the active
    // column in walk_transition.
    if (t.code < FIRST_CHARACTER || !t.level25) return std::nullopt;
    return Placement {glyph_table::G3, 0, t.code, 0};
}

// Whether a row triplet still moves the row with strict row triplets.
enum class WhenStrict : std::uint8_t { Moves, Stays };

// Row triplets other than the Termination Marker.
void move_row(WalkState& s, std::uint8_t address, WhenStrict when_strict, const DesignationWord& d)
{
    // Returns before the column is touched too, so an ignored row triplet leaves the whole
    // position as it was.
    if (d.strict_row_triplets && when_strict == WhenStrict::Stays) return;
    s.row = packet::triplets::row_of_address(address);
    s.column = 0;
}


// ---- Placing the characters over the level 1 page ---------------------


using compose::ComposedPage;
using render::Cell;
namespace cell_attr = render::cell_attr;
using brimtal_core::render::CellSource;
using brimtal_core::render::HeightPart;
using brimtal_core::render::GlyphClass;

inline constexpr std::uint8_t LAST_ROW = 24;
inline constexpr std::uint8_t LAST_COLUMN = 39;
// Header columns 0 to 7 hold the page number and status.
inline constexpr std::uint8_t FIRST_HEADER_COLUMN = 8;
inline constexpr std::uint8_t LAST_DESIGNATION = 15;

struct Position {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};

// Reading order: (3, 39) comes before (4, 0). Equal positions are not before each other, so a
// second character on the same cell is not a step back.
constexpr bool before(Position a, Position b) { return a.row < b.row || (a.row == b.row && a.column < b.column); }

// Guards the cell indexing in place, since the walk itself does not limit row or column. Header
// columns 0 to 7 are refused even when header placements are allowed.
constexpr bool on_page(Position p, HeaderPlacements header)
{
    if (p.column > LAST_COLUMN || p.row > LAST_ROW) return false;
    if (p.row == 0) return header == HeaderPlacements::Allowed && p.column >= FIRST_HEADER_COLUMN;
    return true;
}

// Replaces the glyph and the source bits but keeps the cell's colours and other attributes. The
// held mark is cleared because the new glyph is no held mosaic.
void place_in(Cell& cell, const Placement& placement)
{
    cell.glyph = {GlyphClass::ISOLATED, placement.table, placement.set, placement.code, placement.mark};
    cell.attributes = static_cast<std::uint16_t>((cell.attributes & ~cell_attr::SOURCE_MASK)
                                                 | source_bits(CellSource::LOCAL_ENHANCEMENT));
    cell.held_mosaic = 0;
}

// Expects a position that passed on_page. A lower half belongs to the character above it, so a
// placement there is dropped.
void place(ComposedPage& page, Position p, const Placement& placement)
{
    Cell& cell = page.cells[p.row][p.column];
    if (cell.height_part == HeightPart::LOWER) return;
    place_in(cell, placement);
    // Row 24 has no row below it, so the test must come before the access to p.row + 1.
    if (cell.height_part != HeightPart::UPPER || p.row == LAST_ROW) return;
    Cell& below = page.cells[p.row + 1][p.column];
    // The cell below is overwritten only if it really is a lower half; otherwise it holds content
    // of its own.
    if (below.height_part == HeightPart::LOWER) place_in(below, placement);
}

} // namespace

// Finished is final: further triplets return the same state and no character. From Start the
// position is set to (0, 0), whatever the caller passed in.
Transition walk_transition(WalkState state, const std::optional<packet::triplets::Triplet>& triplet,
                           const DesignationWord& designation)
{
    if (state.state == MachineState::Finished) return {state, std::nullopt};
    WalkState s = state;
    if (s.state == MachineState::Start) {
        s.row = 0;
        s.column = 0;
    }
    s.state = MachineState::Walking;
    // A damaged triplet keeps row and column, so later characters still land in the row set before
    // it.
    if (!triplet) return {s, std::nullopt};

    std::optional<Placement> placement;
    std::visit(
        [&](const auto& t) {
            using Kind = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<Kind, TerminationMarker>) {
                s.state = MachineState::Finished;
            } else if constexpr (std::is_same_v<Kind, AddressDisplayRow0>) {
                // The last address selects the header row itself; other addresses move the row
                // like the kinds below, even with strict row triplets.
                if (t.address == packet::triplets::LAST_ADDRESS) {
                    s.row = 0;
                    s.column = 0;
                } else {
                    move_row(s, t.address, WhenStrict::Moves, designation);
                }
            } else if constexpr (std::is_same_v<Kind, FullRowColour> || std::is_same_v<Kind, SetActivePosition>) {
                move_row(s, t.address, WhenStrict::Moves, designation);
            } else if constexpr (std::is_same_v<Kind, FullScreenColour> || std::is_same_v<Kind, PdcRow>
                                 || std::is_same_v<Kind, OriginModifier> || std::is_same_v<Kind, ObjectInvocation>
                                 || std::is_same_v<Kind, ObjectDefinition> || std::is_same_v<Kind, ReservedRow>) {
                move_row(s, triplet->address, WhenStrict::Stays, designation);
            } else if constexpr (std::is_same_v<Kind, PdcColumn> || std::is_same_v<Kind, ReservedColumn>) {
                // Change nothing.
            } else {
                // All remaining kinds carry a column, and it moves even when no character results,
                // so the returned state holds the position of the placement.
                s.column = t.column;
                if constexpr (std::is_same_v<Kind, G0Diacritical>)
                    placement = diacritical(t, designation);
                else if constexpr (std::is_same_v<Kind, G2Character>)
                    placement = g2(t, designation);
                else if constexpr (std::is_same_v<Kind, G3Character>)
                    placement = g3(t);
            }
        },
        triplet->function());
    return {s, placement};
}

void apply_level15(ComposedPage& page, const Packets26& packets26, std::uint16_t designations_received,
                   const render::CompositionOptions& options, HeaderPlacements header)
{
    if (options.level == render::level::LEVEL_1) return;
    const DesignationWord designation {
        .strict_row_triplets = options.strict_row_triplets,
        .g2_set = page.designation[compose::designation_byte::G2_SET],
        .national_option = page.designation[compose::designation_byte::NATIONAL_OPTION],
        .g0_set = page.designation[compose::designation_byte::G0_SET],
    };

    // State and last position live outside the loops, so a row set in one packet still holds in
    // the next.
    WalkState state {};
    std::optional<Position> last;
    for (std::uint8_t d = 0; d <= LAST_DESIGNATION; ++d) {
        // Bit d stands for designation d: a word of 0x0005 walks packets 0 and 2 only.
        if ((designations_received >> d & 1) == 0) continue;
        if (d == LAST_DESIGNATION && !options.include_designation_15) continue;
        for (const auto& triplet : packets26[d]) {
            const Transition step = walk_transition(state, triplet, designation);
            state = step.next;
            // A termination marker ends the whole pass, including packets with higher designation
            // codes.
            if (state.state == MachineState::Finished) return;
            if (!step.placement) continue;
            const Position p {state.row, state.column};
            const bool goes_back = options.refuse_backward_placements && last && before(p, *last);
            // Updated even for a refused placement. With backward placements refused and (5, 10)
            // last, (5, 3) is dropped, but (5, 4) then passes because it is compared with (5, 3).
            last = p;
            if (goes_back || !on_page(p, header)) continue;
            place(page, p, *step.placement);
        }
    }
}

} // namespace brimtal_core::level15
