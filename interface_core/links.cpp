/*
 * Answers what lies at a cell of a page and places the line under a link. The lookups share
 * `spans`, which widens the byte-sized fields to unsigned so that sums cannot wrap; `underline`
 * alone turns cells into logical units.
 */
#include "interface_core/links.hpp"

#include <algorithm>

namespace interface_core::links {

namespace {

// Cell arithmetic of the byte-sized fields: sums stop at 255.
unsigned saturating(unsigned a, unsigned b)
{
    return std::min(a + b, 255U);
}

// Covers first .. first + count - 1, the end stopping at 255.
bool spans(unsigned first, unsigned count, unsigned cell)
{
    // The count is tested first, as 0 + 0 - 1 would wrap round. From 250 a count of 10 ends at
    // 254.
    return count > 0 && cell >= first && cell <= saturating(first, count) - 1;
}

bool covers(const Area& area, unsigned column, unsigned row)
{
    return spans(area.row, area.height, row) && spans(area.column, area.width, column);
}

} // namespace

std::optional<std::size_t> PageLinks::run_at(unsigned column, unsigned row) const
{
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const Run& run = runs[index];
        const unsigned last_row = saturating(run.row, run.double_height ? 1 : 0);
        // Where runs overlap, the earliest in the list wins.
        if (row >= run.row && row <= last_row && spans(run.column, run.length, column)) return index;
    }
    return std::nullopt;
}

std::optional<Area> PageLinks::control_at(unsigned column, unsigned row) const
{
    for (const Area& control : controls)
        if (covers(control, column, row)) return control;
    return std::nullopt;
}

bool PageLinks::in_pointer_area(unsigned column, unsigned row) const
{
    return std::ranges::any_of(areas, [&](const Area& area) { return covers(area, column, row); });
}

geometry::Rect underline(const geometry::Rect& page, const Run& run, double thickness, double scale)
{
    const double cell_width = (page.x1 - page.x0) / PAGE_COLUMNS;
    const double cell_height = (page.y1 - page.y0) / PAGE_ROWS;
    const double x0 = page.x0 + run.column * cell_width;
    const double x1 = x0 + run.length * cell_width;
    // A double-height run at row 3 with cells 20 high ends (3 + 2) * 20 = 100 below the page's
    // top.
    const double bottom = page.y0 + (run.row + (run.double_height ? 2 : 1)) * cell_height;
    // Dividing by the scale turns device pixels into units: 2 pixels at scale 2 are 1 unit,
    // measured upwards from the run's bottom.
    return geometry::Rect { x0, bottom - thickness / scale, x1, bottom };
}

} // namespace interface_core::links
