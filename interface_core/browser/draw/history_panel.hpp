// The history panel, centred over the content area while it is open: the
// search field, "Clear history…" with its chooser of ranges, the recently
// closed tabs, the page of rows the core sent with their day headings,
// check boxes and row menu, and the footer with the rows' range. The rows
// are paged by the core: the panel draws them from the top and stops at
// the first that does not fit. Every control's rectangle goes into the
// Browser's history regions, rebuilt whole in every frame.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/library_panel.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace interface_core::browser::draw {

namespace history_panel {

using namespace library_panel;

inline constexpr double MAX_WIDTH = 820;
inline constexpr double MAX_HEIGHT = 680;
inline constexpr double RANGE_WIDTH = 112;
inline constexpr double RANGE_STEP = 120;
inline constexpr double CLOSED_WIDTH = 150;
inline constexpr std::size_t CLOSED_SHOWN = 4;
inline constexpr double MENU_WIDTH = 200;

struct RangeButton {
    interface_types::library::ClearRange range;
    std::string_view label;
};

inline constexpr std::array<RangeButton, 6> RANGES { {
    { interface_types::library::ClearRange::Last15Minutes, "Last 15 minutes" },
    { interface_types::library::ClearRange::LastHour, "Last hour" },
    { interface_types::library::ClearRange::Last24Hours, "Last 24 hours" },
    { interface_types::library::ClearRange::Last7Days, "Last 7 days" },
    { interface_types::library::ClearRange::Last28Days, "Last 4 weeks" },
    { interface_types::library::ClearRange::AllTime, "All time" },
} };

struct MenuItem {
    history::RowAction action;
    std::string_view label;
};

inline constexpr std::array<MenuItem, 3> ROW_MENU { {
    { history::RowAction::MoreFromSite, "More from this site" },
    { history::RowAction::Remove, "Remove from history" },
    { history::RowAction::RemoveBookmark, "Remove bookmark" }, // bookmarked rows only
} };

// The head's third row: the chooser, "Remove selected ({})" or nothing;
// gives where the next section starts.
template <Canvas C> double chooser_row(Browser& browser, C& canvas, double x0, double x1, double r2)
{
    history::HistoryRegions& drawn = browser.history.history_regions;
    if (browser.history.clear_menu_open) {
        band_text(canvas, x0, r2, r2 + CONTROL, x0 + RANGE_WIDTH, "Clear", SECTION, QUIET);
        drawn.clear_history = Rect { x0 + 112, r2, x0 + 224, r2 + CONTROL };
        button(canvas, drawn.clear_history, "History", browser.history.clear_history);
        drawn.clear_cookies = Rect { x0 + 232, r2, x0 + 344, r2 + CONTROL };
        button(canvas, drawn.clear_cookies, "Cookies", browser.history.clear_cookies);
        const double y = r2 + 40;
        double left = x0;
        for (const RangeButton& range : RANGES) {
            // The ranges keep their width even past the panel's edge.
            const Rect rect { left, y, left + RANGE_WIDTH, y + CONTROL };
            button(canvas, rect, range.label, false);
            drawn.ranges.push_back(history::RangeHit { range.range, rect });
            left += RANGE_STEP;
        }
        // "Cancel" is cut at the edge, and recorded even when nothing is left of it.
        drawn.clear_cancel = Rect { x0 + 720, y, std::min(x0 + 832, x1), y + CONTROL };
        if (drawn.clear_cancel.x1 > drawn.clear_cancel.x0) button(canvas, drawn.clear_cancel, "Cancel", false);
        drawn.clear_menu = Rect { x0, r2, x1, y + CONTROL };
        return r2 + 80;
    }
    if (browser.history.history_selected.empty()) return r2;
    const Formatted<48> text("Remove selected ({})", browser.history.history_selected.size());
    drawn.remove_selected = Rect { x0, r2, x0 + 180, r2 + CONTROL };
    button(canvas, drawn.remove_selected, text.view(), false);
    return r2 + 40;
}

// "Recently closed" and the first four closed tabs; gives the list's top.
template <Canvas C>
double closed_row(Browser& browser, C& canvas, const history::Page& page, double x0, double x1, double y)
{
    if (page.closed.empty()) return y;
    band_text(canvas, x0, y, y + CONTROL, x0 + CLOSED_WIDTH, "Recently closed", SECTION, QUIET);
    double left = x0 + CLOSED_WIDTH;
    for (std::size_t i = 0; i < page.closed.size() && i < CLOSED_SHOWN && left < x1; ++i) {
        const Rect rect { left, y, std::min(left + CLOSED_WIDTH, x1), y + CONTROL };
        canvas.push_clip(rect);
        button(canvas, rect, page.closed[i].title, false);
        canvas.pop_clip();
        browser.history.history_regions.closed.push_back(history::ClosedHit { page.closed[i].number, rect });
        left = rect.x1 + 8;
    }
    return y + 40;
}

// One row's line: hover, check box, time, menu mark, main text, address.
template <Canvas C>
void row_line(const Browser& browser, C& canvas, const history::Row& row, Rect line, double mid)
{
    const double x0 = line.x0;
    const double x1 = line.x1;
    const double y = line.y0;
    const bool hovered = under(browser.pointer, line);
    if (hovered) canvas.fill(line, 0, HOVERED);
    const Rect box { x0, y + 7, x0 + 16, y + 23 };
    if (browser.history.history_selected.contains(row.number)) {
        canvas.fill(box, 0, ACCENT);
        hairline(canvas, box, ACCENT);
    } else {
        hairline(canvas, box, QUIET);
    }
    band_text(canvas, x0 + 24, y, line.y1, x0 + 80, row.time, SMALL, QUIET);
    if (hovered || browser.history.history_row_menu == row.number) {
        constexpr std::string_view MARK = "\u22ee";
        const double w = canvas.text_width(MARK, ROW);
        band_text(canvas, centred_left(x1 - 32, x1, w), y, line.y1, x1, MARK, ROW, TEXT);
    }
    // The label and page number lead the title of a row that names a page.
    if (row.page != 0) {
        const Formatted<600> text("{} {:03X} {}", row.title, row.page, row.second);
        band_text(canvas, x0 + 80, y, line.y1, mid - 8, text.view(), ROW, TEXT);
    } else {
        // A row without a title of its own shows its channel's name.
        band_text(canvas, x0 + 80, y, line.y1, mid - 8, row.second.empty() ? row.title : row.second, ROW, TEXT);
    }
    FitBuffer buffer;
    band_text(canvas, mid, y, line.y1, x1 - 40, fit_address(canvas, row.address, ADDRESS, x1 - 40 - mid, buffer),
        ADDRESS, FAINT);
}

// The rows from the top, each day heading on a line of its own, until a
// line would pass the bottom.
template <Canvas C>
void rows(Browser& browser, C& canvas, const history::Page& page, Rect list)
{
    const double x0 = list.x0;
    const double x1 = list.x1;
    const double mid = (x0 + 80 + x1 - 40) / 2;
    double y = list.y0;
    for (const history::Row& row : page.rows) {
        if (row.day) {
            if (y + LINE > list.y1) return;
            band_text(canvas, x0, y, y + LINE, x1, *row.day, SECTION, TEXT);
            y += LINE;
        }
        if (y + LINE > list.y1) return;
        const Rect line { x0, y, x1, y + LINE };
        row_line(browser, canvas, row, line, mid);
        browser.history.history_regions.rows.push_back(
            history::RowHit { line, Rect { x0, y + 7, x0 + 16, y + 23 }, Rect { x1 - 32, y, x1, y + LINE }, row.number });
        y += LINE;
    }
}

// The open row menu below its mark, or above it near the panel's bottom;
// closed when its row was not drawn.
template <Canvas C> void row_menu(Browser& browser, C& canvas, const history::Page& page, double bottom)
{
    if (!browser.history.history_row_menu) return;
    history::HistoryRegions& drawn = browser.history.history_regions;
    const std::uint32_t id = *browser.history.history_row_menu;
    const auto hit = std::ranges::find(drawn.rows, id, &history::RowHit::id);
    const auto row = std::ranges::find(page.rows, id, &history::Row::number);
    if (hit == drawn.rows.end() || row == page.rows.end()) {
        browser.history.history_row_menu.reset();
        return;
    }
    const std::size_t n = row->starred ? 3 : 2;
    const double height = LINE * static_cast<double>(n);
    const Rect mark = hit->menu;
    const double top = mark.y1 + height > bottom ? mark.y0 - height : mark.y1;
    const double x1 = mark.x1;
    const Rect menu { x1 - MENU_WIDTH, top, x1, top + height };
    canvas.fill(menu, 0, MENU_GROUND);
    hairline(canvas, menu, BORDER);
    for (std::size_t i = 0; i < n; ++i) {
        const double y = top + LINE * static_cast<double>(i);
        const Rect item { menu.x0, y, x1, y + LINE };
        if (under(browser.pointer, item)) canvas.fill(item, 0, ACCENT);
        band_text(canvas, x1 - 192, y, y + LINE, x1, ROW_MENU[i].label, ROW, TEXT);
        drawn.row_actions.push_back(history::ActionHit { ROW_MENU[i].action, item });
    }
}

// "{first} to {last} of {total}" at the right, the core's note at the left.
template <Canvas C>
void footer(const Browser& browser, C& canvas, const history::Page& page, double x0, double x1, double y0)
{
    const double y1 = y0 + CONTROL;
    if (page.total != 0) {
        constexpr std::uint64_t MOST = std::numeric_limits<std::uint32_t>::max();
        const std::uint64_t first = std::min<std::uint64_t>(std::uint64_t { page.first } + 1, MOST);
        const std::uint64_t last = std::min<std::uint64_t>(
            page.total, std::uint64_t { page.first } + browser.history.history_regions.rows.size());
        const Formatted<48> text("{} to {} of {}", first, last, page.total);
        const double w = canvas.text_width(text.view(), SMALL);
        band_text(canvas, x1 - w, y0, y1, x1, text.view(), SMALL, QUIET);
    }
    if (!page.notice.empty()) band_text(canvas, x0, y0, y1, (x0 + x1) / 2 + 150, page.notice, SMALL, QUIET);
}

} // namespace history_panel

