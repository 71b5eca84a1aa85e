// The history panel: search, open, remove, clear by time range and reopen
// closed tabs. The core owns the rows and sends one page at a time; the
// panel turns presses, keys and the wheel into requests.
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

#include <algorithm>

namespace interface_core::browser {

namespace {

using K = Key::Kind;
using H = output::HistoryRequest;
using geometry::Point;

template <typename Request> void push_history(Browser& browser, Request request)
{
    browser.push_output(Output::HistoryRequest { { std::move(request) } });
}

void drop_search_focus(Browser& browser)
{
    // Editing false is sent only if the field had the focus, so it pairs with the Editing true
    // sent by history_press.
    if (!browser.history.history_search_focus) return;
    browser.history.history_search_focus = false;
    browser.push_output(Output::Editing { false });
}

void choose_range(Browser& browser, interface_types::library::ClearRange range)
{
    // The menu closes and the selection goes even when neither choice is ticked, in which case no
    // request is sent. With both ticked, two requests carry the same range, history before
    // cookies.
    browser.history.clear_menu_open = false;
    browser.history.history_selected.clear();
    if (browser.history.clear_history) push_history(browser, H::Clear { range });
    if (browser.history.clear_cookies) push_history(browser, H::ClearCookies { range });
}

// The selected rows, smallest ids first and at most as many as one removal takes.
void remove_selected(Browser& browser)
{
    if (browser.history.history_selected.empty()) return;
    H::Remove removal;
    const std::size_t count = std::min(browser.history.history_selected.size(), output::MAX_REMOVED_ROWS);
    // The set iterates in ascending order, and the count never exceeds its size, so the end
    // iterator stays in range.
    removal.rows.assign(browser.history.history_selected.begin(),
        std::next(browser.history.history_selected.begin(), static_cast<std::ptrdiff_t>(count)));
    browser.history.history_selected.clear();
    push_history(browser, std::move(removal));
}

void row_action(Browser& browser, history::RowAction action, std::uint32_t row)
{
    // Each action needs its own case that returns: reaching the end of the switch is undefined
    // behaviour. The row is the id kept from when the menu opened.
    switch (action) {
    case history::RowAction::MoreFromSite:
        push_history(browser, H::SameHost { row });
        return;
    case history::RowAction::Remove:
        push_history(browser, H::Remove { { row } });
        return;
    case history::RowAction::RemoveBookmark:
        push_history(browser, H::Unstar { row });
        return;
    }
    std::unreachable();
}

// Presses on the panel's buttons and the clear menu; true when one was hit.
bool press_buttons(Browser& browser, Point p)
{
    const history::HistoryRegions& drawn = browser.history.history_regions;
    if (geometry::contains(drawn.clear_button, p)) {
        browser.history.clear_menu_open = !browser.history.clear_menu_open;
        return true;
    }
    // The menu's rectangles are tested only while it is open, and before the buttons and closed
    // tabs below, so the menu wins where they overlap.
    if (browser.history.clear_menu_open) {
        if (geometry::contains(drawn.clear_cancel, p)) {
            browser.history.clear_menu_open = false;
            return true;
        }
        if (geometry::contains(drawn.clear_history, p)) {
            browser.history.clear_history = !browser.history.clear_history;
            return true;
        }
        if (geometry::contains(drawn.clear_cookies, p)) {
            browser.history.clear_cookies = !browser.history.clear_cookies;
            return true;
        }
        for (const history::RangeHit& hit : drawn.ranges)
            if (geometry::contains(hit.rect, p)) {
                // The range press is what sends the clearing; the two toggles above only set what
                // it will cover.
                choose_range(browser, hit.range);
                return true;
            }
    }
    if (geometry::contains(drawn.remove_selected, p)) {
        remove_selected(browser);
        return true;
    }
    for (const history::ClosedHit& hit : drawn.closed)
        if (geometry::contains(hit.rect, p)) {
            push_history(browser, H::Reopen { hit.id });
            return true;
        }
    return false;
}

} // namespace

std::string trimmed(const editor::Editor& field)
{
    // The result is a copy, so later edits to the field do not touch it.
    return std::string(white_space::trim(field.text));
}

// Returns false for Enter, Escape and Tab, which leave the field unchanged and are the caller's to
// handle. Every other key counts as taken, even when it changes nothing, such as Backspace in an
// empty field.
bool edit_field(editor::Editor& field, const Key& key, bool shift)
{
    switch (key.kind) {
    case K::Text:
        field.insert(key.text);
        return true;
    case K::Backspace:
        field.backspace();
        return true;
    case K::Delete:
        field.delete_forward();
        return true;
    case K::Left:
        field.left(shift);
        return true;
    case K::Right:
        field.right(shift);
        return true;
    case K::Up:
    case K::Home:
        // Up and Down act as Home and End, jumping to the start or end of the whole text.
        field.place(0, shift);
        return true;
    case K::Down:
    case K::End:
        field.place(field.text.size(), shift);
        return true;
    case K::Enter:
    case K::Escape:
    case K::Tab:
        return false;
    }
    std::unreachable();
}

void Browser::set_history(history::Page page)
{
    // Ids absent from the new page lose their selection, so a removal can only name rows on the
    // page held now.
    std::erase_if(history.history_selected, [&](std::uint32_t id) {
        return std::ranges::none_of(page.rows, [id](const history::Row& row) { return row.number == id; });
    });
    // While the user is typing, the field keeps its text: an answer to an earlier query must not
    // overwrite newer letters.
    if (!history.history_search_focus && page.search != history.history_search.text)
        history.history_search.set_text(page.search);
    // The page is moved last because the steps above still read its rows and search.
    history.history_view = std::move(page);
}

void Browser::show_history(bool show)
{
    // Asking for the state already held does nothing, so the core gets one Shown request for each
    // real change.
    if (show == history.history_open) return;
    if (show) {
        // The other panels close while `history_open` is still false, and the search starts empty
        // on each opening.
        close_panels();
        history.history_search.set_text({});
    }
    // Selection, menus and focus are dropped both on opening and on closing. The two clear choices
    // keep their values.
    history.clear_menu_open = false;
    history.history_selected.clear();
    history.history_row_menu.reset();
    drop_search_focus(*this);
    history.history_open = show;
    push_history(*this, H::Shown { show });
}

void Browser::history_query(std::uint32_t first_row)
{
    // Typing asks from row 0 and the wheel from a later row; both send the trimmed search text.
    push_history(*this, H::Search { std::string(white_space::trim(history.history_search.text)), first_row });
}

bool Browser::history_keys(const Key& key, std::uint32_t modifiers)
{
    if (!history.history_open) return false;
    // A focused field takes every key. Enter, Escape and Tab only give up the focus, so with the
    // clear menu open too, Escape needs three presses: field, menu, panel.
    if (history.history_search_focus) {
        field_before.assign(history.history_search.text);
        if (!edit_field(history.history_search, key, modifiers & SHIFT)) {
            drop_search_focus(*this);
            return true;
        }
        // Comparing with the text before the key keeps caret moves from sending a query. Changed
        // text starts again at row 0, since the old position belongs to other results.
        if (history.history_search.text != field_before) history_query(0);
        return true;
    }
    if (key.kind != K::Escape) return false;
    if (history.clear_menu_open)
        history.clear_menu_open = false;
    else
        show_history(false);
    return true;
}

void Browser::history_press(std::uint8_t new_tab)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    const history::HistoryRegions& drawn = history.history_regions;
    // The row id is copied before the reset. An open row menu uses up the whole press: it runs the
    // action hit or merely closes, and nothing beneath reacts.
    const std::optional<std::uint32_t> menu_row = history.history_row_menu;
    history.history_row_menu.reset();
    if (menu_row) {
        for (const history::ActionHit& hit : drawn.row_actions)
            if (geometry::contains(hit.rect, p)) {
                row_action(*this, hit.action, *menu_row);
                break;
            }
        return;
    }
    if (geometry::contains(drawn.close, p)) {
        show_history(false);
        return;
    }
    if (geometry::contains(drawn.search, p)) {
        if (!history.history_search_focus) push_output(Output::Editing { true });
        history.history_search_focus = true;
        return;
    }
    // From here on the press is outside the search field, so typing ends before any button or row
    // acts.
    drop_search_focus(*this);
    if (press_buttons(*this, p)) return;
    for (const history::RowHit& row : drawn.rows) {
        if (!geometry::contains(row.rect, p)) continue;
        // The menu button and the select box are tested before the rest of the row, which opens
        // the entry.
        if (geometry::contains(row.menu, p)) {
            history.history_row_menu = row.id;
        } else if (geometry::contains(row.select, p)) {
            // erase returns how many ids it removed; zero means the row was not selected, so it is
            // added.
            if (!history.history_selected.erase(row.id)) history.history_selected.insert(row.id);
        } else {
            push_history(*this, H::Open { row.id, new_tab != 0 });
            // Opening in the same tab closes the panel after the Open request; opening in a new
            // tab leaves it up for further choices.
            if (!new_tab) show_history(false);
        }
        return;
    }
}

bool Browser::history_wheel(double pixels)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    if (!history.history_open || !geometry::contains(history.history_regions.rows_area, p)) return false;
    // Over the rows the wheel counts as taken even when nothing can scroll.
    if (!history.history_view || pixels == 0) return true;
    const std::uint32_t first = history.history_view->first;
    const std::uint32_t drawn
        = static_cast<std::uint32_t>(std::max<std::size_t>(1, history.history_regions.rows.size()));
    // The last start that still fills the list: 120 rows with 20 drawn give 100. With 15 rows in
    // total the test yields 0 instead of wrapping below zero.
    const std::uint32_t last_first
        = history.history_view->total > drawn ? history.history_view->total - drawn : 0;
    // Scrolling down adds in 64 bits so the sum cannot wrap before it is capped, and scrolling up
    // stops at 0.
    std::uint32_t next = first;
    if (pixels > 0 && first < last_first)
        next = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(last_first, std::uint64_t { first } + WHEEL_ROWS));
    else if (pixels < 0)
        next = first > WHEEL_ROWS ? first - WHEEL_ROWS : 0;
    // At either end the start does not change, so no repeated query goes out.
    if (next != first) history_query(next);
    return true;
}

} // namespace interface_core::browser
