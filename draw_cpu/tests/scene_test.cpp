// The benchmark's window scene, drawn for a person to look at
// (window_scene.png and window_scene_2x.png in the test's build folder), and
// its repaints after small changes.
#include "draw_cpu/testing/window_scene.hpp"
#include "frame_png.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

namespace scene_test {

namespace {

using draw_cpu::Painter;
using draw_cpu::damage::DeviceBox;
namespace scene = draw_cpu::testing;

TEST(WindowScene, RepaintsOnlyWhatChanged)
{
    interface_core::testing::RecordingCanvas counted;
    scene::draw_scene(counted);
    EXPECT_GT(counted.calls.size(), 200U);

    Painter painter;
    scene::store_scene_pages(painter);
    EXPECT_EQ(scene::render_scene(painter, 1440, 900, 1.0).count, 1U);
    EXPECT_FALSE(scene::write_frame_png(painter, "window_scene").empty());
    EXPECT_TRUE(scene::render_scene(painter, 1440, 900, 1.0).empty());

    // One label: its old and new boxes.
    const auto label = scene::render_scene(painter, 1440, 900, 1.0, "Ceefax");
    ASSERT_EQ(label.count, 1U);
    EXPECT_LT(label.held[0].area(), 100U * 30U);

    // One text row of the large page view: a band of 20 page pixels, 20 units tall.
    ASSERT_TRUE(painter.set_page(scene::VIEW_KEY, scene::scene_palette(), 0, scene::scene_page(0, 12)));
    const auto row = scene::render_scene(painter, 1440, 900, 1.0, "Ceefax");
    ASSERT_EQ(row.count, 1U);
    EXPECT_GE(row.held[0].y0, 120 + 12 * 20 - 1);
    EXPECT_LE(row.held[0].y1, 120 + 13 * 20 + 1);
    EXPECT_GE(row.held[0].x0, 919);
    EXPECT_LE(row.held[0].x1, 1401);
}

TEST(WindowScene, AtScaleTwo)
{
    Painter painter;
    scene::store_scene_pages(painter);
    scene::render_scene(painter, 2880, 1800, 2.0);
    EXPECT_FALSE(scene::write_frame_png(painter, "window_scene_2x").empty());
    EXPECT_TRUE(scene::render_scene(painter, 2880, 1800, 2.0).empty());
}

} // namespace

} // namespace scene_test
