/*
 * Turns a frame's drawing calls into a list of operations and decides whether operations of two
 * frames draw the same thing. begin empties the recording and opens the surface clip. The drawing
 * calls then append operations, putting text and points in shared pools and tagging each operation
 * with the innermost open clip and a device box. The box depends on the painter's size and scale,
 * so begin has to come before the drawing calls. render later compares the recording with the
 * previous one through same_op and repaints the boxes of what differs.
 */
#include "draw_cpu/record.hpp"

#include "draw_cpu/painter.hpp"

#include <algorithm>
#include <cmath>

namespace draw_cpu::record {

namespace {

using damage::DeviceBox;

// Numbers compare as numbers: 0.0 equals -0.0 and a NaN equals nothing.
bool same_rect(const Rect& a, const Rect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

bool same_style(const interface_core::canvas::Style& a, const interface_core::canvas::Style& b)
{
    return a.size == b.size && a.mono == b.mono && a.bold == b.bold && a.small_caps == b.small_caps;
}

bool same_points(std::span<const Point> a, std::span<const Point> b)
{
    // Both ends are passed, so lists of different length compare unequal and neither is read past
    // its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const Point& p, const Point& q) { return p.x == q.x && p.y == q.y; });
}

// Field by field, each variant against its own kind.
struct SameFields {
    const Recording& previous;
    const Recording& current;

    bool operator()(const op::Fill& a, const op::Fill& b) const
    {
        return same_rect(a.rect, b.rect) && a.radius == b.radius && a.colour == b.colour;
    }
    bool operator()(const op::Polygon& a, const op::Polygon& b) const
    {
        return a.colour == b.colour && same_points(previous.points_of(a.points), current.points_of(b.points));
    }
    bool operator()(const op::Dim& a, const op::Dim& b) const
    {
        return same_rect(a.rect, b.rect) && a.amount == b.amount;
    }
    bool operator()(const op::PushClip& a, const op::PushClip& b) const { return same_rect(a.rect, b.rect); }
    bool operator()(const op::PopClip&, const op::PopClip&) const { return true; }
    bool operator()(const op::Page& a, const op::Page& b) const
    {
        // The image id counts too: a new picture held under the same key and rect makes the
        // operation differ.
        return a.image == b.image && a.key == b.key && same_rect(a.rect, b.rect);
    }
    bool operator()(const op::Text& a, const op::Text& b) const
    {
        // Slices are compared by the text they refer to, not by offset: a longer text earlier in
        // the frame shifts the offsets of all later ones without changing what they draw.
        return same_style(a.style, b.style) && same_rect(a.rect, b.rect) && a.colour == b.colour
            && previous.text_of(a.text) == current.text_of(b.text);
    }
    // Reached for two different kinds; for a matching pair the exact overload above wins over the
    // template.
    template <typename A, typename B> bool operator()(const A&, const B&) const { return false; }
};

std::uint32_t current_clip(const Recording& recording)
{
    return recording.stack.empty() ? 0 : recording.stack.back();
}

DeviceBox clip_bounds(const Recording& recording, std::uint32_t clip)
{
    return clip < recording.clips.size() ? recording.clips[clip].bounds : DeviceBox {};
}

std::uint32_t depth_of(const Recording& recording, std::uint32_t clip)
{
    return clip < recording.clips.size() ? recording.clips[clip].depth : 0;
}

} // namespace

Recording Recording::make(DeviceBox surface)
{
    Recording recording;
    recording.reset(surface);
    return recording;
}

void Recording::reset(DeviceBox surface)
{
    clear();
    // Entry 0 is its own parent at depth 0, so chain walks must stop by depth or at index 0, not
    // by looking for a missing parent.
    clips.push_back(Clip { 0, 0, Rect {}, surface });
    stack.push_back(0);
}

void Recording::clear()
{
    ops.clear();
    clips.clear();
    stack.clear();
    points.clear();
    text.clear();
}

void push_op(Painter& painter, Op op, const Rect& rect)
{
    Recording& recording = painter.recording;
    const DeviceBox surface { 0, 0, painter.width, painter.height };
    const std::uint32_t clip = current_clip(recording);
    const DeviceBox bounds = DeviceBox::intersect(
        DeviceBox::covering(rect, surface, painter.scale), clip_bounds(recording, clip));
    recording.ops.push_back(Recorded { op, clip, bounds });
}

bool same_clips(const Recording& previous, std::uint32_t a, const Recording& current, std::uint32_t b)
{
    // With equal depths, one counter serves both chains. An index out of range has depth 0, so the
    // loop never uses it to read clips.
    if (depth_of(previous, a) != depth_of(current, b)) return false;
    // Walk both chains from the innermost rect outwards.
    for (std::uint32_t left = depth_of(previous, a); left > 0; --left) {
        const Clip& p = previous.clips[a];
        const Clip& c = current.clips[b];
        if (!same_rect(p.rect, c.rect)) return false;
        a = p.parent;
        b = c.parent;
    }
    return true;
}

bool same_op(const Recording& previous, const Recording& current, const Recorded& a, const Recorded& b)
{
    return std::visit(SameFields { previous, current }, a.op, b.op)
        && same_clips(previous, a.clip, current, b.clip);
}

} // namespace draw_cpu::record

namespace draw_cpu {

using interface_core::canvas::PageKey;
using interface_core::canvas::Style;
using interface_core::geometry::Point;
using interface_core::geometry::Rect;
using interface_core::theme::Colour;

void Painter::begin(std::uint16_t frame_width, std::uint16_t frame_height, double frame_scale)
{
    // The negated comparison also holds for a NaN scale, which thus forces a full redraw. A change
    // of scale alone clears the frame as well, since the old pixels and boxes were made at the old
    // scale.
    if (frame_width != width || frame_height != height || !(frame_scale == scale)) {
        width = frame_width;
        height = frame_height;
        frame.assign(std::size_t { width } * height, 0);
        full_redraw = true;
    }
    scale = frame_scale;
    recording.reset(damage::DeviceBox { 0, 0, width, height });
}

void Painter::dim(Rect rect, float amount)
{
    // Written so that a NaN amount is dropped along with zero and negative ones. Amounts above 1
    // are recorded as given and limited when painted.
    if (!(amount > 0.0F)) return;
    record::push_op(*this, record::op::Dim { rect, amount }, rect);
}

void Painter::fill(Rect rect, double radius, Colour colour)
{
    record::push_op(*this, record::op::Fill { rect, radius, colour }, rect);
}

bool Painter::page(PageKey key, Rect rect)
{
    const auto held = pages.find(key);
    if (held == pages.end()) return false;
    record::push_op(*this, record::op::Page { rect, key, held->second.id }, rect);
    return true;
}

void Painter::text(Rect rect, std::string_view text, Style style, Colour colour)
{
    const shaping::Layout* made = layout(*this, text, style);
    if (made == nullptr) return;
    // A margin of a quarter of the text size widens the box beyond the layout, capped at the rect.
    // With x0 = 10, x1 = 200, a layout width of 50 and size 16, the box ends at min(10 + 50 + 4,
    // 200) = 64.
    const double grow = static_cast<double>(style.size) / 4.0;
    const Rect bounds { rect.x0, rect.y0, std::min(rect.x0 + made->width + grow, rect.x1),
        std::min(rect.y0 + made->height + grow, rect.y1) };
    // Taken before the append, while the pool's size is still the new text's offset: 5 bytes added
    // to a pool of 12 give { 12, 5 }.
    const record::Slice slice { static_cast<std::uint32_t>(recording.text.size()),
        static_cast<std::uint32_t>(text.size()) };
    recording.text.append(text);
    record::push_op(*this, record::op::Text { slice, style, rect, colour }, bounds);
}

std::optional<Colour> Painter::screen(PageKey key)
{
    const auto held = pages.find(key);
    if (held == pages.end()) return std::nullopt;
    return held->second.screen;
}

void Painter::polygon(std::span<const Point> points, Colour colour)
{
    // The box below and the replay both read the first point, so an empty polygon must not be
    // recorded.
    if (points.empty()) return;
    Rect bounds { points[0].x, points[0].y, points[0].x, points[0].y };
    for (const Point& p : points) {
        bounds.x0 = std::min(bounds.x0, p.x);
        bounds.y0 = std::min(bounds.y0, p.y);
        bounds.x1 = std::max(bounds.x1, p.x);
        bounds.y1 = std::max(bounds.y1, p.y);
    }
    const record::Slice slice { static_cast<std::uint32_t>(recording.points.size()),
        static_cast<std::uint32_t>(points.size()) };
    recording.points.insert(recording.points.end(), points.begin(), points.end());
    record::push_op(*this, record::op::Polygon { slice, colour }, bounds);
}

void Painter::pop_clip()
{
    // The surface clip stays open, and an unmatched pop records nothing, so each recorded pop has
    // an earlier push.
    if (recording.stack.size() <= 1) return;
    const std::uint32_t closed = recording.stack.back();
    recording.stack.pop_back();
    // Push and pop are both recorded under the enclosing clip but with the bounds of the inner
    // one, the area that opening or closing it can affect.
    recording.ops.push_back(
        record::Recorded { record::op::PopClip {}, recording.stack.back(), recording.clips[closed].bounds });
}

void Painter::push_clip(Rect rect)
{
    const std::uint32_t parent = recording.stack.empty() ? 0 : recording.stack.back();
    const damage::DeviceBox surface { 0, 0, width, height };
    const record::Clip& outer = recording.clips.at(parent);
    const record::Clip clip { parent, outer.depth + 1, rect,
        damage::DeviceBox::intersect(outer.bounds, damage::DeviceBox::covering(rect, surface, scale)) };
    recording.clips.push_back(clip);
    recording.ops.push_back(record::Recorded { record::op::PushClip { rect }, parent, clip.bounds });
    // The index of the clip just appended; operations from here on are recorded under it until
    // pop_clip.
    recording.stack.push_back(static_cast<std::uint32_t>(recording.clips.size() - 1));
}

} // namespace draw_cpu
