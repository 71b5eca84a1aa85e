// Rectangles and points of the drawing code, in logical units: origin at the
// window's top-left corner, x to the right, y downwards.
#pragma once

namespace interface_core::geometry {

// An axis-aligned rectangle; normally x0 <= x1 and y0 <= y1.
struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point&, const Point&) = default;
};

// The rule of every hit region: the left and top edges are inside, the right
// and bottom edges are not.
[[nodiscard]] constexpr bool contains(const Rect& rect, Point point)
{
    return rect.x0 <= point.x && point.x < rect.x1 && rect.y0 <= point.y && point.y < rect.y1;
}

} // namespace interface_core::geometry
