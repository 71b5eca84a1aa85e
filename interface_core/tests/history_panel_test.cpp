/*
 * Drives the browser model's history panel with presses, keys and wheel steps, and checks both the
 * panel's state and the requests it leaves in the browser's outputs. No frame is drawn here: the
 * helpers write the rectangles a frame would record into the panel's regions, and a press is then
 * matched against those. Each test opens a panel on a made-up page, acts, and empties the outputs
 * with drain, so every comparison covers just what happened since the drain before it. The order
 * of requests within a comparison counts.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>
#include <numeric>

namespace interface_core::browser {
namespace history_panel_test {
namespace {

using model_support::drain;
using model_support::out;
using geometry::Rect;
using H = output::HistoryRequest;
using interface_types::library::ClearRange;

// Takes any one of the request structs under H; the nested braces build the request's variant and
// then the output's, so that a result of drain can be compared with it directly.
Output history(auto request)
{
    return Output { Output::HistoryRequest { { std::move(request) } } };
}

// A press as the press code makes it: the overlays, then the body.
Handled press(Browser& browser, double x, double y, std::uint8_t new_tab = 0)
{
    // The press functions take no coordinates, so the pointer must be moved first.
    browser.pointer_moved(0, x, y);
    // The body gets the press only if no overlay used it, which is how an open menu shields the
    // rows beneath it.
    const Handled used = browser.press_overlays(new_tab, 0);
    return used == Handled::Used ? used : browser.press_body(0);
}

bool key(Browser& browser, Key::Kind kind, std::uint32_t modifiers = 0)
{
    return browser.key(Key::of(kind), modifiers, 0);
}

// The whole text goes in as one typed key, so a string of several characters is one edit and leads
// to one search request, not one per character.
bool type(Browser& browser, std::string_view text)
{
    return browser.key(Key::typed(text), 0, 0);
}

// A total of 0 stands for the number of ids given; pass a larger one to make a page that is only
// part of a longer list. Rows keep the order of the ids.
history::Page page_of(std::vector<std::uint32_t> ids, std::uint32_t first = 0, std::uint32_t total = 0)
{
    history::Page page;
    page.first = first;
    page.total = total ? total : static_cast<std::uint32_t>(ids.size());
    for (const std::uint32_t id : ids) {
        history::Row row;
        row.number = id;
        row.title = "row";
        page.rows.push_back(std::move(row));
    }
    return page;
}

// The history panel open and drawn at (100, 100, 700, 700): a search field,
// the clear button with its menu, remove-selected, one closed tab and rows
// 40 pixels high from y = 200 for the page's rows, each with a select box
// at its left and a menu button at its right.
Browser open_panel(const history::Page& page)
{
    // Opening the panel pushes outputs of its own. They are drained here so that a test sees only
    // what its own actions cause.
    Browser browser = Browser::create(true, 0);
    browser.show_history(true);
    browser.set_history(page);
    drain(browser);
    history::HistoryRegions& drawn = browser.history.history_regions;
    drawn.panel = { 100, 100, 700, 700 };
    drawn.close = { 660, 100, 700, 140 };
    drawn.search = { 110, 110, 400, 140 };
    drawn.clear_button = { 410, 110, 500, 140 };
    drawn.remove_selected = { 510, 110, 600, 140 };
    drawn.rows_area = { 100, 200, 700, 600 };
    drawn.closed = { { 77, { 100, 600, 700, 640 } } };
    double y = 200;
    for (const history::Row& row : page.rows) {
        // In order: the whole row, its select box, its menu button and its id. The two small boxes
        // lie inside the row, so a press meant to open the row has to fall between x 130 and 670.
        drawn.rows.push_back(
            { { 100, y, 700, y + 40 }, { 100, y, 130, y + 40 }, { 670, y, 700, y + 40 }, row.number });
        y += 40;
        // Ten rows fill the area exactly, 200 + 10 * 40 = 600. Further rows of the page exist but
        // are not drawn, as in a real window.
        if (drawn.rows.size() == 10) break;
    }
    return browser;
}

// Stands in for the frame that would follow the opening of the menu. The rectangles stay in place
// after the menu closes, so one call serves a whole test.
void draw_clear_menu(Browser& browser)
{
    history::HistoryRegions& drawn = browser.history.history_regions;
    drawn.clear_menu = { 410, 140, 600, 400 };
    drawn.clear_history = { 410, 140, 600, 160 };
    drawn.clear_cookies = { 410, 160, 600, 180 };
    drawn.clear_cancel = { 410, 380, 600, 400 };
    drawn.ranges = { { ClearRange::Last15Minutes, { 410, 200, 600, 220 } },
        { ClearRange::LastHour, { 410, 220, 600, 240 } } };
}

TEST(HistoryPanel, RemovingTheSelectionSendsTheHundredSmallestIds)
{
    std::vector<std::uint32_t> ids;
    // Ids run down from 300 to 2, so the hundred smallest are the last ones on the page; taking
    // the first hundred in page order would fail.
    for (std::uint32_t id = 150; id >= 1; --id)
        ids.push_back(id * 2);
    Browser browser = open_panel(page_of(ids));
    browser.history.history_selected.insert(ids.begin(), ids.end());
    EXPECT_EQ(press(browser, 550, 120), Handled::Used);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 100; ++id)
        expected.push_back(id * 2);
    // One request carries 2 to 200 in rising order. The other fifty ids, 202 to 300, are not sent,
    // yet the selection is emptied all the same.
    EXPECT_EQ(drain(browser), (std::vector { history(H::Remove { expected }) }));
    EXPECT_TRUE(browser.history.history_selected.empty());

    EXPECT_EQ(press(browser, 550, 120), Handled::Used); // nothing selected: nothing to remove
    EXPECT_TRUE(drain(browser).empty());
}

TEST(HistoryPanel, ClearingARangePushesWhatTheBoxesSay)
{
    Browser browser = open_panel(page_of({ 1, 2 }));
    browser.history.history_selected = { 1 };
    press(browser, 450, 120); // the clear button opens its menu
    ASSERT_TRUE(browser.history.clear_menu_open);
    draw_clear_menu(browser);
    // y 230 lies in the LastHour range. With no box ticked the choice still closes the menu and
    // the selection ends up empty, but no request goes out.
    press(browser, 500, 230); // neither box ticked
    EXPECT_FALSE(browser.history.clear_menu_open);
    EXPECT_TRUE(browser.history.history_selected.empty());
    EXPECT_TRUE(drain(browser).empty());

    press(browser, 450, 120);
    press(browser, 500, 150); // History
    press(browser, 500, 170); // Cookies
    EXPECT_TRUE(
        browser.history.clear_history && browser.history.clear_cookies && browser.history.clear_menu_open);
    // Both boxes are ticked, so one press gives two requests for the same range, history before
    // cookies.
    press(browser, 500, 230);
    EXPECT_EQ(drain(browser),
        (std::vector {
            history(H::Clear { ClearRange::LastHour }), history(H::ClearCookies { ClearRange::LastHour }) }));

    press(browser, 450, 120);
    press(browser, 500, 390); // cancel
    EXPECT_FALSE(browser.history.clear_menu_open);
    EXPECT_TRUE(drain(browser).empty());
}

TEST(HistoryPanel, RowsOpenSelectAndShowTheirMenu)
{
    // Rows 5, 6 and 7 start at y 200, 240 and 280, so y 250 hits row 6 and y 290 hits row 7.
    Browser browser = open_panel(page_of({ 5, 6, 7 }));
    EXPECT_EQ(press(browser, 115, 250), Handled::Used); // the select box of row 6
    EXPECT_EQ(browser.history.history_selected, (std::set<std::uint32_t> { 6 }));
    press(browser, 115, 250);
    EXPECT_TRUE(browser.history.history_selected.empty());

    press(browser, 680, 210); // row 5's menu button
    EXPECT_EQ(browser.history.history_row_menu, 5u);
    // The actions are placed by hand and reused for each row's menu below; which row an action
    // applies to comes from history_row_menu, not from these rectangles.
    browser.history.history_regions.row_actions
        = { { history::RowAction::MoreFromSite, { 500, 240, 670, 260 } },
              { history::RowAction::Remove, { 500, 260, 670, 280 } },
              { history::RowAction::RemoveBookmark, { 500, 280, 670, 300 } } };
    // This point lies on row 6 as well as on Remove. The single request for id 5 shows that the
    // menu takes the press and the row does not open.
    press(browser, 600, 270);
    EXPECT_FALSE(browser.history.history_row_menu);
    EXPECT_EQ(drain(browser), (std::vector { history(H::Remove { { 5 } }) }));
    press(browser, 680, 210);
    press(browser, 300, 650); // anything else only closes the menu
    EXPECT_FALSE(browser.history.history_row_menu);
    EXPECT_TRUE(drain(browser).empty());
    press(browser, 680, 250);
    press(browser, 600, 250);
    press(browser, 680, 290);
    press(browser, 600, 290);
    EXPECT_EQ(
        drain(browser), (std::vector { history(H::SameHost { 6 }), history(H::Unstar { 7 }) }));

    press(browser, 300, 620); // a recently closed tab
    EXPECT_EQ(drain(browser), (std::vector { history(H::Reopen { 77 }) }));

    press(browser, 300, 210, 1); // in a new tab the panel stays
    EXPECT_EQ(drain(browser), (std::vector { history(H::Open { 5, true }) }));
    EXPECT_TRUE(browser.history.history_open);
    // An ordinary press opens the page in place and closes the panel, so Shown false follows the
    // Open request.
    press(browser, 300, 250);
    EXPECT_EQ(drain(browser), (std::vector { history(H::Open { 6, false }), history(H::Shown { false }) }));
    EXPECT_FALSE(browser.history.history_open);
    // The row rectangles are still recorded; it is the closed state that lets the press through.
    EXPECT_EQ(press(browser, 300, 250), Handled::GoesOn); // closed: the press goes on
}

TEST(HistoryPanel, MiddlePressOpensARowInANewTab)
{
    Browser browser = open_panel(page_of({ 5 }));
    browser.pointer_moved(0, 300, 210);
    EXPECT_TRUE(browser.middle_pressed());
    EXPECT_EQ(drain(browser), (std::vector { history(H::Open { 5, true }) }));
    browser.pointer_moved(0, 115, 210); // not on its select box
    EXPECT_FALSE(browser.new_tab_pressed());
}

TEST(HistoryPanel, PagesKeepOnlyShownSelectionsAndTheSearchUnlessFocused)
{
    Browser browser = open_panel(page_of({ 1, 2, 3 }));
    browser.history.history_selected = { 1, 3 };
    // Row 1 is missing from the new page and loses its selection, while row 3 stays selected.
    history::Page next = page_of({ 2, 3 });
    next.search = "news";
    browser.set_history(next);
    EXPECT_EQ(browser.history.history_selected, (std::set<std::uint32_t> { 3 }));
    EXPECT_EQ(browser.history.history_search.text, "news");
    EXPECT_EQ(browser.history.history_search.caret, 4u);
    EXPECT_EQ(browser.history.history_search.anchor, 4u);

    press(browser, 200, 120); // the search field takes the keyboard
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { true }) }));
    EXPECT_EQ(browser.focused_editor(), &browser.history.history_search);
    // While the field has the keyboard, a page arriving with another search must not overwrite
    // what the user is typing.
    next.search = "weather";
    browser.set_history(next);
    EXPECT_EQ(browser.history.history_search.text, "news");
}

TEST(HistoryPanel, KeysEditTheSearchAndEscapeCloses)
{
    Browser browser = open_panel(page_of({ 1 }));
    press(browser, 200, 120);
    drain(browser);
    // The field keeps the spaces but the query is trimmed: " w" asks for "w", and " wx " asks for
    // "wx". Each query starts again from row 0.
    EXPECT_TRUE(type(browser, " w"));
    EXPECT_TRUE(type(browser, "x "));
    EXPECT_TRUE(key(browser, Key::Kind::Left)); // moves only: no query
    EXPECT_EQ(drain(browser), (std::vector { history(H::Search { "w", 0 }), history(H::Search { "wx", 0 }) }));
    EXPECT_TRUE(key(browser, Key::Kind::Enter)); // takes the keyboard from the search
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { false }) }));

    type(browser, "1"); // without the keyboard the search lets text go on
    EXPECT_EQ(browser.typed_number, "1");
    // Escape closes one layer at a time: first the clear menu, then the panel. Only the second
    // pushes a request.
    browser.history.clear_menu_open = true;
    EXPECT_TRUE(key(browser, Key::Kind::Escape));
    EXPECT_FALSE(browser.history.clear_menu_open);
    EXPECT_TRUE(browser.history.history_open);
    EXPECT_TRUE(key(browser, Key::Kind::Escape));
    EXPECT_FALSE(browser.history.history_open);
    EXPECT_EQ(drain(browser), (std::vector { history(H::Shown { false }) }));
}

TEST(HistoryPanel, MovingInTheSearchAllocatesNothing)
{
    Browser browser = open_panel(page_of({ 1 }));
    press(browser, 200, 120);
    // Long enough (29 characters) not to fit a std::string's internal buffer, so a copy of the
    // text made while moving would show up in the count.
    type(browser, "a long search text beyond sso");
    browser.outputs.reserve(16);
    drain(browser);
    // Room is reserved again in case drain took the vector's storage with it; growth of the
    // outputs must not be counted. The key is also built before the count is read.
    browser.outputs.reserve(16);
    const Key left = Key::of(Key::Kind::Left);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 10; ++i)
        browser.key(left, SHIFT, 0);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(HistoryPanel, ShortcutsAndTheOtherPanels)
{
    Browser browser = Browser::create(true, 0);
    // Starts with the bookmarks open, to show that opening the history closes them and reports
    // that first.
    browser.toggle_bookmarks();
    drain(browser);
    EXPECT_TRUE(browser.key(Key::typed("y"), COMMAND, 0));
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::BookmarkRequest { { output::BookmarkRequest::Shown { false } } }),
            history(H::Shown { true }) }));
    EXPECT_FALSE(browser.bookmarks.bookmarks_open);
    EXPECT_TRUE(browser.key(Key::typed("h"), COMMAND, 0));
    EXPECT_FALSE(browser.history.history_open);
    // With Shift this opens the panel and its clear menu together; without Shift, below, the key
    // is not taken.
    EXPECT_TRUE(browser.key(Key::of(Key::Kind::Backspace), COMMAND | SHIFT, 0));
    EXPECT_TRUE(browser.history.history_open && browser.history.clear_menu_open);
    EXPECT_FALSE(browser.key(Key::of(Key::Kind::Backspace), COMMAND, 0));
    EXPECT_EQ(drain(browser), (std::vector { history(H::Shown { false }), history(H::Shown { true }) }));
}

TEST(HistoryPanel, TheWheelMovesTheFirstRowByThree)
{
    std::vector<std::uint32_t> ids(10);
    std::iota(ids.begin(), ids.end(), 1);
    // With ten rows drawn out of fifteen, the first row can be 0 to 5.
    Browser browser = open_panel(page_of(ids, 0, 15)); // 10 of 15 rows drawn
    browser.pointer_moved(0, 300, 300);
    EXPECT_TRUE(browser.wheel_lines(0, 1));
    EXPECT_EQ(drain(browser), (std::vector { history(H::Search { "", 3 }) }));
    // Plays the answer to the request: the next step counts from the first row of the page last
    // set.
    browser.set_history(page_of(ids, 3, 15));
    // 21 pixels make three rows, as the step from 5 to 2 below shows. From 3 that would be 6, held
    // at 5; at 5 already, nothing is asked for.
    browser.scroll_by(0, 21);
    EXPECT_EQ(drain(browser), (std::vector { history(H::Search { "", 5 }) })); // not beyond 15 - 10
    browser.set_history(page_of(ids, 5, 15));
    browser.scroll_by(0, 21);
    EXPECT_TRUE(drain(browser).empty());
    browser.scroll_by(0, -21);
    // From 1, three rows back would be -2, so the request is held at 0.
    browser.set_history(page_of(ids, 1, 15));
    browser.scroll_by(0, -21);
    EXPECT_EQ(drain(browser), (std::vector { history(H::Search { "", 2 }), history(H::Search { "", 0 }) }));
}

} // namespace

} // namespace history_panel_test
} // namespace interface_core::browser
