// The history panel's drawing through the recording canvas: its layout,
// the rows that fit, the chooser, the closed tabs, the row menu, the
// footer, presses on what was drawn, and warm redraws.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/draw/history_panel.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core {
namespace draw_history_panel_test {
namespace {

using browser::Browser;
using browser::Key;
using browser::Output;
using browser::history::Row;
using browser::history::RowAction;
using geometry::Rect;
using testing::RecordingCanvas;
using testing::lookups::has_fill;
using testing::lookups::has_text;
using testing::lookups::text_of;
using theme::rgb;
namespace call = testing::call;
using H = browser::output::HistoryRequest;

// The content area of a 1,440 x 900 window without the bookmarks bar.
constexpr Rect WINDOW_CONTENT { 8, 106, 1432, 892 };
// A content area whose list holds exactly twelve lines: the panel is
// 820 x 522 at (40, 0), its list from y = 102 to 462.
constexpr Rect TWELVE_LINES { 0, 0, 900, 522 };

// Gives each row its own "second" text and address, so a test can find one row's text among many.
// A total of 0 stands for "as many as count", so history_page(3) has a total of 3; a larger total
// makes the page a slice of a longer history.
browser::history::Page history_page(std::uint32_t count, std::uint32_t first = 0, std::uint32_t total = 0)
{
    browser::history::Page page;
    page.first = first;
    page.total = total != 0 ? total : count;
    for (std::uint32_t i = 0; i < count; ++i) {
        Row row;
        // The row's identity is this number, not its index: regions, selection, the row menu and
        // requests in these tests name row 0 as 1000 and row 2 as 1002, whatever page.first says.
        row.number = 1000 + i;
        row.time = "10:42";
        row.title = "Teefax";
        // The remainder keeps the sum between 0x100 and 0x198; row 0x99 starts again at 0x100.
        row.page = 0x100 + static_cast<std::uint16_t>(i % 0x99);
        row.second = "Page " + std::to_string(i);
        row.address = "teefax:1/" + std::to_string(i);
        page.rows.push_back(std::move(row));
    }
    return page;
}

// Sets up a browser with the panel open on the given page. The content area is assigned directly,
// so the panel's layout depends on that rectangle and no surrounding frame has to be drawn.
Browser open_history(Rect content, browser::history::Page page)
{
    Browser browser = Browser::create(true, 0);
    browser.show_history(true);
    browser.set_history(std::move(page));
    // Whatever opening the panel queued is dropped here, so a later look at the outputs starts
    // from an empty list.
    browser.outputs.clear();
    browser.content = content;
    return browser;
}

// Results come back in two places: what was painted is in the returned canvas, while the
// rectangles that presses use are left in browser.history.history_regions and are overwritten by
// the next draw.
RecordingCanvas draw(Browser& browser)
{
    RecordingCanvas canvas;
    browser::draw::draw_history_panel(browser, canvas);
    return canvas;
}

// Pins the head's geometry. The panel is 820 x 680, centred in the 1424 x 786 content: x0 = 8 +
// (1424 - 820) / 2 = 310 and y0 = 106 + (786 - 680) / 2 = 159.
TEST(DrawHistoryPanel, LaysOutTheHeadInTheWindowsContent)
{
    Browser browser = open_history(WINDOW_CONTENT, history_page(3));
    const RecordingCanvas canvas = draw(browser);
    const auto& drawn = browser.history.history_regions;
    EXPECT_EQ(drawn.panel, (Rect { 310, 159, 1130, 839 }));
    EXPECT_TRUE(has_fill(canvas, drawn.panel, rgb(0x000000)));
    EXPECT_TRUE(has_fill(canvas, Rect { 310, 159, 311, 839 }, rgb(0x3A3C42))); // the left edge
    // A 32-unit square set 20 in from the panel's top and right: 1130 - 20 = 1110 and 159 + 20 =
    // 179.
    EXPECT_EQ(drawn.close, (Rect { 1078, 179, 1110, 211 }));
    // The search takes the width the clear button leaves: that button is 150 wide and ends at
    // 1110, so it starts at 960, and a gap of 8 ends the search at 952.
    EXPECT_EQ(drawn.search, (Rect { 330, 221, 952, 253 }));
    EXPECT_TRUE(has_fill(canvas, drawn.search, rgb(0xF4F4F4)));
    EXPECT_EQ(drawn.clear_button, (Rect { 960, 221, 1110, 253 }));
    EXPECT_TRUE(has_fill(canvas, drawn.clear_button, rgb(0x0C0C10)));
    // The list starts 8 below the search (253 + 8) and stops 60 above the panel's bottom (839 -
    // 60), which leaves room for the footer.
    EXPECT_EQ(drawn.rows_area, (Rect { 330, 261, 1110, 779 }));
    // Nothing is selected and the chooser is closed, so these two buttons have no place; an empty
    // Rect is how the regions say so.
    EXPECT_EQ(drawn.remove_selected, Rect {});
    EXPECT_EQ(drawn.clear_cancel, Rect {});
    const auto hint = text_of(canvas, "Search history");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->rect.x0, 338);
    EXPECT_EQ(hint->colour, rgb(0x5C6068));
    ASSERT_EQ(drawn.rows.size(), 3U);
    // Rows are 30 high. The 16-unit check box is centred in that height, (30 - 16) / 2 = 7 below
    // the row's top, and the menu mark takes the last 32 units of the width.
    EXPECT_EQ(drawn.rows[0].rect, (Rect { 330, 261, 1110, 291 }));
    EXPECT_EQ(drawn.rows[0].select, (Rect { 330, 268, 346, 284 }));
    EXPECT_EQ(drawn.rows[0].menu, (Rect { 1078, 261, 1110, 291 }));
    EXPECT_EQ(drawn.rows[2].id, 1002U);

