// The pages overview strip and its hover preview through the recording
// canvas (every character 10 wide, every line 20 high).
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/overview.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_overview_test {
namespace {

using testing::RecordingCanvas;
using testing::lookups::has_fill;
namespace call = testing::call;

// Event times in these tests are given as offsets from this moment, such as NOW - 1200. It must
// stay larger than the biggest offset, because the type is unsigned and a difference below zero
// would wrap to a huge time.
constexpr std::uint64_t NOW = 100'000;
// The strip of a 1440 x 900 window: (8, 716, 1432, 892).
const Rect STRIP { 8, 716, 1432, 892 };
// The grid lies inside STRIP: 52 from its left edge for the row labels, 40 from its top for the
// title row, and 12 from the right and bottom edges. That leaves 1360 x 124 for 100 columns and 8
// rows.
const Rect GRID { 60, 756, 1420, 880 };
// This is the pitch from one column to the next, not the width of the drawn cell: a cell is filled
// 2 less in both directions, which leaves the gap between neighbours.
constexpr double CW = 13.6; // (1432 - 72) / 100
constexpr double RH = 15.5; // (880 - 756) / 8

// Builds a channel 3 whose listed slots have a status and whose other slots stay empty. A slot is
// counted from page 100, so slot 0 is page 100 and slot 250 is page 350. In the checks below
// status 2 counts as loaded, while status 1 counts only as having content.
Browser channel_of(std::initializer_list<std::pair<std::size_t, std::uint8_t>> slots)
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 3;
    for (const auto& [slot, status] : slots)
        channel.slots[slot] = interface_types::channel::PageSlot { "Page", status };
    browser.set_channel(std::move(channel));
    return browser;
}

// Finds the first drawn text that equals the wanted one exactly, or gives null. The result points
// into the static list, which keeps it alive after the return but is filled anew by the next call.
// Read what you need from one result before looking up another text.
const call::Text* find_text(const RecordingCanvas& canvas, std::string_view text)
{
    static std::vector<call::Text> texts;
    texts = canvas.of<call::Text>();
    const auto found = std::ranges::find(texts, std::string(text), &call::Text::text);
    return found == texts.end() ? nullptr : &*found;
}

// Keeps the order in which the fills were drawn. The tests depend on it when they pick a fill by
// index, since the legend's swatches come before the cells of the same colour.
std::vector<call::Fill> fills_of(const RecordingCanvas& canvas, theme::Colour colour)
{
    std::vector<call::Fill> found;
    for (const call::Fill& fill : canvas.of<call::Fill>())
        if (fill.colour == colour) found.push_back(fill);
    return found;
}

// Compares the edges with a tolerance because the cell pitch of 13.6 has no exact binary form, so
// sums built in a different order can differ in the last digits.
void expect_near(Rect a, Rect b, const char* what)
{
    EXPECT_NEAR(a.x0, b.x0, 1e-9) << what;
    EXPECT_NEAR(a.y0, b.y0, 1e-9) << what;
    EXPECT_NEAR(a.x1, b.x1, 1e-9) << what;
    EXPECT_NEAR(a.y1, b.y1, 1e-9) << what;
}

TEST(OverviewStrip, HeaderTitleButtonCountsAndLegend)
{
    // Three slots have content and two of them have status 2, which gives the "3 of 800" and "2
    // loaded" expected below.
    Browser browser = channel_of({ { 0, 2 }, { 1, 1 }, { 250, 2 } });
    RecordingCanvas canvas;
    draw_overview_strip(browser, canvas, STRIP, NOW);
    EXPECT_TRUE(has_fill(canvas, STRIP, BLACK));
    const call::Text* title = find_text(canvas, "All 800 pages \u00b7 overview");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->rect.x0, 20);
    EXPECT_EQ(title->style, (Style { .size = 19.0F, .bold = true, .small_caps = true }));

    EXPECT_EQ(browser.regions.map_button, (Rect { 1392, 722, 1420, 750 }));
    EXPECT_TRUE(has_fill(canvas, browser.regions.map_button, rgb(0x0C0C10)));
    const auto chevrons = canvas.of<call::Polygon>();
    ASSERT_EQ(chevrons.size(), 1U);
    // The first three points run down to the tip at (1406, 739) and up again. The last three go
    // back 2.5 higher, which gives the line its thickness. The tip lies below the ends, so the
    // open strip shows a downward chevron.
    EXPECT_EQ(chevrons[0].points,
        (std::vector<Point> { { 1400, 733 }, { 1406, 739 }, { 1412, 733 }, { 1412, 730.5 }, { 1406, 736.5 },
            { 1400, 730.5 } }));

    // "3 of 800 pages have content, 2 loaded" (37 characters) ends 18 left
    // of the button; then the legend from the right, 36 and then 18 apart.
    const call::Text* counts = find_text(canvas, "3 of 800 pages have content, 2 loaded");
    ASSERT_NE(counts, nullptr);
    // The button starts at 1392, so the text ends at 1374. At 10 per character its 37 characters
    // take 370, and it starts at 1004.
    EXPECT_EQ(counts->rect.x0, 1374 - 370);
    EXPECT_EQ(counts->colour, rgb(0xA8ABB3));
    const call::Text* updated = find_text(canvas, "Updated");
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->rect.x0, 1004 - 36 - 70);
    // A legend swatch is 10 square and starts 16 left of its word, leaving 6 between them. The
    // word starts at 898, so the swatch runs from 882 to 892, and 882 is where the next entry to
    // the left is measured from.
    EXPECT_TRUE(has_fill(canvas, Rect { 898 - 16, 731, 898 - 6, 741 }, rgb(0xFFB020)));
    const call::Text* shown = find_text(canvas, "Shown");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->rect.x0, 882 - 18 - 50);
    EXPECT_TRUE(has_fill(canvas, Rect { 814 - 16, 731, 814 - 6, 741 }, rgb(0xFFF022)));
    EXPECT_TRUE(has_fill(canvas, Rect { 814 - 16, 731, 814 - 6, 732 }, rgb(0xFFFFFF)));
    ASSERT_NE(find_text(canvas, "Empty"), nullptr);
    // Drawing also records where the grid lies. Pointer handling and the hover preview work from
    // this record.
    EXPECT_EQ(browser.regions.map_grid, GRID);
}

