/*
 * Checks the shapes of the browser's icons by drawing them into a recording canvas and comparing
 * the recorded points and rectangles. Calls are fetched by kind in the order they were made, so
 * when two icons share a canvas, the indexes of the second follow on from the first. Round shapes
 * are checked by distance and angle from the icon's centre, straight ones by exact coordinates.
 * The ink is one colour passed to each icon, which makes the holes, painted in a background
 * colour, easy to tell apart.
 */
#include "interface_core/browser/draw/icons.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace interface_core::browser::draw {
namespace draw_icons_test {
namespace {

using geometry::Point;
using geometry::Rect;
using testing::RecordingCanvas;
namespace call = testing::call;

constexpr theme::Colour INK = theme::rgb(0x123456);

double radius(Point p, Point c)
{
    return std::hypot(p.x - c.x, p.y - c.y);
}

// Angle in degrees, clockwise from +x, in 0..360.
double degrees(Point p, Point c)
{
    // With y growing downwards, a positive angle turns clockwise on screen. atan2 gives -180 to
    // 180, so the top of a circle comes out as -90 and is turned into 270 below.
    const double a = std::atan2(p.y - c.y, p.x - c.x) * 180 / std::numbers::pi;
    return a < 0 ? a + 360 : a;
}

TEST(DrawIcons, ReloadBandOpenOnTheUpperRight)
{
    RecordingCanvas canvas;
    draw_reload_icon(canvas, Rect { 100, 200, 144, 244 }, INK);
    const Point c { 122, 222 };
    const auto polygons = canvas.of<call::Polygon>();
    ASSERT_EQ(polygons.size(), 2U);
    const auto& band = polygons[0].points;
    // One closed outline: 25 points along the outer edge, then 25 back along the inner one. Outer
    // point i is therefore matched by point 49 - i.
    ASSERT_EQ(band.size(), 50U);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_NEAR(radius(band[i], c), 9.5, 1e-9);
        EXPECT_NEAR(radius(band[49 - i], c), 6.5, 1e-9);
        // Outer and inner point i share an angle.
        EXPECT_NEAR(degrees(band[i], c), degrees(band[49 - i], c), 1e-9);
    }
    // The band starts at 340 degrees and runs clockwise through 0, 90 and 180 to 270, which leaves
    // 70 degrees open.
    EXPECT_NEAR(degrees(band[0], c), 340, 1e-9);
    EXPECT_NEAR(degrees(band[24], c), 270, 1e-9);
    // No point of the band lies in the gap between the top and -20 degrees.
    for (const Point& p : band) {
        const double a = degrees(p, c);
        EXPECT_FALSE(a > 270 + 1e-9 && a < 340 - 1e-9) << a;
    }
    const auto& head = polygons[1].points;
    ASSERT_EQ(head.size(), 3U);
    EXPECT_NEAR(head[0].x, 122, 1e-9);
    // The arrowhead's base stands at the band's open end, centred on the middle radius, (9.5 +
    // 6.5) / 2 = 8 above the centre, and reaches 5.5 to each side; the tip lies 6 to the right.
    EXPECT_NEAR(head[0].y, 222 - 8 - 5.5, 1e-9);
    EXPECT_NEAR(head[1].x, 128, 1e-9);
    EXPECT_NEAR(head[1].y, 214, 1e-9);
    EXPECT_NEAR(head[2].y, 222 - 8 + 5.5, 1e-9);
}

TEST(DrawIcons, ArrowsMirrorEachOther)
{
    RecordingCanvas canvas;
    draw_arrow_icon(canvas, Rect { 8, 49, 52, 93 }, true, INK);
    draw_arrow_icon(canvas, Rect { 8, 49, 52, 93 }, false, INK);
    const double cx = 30;
    const double cy = 71;
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 2U);
    EXPECT_EQ(fills[0].rect, (Rect { cx - 7, cy - 1.5, cx + 10, cy + 1.5 }));
    // Mirroring about cx swaps and negates the ends: -7 and +10 become -10 and +7.
    EXPECT_EQ(fills[1].rect, (Rect { cx - 10, cy - 1.5, cx + 7, cy + 1.5 }));
    const auto polygons = canvas.of<call::Polygon>();
    // Two barbs for each arrow, so polygons 0 and 1 belong to the left arrow and 2 and 3 to the
    // right one.
    ASSERT_EQ(polygons.size(), 4U);
    EXPECT_EQ(polygons[0].points, (std::vector<Point> { { cx - 10, cy }, { cx - 1, cy + 9 }, { cx - 3.1, cy + 9 },
                                      { cx - 12.1, cy } }));
    EXPECT_EQ(polygons[1].points[1], (Point { cx - 1, cy - 9 }));
    EXPECT_EQ(polygons[2].points[0], (Point { cx + 10, cy }));
}