    // Focused, the field shows no hint; closed, the panel leaves no regions.
    browser.history.history_search_focus = true;
    EXPECT_FALSE(has_text(draw(browser), "Search history"));
    browser.history.history_open = false;
    // A closed panel must also reset what the previous draw recorded; otherwise rectangles that
    // are no longer on screen could still be pressed.
    EXPECT_TRUE(draw(browser).calls.empty());
    EXPECT_EQ(browser.history.history_regions, browser::history::HistoryRegions {});
}

// The footer's range comes from the rows that were drawn, not from the rows the page holds: 100
// rows are loaded, 12 fit, and with first = 200 the text runs from 200 + 1 to 200 + 12.
TEST(DrawHistoryPanel, FooterCountsTheRowsDrawn)
{
    Browser browser = open_history(TWELVE_LINES, history_page(100, 200, 1000));
    RecordingCanvas canvas = draw(browser);
    // The list is 360 high, from 102 to 462, and 360 / 30 gives twelve lines.
    EXPECT_EQ(browser.history.history_regions.rows.size(), 12U);
    const auto footer = text_of(canvas, "201 to 212 of 1000");
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->rect.x0, 840 - 180); // right-aligned to x1 at ten units a character
    EXPECT_EQ(footer->colour, rgb(0xA8ABB3));

    // The first number saturates; the second never passes the total.
    browser.history.history_view->first = 0xFFFFFFFF;
    // In 32 bits 0xFFFFFFFF + 1 would wrap to 0, so both the first number and the sum with the
    // drawn rows have to stop at the largest value.
    browser.history.history_view->total = 0xFFFFFFFF;
    EXPECT_TRUE(has_text(draw(browser), "4294967295 to 4294967295 of 4294967295"));
    browser.history.history_view->first = 0;
    browser.history.history_view->total = 0;
    EXPECT_FALSE(has_text(draw(browser), "0 to 0 of 0"));
}