TEST(OverviewStrip, CollapsedShowsOnlyTheTitleAndAnUpwardChevron)
{
    Browser browser = channel_of({ { 0, 2 } });
    browser.wall_map.map_folded = true;
    RecordingCanvas canvas;
    // Folded, the strip is only the 40 high title row, so it starts at 852 and still ends at 892.
    draw_overview_strip(browser, canvas, Rect { 8, 852, 1432, 892 }, NOW);
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "All 800 pages \u00b7 overview");
    const auto chevrons = canvas.of<call::Polygon>();
    ASSERT_EQ(chevrons.size(), 1U);
    // Here the second point, the tip, is at 869 and so above the first at 875: the chevron points
    // up.
    EXPECT_EQ(chevrons[0].points[0], (Point { 1400, 875 }));
    EXPECT_EQ(chevrons[0].points[1], (Point { 1406, 869 }));
    // The folded strip must clear the recorded grid, or the pointer could still hover over cells
    // that are no longer drawn.
    EXPECT_EQ(browser.regions.map_grid, Rect {});
    EXPECT_EQ(browser.regions.map_button, (Rect { 1392, 858, 1420, 886 }));
}

TEST(OverviewStrip, CellsColouredByStateWithTheirRowLabels)
{
    Browser browser = channel_of({ { 0, 2 }, { 1, 1 }, { 250, 2 } });
    // Bank 2 is the row of pages 300 to 399, so the label "300" is the one expected in white
    // further down.
    browser.page_list.list_bank = 2;
    RecordingCanvas canvas;
    draw_overview_strip(browser, canvas, STRIP, NOW);
    // Page 100 is red although its status is 2, the same as page 350, which is yellow. The first
    // red fill is taken here, and its size shows the gap of 2 on the right and at the bottom.
    expect_near(fills_of(canvas, rgb(0xFF2222)).at(0).rect, Rect { 60, 756, 60 + CW - 2, 756 + RH - 2 }, "100");
    const auto available = fills_of(canvas, rgb(0x4A4C52));
    ASSERT_EQ(available.size(), 2U); // the legend's swatch and page 101
    expect_near(available[1].rect, Rect { 60 + CW, 756, 60 + 2 * CW - 2, 756 + RH - 2 }, "101");
    // Slot 250 is row 2, column 50, so the cell starts at x = 60 + 50 x 13.6 = 740 and y = 756 +
    // 31 = 787. The last yellow fill is used because the legend's swatch has the same colour and
    // is drawn earlier.
    expect_near(fills_of(canvas, rgb(0xFFF022)).back().rect,
        Rect { 60 + 50 * CW, 756 + 2 * RH, 60 + 51 * CW - 2, 756 + 3 * RH - 2 }, "350");
    // Every other cell is empty: 797, and the legend's swatch.
    EXPECT_EQ(fills_of(canvas, rgb(0x1C1D21)).size(), 798U);

    const call::Text* selected = find_text(canvas, "300");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->colour, WHITE);
    EXPECT_EQ(selected->style, (Style { .size = 11.0F, .small_caps = true }));
    EXPECT_EQ(find_text(canvas, "100")->colour, rgb(0xA8ABB3));
    // The selected bank also has a white bar 2 wide in the label column, from x 14 to 16, starting
    // 2 below the top of its row, here at 789.
    EXPECT_TRUE(std::ranges::any_of(fills_of(canvas, WHITE), [](const call::Fill& f) {
        return f.rect.x0 == 14 && f.rect.x1 == 16 && std::abs(f.rect.y0 - (756 + 2 * RH + 2)) < 1e-9;
    }));
}

