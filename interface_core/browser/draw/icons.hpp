// The chrome's icons, drawn from filled polygons and rectangles around a
// centre point, so that they need no images and land on the same grid at
// every scale. Holes that show the background are painted in the colour of
// the background each icon is drawn on.
#pragma once

#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/theme.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace interface_core::browser::draw {

// The chrome buttons' body, shown through the gear's and the home's holes.
inline constexpr theme::Colour ICON_HOLE_BUTTON = theme::rgb(0x0C0C10);
// The address field's ground, shown through the lock's shackle.
inline constexpr theme::Colour ICON_HOLE_FIELD = theme::rgb(0xF4F4F4);

// The middle of two coordinates, halving first where the sum could overflow.
[[nodiscard]] constexpr double midpoint(double a, double b)
{
    constexpr double LARGE = 8.988465674311579e307;
    if (std::abs(a) > LARGE || std::abs(b) > LARGE) return a / 2 + b / 2;
    return (a + b) / 2;
}

[[nodiscard]] constexpr geometry::Point centre_of(geometry::Rect rect)
{
    return geometry::Point { midpoint(rect.x0, rect.x1), midpoint(rect.y0, rect.y1) };
}

[[nodiscard]] inline geometry::Point on_circle(geometry::Point centre, double radius, double angle)
{
    return geometry::Point { centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle) };
}

// Reload: an arc band 3 wide on a mean radius of 8, open on the upper
// right, with an arrowhead at its top pointing clockwise.
template <canvas::Canvas C> void draw_reload_icon(C& canvas, geometry::Rect rect, theme::Colour colour)
{
    constexpr std::size_t STEPS = 24;
    constexpr double SWEEP = 5.061454830783555; // 290 degrees
    constexpr double START = -0.34906585039886595; // -20 degrees
    const geometry::Point c = centre_of(rect);
    std::array<geometry::Point, 2 * (STEPS + 1)> band {};
    for (std::size_t i = 0; i <= STEPS; ++i) {
        const double angle = static_cast<double>(i) * SWEEP / STEPS + START;
        band[i] = on_circle(c, 9.5, angle);
        band[2 * STEPS + 1 - i] = on_circle(c, 6.5, angle);
    }
    canvas.polygon(band, colour);
    const geometry::Point p = on_circle(c, 8, 4.71238898038469);
    const std::array<geometry::Point, 3> head { geometry::Point { p.x, p.y - 5.5 }, geometry::Point { p.x + 6, p.y },
        geometry::Point { p.x, p.y + 5.5 } };
    canvas.polygon(head, colour);
}

// Speaker: a box and a cone, then two sound bars, or a cross when muted.
template <canvas::Canvas C>
void draw_speaker_icon(C& canvas, geometry::Rect rect, bool muted, theme::Colour colour)
{
    using geometry::Point;
    const Point c = centre_of(rect);
    canvas.fill(geometry::Rect { c.x - 7, c.y - 3.5, c.x - 3.5, c.y + 3.5 }, 0, colour);
    const std::array<Point, 4> cone { Point { c.x - 3.5, c.y - 3.5 }, Point { c.x, c.y - 7 }, Point { c.x, c.y + 7 },
        Point { c.x - 3.5, c.y + 3.5 } };
    canvas.polygon(cone, colour);
    const double u = c.x + 1.75;
    if (!muted) {
        canvas.fill(geometry::Rect { u, c.y - 2.75, u + 2, c.y + 2.75 }, 1, colour);
        canvas.fill(geometry::Rect { u + 3.5, c.y - 4.5, u + 5.5, c.y + 4.5 }, 1, colour);
        return;
    }
    constexpr double h = 0.7071067811865475; // a half-width of 1 across a diagonal
    const std::array<Point, 4> falling { Point { u - h, c.y - 3.5 + h }, Point { u + 7 - h, c.y + 3.5 + h },
        Point { u + 7 + h, c.y + 3.5 - h }, Point { u + h, c.y - 3.5 - h } };
    const std::array<Point, 4> rising { Point { u + h, c.y + 3.5 + h }, Point { u + 7 + h, c.y - 3.5 + h },
        Point { u + 7 - h, c.y - 3.5 - h }, Point { u - h, c.y + 3.5 - h } };
    canvas.polygon(falling, colour);
    canvas.polygon(rising, colour);
}

