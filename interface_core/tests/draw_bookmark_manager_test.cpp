// The bookmark manager's drawing through the recording canvas: the head,
// the folder tree and its open folder, the path line, the edit form of each
// kind, the items with their controls, the "Move…" menu, the footer's undo
// offer, presses on what was drawn, and warm redraws.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/draw/bookmark_manager.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core {
namespace draw_bookmark_manager_test {
namespace {

using browser::Browser;
using browser::Output;
using browser::bookmarks::EditMode;
using browser::bookmarks::Folder;
using browser::bookmarks::Item;
using browser::bookmarks::RowKind;
using geometry::Rect;
using testing::RecordingCanvas;
using testing::lookups::has_fill;
using testing::lookups::has_text;
using testing::lookups::text_of;
using theme::rgb;
namespace call = testing::call;
using B = browser::output::BookmarkRequest;

// The content area of a 1,440 x 900 window without the bookmarks bar: the
// panel is (270, 159, 1170, 839), x0 = 290, x1 = 1150, the body from 261
// to 779.
constexpr Rect WINDOW_CONTENT { 8, 106, 1432, 892 };
// The panel is 900 by 680 and centred in the content: the middle is (8 + 1432) / 2 = 720, so it
// starts at 720 - 450 = 270, and a margin of 20 on each side gives 290 and 1150.
constexpr double X0 = 290;
constexpr double X1 = 1150;
constexpr double BT = 261;
constexpr double BB = 779;

const theme::Colour ACCENT = rgb(0x1A3CFF);

// Folders are id, depth and name in tree order, so the second "News" (5) lies under "Radio" and
// the first (3) under "Teletext". The path ends at 3, which makes that the open folder. The ids
// matter because the names alone do not tell the two apart.
browser::bookmarks::Page manager_page()
{
    browser::bookmarks::Page page;
    page.folders = { { 1, 0, "Bookmarks" }, { 2, 1, "Teletext" }, { 3, 2, "News" }, { 4, 1, "Radio" },
        { 5, 2, "News" } };
    page.path = { { 1, 0, "Bookmarks" }, { 2, 1, "Teletext" }, { 3, 2, "News" } };
    page.items = { { 20, true, "Archive", "", "" }, { 21, false, "Teefax 100", "teefax:1/100", "" },
        { 22, false, "Ceefax 302", "ceefax:1/302", "Bookmarks / Sport" } };
    return page;
}

Browser open_manager(browser::bookmarks::Page page)
{
    Browser browser = Browser::create(true, 0);
    browser.toggle_bookmarks();
    browser.set_bookmarks(std::move(page), 0);
    // Opening the panel queues messages; they are cleared so that a later test can count only its
    // own.
    browser.outputs.clear();
    browser.content = WINDOW_CONTENT;
    return browser;
}

// Drawing also writes the regions back into the browser, which is why it is not const. Tests read
// those regions afterwards, and a new call replaces them.
RecordingCanvas draw(Browser& browser, std::uint64_t now = 0)
{
    RecordingCanvas canvas;
    browser::draw::draw_bookmark_manager(browser, canvas, now);
    return canvas;
}

TEST(DrawBookmarkManager, LaysOutTheHeadAndTheBody)
{
    Browser browser = open_manager(manager_page());
    const RecordingCanvas canvas = draw(browser);
    const auto& drawn = browser.bookmarks.bookmarks_regions;
    EXPECT_EQ(drawn.panel, (Rect { 270, 159, 1170, 839 }));
    // Buttons are laid out from the right edge, 120 wide and 8 apart, so the second one ends at X1
    // - 128 and starts at X1 - 248. The search field takes what is left, up to 8 before the last
    // button.
    EXPECT_EQ(drawn.close, (Rect { X1 - 32, 179, X1, 211 }));
    EXPECT_EQ(drawn.export_file, (Rect { X1 - 120, 221, X1, 253 }));
    EXPECT_EQ(drawn.import_file, (Rect { X1 - 248, 221, X1 - 128, 253 }));
    EXPECT_EQ(drawn.sort_by_name, (Rect { X1 - 376, 221, X1 - 256, 253 }));
    EXPECT_EQ(drawn.add_bookmark, (Rect { X1 - 504, 221, X1 - 384, 253 }));
    EXPECT_EQ(drawn.new_folder, (Rect { X1 - 632, 221, X1 - 512, 253 }));
    EXPECT_EQ(drawn.search, (Rect { X0, 221, X1 - 640, 253 }));
    EXPECT_TRUE(has_text(canvas, "Import\u2026"));
    EXPECT_TRUE(has_text(canvas, "Search bookmarks"));
    // The folder pane is 240 wide with a gap of 8 after it, and the one-pixel divider runs through
    // the middle of that gap, at 244. The list starts 32 lower to leave room for the path line.
    EXPECT_EQ(drawn.folder_pane, (Rect { X0, BT, X0 + 240, BB }));
    EXPECT_EQ(drawn.list_pane, (Rect { X0 + 248, BT + 32, X1, BB }));
    EXPECT_TRUE(has_fill(canvas, Rect { X0 + 243.5, BT, X0 + 244.5, BB }, rgb(0x3A3C42)));
    // Without an edit form or an undo offer their regions stay empty, and an empty rectangle holds
    // no point, so they cannot be pressed.
    EXPECT_EQ(drawn.name, Rect {});
    EXPECT_EQ(drawn.save, Rect {});
    EXPECT_EQ(drawn.undo, Rect {});

    // Tree rows, then the path's segments.
    ASSERT_EQ(drawn.chips.size(), 5U + 3U);
    // Tree rows are 30 high, so the third folder starts 60 below the body's top. Index 5 is the
    // first path segment, which follows the five tree rows.
    EXPECT_EQ(drawn.chips[2].id, 3U);
    EXPECT_EQ(drawn.chips[2].rect, (Rect { X0, BT + 60, X0 + 240, BT + 90 }));
    EXPECT_EQ(drawn.chips[5].id, 1U);
    EXPECT_EQ(drawn.chips[5].rect.x0, X0 + 248);
    const auto news = canvas.of<call::Polygon>()[2].points;
    EXPECT_EQ(news[1], (geometry::Point { X0 + 28 + 12 + 2, BT + 75 })); // depth 2: 14 a level
    const auto name = text_of(canvas, "Teletext");
    ASSERT_TRUE(name);
    // "Teletext" is drawn in the tree and in the path; this is the tree's, 14 in for depth 1 and
    // another 24 to clear the triangle.
    EXPECT_EQ(name->rect.x0, X0 + 14 + 24);

    // A closed panel draws nothing and also resets its regions, so presses cannot hit controls
    // left from the last drawing.
    browser.bookmarks.bookmarks_open = false;
    EXPECT_TRUE(draw(browser).calls.empty());
    EXPECT_EQ(browser.bookmarks.bookmarks_regions, browser::bookmarks::BookmarksRegions {});
}

TEST(DrawBookmarkManager, OnlyThePathsFolderIsCurrent)
{
    // Two folders named "News" at depth 2, under different parents: the
    // open one is told by its id.
    Browser browser = open_manager(manager_page());
    const RecordingCanvas canvas = draw(browser);
    // A tree row is recognised by its exact rectangle, so a fill of the same colour elsewhere does
    // not count. Folder 5 is the fifth row and starts at 4 * 30 = 120.
    const auto accented = [&](double y) { return has_fill(canvas, Rect { X0, y, X0 + 240, y + 30 }, ACCENT); };
    EXPECT_TRUE(accented(BT + 60));   // folder 3
    EXPECT_FALSE(accented(BT + 120)); // folder 5, also "News" at depth 2
    EXPECT_FALSE(accented(BT));

    // A hovered row that is not the open folder shows the hover.
    browser.pointer = geometry::Point { X0 + 100, BT + 125 };
    const RecordingCanvas hovered = draw(browser);
    EXPECT_TRUE(has_fill(hovered, Rect { X0, BT + 120, X0 + 240, BT + 150 }, rgb(0x24262B)));
}

TEST(DrawBookmarkManager, ASearchShowsNoCurrentFolder)
{
    browser::bookmarks::Page page = manager_page();
    // The page still carries its path, so it is the search text alone that removes the path
    // segments and the open folder's accent.
    page.search = "sea";
    page.items.clear();
    Browser browser = open_manager(std::move(page));
    browser.bookmarks.bookmarks_focus = browser::bookmarks::FIELD_SEARCH;
    const RecordingCanvas canvas = draw(browser);
    // Only fills as wide as the folder pane are tree rows; the accent may be used elsewhere.
    for (const call::Fill& fill : canvas.of<call::Fill>())
        EXPECT_FALSE(fill.colour == ACCENT && fill.rect.x0 == X0 && fill.rect.x1 == X0 + 240);
    EXPECT_TRUE(has_text(canvas, "Bookmarks that match \u201csea\u201d"));
    EXPECT_EQ(browser.bookmarks.bookmarks_regions.chips.size(), 5U); // no path segments
    const auto empty = text_of(canvas, "No bookmark matches");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->colour, rgb(0xA8ABB3));
    EXPECT_FALSE(has_text(canvas, "Search bookmarks")); // focused: no hint

