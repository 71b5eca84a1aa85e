/*
 * Changes the wall's width, zoom, slide and hover in answer to the user, working on the rectangles
 * and page lists stored by the last drawing. Each change sets the target state at once and starts
 * a tween from the caller's time, which the drawing code then samples. Width and zoom are tied
 * together: reaching the largest width zooms a page, and going below it ends the zoom. The key of
 * the zoomed page outlives the zoomed flag, so that the page can still be drawn while it shrinks
 * back.
 */
#include "interface_core/wall.hpp"

#include "interface_core/size.hpp"

#include <algorithm>
#include <cmath>

namespace interface_core::wall {

namespace {

// One eighth of an octave.
const double EIGHTH_OCTAVE = std::exp2(1.0 / 8.0);

bool inside(const Rect& rect, double x, double y)
{
    return geometry::contains(rect, { x, y });
}

std::optional<std::size_t> index_of(const std::vector<PageKey>& pages, const PageKey& key)
{
    const auto found = std::ranges::find(pages, key);
    if (found == pages.end()) return std::nullopt;
    return static_cast<std::size_t>(found - pages.begin());
}

} // namespace

// The offset counts wall heights and eases back to 0, where the zoomed page sits in its place.
void Wall::restart_slide(float offset, std::uint64_t now)
{
    if (std::fabs(offset) <= tween::EPSILON) {
        slide = tween::Tween::resting(tween::EASE, SLIDE_MS, 0.0F);
        return;
    }
    slide = tween::Tween { tween::EASE, now, SLIDE_MS, offset, 0.0F };
}

void Wall::zoom_onto(PageKey key, std::uint64_t now)
{
    zoomed_key = key;
    zoomed = true;
    zoom_tween.set(now, 1.0F);
    slide = tween::Tween::resting(tween::EASE, SLIDE_MS, 0.0F);
}

void Wall::set_width(std::uint64_t now, float wanted)
{
    width = size::clamp_width(wanted, max_width);
    width_tween.set(now, width);
    const float largest = std::max(max_width, size::MIN_WIDTH);
    if (width >= largest && !zoomed) {
        // The shown page is preferred if it is still listed, then the first tile drawn; with
        // neither, the width changes but nothing zooms.
        std::optional<PageKey> chosen;
        if (focus_key && index_of(pages, *focus_key))
            chosen = focus_key;
        else if (!drawn.empty())
            chosen = drawn.front().key;
        if (!chosen) return;
        saved_width.reset();
        zoom_onto(*chosen, now);
    } else if (width < largest && zoomed) {
        // A width the user chose replaces the saved one, so a later unzoom must not bring the old
        // width back.
        saved_width.reset();
        zoomed = false;
        zoom_tween.set(now, 0.0F);
    }
}

void Wall::step(std::int8_t steps, std::uint64_t now)
{
    // Each step multiplies the width by 2^(1/8), so eight steps up take 320 to 640 unless the
    // limit stops them.
    set_width(now, static_cast<float>(width * std::pow(EIGHTH_OCTAVE, steps)));
}

bool Wall::pointer_pressed(std::uint64_t now, double x, double y)
{
    if (zoomed && inside(unzoom_area, x, y)) {
        unzoom(now);
        return true;
    }
    if (on_size_track(x, y)) {
        dragging = true;
        slide_to(now, x);
        return true;
    }
    if (inside(smaller, x, y)) {
        step(-1, now);
        return true;
    }
    if (inside(larger, x, y)) {
        step(1, now);
        return true;
    }
    return false;
}

void Wall::slide_to(std::uint64_t now, double x)
{
    // The knob is drawn from the track's start to KNOB_WIDTH before its
    // end: a position there is the knob's, and past it the knob is at the
    // end. A track no wider than the knob has only its end; none drawn
    // (full screen) has nothing.
    const double span = size_track.x1 - size_track.x0;
    if (!(span > 0)) return;
    const double travel = span - KNOB_WIDTH;
    // With a track from 0 to 110 and a knob of 10, x = 50 gives 0.5, and x = 105 is clamped to 1.
    const double fraction = travel > 0 ? std::clamp((x - size_track.x0) / travel, 0.0, 1.0) : 1.0;
    set_width(now, size::width_at_fraction(static_cast<float>(fraction), max_width));
}

bool Wall::on_size_track(double x, double y) const
{
    return x >= size_track.x0 && x <= size_track.x1 && y >= size_track.y0 && y < size_track.y1
        && size_track.x1 > size_track.x0;
}

void Wall::zoom(std::uint32_t channel, std::uint16_t page, std::uint64_t now)
{
    // Saved only when not yet zoomed, since zooming onto another page would otherwise overwrite it
    // with the zoom's own width. The width is then set directly because set_width would discard
    // the saved value.
    if (!zoomed && width < max_width) saved_width = width;
    width = std::max(max_width, size::MIN_WIDTH);
    width_tween.set(now, width);
    zoom_onto(PageKey { channel, page }, now);
    wheel_rest = 0.0;
}

// Changes the width alone; the caller moves the tween, gradually in unzoom and at once in
// drop_zoom.
bool Wall::restore_saved_width()
{
    if (!saved_width) return false;
    width = *saved_width;
    saved_width.reset();
    return true;
}

bool Wall::unzoom(std::uint64_t now)
{
    if (!zoomed) return false;
    zoomed = false;
    zoom_tween.set(now, 0.0F);
    if (restore_saved_width()) width_tween.set(now, width);
    return true;
}

std::optional<PageKey> Wall::step_zoom(std::int8_t direction, std::uint64_t now)
{
    if (!zoomed || !zoomed_key) return std::nullopt;
    const auto at = index_of(pages, *zoomed_key);
    if (!at) return std::nullopt;
    const auto next = static_cast<std::ptrdiff_t>(*at) + direction;
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(pages.size())) return std::nullopt;
    zoomed_key = pages[static_cast<std::size_t>(next)];
    // Adding the present slide keeps the picture from jumping: with 0.4 left, a step forward
    // starts at 1.4, which leaves the old page, now one place before the centre, at 0.4.
    restart_slide(static_cast<float>(direction) + slide.value(now), now);
    return zoomed_key;
}

