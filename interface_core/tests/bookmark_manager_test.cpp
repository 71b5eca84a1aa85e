/*
 * Drives the bookmark manager of a Browser with pointer and key events and compares the requests
 * it queues with exact expected lists. A test starts from open_manager, which loads a page of rows
 * and writes the hit rectangles by hand, because the tests draw nothing. Presses and releases are
 * aimed at those rectangles, and drain then takes the queued outputs in order. The focused field,
 * the row menu and the notice live in browser.bookmarks and are read directly. The edit row has no
 * rectangles until draw_edit_row sets them, so that call must come before a press on its save
 * button.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace bookmark_manager_test {
namespace {

using model_support::drain;
using model_support::out;
using B = output::BookmarkRequest;
using bookmarks::RowKind;
using geometry::Rect;

// Wraps one request in the type the output queue holds, so the expected lists can be written with
// the B kinds alone.
Output request(auto inner)
{
    return Output { Output::BookmarkRequest { { std::move(inner) } } };
}

// press_overlays takes no position and acts where the pointer was last put, so the move has to
// come first. A new_tab of 1 asks for a new tab.
void press(Browser& browser, double x, double y, std::uint8_t new_tab = 0)
{
    browser.pointer_moved(0, x, y);
    browser.press_overlays(new_tab, 0);
}

// A release at another point than the press is what makes a drag; the browser remembers the press
// between the two calls.
void release(Browser& browser, double x, double y)
{
    browser.pointer_moved(0, x, y);
    browser.pointer_released(0);
}

bool key(Browser& browser, Key::Kind kind, std::uint32_t modifiers = 0)
{
    return browser.key(Key::of(kind), modifiers, 0);
}

bool type(Browser& browser, std::string_view text)
{
    return browser.key(Key::typed(text), 0, 0);
}

// Folder 1 shown (path: 1), folders 1 and 20 in the folder pane, rows:
// bookmark 10, folder 20, bookmark 11; the list shows from row 4.
bookmarks::Page page()
{
    bookmarks::Page page;
    page.path = { { 1, 0, "Bookmarks" } };
    page.folders = { { 1, 0, "Bookmarks" }, { 20, 1, "Radio" } };
    // The totals exceed the rows given (two folders of 8, three items of 30), so the page is a
    // window on longer lists and scrolling has somewhere to go.
    page.folder_total = 8;
    page.items = { { 10, false, "News", "ceefax:100", "" }, { 20, true, "Radio", "", "" },
        { 11, false, "Weather", "ceefax:400", "" } };
    page.first_item = 4;
    page.item_total = 30;
    return page;
}

// The manager open and drawn: buttons along the top (y 100 to 130), the
// folder pane at the left (x 100 to 200), rows 40 high from y 200 in the
// list pane, each with edit, move and delete buttons at its right end.
Browser open_manager()
{
    Browser browser = Browser::create(true, 0);
    browser.toggle_bookmarks();
    browser.set_bookmarks(page(), 0);
    // Drops what opening the manager queued, so that a test's expected list begins with its own
    // actions.
    drain(browser);
    bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    // The numbers are left, top, right and bottom: the close button below spans x 860 to 900 and y
    // 100 to 130.
    drawn.panel = { 100, 100, 900, 700 };
    drawn.close = { 860, 100, 900, 130 };
    drawn.search = { 100, 140, 400, 170 };
    drawn.add_bookmark = { 400, 100, 480, 130 };
    drawn.new_folder = { 480, 100, 560, 130 };
    drawn.import_file = { 560, 100, 640, 130 };
    drawn.sort_by_name = { 640, 100, 720, 130 };
    drawn.export_file = { 720, 100, 800, 130 };
    drawn.folder_pane = { 100, 180, 200, 700 };
    drawn.list_pane = { 200, 180, 900, 700 };
    drawn.chips = { { 1, { 100, 200, 200, 220 } }, { 20, { 100, 220, 200, 240 } } };
    double y = 200;
    // The rows come from the view that set_bookmarks filled, so that call has to precede this
    // loop. Their tops are 200, 240 and 280: a press at y 210 meets bookmark 10, at 250 folder 20
    // and at 290 bookmark 11.
    for (const bookmarks::Item& item : browser.bookmarks.bookmarks_view->items) {
        drawn.items.push_back({ { 200, y, 900, y + 40 }, { 780, y, 820, y + 40 }, { 820, y, 860, y + 40 },
            { 860, y, 900, y + 40 }, item.number, item.folder ? RowKind::Folder : RowKind::Bookmark });
        y += 40;
    }
    return browser;
}

void draw_edit_row(Browser& browser)
{
    bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    drawn.name = { 200, 600, 400, 630 };
    drawn.address = { 400, 600, 700, 630 };
    drawn.save = { 700, 600, 800, 630 };
    drawn.cancel = { 800, 600, 900, 630 };
}

TEST(BookmarkManager, AddingABookmarkThroughTheEditRow)
{
    Browser browser = open_manager();
    press(browser, 440, 115); // "Add bookmark"
    draw_edit_row(browser);
    EXPECT_EQ(browser.focused_editor(), &browser.bookmarks.bookmark_name);
    // The spaces at both ends are trimmed before the request is built, so Add carries "News".
    type(browser, " News ");
    EXPECT_TRUE(key(browser, Key::Kind::Tab));
    EXPECT_EQ(browser.focused_editor(), &browser.bookmarks.bookmark_address);
    type(browser, "ceefax:100");
    EXPECT_TRUE(key(browser, Key::Kind::Enter));
    // Tab moves between the two fields without ending the editing, so there is one true and one
    // false. The false comes before the request.
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::Editing { true }), out(Output::Editing { false }),
            request(B::Add { "News", "ceefax:100" }) }));
    EXPECT_FALSE(browser.bookmarks.bookmark_edit);
    EXPECT_EQ(browser.bookmarks.bookmarks_focus, bookmarks::NO_FIELD);
}

TEST(BookmarkManager, NewFolderImportAndChangeSendTrimmedTexts)
{
    Browser browser = open_manager();
    press(browser, 520, 115); // "New folder": Tab keeps the name field
    draw_edit_row(browser);
    type(browser, "Radio ");
    key(browser, Key::Kind::Tab);
    EXPECT_EQ(browser.bookmarks.bookmarks_focus, bookmarks::FIELD_NAME);
    press(browser, 750, 615); // save
    press(browser, 600, 115); // "Import…": the path goes in the address field
    EXPECT_EQ(browser.focused_editor(), &browser.bookmarks.bookmark_address);
    type(browser, "  bookmarks.html ");
    key(browser, Key::Kind::Enter);
    press(browser, 800, 210); // row 10's edit button
    EXPECT_EQ(browser.bookmarks.bookmark_name.text, "News");
    EXPECT_EQ(browser.bookmarks.bookmark_address.text, "ceefax:100");
    // The filled name is not selected and the caret stands at its end, so typing appends and gives
    // "News!".
    type(browser, "!");
    key(browser, Key::Kind::Enter);
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::Editing { true }), out(Output::Editing { false }),
            request(B::AddFolder { "Radio" }), out(Output::Editing { true }), out(Output::Editing { false }),
            request(B::Import { "bookmarks.html" }), out(Output::Editing { true }), out(Output::Editing { false }),
            request(B::Edit { 10, "News!", "ceefax:100" }) }));
}

TEST(BookmarkManager, EscapeEndsTheMoveMenuAndTheEditThenCloses)
{
    Browser browser = open_manager();
    press(browser, 440, 115);
    draw_edit_row(browser);
    EXPECT_TRUE(key(browser, Key::Kind::Escape)); // in the name field: drops the focus and ends the edit
    EXPECT_FALSE(browser.bookmarks.bookmark_edit);
    press(browser, 440, 115);
    press(browser, 300, 650); // elsewhere: the focus goes, the edit stays
    EXPECT_TRUE(browser.bookmarks.bookmark_edit);
    press(browser, 840, 250); // the move menu of folder 20
    EXPECT_EQ(browser.bookmarks.bookmark_row_menu, 20u);
    // Clears the outputs of the presses above, so that the empty queue checked below shows that
    // this Escape sent nothing.
    drain(browser);
    EXPECT_TRUE(key(browser, Key::Kind::Escape));
    EXPECT_FALSE(browser.bookmarks.bookmark_row_menu);
    EXPECT_FALSE(browser.bookmarks.bookmark_edit);
    EXPECT_TRUE(browser.bookmarks.bookmarks_open);
    EXPECT_TRUE(drain(browser).empty());
    EXPECT_TRUE(key(browser, Key::Kind::Escape));
    EXPECT_FALSE(browser.bookmarks.bookmarks_open);
    EXPECT_EQ(drain(browser), (std::vector { request(B::Shown { false }) }));
    // With the manager closed, Escape is no longer used and the call returns false.
    EXPECT_FALSE(key(browser, Key::Kind::Escape));
}

TEST(BookmarkManager, ReleaseOpensWithinFourPixelsAndMovesBeyond)
{
    Browser browser = open_manager();
    press(browser, 300, 210);
    // Four right and four up is about 5.7 in a straight line yet still counts as a click, so the
    // limit applies to each axis alone.
    release(browser, 304, 206);
    // Opening a bookmark in the same tab also closes the manager, after the Open request.
    EXPECT_EQ(drain(browser), (std::vector { request(B::Open { 10, false }), request(B::Shown { false }) }));
    EXPECT_FALSE(browser.bookmarks.bookmarks_open);

    browser = open_manager();
    press(browser, 300, 210, 1);
    release(browser, 300, 214); // a new tab keeps the manager
    press(browser, 300, 250);
    release(browser, 300, 250); // a folder opens
    EXPECT_EQ(drain(browser), (std::vector { request(B::Open { 10, true }), request(B::OpenFolder { 20 }) }));

    press(browser, 300, 210);
    release(browser, 305, 290); // onto the third drawn row: position 4 + 2
    press(browser, 300, 210);
    // A chip gives no position among the folder's items, so the bookmark goes to the end.
    release(browser, 150, 230); // onto folder 20's chip
    press(browser, 300, 250);
    release(browser, 150, 230); // folder 20 onto its own chip
    press(browser, 300, 210);
    release(browser, 500, 690); // nowhere
    // Four drags give two requests: a folder dropped on itself and a drop below the last row are
    // both ignored.
    EXPECT_EQ(drain(browser),
        (std::vector { request(B::Move { 10, 1, 6 }), request(B::Move { 10, 20, B::AT_END }) }));
}

TEST(BookmarkManager, ButtonsChipsAndTheMoveMenu)
{
    Browser browser = open_manager();
    press(browser, 680, 115);
    press(browser, 760, 115);
    press(browser, 150, 230);
    press(browser, 880, 290); // row 11's delete button
    press(browser, 840, 290); // its move button
    // The targets belong to the open move menu, so they are set after the press that opens it and
    // before the one that chooses.
    browser.bookmarks.bookmarks_regions.move_targets = { { 20, { 600, 300, 700, 320 } } };
    press(browser, 650, 310);
    EXPECT_FALSE(browser.bookmarks.bookmark_row_menu);
    EXPECT_EQ(drain(browser),
        (std::vector { request(B::Sort {}), request(B::Export {}), request(B::OpenFolder { 20 }),
            request(B::Remove { 11 }), request(B::Move { 11, 20, B::AT_END }) }));

    press(browser, 880, 115); // close
    EXPECT_EQ(drain(browser), (std::vector { request(B::Shown { false }) }));
}

TEST(BookmarkManager, NoticesKeepTheirFirstTimeAndUndoForgetsThem)
{
    Browser browser = open_manager();
    bookmarks::Page removed = page();
    removed.undo_notice = "Removed News";
    browser.set_bookmarks(removed, 1000);
    // The same text at a later time keeps the stamp 1000, so repeated pages do not prolong a
    // notice.
    browser.set_bookmarks(removed, 5000);
    EXPECT_EQ(browser.bookmarks.bookmark_notice, (bookmarks::Notice { "Removed News", 1000 }));
    EXPECT_EQ(browser.frame_interval(3000), 8000u); // the pacing wakes when it ends
    removed.undo_notice = "Removed Radio";
    browser.set_bookmarks(removed, 6000);
    EXPECT_EQ(browser.bookmarks.bookmark_notice, (bookmarks::Notice { "Removed Radio", 6000 }));
    browser.bookmarks.bookmarks_regions.undo = { 700, 650, 800, 680 };
    press(browser, 750, 660);
    // The press forgets the notice at once, without waiting for a new page.
    EXPECT_FALSE(browser.bookmarks.bookmark_notice);
    EXPECT_EQ(drain(browser), (std::vector { request(B::Restore {}) }));
    browser.set_bookmarks(removed, 7000);
    browser.set_bookmarks(page(), 8000); // nothing can be put back any more
    EXPECT_FALSE(browser.bookmarks.bookmark_notice);
}

TEST(BookmarkManager, SearchWheelAndShortcuts)
{
    Browser browser = open_manager();
    press(browser, 200, 150);
    type(browser, " tv");
    key(browser, Key::Kind::Home);
    EXPECT_TRUE(key(browser, Key::Kind::Enter));
    // Here the request comes before the end of editing, the reverse of the edit row. Home stayed
    // with the field and sent nothing.
    EXPECT_EQ(drain(browser),
        (std::vector {
            out(Output::Editing { true }), request(B::Search { "tv" }), out(Output::Editing { false }) }));

    browser.pointer_moved(0, 150, 400);
    EXPECT_TRUE(browser.scroll_by(0, 30)); // the folder pane: 0 to 3
    browser.pointer_moved(0, 500, 400);
    // Scrolling only asks for a window; the view changes when a page arrives. So this request
    // starts from folder row 0 again, not from the 3 asked for before.
    EXPECT_TRUE(browser.scroll_by(0, -30)); // the list pane: 4 to 1
    bookmarks::Page last = page();
    last.first_item = 29;
    browser.set_bookmarks(last, 0);
    // Row 29 is the last of 30, so the wheel is used but no request is queued.
    EXPECT_TRUE(browser.scroll_by(0, 30)); // already at the last row
    EXPECT_EQ(drain(browser), (std::vector { request(B::Window { 3, 4 }), request(B::Window { 0, 1 }) }));

    // Both shortcuts toggle the manager: the first closes it and the second opens it again.
    EXPECT_TRUE(browser.key(Key::typed("o"), COMMAND | SHIFT, 0));
    EXPECT_TRUE(browser.key(Key::typed("b"), COMMAND | OPTION, 0));
    EXPECT_FALSE(browser.key(Key::typed("o"), COMMAND, 0));
    EXPECT_EQ(drain(browser), (std::vector { request(B::Shown { false }), request(B::Shown { true }) }));
}

TEST(BookmarkManager, PressAndReleaseOnARowAllocateNothingButTheRequest)
{
    Browser browser = open_manager();
    // Room in the queue is made beforehand, as a growing vector would itself allocate and spoil
    // the count.
    browser.outputs.reserve(16);
    browser.pointer_moved(0, 300, 250);
    const std::size_t before = brimtal_base::testing::allocation_count();
    browser.press_overlays(0, 0);
    // One pixel of movement stays a click, so the row opens as a folder and no drag is made.
    browser.pointer_moved(0, 301, 251);
    browser.pointer_released(0);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(browser.outputs, (std::vector { request(B::OpenFolder { 20 }) }));
}

} // namespace

} // namespace bookmark_manager_test
} // namespace interface_core::browser