    // With the search gone and still no items, the notice changes to the one for an empty folder.
    browser.bookmarks.bookmarks_view->search.clear();
    EXPECT_TRUE(has_text(draw(browser), "This folder is empty"));
}

TEST(DrawBookmarkManager, ATreeLongerThanTheBodyRecordsOnlyItsDrawnRows)
{
    browser::bookmarks::Page page;
    for (std::uint32_t i = 0; i < 30; ++i)
        page.folders.push_back({ 100 + i, 0, "Folder " + std::to_string(i) });
    Browser browser = open_manager(std::move(page));
    const RecordingCanvas canvas = draw(browser);
    // (779 - 261) / 30: seventeen rows.
    ASSERT_EQ(browser.bookmarks.bookmarks_regions.chips.size(), 17U);
    // Seventeen rows from id 100 end at 116. "Folder 17" is not recorded at all, so rows that do
    // not fit are skipped and not merely clipped.
    EXPECT_EQ(browser.bookmarks.bookmarks_regions.chips.back().id, 116U);
    EXPECT_FALSE(has_text(canvas, "Folder 17"));
}

// One kind of edit form and what it should draw. An empty rectangle means that the field is
// absent, and an empty hint that there is none to look for.
struct FormCase {
    EditMode mode;
    std::string_view save;
    Rect name;
    Rect address;
    std::string_view name_hint;
    std::string_view address_hint;
};

TEST(DrawBookmarkManager, TheEditFormOfEachKind)
{
    constexpr double L = X0 + 248;
    // The fields share the space up to 8 before the save button: 966 - 538 = 428. With two fields
    // the name takes 0.4 of it, 171.2, and the address starts 8 after that; a single field takes
    // it all.
    constexpr double W = (X1 - 176 - 8) - L;
    constexpr double FY = BT + 32;
    const FormCase cases[] = {
        { EditMode::Add, "Save", { L, FY, L + 0.4 * W, FY + 32 }, { L + 8 + 0.4 * W, FY, L + W, FY + 32 }, "Name",
            "Address" },
        { EditMode::NewFolder, "Save", { L, FY, L + W, FY + 32 }, {}, "The folder's name", "" },
        { EditMode::Import, "Import", {}, { L, FY, L + W, FY + 32 }, "", "The file's path" },
        { EditMode::Change, "Save", { L, FY, L + 0.4 * W, FY + 32 }, { L + 8 + 0.4 * W, FY, L + W, FY + 32 },
            "Name", "Address" },
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Browser browser = open_manager(manager_page());
        // The form is set directly and not through start_bookmark_edit, so no field has the focus
        // and both hints are drawn.
        browser.bookmarks.bookmark_edit = browser::bookmarks::Edit { c.mode, 0 };
        const RecordingCanvas canvas = draw(browser);
        const auto& drawn = browser.bookmarks.bookmarks_regions;
        EXPECT_EQ(drawn.cancel, (Rect { X1 - 84, FY, X1, FY + 32 }));
        EXPECT_EQ(drawn.save, (Rect { X1 - 176, FY, X1 - 92, FY + 32 }));
        EXPECT_TRUE(has_fill(canvas, drawn.save, ACCENT));
        EXPECT_TRUE(has_text(canvas, c.save));
        EXPECT_EQ(drawn.name, c.name);
        EXPECT_EQ(drawn.address, c.address);
        EXPECT_TRUE(c.name_hint.empty() || has_text(canvas, c.name_hint));
        EXPECT_TRUE(c.address_hint.empty() || has_text(canvas, c.address_hint));
        // The form pushes the list down by its own height of 32 and a gap of 8, from 32 to 72
        // below the body's top.
        EXPECT_EQ(drawn.list_pane.y0, BT + 72);
        // This checks both ways: a form with a name field must fill its background, and the import
        // form, which has none, must not draw an empty fill.
        EXPECT_EQ(has_fill(canvas, c.name, rgb(0xF4F4F4)), c.name != Rect {});
    }

    // A focused field shows no hint.
    Browser browser = open_manager(manager_page());
    // Starting the edit this way puts the focus in the name field, so only the address still shows
    // its hint.
    browser.start_bookmark_edit(EditMode::Add, 0, {}, {});
    const RecordingCanvas focused = draw(browser);
    EXPECT_FALSE(has_text(focused, "Name"));
    EXPECT_TRUE(has_text(focused, "Address"));
}

TEST(DrawBookmarkManager, ItemsWithTheirControls)
{
    Browser browser = open_manager(manager_page());
    // The list starts at BT + 32 and its rows are 30 high, so 35 below its top is in the second
    // row, item 21.
    browser.pointer = geometry::Point { 700, BT + 32 + 35 }; // over item 21
    const RecordingCanvas canvas = draw(browser);
    const auto& items = browser.bookmarks.bookmarks_regions.items;
    ASSERT_EQ(items.size(), 3U);
    const double y = BT + 32 + 30;
    EXPECT_EQ(items[1].row, (Rect { X0 + 248, y, X1, y + 30 }));
    // The controls touch each other from the right edge inwards: remove is 32 wide, edit 56 and
    // move 64.
    EXPECT_EQ(items[1].edit, (Rect { X1 - 88, y, X1 - 32, y + 30 }));
    EXPECT_EQ(items[1].move, (Rect { X1 - 152, y, X1 - 88, y + 30 }));
    EXPECT_EQ(items[1].remove, (Rect { X1 - 32, y, X1, y + 30 }));
    EXPECT_EQ(items[0].kind, RowKind::Folder);
    EXPECT_EQ(items[1].kind, RowKind::Bookmark);
    EXPECT_TRUE(has_fill(canvas, items[1].row, rgb(0x24262B)));
    // The controls of the hovered row only.
    EXPECT_EQ(std::ranges::count_if(canvas.of<call::Text>(), [](const call::Text& t) { return t.text == "Edit"; }), 1);
    // An item that carries its folder's path shows it after the address, joined by a middle dot.
    const auto address = text_of(canvas, "ceefax:1/302  \u00b7  Bookmarks / Sport");
    ASSERT_TRUE(address);
    const double c0 = X0 + 256;
    // The text ends 8 before the move control, at 990, and starts 8 inside the list, at 546. The
    // address takes the right half, from (546 + 990) / 2 = 768.
    const double ce = X1 - 160;
    EXPECT_EQ(address->rect.x0, (c0 + ce) / 2);
    EXPECT_EQ(address->rect.x1, ce);
    EXPECT_TRUE(has_text(canvas, "teefax:1/100"));
    const auto folder = text_of(canvas, "Archive");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->rect.x0, c0 + 16);

