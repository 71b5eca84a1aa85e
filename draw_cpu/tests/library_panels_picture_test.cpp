// The history panel, the bookmark manager and the bookmark pop-up in a
// whole 1,440 x 900 window (the painter's begin, draw_browser, render),
// checked at a few pixels and compared with the reference pictures in
// pictures/. A picture that differs is written beside the test's output with
// a difference picture (differing pixels red over the dimmed frame); a
// missing reference is written there too, to be looked at and committed.
#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/frame_png.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace library_panels_picture_test {

namespace {

using interface_core::browser::Browser;
using interface_core::browser::StarMessage;
using interface_core::geometry::Point;
namespace history = interface_core::browser::history;
namespace bookmarks = interface_core::browser::bookmarks;

// The tests' pixel positions and rectangles are fixed numbers for a window of this size at scale
// 1.0; another size needs new numbers and new references.
constexpr std::uint16_t WIDTH = 1440;
constexpr std::uint16_t HEIGHT = 900;
// A fixed time for every frame, so that the pictures don't depend on the clock.
constexpr std::uint64_t NOW = 100'000;
// A channel of the pictures differs by at most this much...
constexpr int CHANNEL_TOLERANCE = 24;
// ...at all but this many pixels (text edges may round differently).
constexpr std::size_t PIXELS_ALLOWED = 64;

// The frame is read row by row: (310, 500) in a window 1440 wide is element 500 * 1440 + 310 =
// 720310. The top byte is masked off so that results compare with plain 0xRRGGBB values. Nothing
// checks the range, so x and y must lie inside the frame.
std::uint32_t pixel(const draw_cpu::Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

// A window of one tab without the bookmarks bar, the pointer away.
Browser window()
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    // The same number stands in the tab's second field and in the address below; keep the three in
    // step.
    channel.number = 3;
    channel.slots[0] = { "Index", 2 };
    browser.set_channel(std::move(channel));
    browser.tab_strip.tabs = { { 0, 3, 0, "Teefax", "teefax" } };
    browser.strip.address = "teefax:3/100";
    browser.strip.title = "teefax";
    browser.wall_map.wall_open = true;
    browser.wall_map.map_folded = true;
    return browser;
}

// The order matters: begin sets up the frame, draw_browser draws into it, and render must finish
// before pixel() reads it. Drawing also leaves the hit regions in the browser, which the tests use
// to place the pointer for a second render.
void render(draw_cpu::Painter& painter, Browser& browser)
{
    painter.begin(WIDTH, HEIGHT, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, NOW, WIDTH, HEIGHT);
    browser.outputs.clear();
    painter.render();
}

// Compares channel by channel, so small differences don't add up: 0x3A (58) against 0x52 (82)
// still passes, 83 fails. The loop stops after three channels and ignores the top byte.
bool near(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > CHANNEL_TOLERANCE) return false;
    }
    return true;
}

// Compares the frame with pictures/<name>.png.
void expect_like_reference(draw_cpu::Painter& painter, const std::string& name)
{
    // Written before anything is compared, so the failure messages below can name a picture to
    // look at even when there is no reference.
    const std::string written = draw_cpu::testing::write_frame_png(painter, name);
    EXPECT_FALSE(written.empty());
    const std::string reference = std::string(BRIMTAL_SOURCE_DIR) + "/draw_cpu/tests/pictures/" + name + ".png";
    cairo_surface_t* surface = cairo_image_surface_create_from_png(reference.c_str());
    // Cairo reports an unreadable file through the surface's status, not a null pointer, and such
    // a surface is still destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        ADD_FAILURE() << "no reference picture " << reference << "; this frame is " << written;
        return;
    }
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The loop runs to the reference's size while pixel() indexes by the painter's, so the two
    // must agree. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(w, painter.width);
    ASSERT_EQ(h, painter.height);
    std::vector<std::uint32_t> difference(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::size_t differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stepped by cairo's stride, which may be longer than w * 4 bytes. Copying
            // the four bytes gives the pixel as a native 32-bit word, the layout the painter's
            // frame is compared in.
            std::uint32_t expected = 0;
            std::memcpy(&expected, data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride)
                    + static_cast<std::size_t>(x) * 4,
                4);
            const std::uint32_t actual = pixel(painter, x, y);
            const bool same = near(expected & 0xFFFFFF, actual);
            if (!same) ++differing;
            // Matching pixels are dimmed to a quarter; the mask removes bits shifted in from the
            // neighbouring channel: 0x1A3CFF becomes 0x060F3F.
            difference[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]
                = same ? (actual >> 2) & 0x3F3F3F : 0xFF0000;
        }
    cairo_surface_destroy(surface);
    EXPECT_LE(differing, PIXELS_ALLOWED) << name << " differs from its reference at " << differing
                                         << " pixels; see " << written;
    // EXPECT_LE doesn't end the function, so this return keeps a passing comparison, up to and
    // including 64 pixels, from writing a difference picture.
    if (differing <= PIXELS_ALLOWED) return;
    const std::string path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/" + name + "_difference.png";
    // The surface borrows the vector's memory without copying it, so it has to be destroyed while
    // the vector still exists. The rows are packed, hence a stride of w * 4.
    cairo_surface_t* out = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(difference.data()),
        CAIRO_FORMAT_RGB24, w, h, w * 4);
    cairo_surface_write_to_png(out, path.c_str());
    cairo_surface_destroy(out);
}