// A day heading takes a full line of the list like a row does, and it is placed on its own: it may
// take the last line even when the row it belongs to no longer fits.
TEST(DrawHistoryPanel, AHeadingThatFitsAboveARowThatDoesNot)
{
    browser::history::Page page = history_page(12, 200, 1000);
    page.rows[0].day = "Today: Monday 14 December";
    page.rows[11].day = "Yesterday: Sunday 13 December";
    Browser browser = open_history(TWELVE_LINES, std::move(page));
    const RecordingCanvas canvas = draw(browser);
    // Line 1 the first heading, lines 2 to 11 rows 0 to 9, line 12 row 10;
    // row 11's heading would take a thirteenth line.
    EXPECT_EQ(browser.history.history_regions.rows.size(), 11U);
    EXPECT_FALSE(has_text(canvas, "Yesterday: Sunday 13 December"));
    // The footer follows the rows, not the lines: twelve lines are used, but one is a heading, so
    // the range ends at 200 + 11 = 211.
    EXPECT_TRUE(has_text(canvas, "201 to 211 of 1000"));

    browser::history::Page second = history_page(12, 0, 12);
    second.rows[11].day = "Yesterday: Sunday 13 December";
    browser.set_history(std::move(second));
    const RecordingCanvas shown = draw(browser);
    const auto heading = text_of(shown, "Yesterday: Sunday 13 December");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->style, (canvas::Style { .size = 14.0F, .bold = true, .small_caps = true }));
    EXPECT_EQ(browser.history.history_regions.rows.size(), 11U); // the heading is drawn, its row is not
    EXPECT_EQ(browser.history.history_regions.rows.back().id, 1010U);
}

// A row has two text columns between its check box and its menu mark. They run from 330 + 80 = 410
// to 1110 - 40 = 1070 and are split at the middle, 740, with a gap of 8 before it.
TEST(DrawHistoryPanel, RowTextsAndCheckBoxes)
{
    browser::history::Page page = history_page(2);
    page.rows[0].title = "Teefax";
    // Page numbers are shown in hexadecimal digits, so 0x1A0 has to appear as "1A0" in the row's
    // text.
    page.rows[0].page = 0x1A0;
    page.rows[0].second = "News";
    // Page 0 means the row is not for a numbered page; its text is then "second" by itself,
    // without the title and number in front.
    page.rows[1].page = 0;
    page.rows[1].second = "A channel's own page";
    Browser browser = open_history(WINDOW_CONTENT, std::move(page));
    browser.history.history_selected = { 1001 };
    // The height matters: with the list moved down by the remove button, row 0 covers 301 to 331
    // and holds 310. In the unmoved list the same point would lie in row 1, which would cover 291
    // to 321.
    browser.pointer = geometry::Point { 600, 310 }; // over row 0
    const RecordingCanvas canvas = draw(browser);
    const double mid = (330 + 80 + 1110 - 40) / 2.0;
    const auto main = text_of(canvas, "Teefax 1A0 News");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->rect.x0, 410);
    EXPECT_EQ(main->rect.x1, mid - 8);
    EXPECT_TRUE(has_text(canvas, "A channel's own page"));
    const auto address = text_of(canvas, "teefax:1/0");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->rect.x0, mid);
    EXPECT_EQ(address->rect.x1, 1070);
    EXPECT_EQ(address->style, (canvas::Style { .size = 17.0F, .mono = true }));
    // One selected row: "Remove selected (1)" moves the list down a line.
    EXPECT_EQ(browser.history.history_regions.remove_selected, (Rect { 330, 261, 510, 293 }));
    EXPECT_TRUE(has_text(canvas, "Remove selected (1)"));
    // The button is 32 high with a gap of 8 below it, so the list starts 40 lower than the 261 it
    // has without a selection.
    EXPECT_EQ(browser.history.history_regions.rows_area.y0, 301);
    EXPECT_TRUE(has_fill(canvas, Rect { 330, 301, 1110, 331 }, rgb(0x24262B))); // hover
    EXPECT_FALSE(has_fill(canvas, Rect { 330, 331, 1110, 361 }, rgb(0x24262B)));
    // Row 1 now starts at 331 and its box 7 below that. The colour must follow the selected number
    // 1001; the next check makes sure that hovering row 0 does not tick its box.
    EXPECT_TRUE(has_fill(canvas, Rect { 330, 338, 346, 354 }, rgb(0x1A3CFF)));    // row 1 selected
    EXPECT_FALSE(has_fill(canvas, Rect { 330, 308, 346, 324 }, rgb(0x1A3CFF)));
    // The menu mark shows on the hovered row only.
    EXPECT_EQ(std::ranges::count_if(canvas.of<call::Text>(), [](const call::Text& t) { return t.text == "\u22ee"; }), 1);
}