    // A drag past four pixels accents the dragged row.
    browser.bookmarks.bookmark_drag
        = browser::bookmarks::Drag { 22, RowKind::Bookmark, { 700, y + 45 }, false };
    // Five pixels along one axis count as a drag. Below, three pixels on both axes do not,
    // although that is about 4.2 in a straight line.
    browser.pointer = geometry::Point { 700, y + 40 };
    EXPECT_TRUE(has_fill(draw(browser), items[2].row, ACCENT));
    browser.pointer = geometry::Point { 703, y + 42 };
    EXPECT_FALSE(has_fill(draw(browser), items[2].row, ACCENT));
}

TEST(DrawBookmarkManager, TheMoveMenu)
{
    // Item 21's menu: every folder but itself, below its "Move…".
    Browser browser = open_manager(manager_page());
    browser.bookmarks.bookmark_row_menu = 21;
    RecordingCanvas canvas = draw(browser);
    // This reference stays bound to the browser's regions, so the checks further down see the
    // targets of the latest drawing.
    auto& targets = browser.bookmarks.bookmarks_regions.move_targets;
    const double y = BT + 32 + 60;
    ASSERT_EQ(targets.size(), 5U);
    // The menu hangs from the bottom of item 21's row, is 260 wide and ends where the move control
    // ends. All five folders are offered, because a bookmark's id excludes none of them.
    EXPECT_EQ(targets[0].rect, (Rect { X1 - 88 - 260, y, X1 - 88, y + 30 }));
    EXPECT_TRUE(has_fill(canvas, Rect { X1 - 348, y, X1 - 88, y + 150 }, rgb(0x0C0C10)));
    // No pointer is set here, so an open menu alone is enough to keep its row's controls drawn.
    EXPECT_EQ(std::ranges::count_if(canvas.of<call::Text>(), [](const call::Text& t) { return t.text == "Edit"; }), 1);

    // A folder item is not its own destination; with no other folder, the notice.
    browser::bookmarks::Page lonely;
    // The only folder has the same id as the item to be moved, so nothing is left to choose.
    lonely.folders = { { 20, 0, "Archive" } };
    lonely.items = { { 20, true, "Archive", "", "" } };
    browser.set_bookmarks(std::move(lonely), 0);
    browser.bookmarks.bookmark_row_menu = 20;
    canvas = draw(browser);
    EXPECT_TRUE(targets.empty());
    EXPECT_TRUE(has_text(canvas, "No other folder to move it into"));

    // Near the bottom with more destinations than fit: k rows, from the list's top.
    browser::bookmarks::Page crowded;
    for (std::uint32_t i = 0; i < 30; ++i) {
        crowded.folders.push_back({ 100 + i, 0, "Folder " + std::to_string(i) });
        crowded.items.push_back({ 200 + i, false, "Item " + std::to_string(i), "teefax:1/100", "" });
    }
    browser.set_bookmarks(std::move(crowded), 0);
    browser.bookmarks.bookmark_row_menu = 215; // the sixteenth and last drawn item
    canvas = draw(browser);
    // With 486 pixels for the list, sixteen whole rows fit, so the drawn items are 200 to 215.
    ASSERT_EQ(browser.bookmarks.bookmarks_regions.items.size(), 16U);
    ASSERT_EQ(targets.size(), 16U); // floor((787 - 293) / 30)
    // Item 215's row ends at 293 + 480 = 773, which leaves no room for a row below it. The menu
    // therefore starts at the list's top and offers only the first sixteen folders, up to id 115.
    EXPECT_EQ(targets.front().rect.y0, BT + 32);
    EXPECT_EQ(targets.back().rect.y1, BT + 32 + 480);
    EXPECT_EQ(targets.back().id, 115U);

    // A menu whose item is not drawn is closed.
    browser.bookmarks.bookmark_row_menu = 229;
    (void)draw(browser);
    // Drawing itself clears the menu's state here, so the menu does not come back when its item is
    // drawn again later.
    EXPECT_FALSE(browser.bookmarks.bookmark_row_menu);
    EXPECT_TRUE(targets.empty());
}

