/*
 * Drives a Browser with no window: the tests write the regions a frame would record, move the
 * pointer at times given in milliseconds, and check the state, the cursor and the queued outputs.
 * pointer_moved stores the position that later calls such as wheel_lines, secondary_pressed and
 * cursor work from, and its result tells whether a new frame is wanted. settle carries out what
 * depends on time passing, such as a rest or a held button. Outputs pile up until they are drained
 * or cleared, so tests clear them after a preparing move.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace interface_core::browser {
namespace pointer_test {
namespace {

using model_support::drain;
using model_support::out;
using model_support::pages_in;
using geometry::Rect;
using pointer::StepButton;
using pointer::TabPhase;

// Ten tabs, each 100 pixels wide at y 8..40 from x 72, the strip to x 1200.
Browser with_strip(std::size_t count = 10, std::size_t active = 0)
{
    Browser browser = Browser::create(true, 72);
    std::vector<TabRow> rows(count);
    for (std::size_t i = 0; i < count; ++i)
        rows[i].channel = static_cast<std::uint32_t>(i + 1);
    browser.set_tabs(static_cast<std::uint8_t>(active), std::move(rows));
    browser.regions.window = { 0, 0, 1440, 900 };
    browser.regions.strip = { 0, 0, 1200, 44 };
    browser.regions.tabs_area = { 72, 0, 1100, 44 };
    // At most ten tabs get a rectangle, which fill x 72 to 1072 of the tabs' area; a larger count
    // gives rows that have no drawn place.
    for (std::size_t i = 0; i < count && i < 10; ++i) {
        const double x0 = 72 + 100.0 * static_cast<double>(i);
        browser.regions.tabs.push_back({ std::nullopt, i, { x0, 8, x0 + 100, 40 }, { x0 + 80, 16, x0 + 96, 32 } });
    }
    return browser;
}

TEST(TabStrip, Arrangements)
{
    // With room for four, tabs 0 to 3 would fit, but tab 7 is active and must stay visible. It
    // takes the last place, so 3 goes to the list with the others left out, in their own order.
    Browser browser = with_strip(10, 7);
    const TabArrangement& arranged = browser.tabs_arranged(4);
    EXPECT_EQ(arranged.shown, (std::vector<std::size_t> { 0, 1, 2, 7 }));
    EXPECT_EQ(arranged.listed, (std::vector<std::size_t> { 3, 4, 5, 6, 8, 9 }));
    // An active tab that already lies among the first four moves nothing.
    browser.tab_strip.active_tab = 3;
    EXPECT_EQ(browser.tabs_arranged(4).shown, (std::vector<std::size_t> { 0, 1, 2, 3 }));
    browser.tab_strip.active_tab = 1;
    EXPECT_EQ(browser.tabs_arranged(4).shown, (std::vector<std::size_t> { 0, 1, 2, 3 }));
    // With a single place the active tab gets it. With none, even the active tab is left to the
    // list.
    EXPECT_EQ(browser.tabs_arranged(1).shown, (std::vector<std::size_t> { 1 }));
    EXPECT_EQ(browser.tabs_arranged(0).shown, (std::vector<std::size_t> {}));
    EXPECT_EQ(browser.tabs_arranged(0).listed.size(), 10u);
    EXPECT_EQ(browser.tabs_arranged(12).shown.size(), 10u);
    EXPECT_TRUE(browser.tabs_arranged(12).listed.empty());

    // While the list of all tabs is open the strip keeps its arrangement.
    browser.tab_strip.active_tab = 8;
    // Called for its effect: it fixes the arrangement 0, 1, 2, 8 that must hold while the list is
    // open, although tab 5 becomes active meanwhile. A changed room of three is arranged afresh
    // and takes tab 5 in.
    browser.tabs_arranged(4);
    browser.tab_strip.all_tabs_open = true;
    browser.tab_strip.active_tab = 5;
    EXPECT_EQ(browser.tabs_arranged(4).shown, (std::vector<std::size_t> { 0, 1, 2, 8 }));
    EXPECT_EQ(browser.tabs_arranged(3).shown, (std::vector<std::size_t> { 0, 1, 5 })); // another room
    browser.tab_strip.all_tabs_open = false;
    EXPECT_EQ(browser.tabs_arranged(4).shown, (std::vector<std::size_t> { 0, 1, 2, 5 }));
}

TEST(TabStrip, RowsSoundingMutingAndPlaces)
{
    Browser browser = Browser::create(true, 72);
    EXPECT_FALSE(browser.all_muted());
    // The active index 7 is past the end of three rows, so it is brought back to the last one, 2.
    browser.set_tabs(7, std::vector<TabRow>(3));
    EXPECT_EQ(browser.tab_strip.active_tab, 2u);
    EXPECT_FALSE(browser.all_muted());
    // Bit 1 in the flags counts as muted. Every row must have it, and a browser without tabs does
    // not count as muted, as the first check shows.
    for (TabRow& row : browser.tab_strip.tabs)
        row.flags = 1;
    EXPECT_TRUE(browser.all_muted());

    browser.tab_strip.tabs[1].channel = 9;
    // The result tells whether the set of sounding channels changed. The same two channels in
    // another order are no change, and channel 12 may be named though no tab shows it.
    EXPECT_TRUE(browser.set_sounding({ 9, 12 }));
    EXPECT_FALSE(browser.set_sounding({ 12, 9 }));
    EXPECT_TRUE(browser.tab_sounding(browser.tab_strip.tabs[1]));
    EXPECT_FALSE(browser.tab_sounding(browser.tab_strip.tabs[0]));

    Browser strip = with_strip(3);
    // Tab 1 covers x 172 to 272. Past the last tab the place is 3, the count of tabs, which means
    // after all of them; y 50 is below the strip's bottom at 44 and x 1300 is past its right end
    // at 1200.
    EXPECT_EQ(strip.tab_place_at(180, 20), 1u);
    EXPECT_EQ(strip.tab_place_at(900, 20), 3u); // right of the last tab, inside the strip
    EXPECT_EQ(strip.tab_place_at(900, 50), std::nullopt);
    EXPECT_EQ(strip.tab_place_at(1300, 20), std::nullopt);
}

TEST(TabStrip, RestingOnTheTabsOpensTheList)
{
    Browser browser = with_strip();
    browser.tab_strip.overflow = true;
    // The rest begins with this move at 1000 and is long enough 300 ms later: at 1299 settle does
    // nothing, at 1300 it opens the list and asks for a frame.
    browser.pointer_moved(1000, 300, 20);
    browser.pointer_moved(1100, 310, 22); // the timer keeps its start
    EXPECT_FALSE(browser.settle(1299));
    EXPECT_FALSE(browser.tab_strip.all_tabs_open);
    EXPECT_TRUE(browser.settle(1300));
    EXPECT_TRUE(browser.tab_strip.all_tabs_open);

    // The list stays open over the strip and closes when the pointer leaves.
    EXPECT_FALSE(browser.pointer_moved(1400, 600, 30));
    EXPECT_TRUE(browser.tab_strip.all_tabs_open);
    // At y 300 the pointer is clear of the strip, so the list closes within the move itself and
    // the timer stops. A later rest has to start from nothing.
    EXPECT_TRUE(browser.pointer_moved(1500, 600, 300));
    EXPECT_FALSE(browser.tab_strip.all_tabs_open);
    EXPECT_FALSE(browser.tab_strip.tab_rest.running);

    // Without overflow nothing opens.
    browser.tab_strip.overflow = false;
    browser.pointer_moved(2000, 300, 20);
    EXPECT_FALSE(browser.settle(3000));
}

TEST(TabStrip, DraggingPlacesOrTearsOffATab)
{
    using geometry::Point;
    struct Case {
        Point release;
        std::vector<Output> pushed;
    };
    // The press is at 120, 20 on tab 0, which covers x 72 to 172. A release at x 390 falls on tab
    // 3, at 372 to 472. At y 60 the pointer is already below the strip's bottom of 44, yet the tab
    // is not torn off; at 300.4 it is, and the reported position is rounded, 300.6 to 301 and
    // 300.4 to 300.
    const std::vector<Case> cases {
        { { 123, 22 }, {} },                                           // 3 pixels: a plain press
        { { 130, 60 }, {} },                                           // dragged but dropped on its own place
        { { 390, 20 }, { out(Output::PlaceTab { 0, 3 }) } },           // dropped on tab 3
        { { 300.6, 300.4 }, { out(Output::TearOffTab { 301, 300, 0 }) } }, // below the strip band
    };
    for (const Case& c : cases) {
        Browser browser = with_strip();
        browser.tab_strip.tab_press = TabPress { 0, { 120, 20 }, 0, TabPhase::Pressed };
        // This move is 2 pixels across and 1 down, so the press stays a press. Going further makes
        // it a drag, and the release ends either kind with the phase None.
        browser.pointer_moved(0, 122, 21); // within 4 pixels
        EXPECT_EQ(browser.tab_strip.tab_press.phase, TabPhase::Pressed);
        browser.pointer_moved(0, c.release.x, c.release.y);
        browser.pointer_released(0);
        EXPECT_EQ(browser.tab_strip.tab_press.phase, TabPhase::None);
        std::vector<Output> pushed;
        // The moves queue PagePressed reports of their own, which say nothing about the drag.
        for (Output& output : drain(browser))
            if (!std::holds_alternative<Output::PagePressed>(output.value)) pushed.push_back(std::move(output));
        EXPECT_EQ(pushed, c.pushed) << c.release.x << ", " << c.release.y;
    }
}

TEST(Buttons, BackHeldOrReleased)
{
    Browser browser = with_strip();
    browser.regions.back = { 10, 50, 40, 80 };
    browser.strip.flags = STRIP_CAN_GO_BACK;
    // The press is written straight into step_press below, so the pointer must already be on the
    // button: the release checks where it is. What the move reported is cleared, to leave the
    // button's own outputs.
    browser.pointer_moved(0, 20, 60);
    browser.outputs.clear();

    // Released 499 ms after the press, so this is an ordinary step back. From 500 ms on, settle
    // treats it as held.
    browser.step_press = StepPress { StepButton::Back, 1000, false };
    EXPECT_FALSE(browser.settle(1499));
    browser.pointer_released(1499);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Back {}) }));

    browser.step_press = StepPress { StepButton::Back, 2000, false };
    // The list is asked for once, while the button is still down. The second settle finds it done,
    // and the release must not add a Back to it.
    EXPECT_TRUE(browser.settle(2500));
    EXPECT_FALSE(browser.settle(2600));
    browser.pointer_released(2700);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::StepList { false }) }));
    EXPECT_EQ(browser.step_press, StepPress {});

    // Released away from the button: nothing.
    browser.step_press = StepPress { StepButton::Back, 3000, false };
    browser.pointer_moved(3100, 200, 300);
    browser.outputs.clear();
    browser.pointer_released(3200);
    EXPECT_TRUE(browser.outputs.empty());

    // A secondary press on Back asks for the list when going back is possible.
    browser.pointer_moved(4000, 20, 60);
    browser.outputs.clear();
    EXPECT_TRUE(browser.secondary_pressed());
    // With going back impossible the press on the button is still used up but queues nothing, so
    // two presses leave a single StepList.
    browser.strip.flags = 0;
    EXPECT_TRUE(browser.secondary_pressed());
    EXPECT_EQ(drain(browser), (std::vector { out(Output::StepList { false }) }));
    // Away from the button a secondary press closes what is open, one thing at a time: the main
    // menu first, and the step list with the next press.
    browser.pointer_moved(4000, 600, 600);
    browser.menus.menu_open = true;
    browser.menus.step_list = menu::StepList {};
    browser.secondary_pressed();
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_TRUE(browser.menus.step_list);
    browser.secondary_pressed();
    EXPECT_FALSE(browser.menus.step_list);
}

TEST(Drags, TheDividerKeepsTheListAtLeast160Wide)
{
    for (const double window_right : { 1440.0, 500.0 }) {
        Browser browser = Browser::create(true, 0);
        browser.regions.window = { 0, 0, window_right, 900 };
        browser.regions.page_list = { 0, 100, 260, 800 };
        browser.regions.list_splitter = { 260, 100, 266, 800 };
        browser.pointer_moved(0, 262, 300);
        EXPECT_EQ(browser.cursor(), Cursor::ColumnResize);
        // The drag holds the pointer's distance from the list's edge, here 2, so that the edge
        // does not jump to the pointer. At x 50 the width is 50 - 2 = 48.
        browser.page_list.list_width_drag = 262 - 260;
        EXPECT_TRUE(browser.pointer_moved(0, 50, 300));
        EXPECT_EQ(browser.page_list.list_width, 48);
        // The pointer has left the divider by now, but the cursor follows the drag and not the
        // place under it.
        EXPECT_EQ(browser.cursor(), Cursor::ColumnResize);
        browser.pointer_released(0);
        // The width may go below the least allowed one during the drag; the limit is applied on
        // release.
        EXPECT_EQ(browser.page_list.list_width, 160) << window_right;
        EXPECT_FALSE(browser.page_list.list_width_drag);

        browser.page_list.list_width_drag = 0;
        browser.pointer_moved(0, 1400, 300);
        browser.pointer_released(0);
        // The upper limit leaves 488 pixels to the right of the list: 1440 - 488 = 952. In the
        // window of 500 that would be 12, less than the least width, and the least width wins.
        EXPECT_EQ(browser.page_list.list_width, std::max(160.0, window_right - 488)) << window_right;
    }

    Browser browser = Browser::create(true, 0);
    browser.regions.page_list = { 0, 100, 260, 500 };
    browser.regions.subpage_list = { 0, 500, 260, 700 };
    browser.page_list.list_thumb_drag = 10;
    browser.pointer_moved(0, 250, 404);
    EXPECT_DOUBLE_EQ(browser.page_list.list_scroll_fraction, 0.5);
    // Far below the lists the fraction stops at 1. The row-resize cursor stays for as long as the
    // thumb is held, wherever the pointer is.
    browser.pointer_moved(0, 250, 9000);
    EXPECT_DOUBLE_EQ(browser.page_list.list_scroll_fraction, 1.0);
    EXPECT_EQ(browser.cursor(), Cursor::RowResize);
    browser.pointer_released(0);
    EXPECT_FALSE(browser.page_list.list_thumb_drag);
}

// Channel 1 with pages 100 to 104 and 200, the wall's area beside the list.
Browser with_wall()
{
    // The numbers are slots, counted from page 100, so slot 100 is page 200. The wall's pages are
    // written in hexadecimal digits, 0x100 for page 100, and hold just the first four.
    Browser browser = model_support::on_channel_1({ 0, 1, 2, 3, 4, 100 });
    browser.regions.window = { 0, 0, 1440, 900 };
    browser.regions.page_list = { 0, 100, 260, 900 };
    browser.wall_map.wall.area = { 270, 100, 1440, 900 };
    browser.wall_map.wall.max_width = 900;
    browser.wall_map.wall.width = 200;
    browser.wall_map.wall.pages = { { 1, 0x100 }, { 1, 0x101 }, { 1, 0x102 }, { 1, 0x103 } };
    return browser;
}

TEST(Wheel, StepsTheZoomedPageOncePer220Ms)
{
    Browser browser = with_wall();
    browser.wall_map.wall.zoom(1, 0x100, 0);
    browser.pointer_moved(0, 600, 400);
    // The first step goes to page 101. The one at 1219 is used up without a step, 219 ms after it,
    // and does not start the wait again: at 1220 the next step is taken, back to page 100. The
    // selected row follows the zoomed page.
    EXPECT_TRUE(browser.wheel_lines(1000, 1));
    EXPECT_TRUE(browser.wheel_lines(1219, 1));
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x101 }));
    EXPECT_EQ(browser.page_list.selected, 1u);
    EXPECT_TRUE(browser.wheel_lines(1220, -1));
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x100 }));
    // A distance that is not a finite number is refused before it can reach a scroll position.
    EXPECT_FALSE(browser.wheel_lines(2000, std::nan("")));
    EXPECT_FALSE(browser.scroll_by(2000, INFINITY));

    // Pixels over the zoomed page go through the wall's wheel.
    EXPECT_TRUE(browser.scroll_by(3000, 45));
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x102 }));
    EXPECT_EQ(browser.page_list.selected, 2u);
}

TEST(Wheel, ScrollsTheListsAndTheWall)
{
    Browser browser = with_wall();
    browser.pointer_moved(0, 100, 400);
    // One line moves the list by 21. The result is false although the list moved, so it cannot be
    // used to tell whether something scrolled.
    EXPECT_FALSE(browser.wheel_lines(0, 1));
    EXPECT_EQ(browser.page_list.list_scroll, 21);
    // Five lines up from 21 would be below zero; the position stops at 0.
    browser.wheel_lines(0, -5);
    EXPECT_EQ(browser.page_list.list_scroll, 0);
    EXPECT_FALSE(browser.scroll_by(0, std::nan("")));
    EXPECT_EQ(browser.page_list.list_scroll, 0);

    browser.pointer_moved(0, 600, 400);
    browser.scroll_by(0, 30);
    EXPECT_EQ(browser.wall_map.wall.scroll, 30);

    // Over the size control the wheel changes the thumbnails' width.
    browser.wall_map.wall.size_track = { 300, 850, 500, 870 };
    browser.pointer_moved(0, 400, 860);
    const float before = browser.wall_map.wall.width;
    // Scrolling up makes the thumbnails wider, and the result is true here, unlike over the list.
    EXPECT_TRUE(browser.scroll_by(0, -20));
    EXPECT_GT(browser.wall_map.wall.width, before);
}

// A tile pressed to zoom it stays the wall's hovered one while the page is
// zoomed: the page drawn large is no tile under the pointer.
TEST(Hover, TheHandOverATileGoesOnceItsPageIsZoomed)
{
    Browser browser = with_wall();
    browser.wall_map.wall.drawn = { { { 300, 120, 500, 328 }, { 1, 0x100 } } };
    browser.pointer_moved(0, 400, 200);
    ASSERT_EQ(browser.wall_map.wall.hovered, (PageKey { 1, 0x100 }));
    EXPECT_EQ(browser.cursor(), Cursor::PointingHand);
    browser.wall_map.wall.zoom(1, 0x100, 0);
    // The tile's rectangle is still recorded and the pointer is still inside it, so the cursor has
    // to look at the zoom and not at the rectangle alone.
    browser.pointer_moved(10, 410, 200);
    EXPECT_EQ(browser.cursor(), Cursor::Arrow);
}

TEST(Hover, TheChannelMapHoversOnlyInsideItsGrid)
{
    Browser browser = with_wall();
    browser.wall_map.wall_open = true;
    browser.regions.map_grid = { 300, 50, 1300, 90 }; // 10 pixels a column, 5 a row
    // The slot is row times 100 plus column. At 321, 51 that is column 2 of row 0, slot 2; at 301,
    // 56 it is column 0 of row 1, slot 100, which is page 200. The cell at 351 is slot 5, which
    // was not among the added pages.
    browser.pointer_moved(0, 321, 51);
    EXPECT_EQ(browser.wall_map.map_hover, 2u);
    EXPECT_EQ(browser.cursor(), Cursor::PointingHand);
    browser.pointer_moved(0, 301, 56);
    EXPECT_EQ(browser.wall_map.map_hover, 100u);
    browser.pointer_moved(0, 351, 51); // page 105: not in the channel
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
    browser.pointer_moved(0, 299, 51); // left of the grid
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
    browser.pointer_moved(0, 301, 49); // above it
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
    // A hidden strip has no grid, whatever the last frame recorded.
    browser.wall_map.wall_open = false;
    browser.pointer_moved(0, 321, 51);
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
    browser.wall_map.wall_open = true;
    browser.wall_map.map_folded = true;
    // An empty grid sits at 0, 0, exactly where the pointer goes next. A hit test that counted the
    // edge, or divided by the grid's size, would find a slot there.
    browser.regions.map_grid = {};
    browser.pointer_moved(0, 0, 0);
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
    EXPECT_EQ(browser.cursor(), Cursor::Arrow);
}

// The menus are drawn from the pointer: moving from one of their rows to
// another, onto one or off them asks for a frame; moving within a row does not.
TEST(Hover, AMoveToAnotherMenuRowAsksForAFrame)
{
    Browser browser = Browser::create(true, 0);
    browser.overlays.menu_items = { { menu::Item::NewTab, { 1000, 94, 1300, 124 } },
        { menu::Item::NewWindow, { 1000, 124, 1300, 154 } } };
    browser.overlays.step_all_history = { 100, 200, 400, 230 };
    browser.regions.suggestion_rows = { { { 100, 300, 400, 330 }, 7 } };
    browser.pointer_moved(0, 10, 500); // off every row
    // Each move is judged against the one before, so the order matters. The two menu rows meet at
    // y 124: from 110 to 130 the row changes, from 100 to 110 it does not. No menu is opened by
    // the test; the recorded rectangles decide.
    const struct {
        double x, y;
        bool frame;
    } moves[] = { { 1100, 100, true }, { 1200, 110, false }, { 1200, 130, true }, { 200, 210, true },
        { 200, 320, true }, { 210, 321, false }, { 10, 500, true } };
    for (const auto& m : moves)
        EXPECT_EQ(browser.pointer_moved(0, m.x, m.y), m.frame) << m.x << ", " << m.y;
}

// The panels' rows are drawn lit from the pointer as the menus are: the
// history rows and row menu, the bookmark manager's folders, items and move
// menu, the star pop-up's folders, the bar's drop-down, the cookie rows and
// the console's grip. Moving from one to another, onto one or off them asks
// for a frame; moving within one does not.
TEST(Hover, AMoveToAnotherPanelRowAsksForAFrame)
{
    Browser browser = Browser::create(true, 0);
    browser.history.history_regions.rows
        = { { { 300, 100, 900, 130 }, {}, {}, 1 }, { { 300, 130, 900, 160 }, {}, {}, 2 } };
    browser.history.history_regions.row_actions = { { history::RowAction::Remove, { 700, 160, 900, 190 } } };
    browser.bookmarks.bookmarks_regions.chips
        = { { 4, { 100, 300, 340, 330 } }, { 5, { 100, 330, 340, 360 } } };
    browser.bookmarks.bookmarks_regions.items = { { { 400, 300, 1000, 330 }, {}, {}, {}, 8 } };
    browser.bookmarks.bookmarks_regions.move_targets = { { 4, { 800, 330, 1000, 360 } } };
    browser.overlays.star.folders = { { 1, { 900, 500, 1200, 528 } }, { 2, { 900, 528, 1200, 556 } } };
    browser.bookmarks_bar.bar_menu_items
        = { { 9, false, { 8, 129, 288, 157 } }, { 10, true, { 8, 157, 288, 185 } } };
    browser.cookies_tab.cookies_regions.rows = { { { 18, 700, 900, 728 }, {}, std::nullopt, 3 } };
    browser.console.regions.edge = { 8, 600, 1432, 612 };
    browser.pointer_moved(0, 1300, 250); // off every row
    // The moves visit the regions in the order they are set above, apart from the star's folders,
    // which come before the bar's list. The last two are both off every row: leaving the grip asks
    // for a frame, moving on through empty space does not.
    const struct {
        double x, y;
        bool frame;
    } moves[] = { { 400, 110, true }, { 500, 120, false }, { 500, 140, true }, { 800, 170, true },
        { 200, 310, true }, { 200, 340, true }, { 500, 310, true }, { 900, 340, true }, { 1000, 510, true },
        { 1000, 530, true }, { 100, 140, true }, { 100, 170, true }, { 100, 710, true }, { 120, 715, false }, { 100, 605, true },
        { 1300, 250, true }, { 1310, 260, false } };
    for (const auto& m : moves)
        EXPECT_EQ(browser.pointer_moved(0, m.x, m.y), m.frame) << m.x << ", " << m.y;
}

TEST(RealData, TheMapSweepHoversTheReceivedPages)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/");
    const std::filesystem::path folder = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/";
    Browser browser = Browser::create(true, 0);
    std::set<std::size_t> received;
    for (const std::uint16_t page : pages_in(folder)) {
        browser.add_page(0, page, "title", 0);
        // A page number without a slot has no cell in the grid, so it is not expected to be
        // hovered.
        if (const auto slot = interface_types::channel::page_index(page)) received.insert(*slot);
    }
    // Guards the comparison below, which would prove little with hardly a page loaded.
    ASSERT_GT(received.size(), 50u);
    browser.wall_map.wall_open = true;
    browser.regions.map_grid = { 100, 200, 1100, 280 };
    std::set<std::size_t> hovered;
    // A cell is 10 by 10 pixels here, 1000 / 100 across and 80 / 8 down. Steps of 5 meet each cell
    // twice in both directions, the half pixel keeps them off the edges, and the sweep begins and
    // ends outside the grid to catch hovers there.
    for (double y = 190.5; y < 290; y += 5)
        for (double x = 90.5; x < 1110; x += 5) {
            browser.pointer_moved(0, x, y);
            if (browser.wall_map.map_hover) hovered.insert(*browser.wall_map.map_hover);
        }
    EXPECT_EQ(hovered, received);
    // Five pixels right of the grid, so the slot hovered before must be dropped.
    browser.pointer_moved(0, 1105, 250);
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
}

TEST(Cursor, ResizeLinksAndArrow)
{
    Browser browser = with_wall();
    browser.regions.list_splitter = { 260, 100, 266, 900 };
    browser.wall_map.wall.page_area = wall::PageArea { { 1, 0x101 }, { 300, 100, 780, 600 } };
    // The links below carry the same version, 3, as the frame they belong to.
    browser.frame_version(1, 0x101, 3);
    links::PageLinks links;
    links.version = 3;
    links.runs = { { 0, 0, 1, 2, 0, 5 }, { 0, 0, 3, 4, 0, 5 } };
    browser.set_links(1, 0x101, std::move(links));
    struct Case {
        double x;
        double y;
        Cursor cursor;
    };
    // The page is 480 by 500 pixels for 40 columns and 25 rows, so a cell is 12 by 20. y 145 is
    // row 2, where the first run shows the hand; y 185 is row 4, where the second run shows the
    // alias cursor. The last point is on the wall, below the page.
    for (const Case c : { Case { 262, 300, Cursor::ColumnResize }, Case { 310, 145, Cursor::PointingHand },
             Case { 310, 185, Cursor::Alias }, Case { 700, 700, Cursor::Arrow } }) {
        browser.pointer_moved(0, c.x, c.y);
        EXPECT_EQ(browser.cursor(), c.cursor) << c.x << ", " << c.y;
    }
}

TEST(FullScreen, TheTopEdgeRevealsTheChrome)
{
    for (const bool bar : { false, true }) {
        Browser browser = with_wall();
        browser.bookmarks_bar.bar_shown = bar;
        browser.select_slot(0);
        ASSERT_TRUE(browser.toggle_full_screen(10'000));
        // The pointer reaches the top edge at 10100, and the chrome comes 500 ms later, at 10600
        // and not at 10599.
        browser.pointer_moved(10'100, 500, 1);
        browser.settle(10'599);
        EXPECT_FALSE(browser.full_screen_shows(10'599).chrome);
        EXPECT_TRUE(browser.settle(10'600));
        EXPECT_TRUE(browser.full_screen_shows(10'600).chrome);
        browser.pointer_moved(10'700, 500, 106);
        EXPECT_TRUE(browser.screen.revealed);
        // The bookmarks bar makes the chrome taller, so the pointer may go further down before it
        // hides. At y 130 it is gone without the bar and stays with it; at 141 it goes in both
        // cases. The move asks for a frame just when it hides the chrome.
        EXPECT_EQ(browser.pointer_moved(10'800, 500, 130), !bar);
        EXPECT_EQ(browser.screen.revealed, bar) << bar;
        EXPECT_EQ(browser.pointer_moved(10'900, 500, 141), bar);
        EXPECT_FALSE(browser.screen.revealed);
        EXPECT_TRUE(browser.settle(11'000));
        EXPECT_FALSE(browser.full_screen_shows(11'000).chrome);
    }

    // A move 2500 ms after entering shows the pointer again.
    Browser browser = with_wall();
    browser.select_slot(0);
    ASSERT_TRUE(browser.toggle_full_screen(0));
    // By 2400 the resting pointer has been hidden, which the move at 2500 undoes at once.
    browser.settle(2400);
    EXPECT_TRUE(browser.screen.shown_flags.pointer_hidden);
    EXPECT_TRUE(browser.pointer_moved(2500, 600, 600));
    EXPECT_FALSE(browser.full_screen_shows(2500).pointer_hidden);
    EXPECT_TRUE(browser.settle(2500));
}

// Page 100 zoomed and drawn large over 480 by 500 pixels, typing on it.
Browser typing_page(bool every_move)
{
    Browser browser = with_wall();
    browser.wall_map.wall.zoom(1, 0x100, 0);
    browser.wall_map.wall.page_area = wall::PageArea { { 1, 0x100 }, { 0, 0, 480, 500 } };
    browser.frame_version(1, 0x100, 1);
    links::PageLinks links;
    links.version = 1;
    // The area covers rows 10 and 11 of the page over its full width. Rows are 20 pixels high, so
    // it lies at y 200 to 240.
    links.areas = { { 10, 0, 40, 2 } };
    browser.set_links(1, 0x100, std::move(links));
    TypingState typing;
    typing.page = { 1, 0x100 };
    typing.active = true;
    typing.pointer_moves = every_move;
    browser.set_typing(typing, 0);
    // Setting up the page may queue outputs; dropped here, they cannot be counted as moves.
    browser.outputs.clear();
    return browser;
}

std::size_t moves_sent(Browser& browser)
{
    std::size_t moves = 0;
    // Draining empties the queue, so each count covers the moves since the last one.
    for (const Output& output : drain(browser))
        if (const auto* input = std::get_if<Output::TerminalInput>(&output.value))
            if (const auto* mouse = std::get_if<output::Intent::Mouse>(&input->intent.value))
                moves += mouse->action == brimtal_input::event::MouseAction::Move;
    return moves;
}

TEST(Typing, PointerMovesOverTheTypingPage)
{
    Browser browser = typing_page(false);
    browser.pointer_moved(0, 100, 100); // row 5: outside the pointer area
    EXPECT_EQ(moves_sent(browser), 0u);
    browser.pointer_moved(0, 100, 210); // row 10
    browser.pointer_moved(0, 101, 230);
    EXPECT_EQ(moves_sent(browser), 2u);
    // While the command key is held, moves over the area are kept from the page.
    browser.command_held = true;
    browser.pointer_moved(0, 102, 230);
    EXPECT_EQ(moves_sent(browser), 0u);

    Browser every = typing_page(true);
    // With every move wanted, row 5 counts too, though it is outside the area.
    every.pointer_moved(0, 100, 100);
    EXPECT_EQ(moves_sent(every), 1u);
    // With a button down the motion is no longer sent as a Move. The release is used by the page
    // and clears button_down.
    every.terminal_button(false);
    every.pointer_moved(0, 110, 100); // a button is held
    EXPECT_EQ(moves_sent(every), 0u);
    EXPECT_TRUE(every.pointer_released(0));
    EXPECT_FALSE(every.button_down);
}

TEST(Hover, AStillPointerChangesAndAllocatesNothing)
{
    Browser browser = with_strip(64, 40);
    browser.wall_map.wall_open = true;
    browser.regions.map_grid = { 300, 50, 1300, 90 };
    browser.wall_map.wall.area = { 270, 100, 1440, 900 };
    // The first move may change the hover and allocate. The second goes to the same point and is
    // the one measured, together with the cursor, since both can run very often.
    browser.pointer_moved(0, 700, 500);
    browser.outputs.clear();
    const std::size_t before = brimtal_base::testing::allocation_count();
    EXPECT_FALSE(browser.pointer_moved(10, 700, 500));
    EXPECT_EQ(browser.cursor(), Cursor::Arrow);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_TRUE(browser.outputs.empty());
}

} // namespace

} // namespace pointer_test
} // namespace interface_core::browser