// Addresses too long for their column are cut in their middle, so two
// recordings of one folder stay apart; a row without a title of its own
// shows its channel's name (characters 10 wide: the column holds 33).
TEST(DrawHistoryPanel, LongAddressesKeepTheirLastPartAndUntitledRowsTheirChannel)
{
    // Each expected text fills the 33 characters exactly: for monday, 21 from the start, the
    // ellipsis as one, and the 11 of "/monday.t42". A longer last part takes its space from the
    // start, so tuesday keeps 20 + 1 + 12.
    browser::history::Page page = history_page(3);
    page.rows[0].address = "file:///home/ann/recordings/teletext/monday.t42";
    page.rows[1].address = "file:///home/ann/recordings/teletext/tuesday.t42";
    page.rows[2].page = 0;
    page.rows[2].title = "teletext";
    page.rows[2].second = "";
    // An address that ends in a slash keeps its last folder's name with that slash, "/teletext/";
    // keeping just what follows the last slash would leave nothing to tell folders apart.
    page.rows[2].address = "file:///home/ann/recordings/teletext/";
    Browser browser = open_history(WINDOW_CONTENT, std::move(page));
    const RecordingCanvas canvas = draw(browser);
    EXPECT_TRUE(has_text(canvas, "file:///home/ann/reco\u2026/monday.t42"));
    EXPECT_TRUE(has_text(canvas, "file:///home/ann/rec\u2026/tuesday.t42"));
    EXPECT_TRUE(has_text(canvas, "file:///home/ann/recor\u2026/teletext/"));
    EXPECT_TRUE(has_text(canvas, "teletext"));
}

// The buttons of the chooser are placed from the left at fixed steps and do not wrap, so in a
// narrow panel the later ones run past the edge. Presses use the same rectangles, which is why the
// test pins them even where they leave the panel.
TEST(DrawHistoryPanel, TheChooserInANarrowPanel)
{
    // With 600 units the panel takes the whole width, and its 680 of height are centred in 900, so
    // it starts at y = 110.
    Browser browser = open_history(Rect { 0, 0, 600, 900 }, history_page(1));
    browser.history.clear_menu_open = true;
    browser.history.clear_history = true;
    const RecordingCanvas canvas = draw(browser);
    const auto& drawn = browser.history.history_regions;
    const double x0 = 20;
    const double x1 = 580;
    // The panel's top, 20 of margin, 42 down to the search line and 40 for that line with its gap:
    // the chooser's first line is at 212.
    const double r2 = 110 + 20 + 42 + 40;
    // Buttons are 112 wide and 120 apart from start to start. The first stands one such step short
    // of a label's width in, at 112, the next at 232.
    EXPECT_EQ(drawn.clear_history, (Rect { x0 + 112, r2, x0 + 224, r2 + 32 }));
    EXPECT_EQ(drawn.clear_cookies, (Rect { x0 + 232, r2, x0 + 344, r2 + 32 }));
    EXPECT_TRUE(has_fill(canvas, drawn.clear_history, rgb(0x1A3CFF)));
    EXPECT_FALSE(has_fill(canvas, drawn.clear_cookies, rgb(0x1A3CFF)));
    EXPECT_TRUE(has_fill(canvas, drawn.clear_button, rgb(0x1A3CFF))); // accented while open
    ASSERT_EQ(drawn.ranges.size(), 6U);
    EXPECT_EQ(drawn.ranges[0].range, interface_types::library::ClearRange::Last15Minutes);
    EXPECT_EQ(drawn.ranges[5].range, interface_types::library::ClearRange::AllTime);
    // The sixth range starts at 5 x 120 = 600 from x0, so it spans 620 to 732 although x1 is 580.
    EXPECT_EQ(drawn.ranges[5].rect, (Rect { x0 + 600, r2 + 40, x0 + 712, r2 + 72 })); // past x1, uncut
    EXPECT_TRUE(has_text(canvas, "Last 4 weeks"));
    // Its start, 740, lies beyond the 580 it is cut at, which gives a width of -160; the label is
    // left out in that case, as the next check shows.
    EXPECT_EQ(drawn.clear_cancel, (Rect { x0 + 720, r2 + 40, x1, r2 + 72 })); // cut, negative width
    EXPECT_FALSE(has_text(canvas, "Cancel"));
    // The chooser takes two lines of 40, one for what to clear and one for the ranges, and the
    // list begins below them.
    EXPECT_EQ(drawn.rows_area.y0, r2 + 80);

    // Wide enough, "Cancel" is drawn whole.
    browser.content = WINDOW_CONTENT;
    const RecordingCanvas wide = draw(browser);
    // Here x0 is 330, so the button runs from 330 + 720 = 1050 to the edge at 1110: 60 units,
    // which is what the six characters of "Cancel" measure.
    EXPECT_EQ(browser.history.history_regions.clear_cancel, (Rect { 1050, 301, 1110, 333 }));
    EXPECT_TRUE(has_text(wide, "Cancel"));
}