TEST(DrawBookmarkManager, TheUndoOfferLastsTenSeconds)
{
    browser::bookmarks::Page page = manager_page();
    page.undo_notice = "Removed \u201cTeefax 100\u201d";
    page.notice = "3 bookmarks";
    Browser browser = open_manager(manager_page());
    // The time given with the page starts the offer's ten seconds, so the limits below are counted
    // from 5,000.
    browser.set_bookmarks(page, 5000);

    RecordingCanvas canvas = draw(browser, 5000 + 9999);
    // The offer sits in the footer, 8 below the body, and takes the place of the ordinary notice
    // while it lasts.
    EXPECT_EQ(browser.bookmarks.bookmarks_regions.undo, (Rect { X1 - 84, 787, X1, 819 }));
    const auto offer = text_of(canvas, "Removed \u201cTeefax 100\u201d");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->rect.x1, X1 - 92);
    EXPECT_FALSE(has_text(canvas, "3 bookmarks"));

    // The limit is exclusive: at 9,999 the offer is still there, at exactly 10,000 it is gone and
    // the notice appears.
    canvas = draw(browser, 5000 + 10000);
    EXPECT_EQ(browser.bookmarks.bookmarks_regions.undo, Rect {});
    EXPECT_TRUE(has_text(canvas, "3 bookmarks"));

    // A start later than now counts as no time at all.
    EXPECT_TRUE(has_text(draw(browser, 1000), "Undo"));
}