// Thirty rows numbered from 1000, so the row at index i has number 1000 + i; the test finds the
// starred row 1003 at index 3.
history::Page busy_history()
{
    history::Page page;
    page.first = 40;
    page.total = 512;
    page.notice = "History is kept for 90 days";
    const char* const titles[] = { "News", "Weather", "Sport", "TV listings", "Travel", "Finance" };
    for (std::uint32_t i = 0; i < 30; ++i) {
        history::Row row;
        row.number = 1000 + i;
        // Only the first row of each day gets a day text: rows 0 to 4 fall under the first, the
        // rest under the second.
        if (i == 0) row.day = "Today: Monday 14 December";
        if (i == 5) row.day = "Yesterday: Sunday 13 December";
        row.time = i < 5 ? "10:4" + std::to_string(i) : "21:1" + std::to_string(i % 10);
        row.title = "Teefax";
        // The page number holds its decimal digits as hex digits, while the address spells them
        // out: row 3 gives 0x130 here and "teefax:3/130" below.
        row.page = static_cast<std::uint16_t>(0x100 + 0x10 * (i % 8));
        row.second = titles[i % 6];
        row.address = "teefax:3/" + std::to_string(100 + 10 * (i % 8));
        row.starred = i == 3;
        page.rows.push_back(std::move(row));
    }
    for (std::uint32_t i = 0; i < 6; ++i)
        page.closed.push_back({ 50 + i, i == 1 ? "Ceefax 302: football results from the weekend" : "Teefax 10" + std::to_string(i) });
    return page;
}

TEST(LibraryPanelsPicture, HistoryPanel)
{
    draw_cpu::Painter painter;
    Browser browser = window();
    browser.show_history(true);
    browser.set_history(busy_history());
    render(painter, browser);
    // The panel over (310, 159, 1130, 839).
    EXPECT_EQ(pixel(painter, 310, 500), 0x3A3C42U); // its left edge
    EXPECT_EQ(pixel(painter, 945, 237), 0xF4F4F4U); // the search field's ground
    EXPECT_EQ(pixel(painter, 964, 228), 0x0C0C10U); // "Clear history…"
    EXPECT_EQ(pixel(painter, 700, 500), 0x000000U); // the panel's ground between texts
    expect_like_reference(painter, "history_panel");

    // The chooser open, two rows selected, the starred row's menu with the
    // pointer on its second item.
    browser.history.clear_menu_open = true;
    browser.history.clear_history = true;
    browser.history.history_selected = { 1001, 1003 };
    browser.history.history_row_menu = 1003;
    // The first render is needed for its hit regions: the pointer is placed from the row's menu
    // button, and only the next render can show the item under it.
    render(painter, browser);
    const history::RowHit row = browser.history.history_regions.rows[3];
    ASSERT_EQ(row.id, 1003U);
    browser.pointer = Point { row.menu.x1 - 100, row.menu.y1 + 45 };
    render(painter, browser);
    EXPECT_EQ(browser.history.history_regions.row_actions.size(), 3U);
    // The highlighted menu item, sampled 95 left of the pointer and 14 above it, away from the
    // pointer's own spot.
    EXPECT_EQ(pixel(painter, static_cast<int>(row.menu.x1 - 195), static_cast<int>(row.menu.y1 + 31)), 0x1A3CFFU);
    // Inside the selection box of row 1003, one of the two selected rows.
    EXPECT_EQ(pixel(painter, static_cast<int>(row.select.x0 + 8), static_cast<int>(row.select.y0 + 8)), 0x1A3CFFU);
    expect_like_reference(painter, "history_panel_busy");
}

