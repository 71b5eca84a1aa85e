// The developer console in the window: batches from the core, showing and
// hiding, its presses, keys and wheel, and the cookies tab that manages the
// cookie jar through requests.
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

#include <algorithm>
#include <cmath>

namespace interface_core::browser {

namespace {

using K = Key::Kind;
using C = output::CookiesRequest;
using console_panel::Tab;
using geometry::Point;

template <typename Request> void push_cookies(Browser& browser, Request request)
{
    // The template accepts whichever request type C offers, and the nested braces wrap it in the
    // single message type that goes out.
    browser.push_output(Output::CookiesRequest { { std::move(request) } });
}

void focus(Browser& browser, bool& flag)
{
    // Editing goes out only when the flag changes, so a second press in a focused field sends
    // nothing.
    if (!flag) browser.push_output(Output::Editing { true });
    flag = true;
}

void unfocus(Browser& browser, bool& flag)
{
    if (flag) browser.push_output(Output::Editing { false });
    flag = false;
}

void cookies_query(Browser& browser, std::uint32_t first_row)
{
    // The search text is trimmed for the request only; the field keeps its spaces. The rows on
    // screen stay until set_cookies brings the next page.
    push_cookies(browser,
        C::Search { std::string(white_space::trim(browser.cookies_tab.cookie_search.text)), first_row });
}

// A press inside the cookies tab's area.
void press_cookies(Browser& browser, Point p)
{
    const cookies_tab::CookiesRegions& drawn = browser.cookies_tab.cookies_regions;
    // Returns before the unfocus below, and leaves an open delete-all confirmation as it is.
    if (geometry::contains(drawn.search, p)) return focus(browser, browser.cookies_tab.cookie_search_focus);
    unfocus(browser, browser.cookies_tab.cookie_search_focus);
    if (geometry::contains(drawn.delete_all, p)) {
        // This press only opens or closes the confirmation. DeleteAll is sent from the confirm
        // button below.
        browser.cookies_tab.confirm_delete_all = !browser.cookies_tab.confirm_delete_all;
        return;
    }
    // The cancel and confirm places count only while the confirmation is open, and then come
    // before the rows.
    if (browser.cookies_tab.confirm_delete_all) {
        if (geometry::contains(drawn.cancel, p)) {
            browser.cookies_tab.confirm_delete_all = false;
            return;
        }
        if (geometry::contains(drawn.confirm, p)) {
            browser.cookies_tab.confirm_delete_all = false;
            return push_cookies(browser, C::DeleteAll {});
        }
    }
    for (const cookies_tab::RowHit& row : drawn.rows) {
        if (!geometry::contains(row.rect, p)) continue;
        // The buttons are tested only once the press is inside their row. A press elsewhere on the
        // row ends at the return below and sends nothing.
        if (geometry::contains(row.remove, p)) return push_cookies(browser, C::Delete { row.id });
        if (row.block && geometry::contains(*row.block, p)) {
            // The request carries the wanted state, not a toggle, so the present state is looked
            // up by id in the latest rows. An id not found there counts as not blocked.
            bool blocked = false;
            if (browser.cookies_tab.cookies_rows)
                for (const cookies_tab::Row& shown : browser.cookies_tab.cookies_rows->rows)
                    if (shown.number == row.id) blocked = shown.blocked();
            return push_cookies(browser, C::Block { row.id, !blocked });
        }
        return;
    }
}

// A key for a search field: edits it, or takes the keyboard from it.
// Returns whether the text changed.
bool search_key(Browser& browser, editor::Editor& field, bool& flag, const Key& key, std::uint32_t modifiers)
{
    // The copy lets the caller tell a real edit from a key that the field takes without changing
    // its text, which must not start a new search.
    browser.field_before.assign(field.text);
    if (!edit_field(field, key, modifiers & SHIFT)) {
        unfocus(browser, flag);
        return false;
    }
    return field.text != browser.field_before;
}

} // namespace

void Browser::console_update(interface_types::console::ConsoleUpdate update)
{
    console.update(std::move(update));
}

double Browser::console_height(double top, double bottom) const
{
    // The limit is never below MIN_HEIGHT, because std::clamp needs its low bound to be no greater
    // than its high one. In a very short window the console therefore gets exactly MIN_HEIGHT,
    // while the stored height stays unchanged.
    const double limit = std::max(console_panel::MIN_HEIGHT, bottom - top - console_panel::PAGE_ROOM);
    return std::clamp(console.height, console_panel::MIN_HEIGHT, limit);
}

void Browser::toggle_console()
{
    console.open = !console.open;
    push_output(Output::ConsoleShown { console.open });
    // The core sends cookie rows only while it knows the tab shows.
    if (console.tab == Tab::Cookies) show_cookies_tab(console.open);
}

void Browser::open_console_cookies()
{
    close_panels();
    if (!console.open) {
        console.open = true;
        // Sent only on the change from closed to open; a console already open just switches tab.
        push_output(Output::ConsoleShown { true });
    }
    console.tab = Tab::Cookies;
    console.offset = 0;
    show_cookies_tab(true);
}

void Browser::show_cookies_tab(bool show)
{
    // Repeated calls stop here. Without this, pressing the Cookies tab while it shows would empty
    // the search field and send Shown again.
    if (show == cookies_tab.cookies_shown) return;
    cookies_tab.cookies_shown = show;
    cookies_tab.confirm_delete_all = false;
    // Hiding the tab must also give up the keyboard, or its search field would stay focused out of
    // sight.
    unfocus(*this, cookies_tab.cookie_search_focus);
    if (show) cookies_tab.cookie_search.set_text({});
    push_cookies(*this, C::Shown { show });
}

void Browser::set_console_paused(bool pause)
{
    console.set_paused(pause);
}

void Browser::set_cookies(cookies_tab::Rows rows)
{
    cookies_tab.cookies_rows = std::move(rows);
}

bool Browser::cookies_panel_open() const
{
    return console.open && console.tab == Tab::Cookies && cookies_tab.cookies_shown;
}

bool Browser::cookies_keys(const Key& key, std::uint32_t modifiers)
{
    if (!cookies_panel_open()) return false;
    if (cookies_tab.cookie_search_focus) {
        // A changed text asks again from row 0, since the old first row belonged to the former
        // search. The key that ends editing is consumed too, so it does not also close the
        // confirmation.
        if (search_key(*this, cookies_tab.cookie_search, cookies_tab.cookie_search_focus, key, modifiers))
            cookies_query(*this, 0);
        return true;
    }
    if (key.kind != K::Escape || !cookies_tab.confirm_delete_all) return false;
    cookies_tab.confirm_delete_all = false;
    return true;
}

bool Browser::console_keys(const Key& key, std::uint32_t modifiers)
{
    if (!console.open || !console.search_focus) return false;
    // A new search text changes which entries match, so the scroll offset starts again from 0.
    if (search_key(*this, console.search, console.search_focus, key, modifiers)) console.offset = 0;
    return true;
}

bool Browser::console_press()
{
    const Point p = pointer.value_or(Point { -1, -1 });
    const console_panel::ConsoleRegions& drawn = console.regions;
    if (!console.open || !geometry::contains(drawn.panel, p)) return false;
    for (const console_panel::LevelHit& chip : drawn.levels)
        if (geometry::contains(chip.rect, p)) {
            // A reference, so that the flip below changes the stored filter. Chips are tested
            // before the unfocus, so the search field keeps the keyboard.
            bool& hidden = console.hidden[console_panel::level_index(chip.level)];
            hidden = !hidden;
            console.offset = 0;
            return true;
        }
    if (geometry::contains(drawn.search, p)) {
        focus(*this, console.search_focus);
        return true;
    }
    unfocus(*this, console.search_focus);
    for (const console_panel::TabHit& hit : drawn.tabs)
        if (geometry::contains(hit.rect, p)) {
            console.tab = hit.tab;
            console.offset = 0;
            // Called for whichever tab was pressed: leaving Cookies sends Shown false, and moving
            // between two other tabs sends nothing.
            show_cookies_tab(hit.tab == Tab::Cookies);
            return true;
        }
    if (geometry::contains(drawn.close, p)) {
        toggle_console();
        return true;
    }
    if (console.tab != Tab::Cookies) {
        if (geometry::contains(drawn.pause, p)) {
            console.set_paused(!console.paused);
        } else if (geometry::contains(drawn.clear_button, p)) {
            console.clear_entries();
            console.offset = 0;
        }
        // Any press inside the panel counts as handled, even where there is no control.
        return true;
    }
    if (geometry::contains(cookies_tab.cookies_regions.area, p)) press_cookies(*this, p);
    return true;
}

bool Browser::console_wheel(double pixels)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    if (!console.open || !geometry::contains(console.regions.panel, p)) return false;
    const auto shown = console.shown();
    if (!shown || pixels == 0) return true;
    // Rounded up, so the smallest movement scrolls one line and 1.2 entries' worth of pixels
    // scrolls two.
    const std::size_t lines
        = static_cast<std::size_t>(std::ceil(std::abs(pixels) / console_panel::ENTRY_PIXELS));
    // The offset stays between 0 and the count. Subtracting 3 lines from offset 2 gives 0 instead
    // of wrapping the unsigned value.
    if (pixels < 0)
        console.offset = std::min(shown->count(), console.offset + lines);
    else
        console.offset = console.offset > lines ? console.offset - lines : 0;
    return true;
}