TEST(DrawBookmarkManager, PressesActOnWhatWasDrawn)
{
    Browser browser = open_manager(manager_page());
    (void)draw(browser);
    // The fourth chip is the tree row of "Radio", whose id 4 must come back in the request. Its
    // rectangle is taken from a real drawing, so this joins drawing and input.
    const Rect radio = browser.bookmarks.bookmarks_regions.chips[3].rect;
    browser.pointer_moved(0, radio.x0 + 5, radio.y0 + 5);
    EXPECT_EQ(browser.press_overlays(0, 0), browser::Handled::Used);
    // One message in all: moving the pointer over the row sends nothing by itself.
    ASSERT_EQ(browser.outputs.size(), 1U);
    EXPECT_EQ(browser.outputs[0], (Output { Output::BookmarkRequest { { B::OpenFolder { 4 } } } }));
}

// A canvas that meets the drawing code's needs but keeps nothing. The recording canvas stores its
// calls and would allocate, which would hide what the drawing itself allocates. Widths are counted
// in bytes here, which is enough because no position is checked.
struct QuietCanvas {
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

TEST(DrawBookmarkManager, AWarmRedrawAllocatesNothing)
{
    for (const bool searching : { false, true }) {
        SCOPED_TRACE(searching);
        browser::bookmarks::Page page = manager_page();
        // The long name and search do not fit a small string, so a copy made while drawing would
        // show up in the count.
        page.path[2].name = "A folder name much longer than any small string";
        if (searching) page.search = "a search longer than a small string";
        page.undo_notice = "Removed";
        Browser browser = open_manager(std::move(page));
        // The menu, the form and the undo offer are all active at once, so a single redraw passes
        // through their code as well as the list's.
        browser.bookmarks.bookmark_row_menu = 22;
        browser.start_bookmark_edit(EditMode::Add, 0, "Name", "teefax:1/100");
        browser.pointer = geometry::Point { 700, 330 };
        QuietCanvas canvas;
        // The first drawing may allocate, as buffers grow to their size; only the second, with the
        // same state and time, is measured.
        browser::draw::draw_bookmark_manager(browser, canvas, 100);
        const std::size_t before = brimtal_base::testing::allocation_count();
        browser::draw::draw_bookmark_manager(browser, canvas, 100);
        EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
        // Confirms that the measured redraw really laid out the items and did not stay free of
        // allocation by drawing nothing.
        EXPECT_EQ(browser.bookmarks.bookmarks_regions.items.size(), 3U);
    }
}

} // namespace

} // namespace draw_bookmark_manager_test
} // namespace interface_core