WheelStep Wall::wheel_pages(std::uint64_t now, double amount)
{
    WheelStep result;
    // A platform amount that is not a number would stay in the rest for good.
    if (!std::isfinite(amount)) return result;
    // The limit allows at most two pages per call. A rest of 15 plus 10 gives 25, which steps one
    // page and keeps 5.
    wheel_rest = std::clamp(wheel_rest + amount, -WHEEL_LIMIT, WHEEL_LIMIT);
    while (std::fabs(wheel_rest) >= WHEEL_STEP) {
        const std::int8_t direction = wheel_rest > 0 ? 1 : -1;
        const auto at = zoomed && zoomed_key ? index_of(pages, *zoomed_key) : std::nullopt;
        const auto next = at ? static_cast<std::ptrdiff_t>(*at) + direction : -1;
        if (!at || next < 0 || next >= static_cast<std::ptrdiff_t>(pages.size())) {
            // At either end of the list the rest is dropped, so turning back does not first have
            // to undo it.
            wheel_rest = 0.0;
            break;
        }
        wheel_rest -= direction * WHEEL_STEP;
        zoomed_key = pages[static_cast<std::size_t>(next)];
        restart_slide(static_cast<float>(direction) + slide.value(now), now);
        result.changed = true;
    }
    result.zoomed = zoomed_key;
    return result;
}

bool Wall::hover(std::uint64_t now, double x, double y)
{
    // Tests the key and not the flag, so hovering also stays off while a zoom out is still
    // running.
    if (zoomed_key || !inside(area, x, y)) return false;
    std::optional<PageKey> under;
    // Searched from the last drawn, because later tiles lie on top, such as the lifted copy of a
    // hovered one.
    for (auto drawn_page = drawn.rbegin(); drawn_page != drawn.rend(); ++drawn_page)
        if (inside(drawn_page->rect, x, y)) {
            under = drawn_page->key;
            break;
        }
    if (under == hovered) return false;
    if (hovered) {
        fading = hovered;
        // The fade starts from the lift reached so far, so a tile left halfway up does not jump to
        // full height first.
        hover_out = tween::Tween { tween::EASE_OUT, now, HOVER_MS, hover_in.value(now), 0.0F };
    }
    hovered = under;
    hover_in = tween::Tween { tween::EASE_OUT, now, HOVER_MS, 0.0F, 1.0F };
    return true;
}

void Wall::leave_magazine()
{
    drop_zoom();
}

void Wall::drop_zoom()
{
    // A zoom given up any other way than by the user's return to the grid
    // still gives the width back: a wall left at the zoom's width without
    // its zoom draws one page taller than the view, whose keys act on no
    // page, and only a new zoom and unzoom would leave that.
    if (zoomed && restore_saved_width())
        width_tween = tween::Tween::resting(width_tween.curve, width_tween.duration, width);
    scroll = 0.0;
    zoomed_key.reset();
    // Cleared only after the width was restored above, as that test depends on the flag.
    zoomed = false;
    zoom_tween = tween::Tween::resting(tween::EASE, ZOOM_MS, 0.0F);
}

std::optional<PageKey> Wall::zoomed_page() const
{
    if (!zoomed) return std::nullopt;
    return zoomed_key;
}

const std::vector<PageKey>& Wall::visible()
{
    visible_keys.clear();
    for (const Drawn& page : drawn)
        visible_keys.push_back(page.key);
    // A lifted or zooming page is in the drawn list more than once, and unique removes only
    // neighbouring duplicates, so the sort must come first.
    std::ranges::sort(visible_keys);
    const auto [first, last] = std::ranges::unique(visible_keys);
    visible_keys.erase(first, last);
    return visible_keys;
}

} // namespace interface_core::wall
