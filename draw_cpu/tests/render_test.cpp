/*
 * Checks what render paints and what it reports as damage. A test records a frame between begin
 * and render; render compares it with the previous frame, repaints the boxes that changed and
 * returns them, so most tests draw a base frame first and look at the result of the next. Pixels
 * are read straight from the painter's frame buffer, which keeps its content between frames of
 * equal size and scale. The later tests cover allocation, odd numbers and leftovers in the pixel
 * block shared by the boxes.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"
#include "frame_png.hpp"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace render_test {

namespace {

using draw_cpu::Painter;
using draw_cpu::damage::Damage;
using draw_cpu::damage::DeviceBox;
using interface_core::canvas::PageKey;
using interface_core::canvas::Style;
using interface_core::geometry::Point;
using interface_core::geometry::Rect;
using interface_core::theme::rgb;

// Copies the boxes into a vector, which can be compared with == and printed by a failing
// expectation.
std::vector<DeviceBox> boxes(const Damage& damage)
{
    return { damage.boxes().begin(), damage.boxes().end() };
}

// Reads a pixel from the buffer, stored row after row. Nothing is masked off, so the expected
// colours also require the top byte to be zero. There is no range check: x and y must lie inside
// the frame.
std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)];
}

// Draws a frame from a list of fills and renders it.
Damage frame_of(Painter& painter, const std::vector<Rect>& fills, std::uint32_t colour = 0x336699)
{
    painter.begin(200, 100, 1.0);
    for (const Rect& r : fills)
        painter.fill(r, 0, rgb(colour));
    return painter.render();
}

TEST(Render, FirstFrameRepaintsEverythingThenNothingUnchanged)
{
    Painter painter;
    const std::vector<Rect> fills { { 0, 0, 200, 100 }, { 10, 10, 50, 30 }, { 100, 10, 150, 30 } };
    EXPECT_EQ(boxes(frame_of(painter, fills)), (std::vector<DeviceBox> { { 0, 0, 200, 100 } }));
    const auto first = painter.frame;
    // Pixel 0 lies under the first fill, which covers the window, so a repaint there could not
    // leave the mark standing.
    painter.frame[0] = 0xABCDEF; // a mark that a repaint would overwrite
    EXPECT_TRUE(frame_of(painter, fills).empty());
    EXPECT_EQ(painter.frame[0], 0xABCDEFU);
    // Render has moved the operations over to previous, even though nothing was painted, and the
    // recording is empty for the next frame.
    EXPECT_TRUE(painter.recording.ops.empty());
    EXPECT_EQ(painter.previous.ops.size(), 3U);
}

TEST(Render, OnlyTheChangedMiddleIsDamaged)
{
    const std::vector<Rect> base { { 0, 0, 10, 10 }, { 20, 0, 30, 10 }, { 40, 0, 50, 10 },
        { 60, 0, 70, 10 } };
    struct Case {
        const char* name;
        std::vector<Rect> next;
        std::vector<DeviceBox> expected;
    };
    // Expected boxes are the fills grown by one pixel and cut at the window: removing { 20, 0, 30,
    // 10 } gives { 19, 0, 31, 11 }. An insertion or removal must not damage the unchanged fills
    // after it, although their indexes shift. The moved fill gives one box from 19 to 36 that
    // spans its old and new place.
    const std::vector<Case> cases {
        { "appended", { base[0], base[1], base[2], base[3], { 100, 50, 110, 60 } }, { { 99, 49, 111, 61 } } },
        { "inserted", { base[0], base[1], { 100, 50, 110, 60 }, base[2], base[3] }, { { 99, 49, 111, 61 } } },
        { "removed", { base[0], base[2], base[3] }, { { 19, 0, 31, 11 } } },
        { "two replaced by three",
            { base[0], { 100, 50, 110, 60 }, { 120, 50, 130, 60 }, { 140, 50, 150, 60 }, base[3] },
            { { 19, 0, 31, 11 }, { 39, 0, 51, 11 }, { 99, 49, 111, 61 }, { 119, 49, 131, 61 },
                { 139, 49, 151, 61 } } },
        { "one moved (paired)", { base[0], { 25, 0, 35, 10 }, base[2], base[3] }, { { 19, 0, 36, 11 } } },
    };
    for (const Case& c : cases) {
        // A new painter for each case, so that the comparison is with the base frame and not with
        // the case before.
        Painter painter;
        frame_of(painter, base);
        EXPECT_EQ(boxes(frame_of(painter, c.next)), c.expected) << c.name;
    }
    // A recoloured fill damages its own box.
    Painter painter;
    frame_of(painter, base);
    painter.begin(200, 100, 1.0);
    for (std::size_t i = 0; i < base.size(); ++i)
        painter.fill(base[i], 0, rgb(i == 2 ? 0xFF0000 : 0x336699));
    // The number and places of the fills are unchanged, so the colour alone must make the third
    // one differ.
    EXPECT_EQ(boxes(painter.render()), (std::vector<DeviceBox> { { 39, 0, 51, 11 } }));
    EXPECT_EQ(pixel(painter, 45, 5), 0xFF0000U);
    EXPECT_EQ(pixel(painter, 25, 5), 0x336699U);
}

TEST(Render, FillsDimsAndPolygonsPaintTheirPixels)
{
    Painter painter;
    painter.begin(200, 100, 1.0);
    painter.fill({ 0, 0, 200, 100 }, 0, rgb(0xFFFFFF));
    painter.fill({ 10, 10, 50, 30 }, 0, rgb(0x1A3CFF));
    // An amount above 1 acts as 1 and gives plain black.
    painter.dim({ 60, 10, 80, 30 }, 2.5F);
    painter.dim({ 90, 10, 110, 30 }, 0.5F);
    painter.fill({ 120, 10, 160, 30 }, 100.0, rgb(0x00AA00)); // radius 10: half circles at the ends
    const std::array<Point, 3> triangle { Point { 170, 10 }, Point { 190, 10 }, Point { 170, 30 } };
    painter.polygon(triangle, rgb(0xAA0000));
    painter.render();

    EXPECT_EQ(pixel(painter, 20, 20), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 70, 20), 0x000000U);
    EXPECT_EQ(pixel(painter, 100, 20), 0x7F7F7FU); // white half darkened (Cairo rounds to 0x7F)
    EXPECT_EQ(pixel(painter, 140, 20), 0x00AA00U);
    // The corner's circle has its centre at 130, 20 and radius 10. The middle of this pixel is
    // about 12 away from it, that of the next one, 121, 20, about 8.5.
    EXPECT_EQ(pixel(painter, 121, 11), 0xFFFFFFU); // outside the rounded corner
    EXPECT_EQ(pixel(painter, 121, 20), 0x00AA00U); // the end's half circle reaches its middle
    // The long side runs along x + y = 200: this pixel lies inside with 184, the next one outside
    // with 216.
    EXPECT_EQ(pixel(painter, 172, 12), 0xAA0000U);
    EXPECT_EQ(pixel(painter, 188, 28), 0xFFFFFFU);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "render_shapes").empty());
}

TEST(Render, TextIsCutAtItsRect)
{
    Painter painter;
    painter.begin(300, 60, 1.0);
    painter.fill({ 0, 0, 300, 60 }, 0, rgb(0x000000));
    const Style style { 40.0F, false, true };
    // The rect is 90 wide, so a text wider than 100 is sure to need cutting; otherwise the check
    // for no pixels outside would prove nothing.
    EXPECT_GT(painter.text_width("WWWWWW", style), 100.0);
    painter.text({ 10, 5, 100, 55 }, "WWWWWW", style, rgb(0xFFFFFF));
    painter.render();
    int inside = 0;
    int outside = 0;
    // The condition picks the counter that is added to. Column 100 already counts as outside, as
    // the rect's right edge is exclusive.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            (x < 100 ? inside : outside) += pixel(painter, x, y) != 0 ? 1 : 0;
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
}

TEST(Render, ScaleTwoDoublesEverything)
{
    Painter painter;
    // The window size is in device pixels and is not scaled, while the fill's coordinates are: 10
    // to 50 becomes 20 to 100, and 10 to 30 becomes 20 to 60. So 99, 59 is the last pixel inside.
    painter.begin(400, 200, 2.0);
    painter.fill({ 10, 10, 50, 30 }, 0, rgb(0x1A3CFF));
    const Damage damage = painter.render();
    EXPECT_EQ(boxes(damage), (std::vector<DeviceBox> { { 0, 0, 400, 200 } }));
    EXPECT_EQ(pixel(painter, 20, 20), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 99, 59), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 100, 60), 0U);
    EXPECT_EQ(pixel(painter, 19, 19), 0U);
}

TEST(Render, CopyToStopsAtTheShorterBuffer)
{
    Painter painter;
    frame_of(painter, { { 0, 0, 200, 100 } });
    // The frame has 200 x 100 = 20000 pixels. The short buffer is filled to its end; in the long
    // one index 19999 is the last written and the 7 after it stays.
    std::vector<std::uint32_t> small(150, 7);
    painter.copy_to(small);
    EXPECT_EQ(small.back(), 0x336699U);
    std::vector<std::uint32_t> large(30000, 7);
    painter.copy_to(large);
    EXPECT_EQ(large[19999], 0x336699U);
    EXPECT_EQ(large[20000], 7U);
}

TEST(Render, AllocatesNothingWhileBoxSizesStayTheSame)
{
    Painter painter;
    const auto draw = [&](std::uint32_t label_colour) {
        painter.begin(300, 200, 1.0);
        painter.fill({ 0, 0, 300, 200 }, 0, rgb(0x202124));
        painter.push_clip({ 10, 10, 290, 190 });
        for (int i = 0; i < 20; ++i) {
            painter.fill({ 10.0 + i * 10, 20, 18.0 + i * 10, 40 }, 3, rgb(0x3C4043));
            // A fixed array on the stack, since a vector here would count as an allocation of its
            // own.
            const std::array<Point, 3> arrow { Point { 12.0 + i * 10, 50 }, Point { 16.0 + i * 10, 50 },
                Point { 14.0 + i * 10, 54 } };
            painter.polygon(arrow, rgb(0xE8EAED));
        }
        painter.text(
            { 20, 100, 280, 130 }, "Bookmarks", Style { 15.0F, false, false, true }, rgb(label_colour));
        painter.dim({ 0, 150, 300, 200 }, 0.4F);
        painter.pop_clip();
        return painter.render();
    };
    draw(0xFFFFFF);
    draw(0x000000);
    draw(0xFFFFFF); // every size made and every storage grown
    // No expectation stands between the two readings of the counter, because the test library may
    // itself allocate. The first of the two draws changes the label's colour, the second repeats
    // it, so both a repaint and an idle frame are measured.
    const std::size_t before = brimtal_base::testing::allocation_count();
    const Damage changed = draw(0x000000);
    const Damage unchanged = draw(0x000000);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(changed.count, 1U);
    EXPECT_TRUE(unchanged.empty());
}

} // namespace

namespace {

// Odd numbers from drawing code never crash the painter: NaN, infinities,
// huge and inverted rects, clips left open, a box wider than Cairo's limit.
TEST(Render, OddInputsNeverCrash)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In order: a NaN edge, infinite to the right and bottom, infinite to the left and top,
    // inverted, huge, and empty.
    const std::vector<Rect> rects { { nan, 0, 10, 10 }, { 0, 0, inf, inf }, { -inf, -inf, 5, 5 },
        { 50, 50, 10, 10 }, { -1e300, -1e300, 1e300, 1e300 }, { 0, 0, 0, 0 } };
    Painter painter;
    for (int frame = 0; frame < 3; ++frame) {
        // The second frame also has an infinite corner radius, the third a NaN scale. The painter
        // is kept throughout, so the odd operations are compared with those of the frame before as
        // well.
        painter.begin(120, 80, frame == 2 ? nan : 1.5);
        for (const Rect& r : rects) {
            painter.fill(r, frame == 1 ? inf : 4.0, rgb(0x102030));
            painter.dim(r, 0.5F);
            painter.push_clip(r);
            painter.text(r, "Clip \xE2\x8C\xA8", Style { 13.0F }, rgb(0xFFFFFF));
            const std::array<Point, 3> points { Point { r.x0, r.y0 }, Point { nan, inf },
                Point { r.x1, r.y1 } };
            painter.polygon(points, rgb(0x00FF00));
        }
        painter.render(); // six clips left open
    }
    SUCCEED();

    Painter wide;
    wide.begin(40000, 2, 1.0);
    wide.fill({ 0, 0, 40000, 2 }, 0, rgb(0xFFFFFF));
    // However the width is handled inside, the whole window is still reported as one box.
    EXPECT_EQ(wide.render().count, 1U);
}

} // namespace

namespace {

// A box is cleared before its replay unless an opaque square fill covers it
// first: what lay there before never shows through a partly covered edge.
TEST(Render, BoxesStartClearUnlessCoveredByTheFirstFill)
{
    Painter painter;
    painter.begin(20, 10, 1.0);
    painter.fill({ 0, 0, 20, 10 }, 0, rgb(0xFFFFFF));
    painter.render();
    EXPECT_EQ(pixel(painter, 0, 5), 0xFFFFFFU);

    painter.begin(20, 10, 1.0);
    painter.fill({ 0.5, 0, 20, 10 }, 0, rgb(0xFF0000)); // half of column 0
    painter.render();
    // Half of 0xFF red over cleared black rounds to 0x80. Had the white of the first frame
    // remained, green and blue would not be zero.
    EXPECT_EQ(pixel(painter, 0, 5), 0x800000U);
    EXPECT_EQ(pixel(painter, 1, 5), 0xFF0000U);

    painter.begin(20, 10, 1.0);
    // This fill reaches past all four edges, so the box has no partly covered pixel and the result
    // is pure green.
    painter.fill({ -5, -5, 25, 15 }, 0, rgb(0x00FF00)); // covers every pixel
    painter.render();
    EXPECT_EQ(pixel(painter, 0, 5), 0x00FF00U);
    EXPECT_EQ(pixel(painter, 19, 9), 0x00FF00U);
}

// The boxes of a frame share one block of pixels, which a smaller box takes
// again in rows of its own width without clearing it: what an earlier box
// left there never shows. Each second frame is drawn after a first that
// filled the block with white and compared with a painter that never drew
// anything before.
TEST(Render, ABoxNeverShowsWhatAnEarlierBoxLeftInTheBlock)
{
    using Draw = std::function<void(Painter&)>;
    // This fill is the same in the second and third frame of each case, so it adds no damage and
    // the third frame's boxes come from the case's own drawing.
    const Draw white_left = [](Painter& p) { p.fill({ 0, 0, 100, 100 }, 0, rgb(0xFFFFFF)); };
    struct Case {
        const char* name;
        Draw second;
    };
    const std::vector<Case> cases {
        { "a dim over nothing",
            [&](Painter& p) {
                white_left(p);
                p.dim({ 120, 10, 140, 30 }, 0.5F);
            } },
        { "text over nothing",
            [&](Painter& p) {
                white_left(p);
                p.text({ 110, 20, 190, 60 }, "Teletext", Style { 15.0F }, rgb(0xFFFF00));
            } },
        { "a fill over half a pixel",
            [&](Painter& p) {
                white_left(p);
                p.fill({ 150.5, 40.5, 170.5, 60.5 }, 0, rgb(0x00FF00));
            } },
        { "a rounded fill over a square one",
            [&](Painter& p) {
                white_left(p);
                p.fill({ 110, 60, 150, 90 }, 0, rgb(0x0000FF));
                // The rounded corners must show the blue fill below them, blended at the edge, and
                // no white.
                p.fill({ 110, 60, 150, 90 }, 8, rgb(0xFF0000));
            } },
    };
    for (const Case& c : cases) {
        Painter reused;
        reused.begin(200, 100, 1.0);
        reused.fill({ 0, 0, 200, 100 }, 0, rgb(0xFFFFFF));
        ASSERT_EQ(reused.render().count, 1U);
        reused.begin(200, 100, 1.0);
        // This frame removes the white from the right half of the window. The third frame then
        // draws its shapes there over nothing, while its white left half stays as it was.
        white_left(reused);
        reused.render();
        reused.begin(200, 100, 1.0);
        c.second(reused);
        const Damage damage = reused.render();
        ASSERT_FALSE(damage.empty()) << c.name;
        // A box as large as the window would repaint everything and leave reuse by a smaller box
        // untested.
        EXPECT_LT(damage.boxes()[0].area(), 200U * 100U) << c.name;

        Painter fresh;
        fresh.begin(200, 100, 1.0);
        c.second(fresh);
        fresh.render();
        // The fresh painter paints the whole window at once, the reused one just the changed
        // boxes. Comparing all pixels also catches errors outside those boxes.
        EXPECT_EQ(reused.frame, fresh.frame) << c.name;
    }
}

} // namespace

} // namespace render_test