// The whole panel while history is open; its regions are emptied in every frame.
template <Canvas C> void draw_history_panel(Browser& browser, C& canvas)
{
    using namespace history_panel;
    history::HistoryRegions& drawn = browser.history.history_regions;
    drawn.clear();
    if (!browser.history.history_open) return;
    static const history::Page NO_PAGE;
    const history::Page& page = browser.history.history_view ? *browser.history.history_view : NO_PAGE;

    const Rect panel = centred(browser.content, MAX_WIDTH, MAX_HEIGHT);
    drawn.panel = panel;
    frame(canvas, panel);
    const double x0 = panel.x0 + INSET;
    const double x1 = panel.x1 - INSET;

    const double t0 = panel.y0 + INSET;
    band_text(canvas, x0, t0, t0 + 34, x1 - 32, "History", TITLE, TEXT);
    drawn.close = Rect { x1 - 32, t0, x1, t0 + CONTROL };
    button(canvas, drawn.close, "\u00d7", false);

    const double r1 = t0 + 42;
    drawn.search = Rect { x0, r1, x1 - 158, r1 + CONTROL };
    text_field(canvas, drawn.search, browser.history.history_search, browser.history.history_search_focus);
    if (browser.history.history_search.text.empty() && !browser.history.history_search_focus)
        band_text(canvas, x0 + 8, r1, r1 + CONTROL, drawn.search.x1, "Search history", SMALL, FAINT);
    drawn.clear_button = Rect { x1 - 150, r1, x1, r1 + CONTROL };
    button(canvas, drawn.clear_button, "Clear history\u2026", browser.history.clear_menu_open);

    const double next = chooser_row(browser, canvas, x0, x1, r1 + 40);
    const double top = closed_row(browser, canvas, page, x0, x1, next);

    const Rect list { x0, top, x1, panel.y1 - FOOTER };
    drawn.rows_area = list;
    canvas.push_clip(list);
    if (page.rows.empty()) {
        const std::string_view empty = page.search.empty() ? "No history" : "Nothing in history matches";
        const double w = canvas.text_width(empty, ROW);
        band_text(canvas, centred_left(x0, x1, w), top, top + 60, x1, empty, ROW, QUIET);
    } else {
        rows(browser, canvas, page, list);
    }
    canvas.pop_clip();
    row_menu(browser, canvas, page, panel.y1);
    footer(browser, canvas, page, x0, x1, panel.y1 - 52);
}

} // namespace interface_core::browser::draw