// The closed tabs share one line above the list: 150 for the label, then buttons 150 wide with
// gaps of 8, so they start at 480, 638, 796 and 954.
TEST(DrawHistoryPanel, RecentlyClosedShowsTheFirstFour)
{
    browser::history::Page page = history_page(1);
    for (std::uint32_t i = 0; i < 6; ++i)
        page.closed.push_back({ 50 + i, "Closed " + std::to_string(i) });
    Browser browser = open_history(WINDOW_CONTENT, page);
    const RecordingCanvas canvas = draw(browser);
    const auto& closed = browser.history.history_regions.closed;
    ASSERT_EQ(closed.size(), 4U);
    EXPECT_EQ(closed[0].id, 50U);
    EXPECT_EQ(closed[0].rect, (Rect { 480, 261, 630, 293 }));
    EXPECT_EQ(closed[3].rect, (Rect { 954, 261, 1104, 293 }));
    EXPECT_FALSE(has_text(canvas, "Closed 4"));
    EXPECT_EQ(browser.history.history_regions.rows_area.y0, 301);

    // A narrow panel cuts the last button at x1 and draws no button past it.
    browser.content = Rect { 0, 0, 650, 900 };
    (void)draw(browser);
    // In a panel from 20 to 630 the buttons start at 170, 328 and 486. The third would end at 636
    // and is cut to 630; a fourth would start at 644, past the edge, so it is not recorded either.
    const auto& cut = browser.history.history_regions.closed;
    ASSERT_EQ(cut.size(), 3U);
    EXPECT_EQ(cut[2].rect, (Rect { 486, 212, 630, 244 }));
}