// Two folders are called "News" at the same depth, with numbers 3 and 6. The path ends in number
// 3, so the picture shows whether the open folder is told by number and not by name.
bookmarks::Page busy_bookmarks()
{
    bookmarks::Page page;
    page.folders = { { 1, 0, "Bookmarks" }, { 2, 1, "Teletext" }, { 3, 2, "News" }, { 4, 2, "Weather" },
        { 5, 1, "Radio" }, { 6, 2, "News" }, { 7, 1, "Archive" } };
    page.path = { { 1, 0, "Bookmarks" }, { 2, 1, "Teletext" }, { 3, 2, "News" } };
    page.items = { { 30, true, "Older news", "", "" }, { 31, false, "Teefax 100", "teefax:3/100", "" },
        { 32, false, "Ceefax 101: headlines", "ceefax:1/101", "" },
        { 33, false, "ORF 111", "orf:1/111", "Bookmarks / Teletext" },
        { 34, false, "A very long bookmark name that the column cuts off", "teefax:3/199", "" } };
    page.undo_notice = "Removed \u201cNOS 101\u201d";
    page.notice = "5 bookmarks";
    return page;
}

TEST(LibraryPanelsPicture, BookmarkManager)
{
    draw_cpu::Painter painter;
    Browser browser = window();
    browser.toggle_bookmarks();
    // The page is dated 2000 before the frame's time; the undo rectangle checked below must still
    // be there at that age.
    browser.set_bookmarks(busy_bookmarks(), NOW - 2000);
    browser.start_bookmark_edit(bookmarks::EditMode::Add, 0, "Teefax 100", "");
    browser.bookmarks.bookmark_row_menu = 33;
    render(painter, browser);
    // As in the history test, the first render supplies the rectangles for the pointer. Index 3 is
    // item 33, whose menu was opened above.
    const bookmarks::ItemControls item = browser.bookmarks.bookmarks_regions.items[3];
    ASSERT_EQ(item.id, 33U);
    browser.pointer = Point { item.move.x1 - 100, item.move.y1 + 45 };
    render(painter, browser);
    // The panel over (270, 159, 1170, 839); the open folder accented in the tree.
    EXPECT_EQ(pixel(painter, 270, 500), 0x3A3C42U);
    // Tree rows are 30 high from 261, sampled 3 below their top: index 2 gives 261 + 60 + 3 = 324,
    // and index 5, the other "News", gives 414.
    EXPECT_EQ(pixel(painter, 300, 261 + 60 + 3), 0x1A3CFFU); // "News" at depth 2, the open one
    EXPECT_EQ(pixel(painter, 300, 261 + 150 + 3), 0x000000U); // the other "News"
    EXPECT_EQ(pixel(painter, static_cast<int>(item.move.x1 - 5), static_cast<int>(item.move.y1 + 40)), 0x1A3CFFU);
    EXPECT_FALSE(browser.bookmarks.bookmarks_regions.undo == interface_core::geometry::Rect {});
    expect_like_reference(painter, "bookmark_manager");
}

TEST(LibraryPanelsPicture, BookmarkPopup)
{
    draw_cpu::Painter painter;
    Browser browser = window();
    browser.set_star(StarMessage { true, "Teefax 100: index", 3,
        { { 1, 0, "Bookmarks" }, { 2, 1, "Teletext" }, { 3, 2, "News" }, { 4, 1, "Radio" } }, false });
    render(painter, browser);
    EXPECT_EQ(browser.overlays.star.box, (interface_core::geometry::Rect { 888, 101, 1268, 285 }));
    EXPECT_EQ(pixel(painter, 888, 200), 0x3A3C42U);  // its left edge
    EXPECT_EQ(pixel(painter, 1166, 243), 0x1A3CFFU); // "Done"
    browser.star.star_folder_list = true;
    // With rows 28 high from 229, this is 10 into the row at index 3, "Radio": y = 229 + 84 + 10 =
    // 323.
    browser.pointer = Point { 1100, 229 + 28 * 3 + 10 };
    render(painter, browser);
    expect_like_reference(painter, "bookmark_popup");

    browser.set_star(StarMessage { true, "Teefax 100: index", 3,
        { { 1, 0, "Bookmarks" }, { 2, 1, "Teletext" }, { 3, 2, "News" }, { 4, 1, "Radio" } }, true });
    // Set again after the new message, so that the list is open in this picture whatever set_star
    // does to it.
    browser.star.star_folder_list = true;
    render(painter, browser);
    // The box is now 224 high, against 184 (101 to 285) in the first render, which had the list
    // closed and the message's last flag false.
    EXPECT_EQ(browser.overlays.star.box.y1, 101 + 224);
    expect_like_reference(painter, "bookmark_popup_offer");
}

} // namespace

} // namespace library_panels_picture_test
