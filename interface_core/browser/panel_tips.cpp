// The tooltips of the history panel, the bookmark manager and the console.
#include "interface_core/browser/browser.hpp"

#include <array>

namespace interface_core::browser {

namespace {

using console_panel::Tab;

// console_tips indexes this by the numeric value of Tab, so the order must follow that enum. A
// text too many does not compile, but one too few leaves an empty tip at the end.
constexpr std::array<std::string_view, console_panel::TAB_COUNT> TAB_TIPS {
    "Each exchange with the channel's server, and the push connection's events",
    "Each teletext packet received",
    "The pages the decoder holds",
    "The browser's log: each process's errors, warnings and notices, and how it was confined",
    "What this channel has sent and received since it opened: bytes, packets, sound, input events and pages",
    "Cookies kept for each site and channel: delete or block them",
};

// Linear search by row number; null when no rows are held or none has this number, so callers must
// test the result. The pointer leads into the browser's own rows and must not be kept past a
// change to them.
const cookies_tab::Row* cookie_row(const Browser& browser, std::uint32_t id)
{
    if (!browser.cookies_tab.cookies_rows) return nullptr;
    for (const cookies_tab::Row& row : browser.cookies_tab.cookies_rows->rows)
        if (row.number == id) return &row;
    return nullptr;
}

} // namespace

void Browser::history_tips(TipsUi& list) const
{
    // The tips hang on rectangles recorded by drawing, so a closed panel adds none.
    if (!history.history_open) return;
    list.add(history.history_regions.close, { "Close history (", shortcut(*this, "Cmd+Y", "Ctrl+H"), ")" });
    for (const history::RowHit& row : history.history_regions.rows)
        list.add(row.menu, "More from this site, or remove from history");
}

void Browser::bookmarks_tips(TipsUi& list) const
{
    if (!bookmarks.bookmarks_open) return;
    list.add(bookmarks.bookmarks_regions.close,
        { "Close bookmarks (", shortcut(*this, "Option+Cmd+B", "Ctrl+Shift+O"), ")" });
    for (const bookmarks::ItemControls& row : bookmarks.bookmarks_regions.items) {
        // Plain rows get no delete tip; of the other kinds, a folder gets its own wording because
        // deleting it also takes its contents.
        if (row.kind == bookmarks::RowKind::Plain) continue;
        list.add(row.remove,
            row.kind == bookmarks::RowKind::Folder ? "Delete this folder and what it holds"
                                                   : "Delete this bookmark");
    }
}

void Browser::console_tips(TipsUi& list) const
{
    if (!console.open) return;
    const console_panel::ConsoleRegions& drawn = console.regions;
    for (const console_panel::TabHit& tab : drawn.tabs)
        list.add(tab.rect, TAB_TIPS[static_cast<std::size_t>(tab.tab)]);
    list.add(drawn.close, { "Close the console (", shortcut(*this, "Option+Cmd+I", "Ctrl+Shift+I"), ")" });
    // The Cookies and Figures tabs get no tips for pausing and clearing, while the tab and close
    // tips above apply on every tab.
    if (console.tab != Tab::Cookies && console.tab != Tab::Figures) {
        list.add(drawn.pause,
            console.paused ? "Scroll again, with what arrived meanwhile"
                           : "Stop scrolling; what arrives waits");
        list.add(drawn.clear_button, "Empty every tab's entries");
    }
    if (console.tab != Tab::Cookies) return;
    for (const cookies_tab::RowHit& hit : cookies_tab.cookies_regions.rows) {
        // The hit holds only an id, so the row is looked up again for its flags. If it is not
        // found, the texts fall back to the site wording and to "Keep no cookies for this
        // channel".
        const cookies_tab::Row* row = cookie_row(*this, hit.id);
        const bool channel_row = row && (row->flags & cookies_tab::ROW_CHANNEL);
        list.add(hit.remove,
            { "Delete the cookies of ", channel_row ? "this channel" : "this site and all its channels" });
        // The block rectangle is optional, and a row without one gets only the delete tip. The
        // text names what a click would do, so a blocked row offers to let cookies in again.
        if (hit.block)
            list.add(*hit.block,
                row && row->blocked() ? "Let this channel keep cookies again"
                                      : "Keep no cookies for this channel");
    }
    list.add(cookies_tab.cookies_regions.delete_all, "Delete every cookie, after you confirm");
}

} // namespace interface_core::browser