// An empty list has two messages, chosen by whether the page carries a search. Neither may appear
// when rows exist and merely do not fit, because the history is then not empty.
TEST(DrawHistoryPanel, EmptyLists)
{
    browser::history::Page page;
    Browser browser = open_history(WINDOW_CONTENT, page);
    EXPECT_TRUE(has_text(draw(browser), "No history"));
    page.search = "sea";
    browser.set_history(page);
    const RecordingCanvas none = draw(browser);
    const auto text = text_of(none, "Nothing in history matches");
    ASSERT_TRUE(text);
    // Centred in the list: 26 characters at ten units are 260 wide, so the text starts at 590.
    EXPECT_EQ(text->rect.x0, (330 + 1110 - 260) / 2);
    EXPECT_EQ(text->colour, rgb(0xA8ABB3));

    // Rows exist but none fits: neither text.
    browser.set_history(history_page(5));
    // The list would run from 102 to 180 - 60 = 120, and 18 units are less than the 30 one row
    // needs.
    browser.content = Rect { 0, 0, 900, 180 };
    const RecordingCanvas squeezed = draw(browser);
    EXPECT_TRUE(browser.history.history_regions.rows.empty());
    EXPECT_FALSE(has_text(squeezed, "No history"));
    EXPECT_FALSE(has_text(squeezed, "Nothing in history matches"));
    // No page at all draws as an empty one.
    browser.history.history_view.reset();
    browser.content = WINDOW_CONTENT;
    EXPECT_TRUE(has_text(draw(browser), "No history"));
}

// The menu is tied to a row's number and laid out anew on each draw, from that row's current
// place. It is 200 wide, ends at the list's right edge and has 30 units for each item.
TEST(DrawHistoryPanel, RowMenuOpensDownOrUpAndClosesWithItsRow)
{
    browser::history::Page page = history_page(12, 0, 12);
    page.rows[11].starred = true;
    Browser browser = open_history(TWELVE_LINES, std::move(page));
    // Row 0: two items below its mark.
    browser.history.history_row_menu = 1000;
    // Row 0 ends at 132, where the menu begins, so y = 150 lies in its first item, 132 to 162.
    browser.pointer = geometry::Point { 700, 150 };
    RecordingCanvas canvas = draw(browser);
    // A reference, so the later checks read what each new draw puts in the same list.
    auto& actions = browser.history.history_regions.row_actions;
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[0].rect, (Rect { 640, 132, 840, 162 }));
    EXPECT_EQ(actions[1].action, RowAction::Remove);
    EXPECT_TRUE(has_fill(canvas, Rect { 640, 132, 840, 192 }, rgb(0x0C0C10)));
    EXPECT_TRUE(has_fill(canvas, actions[0].rect, rgb(0x1A3CFF))); // under the pointer
    const auto label = text_of(canvas, "Remove from history");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->rect.x0, 648);
    EXPECT_FALSE(has_text(canvas, "Remove bookmark"));

    // The bookmarked last row: three items, above the mark near the bottom.
    browser.history.history_row_menu = 1011;
    // Row 11 covers 432 to 462. Three items need 90 units and would end at 552, below the panel's
    // bottom of 522, so the menu ends at the row's top and starts at 342.
    canvas = draw(browser);
    ASSERT_EQ(actions.size(), 3U);
    EXPECT_EQ(actions[2].action, RowAction::RemoveBookmark);
    EXPECT_EQ(actions[0].rect.y0, 432 - 90);
    EXPECT_EQ(actions[2].rect.y1, 432);
    EXPECT_TRUE(has_text(canvas, "Remove bookmark"));

    // A menu whose row is not drawn is closed.
    browser.history.history_row_menu = 4242;
    (void)draw(browser);
    // Drawing writes to the browser here: it clears the stored row number, so the menu does not
    // reappear if that row comes back into view later.
    EXPECT_FALSE(browser.history.history_row_menu);
    EXPECT_TRUE(browser.history.history_regions.row_actions.empty());
}

