/*
 * Collects rectangles for controls and pointer areas from reserved column triplets in a page's
 * local enhancement data. A walk over the triplets tracks the current row, and each mark is one
 * row high at that row. A taller rectangle is built from marks on successive rows, the later ones
 * flagged as continuations, so the upper rows must come first. Marks that cannot be placed are
 * counted as refused and do not stop the walk.
 */
#include "brimtal_core/controls.hpp"

#include "brimtal_core/objects/body.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <algorithm>
#include <limits>
#include <variant>

namespace brimtal_core::controls {

namespace {

namespace fn = packet::triplets::function;
using objects::body::Body;
using objects::body::FetchStatus;

constexpr std::uint8_t GRID_COLUMNS = 40;
constexpr std::uint8_t ROW0_ADDRESS = 63;     // Address Display Row 0 at this address means row 0
constexpr std::uint8_t WIDTH_MASK = 0x3F;     // data bits 0-5
constexpr std::uint8_t CONTINUATION = 0x40;   // data bit 6: extends the mark of the row above

struct Mark {
    std::uint8_t row;
    std::uint8_t column;
    std::uint8_t width;
    bool continuation;
};

constexpr bool fits(const Mark& mark)
{
    // The sum is computed as int and cannot wrap. Column 30 with width 10 ends exactly at 40 and
    // fits; width 11 does not.
    return mark.row >= FIRST_MARK_ROW && mark.row <= LAST_MARK_ROW && mark.width != 0
        && mark.column + mark.width <= GRID_COLUMNS;
}

constexpr bool overlaps(const Rectangle& r, const Mark& mark)
{
    // End columns are exclusive: a rectangle at column 5 with width 5 does not overlap a mark at
    // column 10.
    return mark.row >= r.row && mark.row < r.row + r.height && mark.column < r.column + r.width
        && r.column < mark.column + mark.width;
}

// The rectangle whose last row is the row above the mark, with the mark's
// column and width.
Rectangle* continued(std::span<Rectangle> rectangles, const Mark& mark)
{
    const auto found = std::ranges::find_if(rectangles, [&](const Rectangle& r) {
        // A rectangle at row 4 with height 2 covers rows 4 and 5, so only a mark on row 6
        // continues it.
        return r.row + r.height == mark.row && r.column == mark.column && r.width == mark.width;
    });
    return found == rectangles.end() ? nullptr : &*found;
}

void refuse(Controls& result)
{
    // The count stops at its maximum instead of wrapping back to 0.
    if (result.refused < std::numeric_limits<std::uint16_t>::max())
        ++result.refused;
}

// Extends the rectangle above or adds a new one while there is room; refuses
// the mark otherwise.
template<std::size_t N>
void place(Controls& result, std::array<Rectangle, N>& list, std::uint8_t& count, const Mark& mark)
{
    const std::span<Rectangle> held = std::span(list).first(count);
    if (mark.continuation) {
        // Extending needs no free slot, so it still works when the list is full.
        if (Rectangle* above = continued(held, mark)) {
            ++above->height;
            return;
        }
        // A continuation with no matching rectangle above never starts a new one.
        refuse(result);
        return;
    }
    if (count >= N) {
        refuse(result);
        return;
    }
    list[count++] = Rectangle {mark.row, mark.column, mark.width, 1};
}

void take_mark(Controls& result, std::uint8_t row, const fn::ReservedColumn& triplet)
{
    if (triplet.mode != CONTROL_MODE && triplet.mode != POINTER_AREA_MODE)
        return;
    // This must come before the fit test, which would refuse the zero width. A control with data 0
    // is refused there.
    if (triplet.mode == POINTER_AREA_MODE && triplet.data == 0) {
        result.whole_page = true;
        return;
    }
    // Data 0x4A, for example, is a continuation of width 10.
    const Mark mark {
        .row = row,
        .column = triplet.column,
        .width = static_cast<std::uint8_t>(triplet.data & WIDTH_MASK),
        .continuation = (triplet.data & CONTINUATION) != 0,
    };
    if (!fits(mark)) {
        refuse(result);
        return;
    }
    if (triplet.mode == CONTROL_MODE) {
        // Controls never overlap; pointer areas may overlap anything.
        if (std::ranges::any_of(result.controls(), [&](const Rectangle& r) { return overlaps(r, mark); })) {
            refuse(result);
            return;
        }
        place(result, result.control_list, result.control_count, mark);
        return;
    }
    place(result, result.pointer_area_list, result.pointer_area_count, mark);
}

} // namespace

Controls controls(const acq::store::StoredPage& page)
{
    Controls result;
    // The row carries over from triplet to triplet, so several marks can follow one row address.
    std::uint8_t row = 0;
    const Body body = Body::local();
    for (std::uint16_t position = 0; position < body.end(); ++position) {
        const auto fetched = body.fetch(page, position);
        // A position without a triplet is skipped and leaves the current row unchanged.
        if (fetched.status != FetchStatus::Found)
            continue;
        const auto function = fetched.triplet.function();
        // Marks after the first object definition or termination marker are not read.
        if (std::holds_alternative<fn::ObjectDefinition>(function)
            || std::holds_alternative<fn::TerminationMarker>(function))
            break;
        if (const auto* full_row = std::get_if<fn::FullRowColour>(&function))
            row = packet::triplets::row_of_address(full_row->address);
        else if (const auto* position_set = std::get_if<fn::SetActivePosition>(&function))
            row = packet::triplets::row_of_address(position_set->address);
        else if (const auto* row0 = std::get_if<fn::AddressDisplayRow0>(&function); row0 && row0->address == ROW0_ADDRESS)
            row = 0;
        else if (const auto* mark = std::get_if<fn::ReservedColumn>(&function))
            take_mark(result, row, *mark);
    }
    return result;
}

} // namespace brimtal_core::controls
