// The wall drawn through the recording canvas: its three shapes, the header,
// the scroll bar, the zoom and the full-screen page.
#include "interface_core/browser/draw/bank.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/wall/draw.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace interface_core {
namespace wall_draw_test {
namespace {

using browser::draw::BankEntry;
using canvas::PageKey;
using geometry::Rect;
using testing::RecordingCanvas;
using testing::lookups::has_text;
using theme::rgb;
using wall::Wall;
namespace call = testing::call;

// Large enough that start times such as NOW - 2000 do not wrap below zero in the unsigned type.
constexpr std::uint64_t NOW = 100'000;

std::vector<BankEntry> pages_of(std::size_t count, std::string_view title = "News")
{
    // Keys are channel 7 with pages counted up from 0x100 in hexadecimal, so index 19 is page
    // 0x113 and index 64 is page 0x140. The tests below rely on this to name a page by its row.
    std::vector<BankEntry> pages;
    for (std::size_t i = 0; i < count; ++i)
        pages.push_back(BankEntry { false, 0, title, 7, static_cast<std::uint16_t>(0x100 + i) });
    return pages;
}

// A wall whose width has settled at `width`.
Wall settled(float width, float max_width = 900)
{
    Wall wall;
    wall.max_width = max_width;
    wall.width = width;
    // The tween has to rest at the same width. A draw then finds no width animation under way, and
    // the sizes checked do not depend on the time.
    wall.width_tween = tween::Tween::resting(tween::EASE_OUT, wall::WIDTH_MS, width);
    return wall;
}

std::vector<Rect> drawn_tiles(const Wall& wall)
{
    std::vector<Rect> tiles;
    for (const wall::Drawn& drawn : wall.drawn)
        tiles.push_back(drawn.rect);
    return tiles;
}

const Rect AREA { 0, 100, 1000, 900 }; // the wall's own rectangle is (0, 148, 1000, 900)

TEST(WallDraw, WidthEightyIsTheListAndEightyAndAHalfTheGrid)
{
    const auto pages = pages_of(3);
    Wall list = settled(80);
    RecordingCanvas canvas;
    EXPECT_FALSE(wall::draw::draw_wall(list, canvas, AREA, pages, std::nullopt, NOW));
    ASSERT_EQ(list.drawn.size(), 3U);
    // A list row starts at 148 + 16 = 164 and the tile sits 8 inside it on both axes. It is 120
    // wide and 120 x 1.0416667 = 125 high, and 8 more below it make the row pitch of 141.
    EXPECT_EQ(list.drawn[0].rect, (Rect { 24, 172, 144, 172 + 125.00000000000001 }));
    EXPECT_EQ(list.drawn[1].rect.y0, 172 + 141);
    EXPECT_TRUE(has_text(canvas, "List"));
    EXPECT_TRUE(has_text(canvas, "101"));

    Wall grid = settled(80.5F);
    RecordingCanvas grid_canvas;
    wall::draw::draw_wall(grid, grid_canvas, AREA, pages, std::nullopt, NOW);
    ASSERT_EQ(grid.drawn.size(), 3U);
    // Half a unit above 80 is enough to change the shape. The tile then has the width itself and
    // no longer the fixed 120 of the list, and starts at the margin without the extra 8.
    EXPECT_DOUBLE_EQ(grid.drawn[0].rect.x1 - grid.drawn[0].rect.x0, 80.5);
    EXPECT_EQ(grid.drawn[0].rect.y0, 148 + 16);
    EXPECT_TRUE(has_text(grid_canvas, "17%")); // 80.5 / 480
}

TEST(WallDraw, SevenPagesInThreeColumnsMakeRowsOfThreeThreeAndOneCentred)
{
    const auto pages = pages_of(7);
    Wall wall = settled(200);
    RecordingCanvas canvas;
    const Rect area { 0, 0, 700, 2000 }; // (700 - 32 + 12) / 212: 3 columns
    // The area is 2000 high so that all three rows are in view; tiles outside the view need not
    // appear in wall.drawn.
    wall::draw::draw_wall(wall, canvas, area, pages, std::nullopt, NOW);
    const std::vector<Rect> tiles = drawn_tiles(wall);
    ASSERT_EQ(tiles.size(), 7U);
    const double th = 200 * 1.0416666666666667;
    const double pitch = th + 50;
    // Three tiles of 200 and two gaps of 12 make 624, centred on 350, so the columns start at 38,
    // 250 and 462.
    const double left = 350 - (2 * 12 + 3 * 200) / 2.0;
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(tiles[k].x0, left + static_cast<double>(k % 3) * 212) << k;
        EXPECT_DOUBLE_EQ(tiles[k].y0, 48 + 16 + static_cast<double>(k / 3) * pitch) << k;
    }
    // The single tile of the last row is centred by itself: 350 - 100 = 250. With three columns
    // this is also where the middle column starts.
    EXPECT_DOUBLE_EQ(tiles[6].x0, 250);
    EXPECT_DOUBLE_EQ(tiles[6].y0, 48 + 16 + 2 * pitch);
}

TEST(WallDraw, ARecentUpdateGlowsAndCountsItsSeconds)
{
    auto pages = pages_of(2, "Headlines");
    pages[1].updated = true;
    pages[1].updated_ms = NOW - 2000;
    Wall wall = settled(200);
    RecordingCanvas canvas;
    wall::draw::draw_wall(wall, canvas, AREA, pages, std::nullopt, NOW);
    const Rect tile = wall.drawn[1].rect;
    const auto fills = canvas.of<call::Fill>();
    // Two seconds after the update a third of the glow is left over the grey, which agrees with an
    // even fade over three seconds: 1 - 2000 / 3000.
    const theme::Colour glow = theme::mix(rgb(0x3A3C42), rgb(0xFFB020), 1.0 / 3);
    const auto top = std::ranges::find_if(fills, [&](const call::Fill& f) { return f.colour == glow; });
    ASSERT_NE(top, fills.end());
    // The frame lies outside the tile, 2 thick, and its top edge is the first of the four fills in
    // the glow colour.
    EXPECT_NEAR(top->rect.x0, tile.x0 - 2, 1e-5);
    EXPECT_NEAR(top->rect.y1 - top->rect.y0, 2, 1e-5);
    EXPECT_EQ(std::ranges::count(fills, glow, &call::Fill::colour), 4);

    const auto texts = canvas.of<call::Text>();
    const auto since = std::ranges::find(texts, std::string("Updated 2s"), &call::Text::text);
    ASSERT_NE(since, texts.end());
    EXPECT_EQ(since->colour, rgb(0xFFB020));
    EXPECT_DOUBLE_EQ(since->rect.x1, tile.x1);
    // The recording canvas measures 10 for a character here, so the ten characters of "Updated 2s"
    // take 100 and end at the tile's right edge.
    EXPECT_DOUBLE_EQ(since->rect.x0, tile.x1 - 100);
    // The title makes room for it: "Headlines" is 90 wide, the room 200 - 44 - 106.
    const auto title = std::ranges::find_if(
        texts, [&](const call::Text& t) { return t.rect.x0 == tile.x0 + 44 && t.rect.y0 == tile.y1 + 7; });
    ASSERT_NE(title, texts.end());
    // The room is 50, which holds five characters: four letters and the ellipsis. The 106 kept
    // free on the right is the 100 of the update text and a gap of 6.
    EXPECT_EQ(title->text, "Head\u2026");
    EXPECT_DOUBLE_EQ(title->rect.x1, tile.x1 - 106);
    // The page without an update has a plain grey frame.
    // The header's line, the frame along the area, and the other page's frame.
    EXPECT_EQ(std::ranges::count(fills, rgb(0x3A3C42), &call::Fill::colour), 1 + 4 + 4);
}

TEST(WallDraw, TheShownPageIsMarked)
{
    const auto pages = pages_of(2);
    Wall grid = settled(200);
    RecordingCanvas canvas;
    wall::draw::draw_wall(grid, canvas, AREA, pages, PageKey { 7, 0x101 }, NOW);
    // The draw itself records the shown page as the wall's focus; the test never sets it.
    EXPECT_EQ(grid.focus_key, (PageKey { 7, 0x101 }));
    const Rect tile = grid.drawn[1].rect;
    const auto fills = canvas.of<call::Fill>();
    // The mark is three rings, each 1 thick, at distances 3, 2 and 1 outside the tile. The top
    // edge of each ring is looked up as an exact fill.
    for (const double d : { 3.0, 2.0, 1.0 })
        EXPECT_NE(
            std::ranges::find(fills,
                call::Fill { { tile.x0 - d, tile.y0 - d, tile.x1 + d, tile.y0 - d + 1 }, 0, rgb(0xFFFFFF) }),
            fills.end())
            << d;

    Wall list = settled(80);
    RecordingCanvas list_canvas;
    wall::draw::draw_wall(list, list_canvas, AREA, pages, PageKey { 7, 0x101 }, NOW);
    const auto list_fills = list_canvas.of<call::Fill>();
    // The shown page is the second row, so its top is 148 + 16 + 141 = 305. The mark covers the
    // whole row between the side margins, from 16 to 984.
    const double t = 148 + 16 + 141;
    const auto row = std::ranges::find(list_fills, call::Fill { { 16, t, 984, t + 141 }, 0, rgb(0x1A3CFF) });
    const auto separator
        = std::ranges::find(list_fills, call::Fill { { 16, t + 140, 984, t + 141 }, 0, rgb(0x24262B) });
    ASSERT_NE(row, list_fills.end());
    ASSERT_NE(separator, list_fills.end());
    // Fills are recorded in drawing order. The separator lies on the last pixel of the marked row,
    // so it has to come later or the blue would cover it.
    EXPECT_LT(row, separator);
}

TEST(WallDraw, ScrollIsClampedAndTheBarShownOnlyWhenTheContentIsLonger)
{
    Wall short_wall = settled(200);
    short_wall.scroll = 500;
    RecordingCanvas canvas;
    wall::draw::draw_wall(short_wall, canvas, AREA, pages_of(3), std::nullopt, NOW);
    // At width 200 four columns fit into 1000, so three pages make a single row that is shorter
    // than the view. No scrolling is possible and the 500 is brought back to 0.
    EXPECT_EQ(short_wall.scroll, 0);
    // The bar is recognised by its corner radius of 2, so these checks depend on no other fill of
    // the wall having that radius.
    EXPECT_TRUE(
        std::ranges::none_of(canvas.of<call::Fill>(), [](const call::Fill& f) { return f.radius == 2; }));

    // 20 list rows: 2820 of content, 2852 with the margins, in a view of 752.
    Wall long_wall = settled(80);
    long_wall.scroll = 5000;
    RecordingCanvas long_canvas;
    wall::draw::draw_wall(long_wall, long_canvas, AREA, pages_of(20), std::nullopt, NOW);
    // The largest scroll is content less view, 2852 - 752 = 2100, and the 5000 is cut to it and
    // stored back in the wall.
    EXPECT_EQ(long_wall.scroll, 2852 - 752);
    const auto bars = long_canvas.of<call::Fill>();
    const auto bar = std::ranges::find(bars, 2.0, &call::Fill::radius);
    ASSERT_NE(bar, bars.end());
    // The bar takes the same share of the view as the view takes of the content: 752 x 752 / 2852
    // is about 198.
    const double length = 752.0 * 752.0 / 2852.0;
    EXPECT_DOUBLE_EQ(bar->rect.x0, 992);
    EXPECT_DOUBLE_EQ(bar->rect.y1, 900); // at the end of the content: the bar ends at the bottom
    EXPECT_NEAR(bar->rect.y1 - bar->rect.y0, length, 1e-9);
}

TEST(WallDraw, RevealScrollsThePageIntoViewOnce)
{
    Wall wall = settled(80);
    wall.reveal = PageKey { 7, 0x113 }; // row 19: 2679 to 2820
    RecordingCanvas canvas;
    wall::draw::draw_wall(wall, canvas, AREA, pages_of(20), std::nullopt, NOW);
    // The row ends at 2820 and the view between its margins is 752 - 32 = 720, so a scroll of 2100
    // puts the row's end at the bottom of the view.
    EXPECT_EQ(wall.scroll, 2820 - 720);
    // The request is cleared once it is met. If it stayed, each later draw would pull the wall
    // back to this page and the user could not scroll away.
    EXPECT_FALSE(wall.reveal);

    // A tile taller than the view (720) shows its top: 800 wide, 833 high,
    // one column; page 0x102 starts at row 2.
    Wall large = settled(800);
    const double pitch = 800 * 1.0416666666666667 + 50;
    // The reveal starts once from above the page and once from below it. Both must end at the same
    // scroll, 2 x 883.33, because a tile that cannot fit is aligned by its top from either side.
    for (const double from : { 0.0, 5 * pitch }) {
        large.scroll = from;
        large.reveal = PageKey { 7, 0x102 };
        RecordingCanvas tall;
        wall::draw::draw_wall(large, tall, AREA, pages_of(6), std::nullopt, NOW);
        EXPECT_DOUBLE_EQ(large.scroll, 2 * pitch) << from;
        const auto tile = std::ranges::find(large.drawn, PageKey { 7, 0x102 }, &wall::Drawn::key);
        ASSERT_NE(tile, large.drawn.end());
        // The top of the tile comes to rest just under the header and the upper margin, at 164.
        EXPECT_DOUBLE_EQ(tile->rect.y0, 148 + 16);
    }
}

TEST(WallDraw, HeaderSliderAndSizeText)
{
    const auto pages = pages_of(1);
    // Fraction 0: the knob at sx0 and every segment dark.
    Wall smallest = settled(80, 900);
    RecordingCanvas canvas;
    wall::draw::draw_wall(smallest, canvas, AREA, pages, std::nullopt, NOW);
    // The positions in the header follow from this text: the minus button starts at 117 and the
    // track 42 further on, at 159.
    const double m = 12 + 90 + 15; // "Page size": 9 characters of 10
    EXPECT_EQ(smallest.smaller, (Rect { m, 108, m + 32, 140 }));
    EXPECT_EQ(smallest.larger, (Rect { 870, 108, 902, 140 }));
    // The area that takes the pointer is the full height of the header, 100 to 148, although the
    // segments drawn in it run from 115 to 133.
    EXPECT_EQ(smallest.size_track, (Rect { m + 42, 100, 860, 148 }));
    const auto fills = canvas.of<call::Fill>();
    const auto knob = std::ranges::find(fills, Rect { m + 42, 110, m + 52, 138 }, &call::Fill::rect);
    ASSERT_NE(knob, fills.end());
    EXPECT_EQ(knob->colour, rgb(0xFFFFFF));
    const auto segments = std::ranges::count_if(
        fills, [](const call::Fill& f) { return f.rect.y0 == 115 && f.rect.y1 == 133; });
    // The track is 860 - 159 = 701 wide. Less the knob's 10 that is 691, which holds 53 whole
    // steps of 13, and the segment at the start makes 54.
    EXPECT_EQ(segments, static_cast<long>((860 - (m + 42) - 10) / 13) + 1);
    // The marked row of a list has this same blue, so the count of zero also depends on no shown
    // page being passed to the draw.
    EXPECT_EQ(std::ranges::count(fills, rgb(0x1A3CFF), &call::Fill::colour), 0);
    const auto texts = canvas.of<call::Text>();
    const auto list = std::ranges::find(texts, std::string("List"), &call::Text::text);
    ASSERT_NE(list, texts.end());
    EXPECT_EQ(list->colour, rgb(0xA8ABB3));
    // The text is right-aligned 12 from the edge, and its four characters of 10 reach back to 948.
    EXPECT_EQ(list->rect.x1, 988);
    EXPECT_EQ(list->rect.x0, 948);
    EXPECT_TRUE(has_text(canvas, "\u2212"));

    // Fraction 1: the knob ends at sx1 and the segments left of it are filled.
    Wall largest = settled(871, 871); // the largest for the area
    RecordingCanvas full;
    wall::draw::draw_wall(largest, full, AREA, pages, std::nullopt, NOW);
    const auto full_fills = full.of<call::Fill>();
    // The knob is 10 wide and stays inside the track: at the largest size its right edge, not its
    // left, is at 860.
    EXPECT_NE(std::ranges::find(full_fills, call::Fill { { 850, 110, 860, 138 }, 0, rgb(0xFFFFFF) }),
        full_fills.end());
    EXPECT_EQ(std::ranges::count(full_fills, rgb(0x2C324A), &call::Fill::colour), 0);
    EXPECT_TRUE(has_text(full, "181%")); // 871 / 480
}

// A wall zoomed onto page 0x102 with the zoom at rest.
Wall zoomed_at_rest()
{
    // A zoomed wall also has the largest width, so dropping the zoom without restoring the old
    // width would leave a grid of very large tiles.
    Wall wall = settled(871, 871); // the largest width for AREA
    wall.zoomed = true;
    wall.zoomed_key = PageKey { 7, 0x102 };
    wall.zoom_tween = tween::Tween::resting(tween::EASE, wall::ZOOM_MS, 1.0F);
    return wall;
}

TEST(WallDraw, PageViewAtRestWithItsNeighboursHeaderAndCloseButton)
{
    Wall wall = zoomed_at_rest();
    RecordingCanvas canvas;
    canvas.pages[{ 7, 0x102 }] = rgb(0x0000FF);
    wall::draw::draw_wall(wall, canvas, AREA, pages_of(5, "Front page"), std::nullopt, NOW);
    // The page: 40 below the wall's top, as high as fits above a margin of 16.
    const double w = (900 - 16 - 188) / 1.0416666666666667;
    const Rect page { 500 - w / 2, 188, 500 + w / 2, 188 + 1.0416666666666667 * w };
    ASSERT_EQ(wall.drawn.size(), 1U); // its neighbours lie a wall height above and below
    EXPECT_EQ(wall.drawn[0].key, (PageKey { 7, 0x102 }));
    EXPECT_EQ(wall.drawn[0].rect, page);
    ASSERT_TRUE(wall.page_area);
    EXPECT_EQ(wall.page_area->key, (PageKey { 7, 0x102 }));
    // The page proper starts inside the tile's border, which is 12 in a tile of 504 and grows with
    // it: 12 x 668.16 / 504 is about 15.9.
    EXPECT_DOUBLE_EQ(wall.page_area->rect.x0, page.x0 + 12 * w / 504);
    EXPECT_EQ(wall.unzoom_area, (Rect { 954, 158, 990, 194 }));
    EXPECT_TRUE(has_text(canvas, "102"));
    EXPECT_TRUE(has_text(canvas, "Front page"));
    EXPECT_EQ(canvas.of<call::Polygon>().size(), 2U);
    // At rest the draw returns false, meaning no further frame is needed. During the slide below
    // it returns true.
    EXPECT_FALSE(wall::draw::draw_wall(wall, canvas, AREA, pages_of(5), std::nullopt, NOW));

    // Half way through a step to the next page: the page before and the
    // page itself are in view, and no page is drawn large.
    const tween::Curve linear { 0.3F, 0.3F, 0.7F, 0.7F };
    // The curve's control points lie on the diagonal, so progress equals time and half the
    // duration gives a slide of 0.5. That moves the pages by half the wall's height, 752 / 2 =
    // 376.
    wall.slide = tween::Tween { linear, NOW - wall::SLIDE_MS / 2, wall::SLIDE_MS, 1.0F, 0.0F };
    RecordingCanvas sliding;
    EXPECT_TRUE(wall::draw::draw_wall(wall, sliding, AREA, pages_of(5), std::nullopt, NOW));
    // The next page would start at 188 + 376 + 752 = 1316, below the wall, and so is not drawn.
    ASSERT_EQ(wall.drawn.size(), 2U);
    EXPECT_EQ(wall.drawn[0].key, (PageKey { 7, 0x101 }));
    EXPECT_NEAR(wall.drawn[0].rect.y0, 188 - 376, 1e-3);
    EXPECT_EQ(wall.drawn[1].key, (PageKey { 7, 0x102 }));
    EXPECT_NEAR(wall.drawn[1].rect.y0, 188 + 376, 1e-3);
    EXPECT_FALSE(wall.page_area);
}

TEST(WallDraw, AZoomWhosePageLeftTheListEndsAtOnce)
{
    Wall wall = zoomed_at_rest();
    // The list holds 0x100 to 0x102, so this key matches no page.
    wall.zoomed_key = PageKey { 7, 0x150 };
    wall.scroll = 300;
    RecordingCanvas canvas;
    wall::draw::draw_wall(wall, canvas, AREA, pages_of(3), std::nullopt, NOW);
    EXPECT_FALSE(wall.zoomed);
    EXPECT_FALSE(wall.zoomed_key);
    EXPECT_EQ(wall.scroll, 0);
    // The areas of the page view go with the zoom. Left in place they would still take input for a
    // page that is no longer there.
    EXPECT_FALSE(wall.page_area);
    EXPECT_EQ(wall.unzoom_area, Rect {});
}

// A zoom the drawing gives up, its page gone from the list, in the window
// or in full screen, gives back the width the zoom saved: the grid comes
// back at once at the size it had, never one page at the zoom's width.
TEST(WallDraw, AZoomDroppedByTheDrawingGivesBackTheSavedWidth)
{
    // Both drawing paths can meet the missing page, and each has to undo the zoom in the same way,
    // so the same checks run on both.
    for (const bool full_screen : { false, true }) {
        SCOPED_TRACE(full_screen ? "full screen" : "the window");
        Wall wall = zoomed_at_rest();
        wall.saved_width = 200;
        wall.zoomed_key = PageKey { 7, 0x150 };
        RecordingCanvas canvas;
        const Rect window { 0, 0, 1440, 900 };
        if (full_screen)
            EXPECT_FALSE(wall::draw::draw_full_screen_page(wall, canvas, window, pages_of(3), NOW));
        else
            wall::draw::draw_wall(wall, canvas, AREA, pages_of(3), std::nullopt, NOW);
        EXPECT_FALSE(wall.zoomed);
        EXPECT_FALSE(wall.saved_width);
        EXPECT_EQ(wall.width, 200.0F);
        // The width is set directly, without a tween, so the next frame does not shrink the tiles
        // step by step from the zoom's 871.
        EXPECT_FALSE(wall.width_tween.running(NOW));
        RecordingCanvas grid;
        wall::draw::draw_wall(wall, grid, AREA, pages_of(3), std::nullopt, NOW);
        // Three tiles appear because at 200 they share one row; at a width of 871 there would be a
        // single column.
        ASSERT_EQ(wall.drawn.size(), 3U);
        EXPECT_DOUBLE_EQ(wall.drawn[0].rect.x1 - wall.drawn[0].rect.x0, 200);
    }
}

TEST(WallDraw, AZoomIntoAPageOutOfViewGrowsFromThePageViewsMiddle)
{
    Wall wall = settled(200);
    wall.zoomed = true;
    // With four columns index 64 is in row 16, more than 4000 below the top. The page has no drawn
    // tile to grow from.
    wall.zoomed_key = PageKey { 7, 0x140 }; // far below the visible rows
    wall.zoom_tween = tween::Tween { tween::EASE, NOW - 150, wall::ZOOM_MS, 0.0F, 1.0F };
    RecordingCanvas canvas;
    EXPECT_TRUE(wall::draw::draw_wall(wall, canvas, AREA, pages_of(80), std::nullopt, NOW));
    const float z = wall.zoom_tween.value(NOW);
    ASSERT_FALSE(wall.page_area);
    // The growing page is drawn last, over the tiles, and so is the last entry.
    const wall::Drawn& growing = wall.drawn.back();
    EXPECT_EQ(growing.key, (PageKey { 7, 0x140 }));
    // The draw stores the area below the header in wall.area, so the target can be worked out only
    // after it has run.
    const Rect target = wall::draw::page_view_rect(wall.area);
    const double cx = (target.x0 + target.x1) / 2;
    // Each edge moves in a straight line from the middle to its target: at z = 0 both are at cx,
    // at z = 1 the page view is reached.
    EXPECT_NEAR(growing.rect.x0, cx + (target.x0 - cx) * z, 1e-6);
    EXPECT_NEAR(growing.rect.x1, cx + (target.x1 - cx) * z, 1e-6);
    const auto dims = canvas.of<call::Dim>();
    ASSERT_EQ(dims.size(), 1U);
    EXPECT_EQ(dims[0].rect, wall.area);
    // The wall behind darkens together with the zoom, up to 0.75 when it is complete.
    EXPECT_FLOAT_EQ(dims[0].amount, 0.75F * z);
}

TEST(WallDraw, AFinishedZoomOutLetsHoversLiftTilesAgain)
{
    Wall wall = settled(200);
    // The wall is no longer zoomed, but the key stays while the page shrinks back. The draw has to
    // clear it after the tween ends, and the hover is tried only after that draw.
    wall.zoomed_key = PageKey { 7, 0x101 };
    wall.zoom_tween = tween::Tween { tween::EASE, NOW - 1000, wall::ZOOM_MS, 1.0F, 0.0F };
    RecordingCanvas canvas;
    wall::draw::draw_wall(wall, canvas, AREA, pages_of(3), std::nullopt, NOW);
    EXPECT_FALSE(wall.zoomed_key);
    EXPECT_TRUE(wall.hover(NOW, wall.drawn[1].rect.x0 + 5, wall.drawn[1].rect.y0 + 5));

    RecordingCanvas lifted;
    const std::uint64_t later = NOW + wall::HOVER_MS;
    wall::draw::draw_wall(wall, lifted, AREA, pages_of(3), std::nullopt, later);
    // Three tiles and the lifted copy of the hovered one, which comes last so that it lies over
    // its neighbours. Its page therefore appears twice in wall.drawn.
    ASSERT_EQ(wall.drawn.size(), 4U);
    const Rect tile = wall.drawn[1].rect;
    const Rect up = wall.drawn[3].rect;
    EXPECT_EQ(wall.drawn[3].key, (PageKey { 7, 0x101 }));
    // Fully lifted after HOVER_MS, the tile of 200 is 212 wide.
    EXPECT_NEAR(up.x1 - up.x0, 1.06 * (tile.x1 - tile.x0), 1e-9);
    const auto dims = lifted.of<call::Dim>();
    ASSERT_EQ(dims.size(), 1U);
    EXPECT_FLOAT_EQ(dims[0].amount, 0.6F);
    // The dimmed rectangle is the lifted tile's shadow, set off 8 to the right.
    EXPECT_DOUBLE_EQ(dims[0].rect.x0, up.x0 + 8);
}

TEST(WallDraw, FullScreenPageFillsTheWindowOrDropsTheZoom)
{
    Wall wall = zoomed_at_rest();
    RecordingCanvas canvas;
    // The recording canvas is given a colour for this page so that the background beside it can be
    // recognised.
    canvas.pages[{ 7, 0x102 }] = rgb(0x112233);
    const Rect window { 0, 0, 1440, 900 };
    const auto page = wall::draw::draw_full_screen_page(wall, canvas, window, pages_of(5), NOW);
    ASSERT_TRUE(page);
    const double w = 900 / 1.0416666666666667;
    // The full height of 900 gives a width of 864, centred from 288 to 1152.
    EXPECT_EQ(*page, (Rect { 720 - w / 2, 0, 720 + w / 2, 900 }));
    // The background has to be the first fill, since it covers the whole window, including the
    // strips beside the page.
    EXPECT_EQ(canvas.of<call::Fill>().front(), (call::Fill { window, 0, rgb(0x112233) }));
    EXPECT_EQ(wall.area, window);
    ASSERT_TRUE(wall.page_area);
    // There is no header in full screen, so its button areas are emptied and cannot be hit where
    // nothing is drawn.
    EXPECT_EQ(wall.smaller, Rect {});
    EXPECT_TRUE(canvas.of<call::Text>().empty());

    Wall plain = settled(200);
    plain.zoomed_key = PageKey { 7, 0x101 };
    RecordingCanvas none;
    // A key without a zoom gives no page to show. The call returns nothing and clears the key,
    // which leaves the caller to draw the wall.
    EXPECT_FALSE(wall::draw::draw_full_screen_page(plain, none, window, pages_of(5), NOW));
    EXPECT_FALSE(plain.zoomed_key);
}

TEST(WallDraw, TheFirstFrameStartsFromTheRestingWidth)
{
    Wall wall;
    RecordingCanvas canvas;
    // A new wall takes its starting width at once and does not animate towards it, so the first
    // draw already asks for no further frame.
    EXPECT_FALSE(wall::draw::draw_wall(wall, canvas, AREA, pages_of(3), std::nullopt, NOW));
    EXPECT_EQ(wall.width, wall::START_WIDTH);
    // The exact value is 871.2, and the wall keeps the whole number.
    EXPECT_EQ(wall.max_width, 871); // 0.9 x (1000 - 32)
    EXPECT_DOUBLE_EQ(wall.drawn[0].rect.x1 - wall.drawn[0].rect.x0, 320);
    // A narrower window lowers a width above its largest.
    EXPECT_TRUE(
        wall::draw::draw_wall(wall, canvas, Rect { 0, 100, 300, 900 }, pages_of(3), std::nullopt, NOW));
    // The limit is now 0.9 x (300 - 32) = 241.2, which becomes 241, and the 320 is lowered to it
    // within the same draw.
    EXPECT_EQ(wall.width, 241);
}

} // namespace

} // namespace wall_draw_test
} // namespace interface_core