bool Browser::cookies_wheel(double pixels)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    if (!cookies_panel_open() || !geometry::contains(cookies_tab.cookies_regions.rows_area, p)) return false;
    if (!cookies_tab.cookies_rows || pixels == 0) return true;
    const std::uint32_t first = cookies_tab.cookies_rows->first;
    const std::uint32_t drawn
        = static_cast<std::uint32_t>(std::max<std::size_t>(1, cookies_tab.cookies_regions.rows.size()));
    // The highest first row that still fills the view: with 50 rows in total and 12 drawn it is
    // 38. When all rows fit it is 0.
    const std::uint32_t last_first
        = cookies_tab.cookies_rows->total > drawn ? cookies_tab.cookies_rows->total - drawn : 0;
    // Here positive pixels move forward. The sum is taken in 64 bits so that it cannot wrap before
    // it is cut to last_first.
    std::uint32_t next = first;
    if (pixels > 0 && first < last_first)
        next = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(last_first, std::uint64_t { first } + WHEEL_ROWS));
    else if (pixels < 0)
        next = first > WHEEL_ROWS ? first - WHEEL_ROWS : 0;
    // Only a request is sent; the first row changes when the new page arrives. At either end
    // nothing is sent.
    if (next != first) cookies_query(*this, next);
    return true;
}

} // namespace interface_core::browser
