#include "draw_cpu/painter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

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

// Covers smaller than this are not looked for, nor are the parts of
// operations smaller than this that they would spare: the cost of cutting
// would exceed the pixels saved.
constexpr std::uint64_t MIN_COVER_PIXELS = 1024;
constexpr std::uint64_t MIN_CUT_PIXELS = 4096;
// The parts an operation is cut into at most; a cover that would cut more
// is left out, and the operation paints a little more than it must.
constexpr std::size_t MAX_PARTS = 32;

// One edge of an inner box: 0 below 0 (a NaN included), the limit above it.
std::uint16_t inner_edge(double v, std::uint16_t limit)
{
    if (!(v > 0.0)) return 0;
    if (v >= limit) return limit;
    return static_cast<std::uint16_t>(v);
}

// The whole device pixels inside the logical rect at the scale, less one
// on every side: Cairo places edges to 1/256 of a pixel, so these are inside
// however it rounds.
DeviceBox inner_box(const Rect& rect, double scale, DeviceBox surface)
{
    const DeviceBox inner { inner_edge(std::ceil(std::min(rect.x0, rect.x1) * scale) + 1.0, surface.x1),
        inner_edge(std::ceil(std::min(rect.y0, rect.y1) * scale) + 1.0, surface.y1),
        inner_edge(std::floor(std::max(rect.x0, rect.x1) * scale) - 1.0, surface.x1),
        inner_edge(std::floor(std::max(rect.y0, rect.y1) * scale) - 1.0, surface.y1) };
    return DeviceBox::intersect(inner, surface);
}

// The whole pixels a clip lets through wholly: inside every rect of its chain.
DeviceBox clip_inner_box(const Recording& recording, std::uint32_t clip, double scale, DeviceBox surface)
{
    DeviceBox box = surface;
    while (clip != 0 && clip < recording.clips.size() && !box.empty()) {
        const record::Clip& link = recording.clips[clip];
        box = DeviceBox::intersect(box, inner_box(link.rect, scale, surface));
        clip = link.parent;
    }
    return box;
}

// The rect an operation paints opaquely in whole, or none: a square fill
// (its colour has no alpha) or a page picture that is held (its pixels
// have none, and its edges are padded).
const Rect* opaque_rect(const Painter& painter, const record::Op& op)
{
    if (const auto* fill = std::get_if<record::op::Fill>(&op)) return fill->radius > 0.0 ? nullptr : &fill->rect;
    if (const auto* page = std::get_if<record::op::Page>(&op))
        return painter.pages.contains(page->key) ? &page->rect : nullptr;
    return nullptr;
}

void find_covers(const Painter& painter, const Recording& recording, std::vector<Cover>& covers)
{
    covers.clear();
    const DeviceBox surface { 0, 0, painter.width, painter.height };
    for (std::size_t i = 0; i < recording.ops.size(); ++i) {
        const Recorded& entry = recording.ops[i];
        const Rect* rect = opaque_rect(painter, entry.op);
        if (rect == nullptr) continue;
        const DeviceBox box = DeviceBox::intersect(
            inner_box(*rect, painter.scale, surface), clip_inner_box(recording, entry.clip, painter.scale, surface));
        if (box.area() >= MIN_COVER_PIXELS) covers.push_back(Cover { static_cast<std::uint32_t>(i), box });
    }
}

// Whether every edge of the rect falls between device pixels at the scale.
bool on_pixel_edges(const Rect& rect, double scale)
{
    const auto whole = [scale](double v) { return std::isfinite(v * scale) && std::floor(v * scale) == v * scale; };
    return whole(rect.x0) && whole(rect.y0) && whole(rect.x1) && whole(rect.y1);
}

// Whether the operation can be drawn through a clip of whole pixels with
// the same pixels as without: a square fill with no anti-aliased edge, in
// clips without one either. (A clip changes how Cairo blends the edges it
// anti-aliases.)
bool cuttable(const Recording& recording, const Recorded& entry, double scale)
{
    const auto* fill = std::get_if<record::op::Fill>(&entry.op);
    if (fill == nullptr || fill->radius > 0.0 || !on_pixel_edges(fill->rect, scale)) return false;
    for (std::uint32_t clip = entry.clip; clip != 0;) {
        if (clip >= recording.clips.size() || !on_pixel_edges(recording.clips[clip].rect, scale)) return false;
        clip = recording.clips[clip].parent;
    }
    return true;
}

struct Parts {
    std::array<DeviceBox, MAX_PARTS> held;
    std::size_t count = 0;

    bool add(DeviceBox box)
    {
        if (box.empty()) return true;
        if (count == held.size()) return false;
        held[count++] = box;
        return true;
    }
};

