/*
 * Checks which tooltips the panels add to a TipsUi and in what order. No frame is drawn: the tests
 * write the recorded regions by hand, and a tip appears for what they filled in. The tips
 * functions append to the list they are given, so one list collects several panels until it is
 * cleared.
 */
#include "interface_core/browser/browser.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace panel_tips_test {
namespace {

// Only drawn regions (not empty) have tooltips.
constexpr geometry::Rect R { 0, 0, 10, 10 };

std::vector<std::string> texts(const TipsUi& list)
{
    std::vector<std::string> all;
    for (std::size_t i = 0; i < list.size(); ++i)
        all.push_back(list[i].text);
    return all;
}

TEST(PanelTips, HistoryAndBookmarksNameTheirShortcuts)
{
    Browser browser = Browser::create(true, 0);
    TipsUi list;
    browser.history_tips(list);
    browser.bookmarks_tips(list);
    EXPECT_EQ(list.size(), 0u); // both closed
    browser.show_history(true);
    browser.history.history_regions.close = R;
    browser.history.history_regions.rows = { { R, R, R, 5 } };
    browser.history_tips(list);
    browser.close_panels();
    browser.toggle_bookmarks();
    browser.bookmarks.bookmarks_regions.close = R;
    // Three rows give two texts in the expected list, as the Plain row adds none.
    browser.bookmarks.bookmarks_regions.items = { { R, R, R, R, 1, bookmarks::RowKind::Folder },
        { R, R, R, R, 2, bookmarks::RowKind::Bookmark }, { R, R, R, R, 3, bookmarks::RowKind::Plain } };
    browser.bookmarks_tips(list);
    EXPECT_EQ(texts(list),
        (std::vector<std::string> { "Close history (Ctrl+H)", "More from this site, or remove from history",
            "Close bookmarks (Ctrl+Shift+O)", "Delete this folder and what it holds",
            "Delete this bookmark" }));
}

TEST(PanelTips, TheConsoleAndTheCookieRows)
{
    Browser browser = Browser::create(false, 72);
    browser.open_console_cookies();
    console_panel::ConsoleRegions& drawn = browser.console.regions;
    drawn.tabs = { { console_panel::Tab::Cookies, R } };
    drawn.close = drawn.pause = drawn.clear_button = R;
    browser.cookies_tab.cookies_regions.delete_all = R;
    cookies_tab::Rows rows;
    // The drawn rows below find these by their ids, 4 and 5. Row 4 is a blocked channel, so its
    // second button offers to let it keep cookies again. Row 5 is a site, and its missing second
    // rectangle leaves it with the delete tip alone.
    rows.rows = { { 4, cookies_tab::ROW_CHANNEL | cookies_tab::ROW_BLOCKED, "ceefax", 1, 1, "" },
        { 5, 0, "bbc.co.uk", 1, 1, "" } };
    browser.set_cookies(rows);
    browser.cookies_tab.cookies_regions.rows = { { R, R, R, 4 }, { R, R, std::nullopt, 5 } };
    TipsUi list;
    browser.console_tips(list);
    EXPECT_EQ(texts(list),
        (std::vector<std::string> { "Cookies kept for each site and channel: delete or block them",
            "Close the console (Option+Cmd+I)", "Delete the cookies of this channel",
            "Let this channel keep cookies again", "Delete the cookies of this site and all its channels",
            "Delete every cookie, after you confirm" }));
    list.clear();
    // The cookie regions are still filled in here, but on the Log tab they add nothing. The pause
    // and clear buttons, silent on the Cookies tab, now have their tips.
    browser.console.tab = console_panel::Tab::Log;
    browser.console.paused = true;
    drawn.tabs.clear();
    browser.console_tips(list);
    EXPECT_EQ(texts(list),
        (std::vector<std::string> { "Close the console (Option+Cmd+I)",
            "Scroll again, with what arrived meanwhile", "Empty every tab's entries" }));
}

} // namespace

} // namespace panel_tips_test
} // namespace interface_core::browser