TEST(OverviewStrip, VisibleAndShownPagesFramed)
{
    Browser browser = channel_of({ { 0, 2 }, { 5, 2 } });
    // The reported pages carry a channel and a page number written in hexadecimal digits. With
    // channel 3 set, 0x105 is slot 5, whereas 0x100 belongs to channel 9 and is not a page of this
    // strip.
    browser.reported = { { 3, 0x105 }, { 9, 0x100 } }; // the second of another channel
    browser.page_list.selected = 0;
    RecordingCanvas canvas;
    draw_overview_strip(browser, canvas, STRIP, NOW);
    const auto white = fills_of(canvas, WHITE);
    // The cell of page 105 as it is filled. Its white frame lies inside these edges and is 1
    // thick, so the frame's top piece ends at y0 + 1.
    const Rect cell { 60 + 5 * CW, 756, 60 + 6 * CW - 2, 756 + RH - 2 };
    EXPECT_TRUE(std::ranges::any_of(white, [&](const call::Fill& f) {
        return std::abs(f.rect.x0 - cell.x0) < 1e-9 && std::abs(f.rect.y1 - (cell.y0 + 1)) < 1e-9;
    }));
    const auto blue = fills_of(canvas, rgb(0x1A3CFF));
    // A frame is drawn as four fills, one for each side, and the selected page is the only one
    // framed in blue.
    ASSERT_EQ(blue.size(), 4U);
    // The blue frame is 2 thick and lies outside the cell: it starts at 58, 2 left of the cell,
    // and ends at 60 + CW, 2 past the cell's right edge.
    expect_near(blue[0].rect, Rect { 58, 754, 60 + CW, 756 }, "shown frame's top");
}