TEST(DrawIcons, StarAndGearPoints)
{
    RecordingCanvas canvas;
    draw_star_icon(canvas, Point { 50, 60 }, INK);
    draw_gear_icon(canvas, Rect { 0, 0, 44, 44 }, INK);
    const auto polygons = canvas.of<call::Polygon>();
    ASSERT_EQ(polygons.size(), 2U);
    const auto& star = polygons[0].points;
    // Five tips at radius 11 alternate with five notches at 4.95, which is 0.45 of that.
    ASSERT_EQ(star.size(), 10U);
    for (std::size_t k = 0; k < star.size(); ++k)
        EXPECT_NEAR(radius(star[k], { 50, 60 }), k % 2 == 0 ? 11 : 4.95, 1e-9);
    EXPECT_NEAR(star[0].x, 50, 1e-9); // a point upwards
    EXPECT_NEAR(star[0].y, 49, 1e-9);
    const auto& gear = polygons[1].points;
    // Eight teeth of four points: two on the outer radius, then two on the inner one.
    ASSERT_EQ(gear.size(), 32U);
    for (std::size_t i = 0; i < gear.size(); ++i)
        EXPECT_NEAR(radius(gear[i], { 22, 22 }), i % 4 < 2 ? 11 : 8, 1e-9);
    const auto hole = canvas.of<call::Fill>();
    ASSERT_EQ(hole.size(), 1U);
    // Seven units wide with a corner radius of 3.5, so the square becomes a circle around (22,
    // 22).
    EXPECT_EQ(hole[0], (call::Fill { Rect { 18.5, 18.5, 25.5, 25.5 }, 3.5, ICON_HOLE_BUTTON }));
}

TEST(DrawIcons, SpeakerKeepsItsSizeInAnEmptyRect)
{
    RecordingCanvas canvas;
    // The rectangle gives nothing but its centre, (40, 40); the speaker's parts have fixed offsets
    // from there, so an empty rectangle does not shrink them.
    draw_speaker_icon(canvas, Rect { 40, 40, 40, 40 }, false, INK);
    auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 3U);
    EXPECT_EQ(fills[0].rect, (Rect { 33, 36.5, 36.5, 43.5 }));
    EXPECT_EQ(fills[1], (call::Fill { Rect { 41.75, 37.25, 43.75, 42.75 }, 1, INK }));
    EXPECT_EQ(fills[2].rect, (Rect { 45.25, 35.5, 47.25, 44.5 }));

    canvas.calls.clear();
    draw_speaker_icon(canvas, Rect { 40, 40, 40, 40 }, true, INK);
    EXPECT_EQ(canvas.of<call::Fill>().size(), 1U);
    const auto polygons = canvas.of<call::Polygon>();
    ASSERT_EQ(polygons.size(), 3U); // the cone and the two bars of the cross
    // Half the square root of 2: the corner points of a diagonal bar lie one unit off its axis,
    // which is this much in x and in y.
    const double h = 0.7071067811865475;
    EXPECT_EQ(polygons[1].points[0], (Point { 41.75 - h, 36.5 + h }));
    EXPECT_EQ(polygons[2].points[1], (Point { 48.75 + h, 36.5 + h }));
}

TEST(DrawIcons, HomeAndLockHolesShowTheirBackgrounds)
{
    RecordingCanvas canvas;
    draw_home_icon(canvas, Rect { 140, 49, 184, 93 }, INK);
    draw_lock_icon(canvas, 212, 71, INK);
    const auto fills = canvas.of<call::Fill>();
    ASSERT_EQ(fills.size(), 5U);
    EXPECT_EQ(fills[0], (call::Fill { Rect { 155, 71, 169, 80 }, 0, INK }));
    // Recorded after the house's body, since a hole is paint on top: drawn earlier, the body would
    // cover it.
    EXPECT_EQ(fills[1], (call::Fill { Rect { 159.5, 74, 164.5, 80 }, 0, ICON_HOLE_BUTTON }));
    EXPECT_EQ(fills[2], (call::Fill { Rect { 212, 69, 228, 81 }, 1.5, INK }));
    EXPECT_EQ(fills[3], (call::Fill { Rect { 215, 61, 225, 71.5 }, 5, INK }));
    // The lock sits on another background than the home button, so its hole needs the field's
    // colour.
    EXPECT_EQ(fills[4], (call::Fill { Rect { 217.5, 63.5, 222.5, 69 }, 2.5, ICON_HOLE_FIELD }));
}

TEST(DrawIcons, CentreOfHugeRectDoesNotOverflow)
{
    // Close to the largest double, about 1.797e308: adding the two x values before halving would
    // give infinity.
    const double huge = 1.7e308;
    const Point c = centre_of(Rect { huge, -huge, huge, huge });
    EXPECT_EQ(c.x, huge);
    EXPECT_EQ(c.y, 0);
}

} // namespace

} // namespace draw_icons_test
} // namespace interface_core::browser::draw