// Follows the path of a real press: a draw records rectangles, the pointer moves into one, and
// press_overlays looks up what lies there. A draw is needed between steps, because the menu's
// items have no rectangles until it has been drawn open.
TEST(DrawHistoryPanel, PressesAndKeysActOnWhatWasDrawn)
{
    Browser browser = open_history(WINDOW_CONTENT, history_page(3));
    (void)draw(browser);
    // The menu mark of row 1, then "Remove from history".
    const Rect mark = browser.history.history_regions.rows[1].menu;
    // Four units in from the corner, to be clear of the edges; the test reads the place from the
    // drawn regions, so it does not depend on the layout's numbers.
    browser.pointer_moved(0, mark.x0 + 4, mark.y0 + 4);
    EXPECT_EQ(browser.press_overlays(0, 0), browser::Handled::Used);
    // The first press merely opens the menu for row 1, held by its number; nothing has been asked
    // for yet.
    EXPECT_EQ(browser.history.history_row_menu, 1001U);
    (void)draw(browser);
    const Rect remove = browser.history.history_regions.row_actions[1].rect;
    browser.pointer_moved(0, remove.x0 + 4, remove.y0 + 4);
    browser.outputs.clear();
    EXPECT_EQ(browser.press_overlays(0, 0), browser::Handled::Used);
    ASSERT_EQ(browser.outputs.size(), 1U);
    // The request carries the row's number, 1001, and not its index in the list, 1.
    EXPECT_EQ(browser.outputs[0], (Output { Output::HistoryRequest { { H::Remove { { 1001 } } } } }));

    // A letter typed in the search asks for the rows from row 0.
    (void)draw(browser);
    const Rect search = browser.history.history_regions.search;
    browser.pointer_moved(0, search.x0 + 4, search.y0 + 4);
    EXPECT_EQ(browser.press_overlays(0, 0), browser::Handled::Used);
    browser.outputs.clear();
    EXPECT_TRUE(browser.key(Key::typed("n"), 0, 0));
    ASSERT_FALSE(browser.outputs.empty());
    // Just the last output is compared, so others may come before it. The 0 matters: a changed
    // search gives a different list, so a place in the old one would mean nothing.
    EXPECT_EQ(browser.outputs.back(), (Output { Output::HistoryRequest { { H::Search { "n", 0 } } } }));
}

// A canvas that measures like the recording one and keeps nothing.
struct QuietCanvas {
    // Counts bytes, so an ellipsis, three bytes in UTF-8, measures 30 here. Column cuts may
    // therefore differ from the recording canvas, which does not matter for counting allocations.
    double text_width(std::string_view text, canvas::Style) { return 10.0 * static_cast<double>(text.size()); }
    double line_height(canvas::Style) { return 20.0; }
    void dim(Rect, float) { }
    void fill(Rect, double, theme::Colour) { }
    bool page(canvas::PageKey, Rect) { return false; }
    void text(Rect, std::string_view, canvas::Style, theme::Colour) { }
    std::optional<theme::Colour> screen(canvas::PageKey) { return std::nullopt; }
    void polygon(std::span<const geometry::Point>, theme::Colour) { }
    void pop_clip() { }
    void push_clip(Rect) { }
};
static_assert(canvas::Canvas<QuietCanvas>);

// The first draw may allocate while the region lists grow; the second, on unchanged state, has to
// manage with the memory already held. A recording canvas would not do, since storing its calls
// allocates too.
TEST(DrawHistoryPanel, AWarmRedrawAllocatesNothing)
{
    browser::history::Page page = history_page(100, 200, 1000);
    page.rows[0].day = "Today";
    page.closed = { { 1, "One" }, { 2, "Two" } };
    page.notice = "History is kept for 90 days";
    Browser browser = open_history(WINDOW_CONTENT, std::move(page));
    // Selection, menu, heading, closed tabs and notice are set together so the measured redraw
    // goes through the panel's optional parts as well as its plain rows.
    browser.history.history_selected = { 1000, 1001 };
    browser.history.history_row_menu = 1002;
    browser.pointer = geometry::Point { 600, 300 };
    QuietCanvas canvas;
    browser::draw::draw_history_panel(browser, canvas);
    // Read after the warming draw and right before the measured one; a statement that allocates
    // between here and the check would be counted against the panel.
    const std::size_t before = brimtal_base::testing::allocation_count();
    browser::draw::draw_history_panel(browser, canvas);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Guards against a hollow pass: a panel that drew no rows would also allocate nothing.
    EXPECT_FALSE(browser.history.history_regions.rows.empty());
}

} // namespace

} // namespace draw_history_panel_test
} // namespace interface_core