TEST(OverviewStrip, UpdatesAndArrivalsAnimate)
{
    Browser browser = channel_of({ { 0, 2 }, { 101, 2 }, { 202, 2 } });
    // The three updates cover an outline half way through, one at its end, and one stamped 50 ms
    // ahead of now. The last must be treated as brand new, although its age would wrap if it were
    // subtracted as it is.
    browser.updates = { { 0, NOW - 600 }, { 101, NOW - 1200 }, { 202, NOW + 50 } };
    browser.arrivals = { { 101, NOW - 450 }, { 202, NOW - 900 } };
    RecordingCanvas canvas;
    draw_overview_strip(browser, canvas, STRIP, NOW);
    // The animations are sized by the smaller pitch, here 13.6, so outlines and discs come out
    // square although the cells are not.
    const double unit = std::min(CW, RH);

    // The dots of all three (each under a minute old), inset a quarter.
    const auto orange = fills_of(canvas, rgb(0xFFB020));
    // A quarter of the cell's filled width of 11.6 is 2.9. The same inset is used on all four
    // sides, so the dot is 5.8 wide and 7.7 high, and the radius of 2.9 rounds its short ends
    // fully.
    const double a = (CW - 2) / 4;
    expect_near(orange.at(1).rect, Rect { 60 + a, 756 + a, 60 + CW - 2 - a, 756 + RH - 2 - a }, "dot");
    EXPECT_NEAR(orange.at(1).radius, (CW - 2 - 2 * a) / 2, 1e-9);
    // That is one swatch, three dots and the four sides of the outline whose update lies 50 ms
    // ahead. That outline has not begun to fade, so it still has the plain orange.
    EXPECT_EQ(orange.size(), 8U); // the legend's swatch, three dots, the newest update's outline

    // 600 ms: an outline three cells wide, half way to black; 1200 ms: gone.
    const auto half = fills_of(canvas, theme::mix(rgb(0xFFB020), BLACK, 0.5));
    ASSERT_EQ(half.size(), 4U);
    const Point c { 60 + 0.5 * CW, 756 + 0.5 * RH };
    expect_near(half[0].rect, Rect { c.x - 1.5 * unit, c.y - 1.5 * unit, c.x + 1.5 * unit, c.y - 1.5 * unit + 2 },
        "outline's top");

    const Point gone { 60 + 1.5 * CW, 756 + 1.5 * RH }; // page 201's outline would be 5 cells wide
    // Looks for the top left corner the outline would have at its full size. An update exactly
    // 1200 ms old must leave no fill there.
    EXPECT_FALSE(std::ranges::any_of(canvas.of<call::Fill>(), [&](const call::Fill& f) {
        return std::abs(f.rect.x0 - (gone.x - 2.5 * unit)) < 1e-9 && std::abs(f.rect.y0 - (gone.y - 2.5 * unit)) < 1e-9;
    }));

    // 450 ms: a white disc 1.1 cells wide; 900 ms: gone.
    const auto discs = std::ranges::count_if(canvas.of<call::Fill>(), [&](const call::Fill& f) {
        return f.colour == WHITE && f.radius > 0;
    });
    EXPECT_EQ(discs, 1);
    const Point d { 60 + 1.5 * CW, 756 + 1.5 * RH };
    EXPECT_TRUE(std::ranges::any_of(fills_of(canvas, WHITE), [&](const call::Fill& f) {
        // The disc is centred on the cell of page 201, row 1 and column 1. Its width is 1.1 x 13.6
        // = 14.96 and its radius half of that, which makes it a full circle.
        return std::abs(f.rect.x1 - f.rect.x0 - 1.1 * unit) < 1e-9 && std::abs(f.radius - 0.55 * unit) < 1e-9
            && std::abs((f.rect.x0 + f.rect.x1) / 2 - d.x) < 1e-9 && std::abs((f.rect.y0 + f.rect.y1) / 2 - d.y) < 1e-9;
    }));
}

// ---- the preview ----

struct PreviewCase {
    Browser browser = channel_of({ { 0, 2 }, { 399, 2 } });
    RecordingCanvas canvas;

    // The preview takes its place from the grid that the strip recorded. No strip is drawn in
    // these tests, so the grid is set by hand.
    PreviewCase() { browser.regions.map_grid = GRID; }
};