// Gear: eight teeth of 32 points on radii 11 and 8, and a round hole.
template <canvas::Canvas C> void draw_gear_icon(C& canvas, geometry::Rect rect, theme::Colour colour)
{
    const geometry::Point c = centre_of(rect);
    std::array<geometry::Point, 32> teeth {};
    for (std::size_t i = 0; i < teeth.size(); ++i) {
        const double radius = i % 4 < 2 ? 11 : 8;
        teeth[i] = on_circle(c, radius, static_cast<double>(i) * 2 * std::numbers::pi / 32);
    }
    canvas.polygon(teeth, colour);
    canvas.fill(geometry::Rect { c.x - 3.5, c.y - 3.5, c.x + 3.5, c.y + 3.5 }, 3.5, ICON_HOLE_BUTTON);
}

// Star: five points upwards, 10 points on radii 11 and 4.95.
template <canvas::Canvas C> void draw_star_icon(C& canvas, geometry::Point centre, theme::Colour colour)
{
    std::array<geometry::Point, 10> points {};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double radius = k % 2 == 0 ? 11 : 4.95;
        points[k] = on_circle(centre, radius, -std::numbers::pi / 2 + static_cast<double>(k) * std::numbers::pi / 5);
    }
    canvas.polygon(points, colour);
}

// Arrow: a shaft and two head strokes, the tip 10 from the centre.
template <canvas::Canvas C> void draw_arrow_icon(C& canvas, geometry::Rect rect, bool left, theme::Colour colour)
{
    using geometry::Point;
    const Point c = centre_of(rect);
    const double d = left ? -1 : 1;
    const double tip = c.x + 10 * d;
    const double a = c.x - 10 * d;
    const double b = c.x + 7 * d;
    canvas.fill(geometry::Rect { std::min(a, b), c.y - 1.5, std::max(a, b), c.y + 1.5 }, 0, colour);
    for (const double dy : { 9.0, -9.0 }) {
        const std::array<Point, 4> stroke { Point { tip, c.y }, Point { tip - 9 * d, c.y + dy },
            Point { tip - 9 * d + 2.1 * d, c.y + dy }, Point { tip + 2.1 * d, c.y } };
        canvas.polygon(stroke, colour);
    }
}

// Home: a roof, a body and a door in the button's body colour.
template <canvas::Canvas C> void draw_home_icon(C& canvas, geometry::Rect rect, theme::Colour colour)
{
    using geometry::Point;
    const Point c = centre_of(rect);
    const std::array<Point, 3> roof { Point { c.x, c.y - 9 }, Point { c.x + 10, c.y }, Point { c.x - 10, c.y } };
    canvas.polygon(roof, colour);
    canvas.fill(geometry::Rect { c.x - 7, c.y, c.x + 7, c.y + 9 }, 0, colour);
    canvas.fill(geometry::Rect { c.x - 2.5, c.y + 3, c.x + 2.5, c.y + 9 }, 0, ICON_HOLE_BUTTON);
}

// Lock, from its left edge x at the centre line y: body, shackle and the
// shackle's hole in the address field's ground.
template <canvas::Canvas C> void draw_lock_icon(C& canvas, double x, double y, theme::Colour colour)
{
    canvas.fill(geometry::Rect { x, y - 2, x + 16, y + 10 }, 1.5, colour);
    canvas.fill(geometry::Rect { x + 3, y - 10, x + 13, y + 0.5 }, 5, colour);
    canvas.fill(geometry::Rect { x + 5.5, y - 7.5, x + 10.5, y - 2 }, 2.5, ICON_HOLE_FIELD);
}

} // namespace interface_core::browser::draw
