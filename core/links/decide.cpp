/*
 * Sifts a decoder's report into the links, number links, controls and pointer areas that a page
 * keeps. `decide` passes one `Decision` through four steps, each filling its own list. Links come
 * first, because controls are checked against the runs already kept. Links and controls are taken
 * in report order, so where two compete for the same cells or the last place, the earlier one
 * wins. No state is kept between calls.
 */
#include "core/links/decide.hpp"

#include <algorithm>

namespace brimtal::links {

namespace {

using interface_core::links::Area;
using interface_core::links::LinkRun;

constexpr unsigned FIRST_LINK_ROW = 1; // no links on the header row
constexpr unsigned LAST_LINK_ROW = 23; // nor on the Fastext row
constexpr unsigned COLUMNS = interface_core::links::PAGE_COLUMNS;
constexpr unsigned FASTEXT_ROW = 24;
constexpr Area WHOLE_PAGE { 0, 0, 40, 25 };

// The end of a span, held to 255: a start of 250 and a length of 10 give 255, not 260.
[[nodiscard]] unsigned saturating_sum(unsigned a, unsigned b)
{
    return std::min(a + b, 255u);
}

// Half-open rectangles of cells.
struct Cells {
    unsigned row_begin, row_end, column_begin, column_end;
};

[[nodiscard]] Cells cells_of(const LinkRun& run)
{
    return { run.row, run.last_row() + 1, run.column, saturating_sum(run.column, run.width) };
}

[[nodiscard]] Cells cells_of(const Area& area)
{
    return { area.row, saturating_sum(area.row, area.height), area.column,
        saturating_sum(area.column, area.width) };
}

[[nodiscard]] bool overlap(const Cells& a, const Cells& b)
{
    // Ends are exclusive, so columns 3 to 8 and 8 to 12 merely touch, while 3 to 9 and 8 to 12
    // share column 8.
    return a.row_begin < b.row_end && b.row_begin < a.row_end && a.column_begin < b.column_end
        && b.column_begin < a.column_end;
}

[[nodiscard]] bool is_link_place(const protocol::decoder::from::Link& link)
{
    return link.row >= FIRST_LINK_ROW && link.row <= LAST_LINK_ROW && link.width >= 1
        && link.column + link.width <= COLUMNS;
}

// An area of at least one cell below the header row and above the Fastext row.
[[nodiscard]] bool is_inner_area(const Area& area)
{
    // `row + height` is the first row below the area: row 20 with height 4 ends at 24 and passes,
    // height 5 does not.
    return area.row >= 1 && area.height >= 1 && area.width >= 1 && area.row + area.height <= FASTEXT_ROW
        && area.column + area.width <= COLUMNS;
}

void decide_runs(Decision& decision, const protocol::decoder::from::Links& report,
    std::span<const destination::Service> services, const address::Address& channel_address,
    std::uint64_t now_ms)
{
    namespace from = protocol::decoder::from;
    for (const from::Link& link : report.links) {
        // The limit counts kept runs, so a dropped link uses up no place.
        if (decision.runs.size() == MAX_RUNS) break;
        if (!is_link_place(link)) continue;
        const auto target = target::parse_target(link.target);
        if (!target) continue;
        auto destination = destination::resolve_target(*target, services, channel_address);
        if (!destination) continue;
        const LinkRun run {
            .double_height = (link.flags & from::LINK_DOUBLE_HEIGHT) != 0,
            .light = (link.flags & from::LINK_LIGHT) != 0,
            .kind = destination->kind(),
            .row = link.row,
            .column = link.column,
            .width = link.width,
        };
        // Tested against the runs kept so far, so the link reported first holds its cells. Sorting
        // waits until after the loop and has no say in this.
        const bool taken = std::ranges::any_of(
            decision.runs, [&](const Run& kept) { return overlap(cells_of(kept.run), cells_of(run)); });
        if (taken) continue;
        decision.runs.push_back(Run { run, std::move(*destination), now_ms });
    }
    std::ranges::stable_sort(decision.runs, [](const Run& a, const Run& b) {
        return std::pair(a.run.row, a.run.column) < std::pair(b.run.row, b.run.column);
    });
}

void decide_numbers(Decision& decision, const protocol::decoder::from::Links& report,
    std::span<const destination::Service> services, const address::Address& channel_address)
{
    // Repeated page numbers all stay, in report order; `Links::typed` takes the first match.
    for (const auto& number : report.number_links) {
        const auto target = target::parse_target(number.text);
        // A number link may lead to a page or a channel but not to the web, which `Links::typed`
        // refuses as well.
        if (!target || std::holds_alternative<target::Target::Web>(target->value)) continue;
        auto destination = destination::resolve_target(*target, services, channel_address);
        if (!destination) continue;
        decision.numbers.push_back(NumberEntry { number.page, std::move(*destination) });
    }
}

void decide_controls(Decision& decision, const protocol::decoder::from::Links& report)
{
    for (const Area& control : report.controls) {
        if (decision.controls.size() == MAX_CONTROLS) break;
        if (!is_inner_area(control)) continue;
        const Cells cells = cells_of(control);
        const auto touches_control = [&](const Area& kept) { return overlap(cells_of(kept), cells); };
        const auto touches_run = [&](const Run& kept) { return overlap(cells_of(kept.run), cells); };
        if (std::ranges::any_of(decision.controls, touches_control)) continue;
        // One cell shared with a kept run is enough to drop the control, so a click on a cell has
        // one meaning.
        if (std::ranges::any_of(decision.runs, touches_run)) continue;
        decision.controls.push_back(control);
    }
}

void decide_pointer_areas(Decision& decision, const protocol::decoder::from::Links& report)
{
    // The whole page starts on row 0 and would fail `is_inner_area`, so it is looked for first. It
    // makes any other area needless.
    if (std::ranges::find(report.pointer_areas, WHOLE_PAGE) != report.pointer_areas.end()) {
        decision.pointer_areas.push_back(WHOLE_PAGE);
        return;
    }
    for (const Area& area : report.pointer_areas) {
        if (decision.pointer_areas.size() == MAX_POINTER_AREAS) break;
        // Unlike controls, pointer areas may overlap one another, and runs and controls too.
        if (is_inner_area(area)) decision.pointer_areas.push_back(area);
    }
}

} // namespace

Decision decide(const protocol::decoder::from::Links& report, std::span<const destination::Service> services,
    const address::Address& channel_address, std::uint64_t now_ms)
{
    Decision decision;
    decide_runs(decision, report, services, channel_address, now_ms);
    decide_numbers(decision, report, services, channel_address);
    decide_controls(decision, report);
    decide_pointer_areas(decision, report);
    return decision;
}

} // namespace brimtal::links
