#include "draw_cpu/painter.hpp"

#include <algorithm>
#include <cmath>

namespace draw_cpu {

namespace {

using damage::Damage;
using damage::DeviceBox;
using interface_core::geometry::Rect;
using interface_core::theme::Colour;
using record::Recorded;
using record::Recording;

// Curves of rounded corners are flattened to within this many device pixels.
constexpr double CURVE_TOLERANCE = 0.1;

void set_colour(cairo_t* cairo, Colour colour)
{
    cairo_set_source_rgb(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

void rounded_rectangle(cairo_t* cairo, const Rect& rect, double radius)
{
    const double x0 = std::min(rect.x0, rect.x1);
    const double y0 = std::min(rect.y0, rect.y1);
    const double x1 = std::max(rect.x0, rect.x1);
    const double y1 = std::max(rect.y0, rect.y1);
    const double r = std::min(radius, 0.5 * std::min(x1 - x0, y1 - y0));
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x1 - r, y0 + r, r, -M_PI / 2.0, 0.0);
    cairo_arc(cairo, x1 - r, y1 - r, r, 0.0, M_PI / 2.0);
    cairo_arc(cairo, x0 + r, y1 - r, r, M_PI / 2.0, M_PI);
    cairo_arc(cairo, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cairo);
}

void rectangle(cairo_t* cairo, const Rect& rect)
{
    cairo_rectangle(cairo, rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
}

struct Replay {
    Painter& painter;
    const Recording& recording;
    cairo_t* cairo;

    void operator()(const record::op::Fill& fill) const
    {
        if (fill.radius > 0.0)
            rounded_rectangle(cairo, fill.rect, fill.radius);
        else
            rectangle(cairo, fill.rect);
        set_colour(cairo, fill.colour);
        cairo_fill(cairo);
    }
    void operator()(const record::op::Polygon& polygon) const
    {
        const auto points = recording.points_of(polygon.points);
        cairo_move_to(cairo, points[0].x, points[0].y);
        for (const auto& p : points.subspan(1))
            cairo_line_to(cairo, p.x, p.y);
        cairo_close_path(cairo);
        set_colour(cairo, polygon.colour);
        cairo_fill(cairo);
    }
    void operator()(const record::op::Dim& dim) const
    {
        rectangle(cairo, dim.rect);
        cairo_set_source_rgba(cairo, 0.0, 0.0, 0.0, std::min(dim.amount, 1.0F));
        cairo_fill(cairo);
    }
    void operator()(const record::op::PushClip& clip) const
    {
        cairo_save(cairo);
        rectangle(cairo, clip.rect);
        cairo_clip(cairo);
    }
    void operator()(const record::op::PopClip&) const { cairo_restore(cairo); }
    void operator()(const record::op::Page& page) const
    {
        const auto held = painter.pages.find(page.key);
        if (held == painter.pages.end()) return; // the picture is gone
        cairo_save(cairo);
        cairo_translate(cairo, page.rect.x0, page.rect.y0);
        cairo_scale(cairo, (page.rect.x1 - page.rect.x0) / pages::PAGE_WIDTH,
            (page.rect.y1 - page.rect.y0) / pages::PAGE_HEIGHT);
        cairo_set_source(cairo, held->second.paint.get());
        cairo_rectangle(cairo, 0, 0, pages::PAGE_WIDTH, pages::PAGE_HEIGHT);
        cairo_fill(cairo);
        cairo_restore(cairo);
    }
    void operator()(const record::op::Text& text) const
    {
        const shaping::Layout* made = layout(painter, recording.text_of(text.text), text.style);
        if (made == nullptr) return;
        cairo_save(cairo);
        rectangle(cairo, text.rect);
        cairo_clip(cairo);
        paint_layout(cairo, *made, { text.rect.x0, text.rect.y0 }, text.colour);
        cairo_restore(cairo);
    }
};

// Whether the first operation painted in the box is a square fill, under no
// clip, that covers every pixel of it: the box then needs no clearing, since
// the fill is opaque (a window's background usually is such a fill).
bool covered_first(const Recording& recording, const DeviceBox& box, double scale)
{
    for (const Recorded& entry : recording.ops) {
        if (DeviceBox::intersect(entry.bounds, box).empty()) continue;
        const auto* fill = std::get_if<record::op::Fill>(&entry.op);
        if (fill == nullptr || fill->radius > 0.0 || entry.clip != 0) return false;
        const Rect& r = fill->rect;
        return std::min(r.x0, r.x1) * scale <= box.x0 && std::min(r.y0, r.y1) * scale <= box.y0
            && std::max(r.x0, r.x1) * scale >= box.x1 && std::max(r.y0, r.y1) * scale >= box.y1;
    }
    return false;
}

bool is_clip_op(const Recorded& entry)
{
    return std::holds_alternative<record::op::PushClip>(entry.op)
        || std::holds_alternative<record::op::PopClip>(entry.op);
}

// The device box of a changed part of a page picture drawn in `rect`.
DeviceBox page_part(const Painter& painter, const DeviceBox& part, const Rect& rect, const DeviceBox& clip)
{
    const double sx = (rect.x1 - rect.x0) / pages::PAGE_WIDTH;
    const double sy = (rect.y1 - rect.y0) / pages::PAGE_HEIGHT;
    const Rect logical { rect.x0 + part.x0 * sx, rect.y0 + part.y0 * sy, rect.x0 + part.x1 * sx,
        rect.y0 + part.y1 * sy };
    const DeviceBox surface { 0, 0, painter.width, painter.height };
    return DeviceBox::intersect(DeviceBox::covering(logical, surface, painter.scale), clip);
}

// Pairs up the changed middles of the two frames.
void compare(const Painter& painter, const Recording& before, const Recording& now, Damage& damage)
{
    const auto& p = before.ops;
    const auto& c = now.ops;
    const std::size_t n = std::min(p.size(), c.size());
    std::size_t s = 0;
    while (s < n && record::same_op(before, now, p[s], c[s]))
        ++s;
    std::size_t t = 0;
    if (s < n)
        while (t < n - s && record::same_op(before, now, p[p.size() - 1 - t], c[c.size() - 1 - t]))
            ++t;
    const std::size_t p_end = p.size() - t;
    const std::size_t c_end = c.size() - t;

    if (p_end - s != c_end - s) {
        for (std::size_t i = s; i < p_end; ++i)
            damage.add(p[i].bounds);
        for (std::size_t i = s; i < c_end; ++i)
            damage.add(c[i].bounds);
        return;
    }
    for (std::size_t i = s; i < p_end; ++i) {
        const Recorded& a = p[i];
        const Recorded& b = c[i];
        if (record::same_op(before, now, a, b)) continue;
        const auto* old_page = std::get_if<record::op::Page>(&a.op);
        const auto* new_page = std::get_if<record::op::Page>(&b.op);
        if (old_page != nullptr && new_page != nullptr && old_page->key == new_page->key
            && old_page->rect == new_page->rect && record::same_clips(before, a.clip, now, b.clip)) {
            const auto pending = painter.page_damage.find(new_page->key);
            if (pending != painter.page_damage.end()) {
                const DeviceBox clip = b.clip < now.clips.size() ? now.clips[b.clip].bounds : DeviceBox {};
                damage.add(page_part(painter, pending->second, new_page->rect, clip));
                continue;
            }
        }
        damage.add(a.bounds);
        damage.add(b.bounds);
    }
}

} // namespace

Renderer::Renderer()
{
    size_to(1, 1);
}

Renderer::~Renderer()
{
    cairo_destroy(cairo);
    cairo_surface_destroy(scratch);
    brimtal_base::unmap_zeroed(pixels);
}

void Renderer::size_to(int w, int h)
{
    if (cairo != nullptr && w == width && h == height) return;
    cairo_destroy(cairo);
    cairo_surface_destroy(scratch);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const std::size_t bytes = stride > 0 && h > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h) : 0;
    if (bytes > pixels.bytes) {
        brimtal_base::unmap_zeroed(pixels);
        pixels = brimtal_base::try_map_zeroed(bytes).value_or(brimtal_base::ZeroedMapping {});
    }
    // The block holds what earlier boxes left, in rows of another width:
    // `render` clears every box before its replay unless an opaque fill
    // covers all of it first, so no stale pixel is ever read. Without a
    // block (the system had no memory for it) Cairo allocates the surface
    // itself, and a size Cairo cannot take, or no memory there either, gives
    // a surface in an error state: the box then keeps its pixels.
    scratch = bytes > 0 && bytes <= pixels.bytes
        ? cairo_image_surface_create_for_data(
              static_cast<unsigned char*>(pixels.start), CAIRO_FORMAT_ARGB32, w, h, stride)
        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo = cairo_create(scratch);
    cairo_set_tolerance(cairo, CURVE_TOLERANCE);
    // Grey anti-aliasing, outlines fitted vertically only (as Linux desktops
    // set text), glyph metrics not rounded: the layout places every glyph.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cairo, options);
    cairo_font_options_destroy(options);
    width = w;
    height = h;
}

damage::Damage Painter::render()
{
    // The frame's recording becomes `previous` at the end; the old previous
    // frame's storage becomes the next recording.
    Recording now = std::move(recording);

    Damage damage;
    if (full_redraw)
        damage.add(DeviceBox { 0, 0, width, height });
    else
        compare(*this, previous, now, damage);
    full_redraw = false;
    page_damage.clear();

    for (const DeviceBox& box : damage.boxes()) {
        const int w = box.x1 - box.x0;
        const int h = box.y1 - box.y0;
        renderer.size_to(w, h);
        cairo_t* cairo = renderer.cairo;
        origin = { static_cast<double>(box.x0), static_cast<double>(box.y0) };

        cairo_save(cairo);
        if (!covered_first(now, box, scale)) {
            cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cairo);
            cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        }
        cairo_identity_matrix(cairo);
        cairo_translate(cairo, -origin.x, -origin.y);
        cairo_scale(cairo, scale, scale);
        int open_clips = 0;
        const Replay replay { *this, now, cairo };
        for (const Recorded& entry : now.ops) {
            if (is_clip_op(entry)) {
                const bool push = std::holds_alternative<record::op::PushClip>(entry.op);
                if (!push && open_clips == 0) continue;
                open_clips += push ? 1 : -1;
                std::visit(replay, entry.op);
                continue;
            }
            if (DeviceBox::intersect(entry.bounds, box).empty()) continue;
            std::visit(replay, entry.op);
        }
        for (; open_clips > 0; --open_clips)
            cairo_restore(cairo);
        cairo_restore(cairo);
        cairo_surface_flush(renderer.scratch);

        const auto* pixels = cairo_image_surface_get_data(renderer.scratch);
        const int stride = cairo_image_surface_get_stride(renderer.scratch);
        if (pixels == nullptr) continue; // Cairo could not make a surface this size: the box keeps its pixels
        for (int r = 0; r < h; ++r) {
            const std::size_t at = (std::size_t { box.y0 } + static_cast<std::size_t>(r)) * width + box.x0;
            if (at + static_cast<std::size_t>(w) > frame.size()) break;
            const auto* row
                = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(r) * stride);
            std::uint32_t* out = frame.data() + at;
            for (int x = 0; x < w; ++x)
                out[x] = row[x] & 0x00FFFFFFU;
        }
    }

    std::swap(previous, now);
    recording = std::move(now);
    recording.reset(DeviceBox { 0, 0, width, height });
    return damage;
}

void Painter::copy_to(std::span<std::uint32_t> buffer) const
{
    const std::size_t count = std::min(buffer.size(), frame.size());
    std::copy_n(frame.begin(), count, buffer.begin());
}

} // namespace draw_cpu
