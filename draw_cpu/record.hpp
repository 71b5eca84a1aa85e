// One frame's drawing calls, recorded rather than painted: each remembers the
// clip it was made under and the device pixels it may touch, so that the next
// render repaints only what differs from the last frame.
//
// A recording owns the texts and points of its operations in two pools, and
// keeps all its storage from frame to frame: recording a frame like the last
// allocates nothing.
#pragma once

#include "draw_cpu/damage.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/theme.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace draw_cpu {
struct Painter;
}

namespace draw_cpu::record {

using interface_core::geometry::Point;
using interface_core::geometry::Rect;
using interface_core::theme::Colour;

// Where an operation's text or points lie in its recording's pools.
struct Slice {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

namespace op {
struct Fill {
    Rect rect;
    double radius = 0.0;
    Colour colour;
};
struct Polygon {
    Slice points;
    Colour colour;
};
struct Dim {
    Rect rect;
    float amount = 0.0F;
};
struct PushClip {
    Rect rect;
};
struct PopClip { };
struct Page {
    Rect rect;
    interface_core::canvas::PageKey key;
    std::uint64_t image = 0; // the held picture's id when recorded
};
struct Text {
    Slice text;
    interface_core::canvas::Style style;
    Rect rect;
    Colour colour;
};
} // namespace op

using Op = std::variant<op::Fill, op::Polygon, op::Dim, op::PushClip, op::PopClip, op::Page, op::Text>;

struct Recorded {
    Op op;
    std::uint32_t clip = 0;   // the clip it was made under, an index into the recording's clips
    damage::DeviceBox bounds; // the device pixels it may touch, within its clip and the surface
};

// A clip opened in the frame. Its chain of rects, from the outermost
// push_clip down to its own, is found through `parent`; entry 0 (the whole
// surface) has no rects.
struct Clip {
    std::uint32_t parent = 0;
    std::uint32_t depth = 0; // rects in the chain
    Rect rect;               // the last rect of the chain (none for entry 0)
    damage::DeviceBox bounds;
};

struct Recording {
    std::vector<Recorded> ops;
    std::vector<Clip> clips;          // in opening order; entry 0 is the whole surface
    std::vector<std::uint32_t> stack; // open clips, innermost last
    std::vector<Point> points;        // pool of the polygons' points
    std::string text;                 // pool of the texts' bytes

    // A recording with no operations, the surface clip, and [0] open.
    [[nodiscard]] static Recording make(damage::DeviceBox surface);
    // The same, keeping the storage.
    void reset(damage::DeviceBox surface);
    // Nothing at all: no operations, no clips (the painter's previous frame
    // before its first render).
    void clear();

    [[nodiscard]] std::string_view text_of(Slice slice) const
    {
        return { text.data() + slice.first, slice.count };
    }
    [[nodiscard]] std::span<const Point> points_of(Slice slice) const
    {
        return { points.data() + slice.first, slice.count };
    }
};

// Appends an operation made under the current clip; its bounds are the
// device box covering `rect`, limited to that clip.
void push_op(Painter& painter, Op op, const Rect& rect);

// Whether two operations, `a` of `previous` and `b` of `current`, draw the
// same thing under the same clips.
[[nodiscard]] bool same_op(
    const Recording& previous, const Recording& current, const Recorded& a, const Recorded& b);

// Whether the clip chains of two clips are equal rect for rect (an index
// outside its recording counts as an empty chain).
[[nodiscard]] bool same_clips(
    const Recording& previous, std::uint32_t a, const Recording& current, std::uint32_t b);

} // namespace draw_cpu::record