// The parts of `area` that no cover paints over, in `parts`; false when no
// cover takes any of it.
bool uncovered(std::span<const Cover> covers, DeviceBox area, Parts& parts)
{
    parts = Parts {};
    parts.add(area);
    bool cut = false;
    for (const Cover& cover : covers) {
        if (!damage::overlap(area, cover.box)) continue;
        const DeviceBox& c = cover.box;
        Parts next;
        bool fits = true;
        bool hit = false;
        for (const DeviceBox& p : std::span(parts.held).first(parts.count)) {
            if (!fits) break;
            if (!damage::overlap(p, c)) {
                fits = next.add(p);
                continue;
            }
            hit = true;
            // Above, below, then left and right of the cover within the part.
            const std::uint16_t top = std::max(p.y0, c.y0);
            const std::uint16_t bottom = std::min(p.y1, c.y1);
            fits = next.add({ p.x0, p.y0, p.x1, top }) && next.add({ p.x0, bottom, p.x1, p.y1 })
                && next.add({ p.x0, top, std::max(p.x0, c.x0), bottom })
                && next.add({ std::min(p.x1, c.x1), top, p.x1, bottom });
        }
        if (!fits || !hit) continue;
        parts = next;
        cut = true;
        if (parts.count == 0) break;
    }
    return cut;
}

// Four words at a time: the compiler's plain loop does one.
using Words = std::uint32_t __attribute__((vector_size(16)));

// Clears the top byte of every word.
void clear_alpha(std::span<std::uint32_t> words)
{
    constexpr std::size_t LANES = sizeof(Words) / sizeof(std::uint32_t);
    constexpr Words RGB { 0x00FFFFFFU, 0x00FFFFFFU, 0x00FFFFFFU, 0x00FFFFFFU };
    std::size_t i = 0;
    for (; i + LANES <= words.size(); i += LANES) {
        Words lanes;
        std::memcpy(&lanes, words.data() + i, sizeof lanes);
        lanes &= RGB;
        std::memcpy(words.data() + i, &lanes, sizeof lanes);
    }
    for (; i < words.size(); ++i)
        words[i] &= 0x00FFFFFFU;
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

Renderer::~Renderer()
{
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}

void Renderer::attach(std::uint32_t* pixels, int w, int h)
{
    if (cairo != nullptr && pixels == start && w == width && h == height) return;
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
        w, h, w * static_cast<int>(sizeof(std::uint32_t)));
    cairo = cairo_create(surface);
    cairo_set_tolerance(cairo, CURVE_TOLERANCE);
    // Grey anti-aliasing, outlines fitted vertically only (as Linux desktops
    // set text), glyph metrics not rounded: the layout places every glyph.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cairo, options);
    cairo_font_options_destroy(options);
    start = pixels;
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

    if (!frame.empty()) renderer.attach(frame.data(), width, height);
    if (!damage.empty()) find_covers(*this, now, covers);
    for (const DeviceBox& box : damage.boxes()) {
        const int w = box.x1 - box.x0;
        const int h = box.y1 - box.y0;
        cairo_t* cairo = renderer.cairo;

        // The box is painted through a clip of its own whole pixels: what
        // lies outside it keeps its pixels.
        cairo_save(cairo);
        cairo_identity_matrix(cairo);
        cairo_rectangle(cairo, box.x0, box.y0, w, h);
        cairo_clip(cairo);
        // What the box held is cleared unless an opaque fill covers all of it first.
        if (!covered_first(now, box, scale)) {
            cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cairo);
            cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        }
        cairo_scale(cairo, scale, scale);
        int open_clips = 0;
        const Replay replay { *this, now, cairo };
        Parts parts;
        for (std::size_t i = 0; i < now.ops.size(); ++i) {
            const Recorded& entry = now.ops[i];
            if (is_clip_op(entry)) {
                const bool push = std::holds_alternative<record::op::PushClip>(entry.op);
                if (!push && open_clips == 0) continue;
                open_clips += push ? 1 : -1;
                std::visit(replay, entry.op);
                continue;
            }
            const DeviceBox area = DeviceBox::intersect(entry.bounds, box);
            if (area.empty()) continue;
            // Pixels that an opaque operation drawn later paints over are
            // left alone: a large operation painted over wholly is not
            // drawn, a large square fill only where it shows.
            const auto later = std::ranges::upper_bound(
                covers, static_cast<std::uint32_t>(i), std::less {}, &Cover::op);
            if (area.area() < MIN_CUT_PIXELS || !uncovered({ later, covers.end() }, area, parts)) {
                std::visit(replay, entry.op);
                continue;
            }
            if (parts.count == 0) continue; // painted over wholly
            if (!cuttable(now, entry, scale)) {
                std::visit(replay, entry.op);
                continue;
            }
            cairo_save(cairo);
            cairo_identity_matrix(cairo);
            for (const DeviceBox& part : std::span(parts.held).first(parts.count))
                cairo_rectangle(cairo, part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0);
            cairo_clip(cairo);
            cairo_scale(cairo, scale, scale);
            std::visit(replay, entry.op);
            cairo_restore(cairo);
        }
        for (; open_clips > 0; --open_clips)
            cairo_restore(cairo);
        cairo_restore(cairo);
        cairo_surface_flush(renderer.surface);

        // Cairo leaves the alpha of what it painted in the top byte; the
        // frame's words are 0x00RRGGBB.
        for (int r = 0; r < h; ++r)
            clear_alpha({ frame.data() + (std::size_t { box.y0 } + static_cast<std::size_t>(r)) * width + box.x0,
                static_cast<std::size_t>(w) });
        cairo_surface_mark_dirty_rectangle(renderer.surface, box.x0, box.y0, w, h);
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