TEST(OverviewPreview, AboveTheHoveredRowWithAShadow)
{
    PreviewCase c;
    c.browser.wall_map.map_hover = 399; // magazine 4, the last column
    // Gives the canvas a picture for page 499 of channel 3. The colour set here is the one that
    // must fill the background of the preview.
    c.canvas.pages[{ 3, 0x499 }] = rgb(0x000080);
    // The third argument is the highest y the preview may reach, and the fourth is the window's
    // width. Between 106 and the preview's bottom at 794.5 there is room for 688.5.
    draw_overview_preview(c.browser, c.canvas, 106, 1440);
    // yb = 756 + 3 x 15.5 - 8 = 794.5; s = 688.5 / 525 capped at 1: the
    // preview is 504 x 525 and, near the right edge, ends at W - 8.
    const Rect preview { 1432 - 504, 794.5 - 525, 1432, 794.5 };
    const auto dims = c.canvas.of<call::Dim>();
    ASSERT_EQ(dims.size(), 1U);
    // The shadow is the preview's own rectangle moved 8 right and 8 down, dimmed rather than
    // filled.
    EXPECT_EQ(dims[0].rect, (Rect { preview.x0 + 8, preview.y0 + 8, preview.x1 + 8, preview.y1 + 8 }));
    EXPECT_FLOAT_EQ(dims[0].amount, 0.6F);
    EXPECT_TRUE(has_fill(c.canvas, preview, rgb(0x000080)));
    const auto pages = c.canvas.of<call::Page>();
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0].key, (PageKey { 3, 0x499 }));
    // The page itself is 480 x 500, inset by 12 at the sides and 12.5 at the top and bottom, which
    // makes up the 504 x 525 of the whole preview.
    EXPECT_EQ(pages[0].rect, (Rect { preview.x0 + 12, preview.y0 + 12.5, preview.x0 + 492, preview.y0 + 512.5 }));
    EXPECT_TRUE(has_fill(c.canvas, Rect { preview.x0, preview.y0, preview.x1, preview.y0 + 1 }, WHITE));
}

TEST(OverviewPreview, ScaledDownBelowAShortWindowAndANumberWithoutAPicture)
{
    PreviewCase c;
    c.browser.wall_map.map_hover = 0;
    // Only 748 - 485.5 = 262.5 is free above the row, so the preview shrinks to half size. Centred
    // on the first cell at 66.8 it would start at -59.2, which is why it is held at 8.
    draw_overview_preview(c.browser, c.canvas, 485.5, 1440);
    // yb = 748: s = 262.5 / 525 = 0.5, centred on the first cell, held at 8.
    const Rect preview { 8, 748 - 262.5, 8 + 252, 748 };
    EXPECT_TRUE(has_fill(c.canvas, preview, BLACK));
    // The canvas has no picture for page 100, so although its slot has status 2 the preview shows
    // a black card with the number in the middle. Three characters are 30 wide, so the number
    // starts 15 left of the centre.
    EXPECT_TRUE(c.canvas.of<call::Page>().empty());
    const call::Text* number = find_text(c.canvas, "100");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->colour, rgb(0xA8ABB3));
    EXPECT_EQ(number->rect.x0, 8 + 126 - 15);
}

TEST(OverviewPreview, NoRoomAboveNoPreview)
{
    // The preview would end at 748. The first limit leaves a height of exactly zero and the second
    // a negative one, and neither may draw a thing, not even the shadow.
    for (const double top : { 748.0, 800.0 }) {
        PreviewCase c;
        c.browser.wall_map.map_hover = 0;
        draw_overview_preview(c.browser, c.canvas, top, 1440);
        EXPECT_TRUE(c.canvas.calls.empty()) << top;
    }
    // With an empty grid, as after folding, a hover that is still set must not bring up a preview.
    PreviewCase collapsed;
    collapsed.browser.wall_map.map_hover = 5;
    collapsed.browser.regions.map_grid = {};
    draw_overview_preview(collapsed.browser, collapsed.canvas, 106, 1440);
    EXPECT_TRUE(collapsed.canvas.calls.empty());
}

