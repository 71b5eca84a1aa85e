/*
 * Checks what the painter notes down before any pixel is drawn. Drawing calls between begin and
 * render append operations to the painter's recording, each with its device bounds and the index
 * of the clip it stands under. Render turns that recording into the previous one, and same_op
 * decides whether an operation of one frame equals one of the other. The tests also cover when
 * begin keeps the old pixels and when it asks for a full redraw.
 */
#include "draw_cpu/painter.hpp"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace record_test {

namespace {

using draw_cpu::Painter;
using draw_cpu::damage::DeviceBox;
using draw_cpu::record::Recorded;
using interface_core::canvas::PageKey;
using interface_core::canvas::Style;
using interface_core::geometry::Point;
using interface_core::geometry::Rect;
using interface_core::theme::rgb;
namespace op = draw_cpu::record::op;

TEST(Begin, KeepsTheFrameUnlessTheSizeOrScaleChanges)
{
    Painter painter;
    EXPECT_TRUE(painter.full_redraw);
    EXPECT_EQ(painter.width, 0);
    EXPECT_EQ(painter.scale, 1.0);
    painter.begin(100, 50, 1.0);
    EXPECT_EQ(painter.frame.size(), 5000U);
    painter.render();
    EXPECT_FALSE(painter.full_redraw);
    // A mark put straight into the pixels: it survives a begin that keeps the frame and is gone
    // after one that clears it.
    painter.frame[7] = 0x123456;

    painter.begin(100, 50, 1.0);
    EXPECT_FALSE(painter.full_redraw);
    EXPECT_EQ(painter.frame[7], 0x123456U);

    painter.begin(100, 50, 2.0);
    EXPECT_TRUE(painter.full_redraw);
    EXPECT_EQ(painter.frame[7], 0U);
    painter.render();
    painter.begin(100, 50, std::numeric_limits<double>::quiet_NaN()); // a NaN never equals
    EXPECT_TRUE(painter.full_redraw);
    painter.render();
    // The same arguments as the call before, yet again a full redraw, since NaN compares unequal
    // even to itself.
    painter.begin(100, 50, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(painter.full_redraw);
}

// Six operations remain from the calls: fill, push, two fills, pop and the triangle. Calls without
// effect must leave no entry, or the indexes checked below would shift.
TEST(Recording, OperationsAreBoundedAndClipped)
{
    Painter painter;
    painter.begin(200, 100, 1.0);
    painter.fill({ 10, 10, 20, 20 }, 0, rgb(0xFF0000));
    painter.dim({ 0, 0, 50, 50 }, 0.0F);  // nothing
    painter.dim({ 0, 0, 50, 50 }, -1.0F); // nothing
    painter.push_clip({ 30, 30, 60, 60 });
    painter.fill({ 0, 0, 200, 100 }, 0, rgb(0x00FF00));
    painter.fill({ 150, 0, 160, 10 }, 0, rgb(0x00FF00)); // outside its clip: kept, empty bounds
    painter.pop_clip();
    painter.pop_clip(); // nothing open: ignored
    const std::array<Point, 3> triangle { Point { 5, 90 }, Point { 40, 60 }, Point { 60, 95 } };
    painter.polygon(triangle, rgb(0x0000FF));
    painter.polygon({}, rgb(0x0000FF));                                 // nothing
    EXPECT_FALSE(painter.page(PageKey { 1, 0x100 }, { 0, 0, 48, 50 })); // no picture: nothing

    const auto& ops = painter.recording.ops;
    ASSERT_EQ(ops.size(), 6U);
    // Bounds are grown by one pixel on each side: 10 to 20 becomes 9 to 21.
    EXPECT_EQ(ops[0].bounds, (DeviceBox { 9, 9, 21, 21 }));
    EXPECT_TRUE(std::holds_alternative<op::PushClip>(ops[1].op));
    // A push is noted under the clip that encloses it, here none, which is index 0. What follows
    // it carries index 1, and the pop is already back at 0.
    EXPECT_EQ(ops[1].clip, 0U);
    EXPECT_EQ(ops[1].bounds, (DeviceBox { 29, 29, 61, 61 }));
    EXPECT_EQ(ops[2].clip, 1U);
    // The fill asks for the whole window, but its bounds are cut to the grown box of its clip.
    EXPECT_EQ(ops[2].bounds, (DeviceBox { 29, 29, 61, 61 }));
    EXPECT_TRUE(ops[3].bounds.empty());
    EXPECT_TRUE(std::holds_alternative<op::PopClip>(ops[4].op));
    EXPECT_EQ(ops[4].clip, 0U);
    EXPECT_EQ(ops[5].bounds, (DeviceBox { 4, 59, 61, 96 }));
    // Polygon corners lie in one list shared by the recording; the empty polygon added none.
    EXPECT_EQ(painter.recording.points.size(), 3U);
}

TEST(Recording, TextIsBoundedByItsLayoutGrownByAQuarterOfTheSize)
{
    Painter painter;
    painter.begin(1000, 1000, 1.0);
    const Style style { 16.0F };
    painter.text({ 100, 50, 400, 90 }, "Reload", style, rgb(0xFFFFFF));
    const auto* layout = draw_cpu::layout(painter, "Reload", style);
    ASSERT_NE(layout, nullptr);
    // The box follows the measured layout rather than the 300 units of the rect. The 4.0 is a
    // quarter of size 16, added at the right and bottom.
    const Rect expected { 100, 50, 100 + layout->width + 4.0, 50 + layout->height + 4.0 };
    ASSERT_EQ(painter.recording.ops.size(), 1U);
    EXPECT_EQ(painter.recording.ops[0].bounds, DeviceBox::covering(expected, { 0, 0, 1000, 1000 }, 1.0));
    EXPECT_EQ(painter.layout_count, 1U); // laid out once for measuring and drawing

    // Cut to the rect: three lines do not fit 40 units.
    painter.text({ 100, 50, 400, 90 }, "a\nb\nc", style, rgb(0xFFFFFF));
    // The rect ends at 90 and the margin adds one.
    EXPECT_EQ(painter.recording.ops[1].bounds.y1, 91);
    // No layout, no operation.
    painter.text({ 100, 50, 400, 90 }, "x", Style { 0.0F }, rgb(0xFFFFFF));
    EXPECT_EQ(painter.recording.ops.size(), 2U);
}

TEST(SameOp, ComparesNumbersAsNumbersAndClipsByTheirRects)
{
    Painter painter;
    painter.begin(200, 100, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    painter.fill({ 0.0, 0, 10, 10 }, 0, rgb(0x123456));
    painter.fill({ nan, 0, 10, 10 }, 0, rgb(0x123456));
    painter.push_clip({ 0, 0, 50, 50 });
    painter.text({ 5, 5, 50, 50 }, "Home", Style { 15.0F }, rgb(0xFFFFFF));
    painter.pop_clip();
    // Turns the first frame into the previous one. The second frame below is left unrendered, so
    // both recordings can be compared side by side.
    painter.render();

    painter.begin(200, 100, 1.0);
    painter.fill({ -0.0, 0, 10, 10 }, 0, rgb(0x123456));
    painter.fill({ nan, 0, 10, 10 }, 0, rgb(0x123456));
    painter.push_clip({ 0, 0, 60, 50 });
    painter.text({ 5, 5, 50, 50 }, "Home", Style { 15.0F }, rgb(0xFFFFFF));
    painter.pop_clip();

    const auto& before = painter.previous;
    const auto& now = painter.recording;
    // 0.0 and -0.0 have different bits but are equal as numbers. The NaN fills on the next line
    // are the reverse: written alike in both frames, yet different.
    EXPECT_TRUE(draw_cpu::record::same_op(before, now, before.ops[0], now.ops[0]));
    EXPECT_FALSE(draw_cpu::record::same_op(before, now, before.ops[1], now.ops[1]));
    // The two texts agree in every argument; what differs is the clip above them, 50 wide in one
    // frame and 60 in the other.
    EXPECT_FALSE(draw_cpu::record::same_op(before, now, before.ops[3], now.ops[3])); // other clip rect
    EXPECT_FALSE(draw_cpu::record::same_op(before, now, before.ops[0], now.ops[3])); // other kinds

    // The same text under the same clip chain is the same operation.
    Painter other;
    for (int frame = 0; frame < 2; ++frame) {
        other.begin(200, 100, 1.0);
        other.push_clip({ 0, 0, 80, 80 });
        other.push_clip({ 0, 0, 60, 50 });
        other.text({ 5, 5, 50, 50 }, frame == 0 ? "Home" : "Home", Style { 15.0F }, rgb(0xFFFFFF));
        other.pop_clip();
        other.pop_clip();
        if (frame == 0) other.render();
    }
    EXPECT_TRUE(draw_cpu::record::same_op(
        other.previous, other.recording, other.previous.ops[2], other.recording.ops[2]));
    // Index 2 stands for the inner clip within the outer one, index 1 for the outer clip alone.
    EXPECT_FALSE(
        draw_cpu::record::same_clips(other.previous, 2, other.recording, 1)); // chains of unequal length
    EXPECT_TRUE(
        draw_cpu::record::same_clips(other.previous, 99, other.recording, 0)); // outside: an empty chain
}

} // namespace

} // namespace record_test