TEST(OverviewStrip, PressesFoldTheStripAndChooseAPage)
{
    RecordingCanvas canvas;
    Browser browser = channel_of({ { 0, 2 }, { 205, 2 } });
    browser.wall_map.wall_open = true;
    // The whole window has to be drawn first, because pointer moves and presses are matched
    // against the areas recorded by the last drawing.
    draw_browser(browser, canvas, NOW, 1440, 900);
    EXPECT_EQ(browser.regions.map_grid, GRID);
    // The middle of column 5 in row 2 gives slot 2 x 100 + 5 = 205. The press that follows has no
    // position of its own and uses the hover set here.
    browser.pointer_moved(NOW, 60 + 5.5 * CW, 756 + 2.5 * RH);
    EXPECT_EQ(browser.wall_map.map_hover, 205U);
    browser.pointer_pressed(canvas, 0, NOW);
    EXPECT_EQ(browser.page_list.selected, 205U);

    browser.pointer_moved(NOW, 1406, 736);
    browser.pointer_pressed(canvas, 0, NOW);
    EXPECT_TRUE(browser.wall_map.map_folded);
    // The press changes only the folded state. The button's new place and the empty grid appear
    // with the next drawing.
    draw_browser(browser, canvas, NOW, 1440, 900);
    EXPECT_EQ(browser.regions.map_button, (Rect { 1392, 858, 1420, 886 }));
    EXPECT_EQ(browser.regions.map_grid, Rect {});
}

TEST(OverviewStrip, HiddenAtStartAndSwitchedByTheKeyAndTheMenu)
{
    Browser browser = channel_of({ { 0, 2 }, { 205, 2 } });
    RecordingCanvas hidden;
    draw_browser(browser, hidden, NOW, 1440, 900);
    // Hidden: nothing of the strip, nothing to press or point at, and the
    // page area reaches the window's bottom margin.
    EXPECT_EQ(find_text(hidden, "All 800 pages \u00b7 overview"), nullptr);
    EXPECT_EQ(browser.regions.map_button, Rect {});
    EXPECT_EQ(browser.regions.map_grid, Rect {});
    EXPECT_EQ(browser.wall_map.wall.area.y1, 892);
    // The same point that hits page 205 when the strip is shown must hit nothing here.
    browser.pointer_moved(NOW, 60 + 5.5 * CW, 756 + 2.5 * RH);
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);

    // Ctrl+Shift+E shows it at y 716, above the bottom margin.
    EXPECT_TRUE(browser.key(Key::typed("E"), COMMAND | SHIFT, NOW));
    RecordingCanvas shown;
    draw_browser(browser, shown, NOW, 1440, 900);
    EXPECT_NE(find_text(shown, "All 800 pages \u00b7 overview"), nullptr);
    EXPECT_TRUE(has_fill(shown, STRIP, rgb(0x000000)));
    EXPECT_EQ(browser.regions.map_button, (Rect { 1392, 722, 1420, 750 }));
    EXPECT_EQ(browser.regions.map_grid, GRID);
    // The page area now ends 8 above the strip's top at 716, instead of at the window's bottom
    // margin of 892.
    EXPECT_EQ(browser.wall_map.wall.area.y1, 708);
    browser.pointer_moved(NOW, 60 + 5.5 * CW, 756 + 2.5 * RH);
    EXPECT_EQ(browser.wall_map.map_hover, 205U);

    // The menu's item, which now offers to hide it, hides it again.
    browser.menus.menu_open = true;
    RecordingCanvas menu;
    draw_browser(browser, menu, NOW, 1440, 900);
    // The places of the menu's items are recorded while the menu is drawn, so the item can be
    // looked up only after the drawing above.
    const auto item = std::ranges::find(browser.overlays.menu_items, menu::Item::Overview, &menu::Hit::item);
    ASSERT_NE(item, browser.overlays.menu_items.end());
    EXPECT_NE(find_text(menu, "Hide overview of all pages"), nullptr);
    browser.pointer_moved(NOW, (item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2);
    browser.pointer_pressed(menu, 0, NOW);
    EXPECT_FALSE(browser.wall_map.wall_open);
    // No hover may remain once the strip is hidden, or a preview could belong to a strip that is
    // not there.
    EXPECT_EQ(browser.wall_map.map_hover, std::nullopt);
    RecordingCanvas again;
    draw_browser(browser, again, NOW, 1440, 900);
    EXPECT_EQ(browser.regions.map_button, Rect {});
    EXPECT_EQ(browser.wall_map.wall.area.y1, 892);
}

} // namespace

} // namespace draw_overview_test
} // namespace interface_core::browser::draw
