// The wall of page thumbnails of one window. The drawing code lays it out
// every frame and stores what it drew here; the operations act on that, so
// they always act on what was last shown.
#pragma once

#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/tween.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace interface_core::wall {

using canvas::PageKey;
using geometry::Rect;

struct Drawn {
    Rect rect;
    PageKey key;

    friend bool operator==(const Drawn&, const Drawn&) = default;
};

struct PageArea {
    PageKey key;
    Rect rect;

    friend bool operator==(const PageArea&, const PageArea&) = default;
};

// What a turn of the wheel did to the zoomed page.
struct WheelStep {
    bool changed = false;
    std::optional<PageKey> zoomed;

    friend bool operator==(const WheelStep&, const WheelStep&) = default;
};

inline constexpr std::uint64_t WIDTH_MS = 160;
inline constexpr std::uint64_t HOVER_MS = 150;
inline constexpr std::uint64_t SLIDE_MS = 220;
inline constexpr std::uint64_t ZOOM_MS = 300;
inline constexpr float START_WIDTH = 320.0F;
// The wheel amount that steps the zoomed page by one, and the most kept.
inline constexpr double WHEEL_STEP = 20.0;
inline constexpr double WHEEL_LIMIT = 40.0;
// The size slider's knob: its left edge follows the pointer along the
// track, so the track's last KNOB_WIDTH pixels are the knob at its end.
inline constexpr double KNOB_WIDTH = 10;

struct Wall {
    // Written by the drawing code every frame.
    std::optional<PageArea> page_area; // the page drawn large
    std::vector<PageKey> pages;        // the thumbnails' pages in display order
    std::vector<Drawn> drawn;
    Rect size_track, smaller, larger, unzoom_area, area;
    std::optional<PageKey> focus_key;
    float max_width = 0.0F; // 0 until the first drawing
    bool fading_moves = false;

    std::optional<float> saved_width;
    tween::Tween width_tween = tween::Tween::resting(tween::EASE_OUT, WIDTH_MS, START_WIDTH);
    double scroll = 0.0;
    tween::Tween hover_in = tween::Tween::resting(tween::EASE_OUT, HOVER_MS, 0.0F);
    tween::Tween hover_out = tween::Tween::resting(tween::EASE_OUT, HOVER_MS, 0.0F);
    tween::Tween slide = tween::Tween::resting(tween::EASE, SLIDE_MS, 0.0F);
    double wheel_rest = 0.0;
    tween::Tween zoom_tween = tween::Tween::resting(tween::EASE, ZOOM_MS, 0.0F);
    std::optional<PageKey> reveal;
    std::optional<PageKey> hovered;
    std::optional<PageKey> fading;
    std::optional<PageKey> zoomed_key;
    bool zoomed = false;
    float width = 0.0F; // 0 until the first drawing
    bool dragging = false;

    // The one path of every size change.
    void set_width(std::uint64_t now, float wanted);
    // Whole eighth-octave steps of the width.
    void step(std::int8_t steps, std::uint64_t now);
    // A press on the size control or the unzoom area; true when used.
    bool pointer_pressed(std::uint64_t now, double x, double y);
    // The size slider pressed or dragged at x: the width whose knob starts
    // there. The knob's own width at the track's right end, the end itself
    // included, is the largest width exactly, which zooms as every way to
    // the largest width does.
    void slide_to(std::uint64_t now, double x);
    // Whether the point lies on the size track, its right edge included.
    [[nodiscard]] bool on_size_track(double x, double y) const;
    void zoom(std::uint32_t channel, std::uint16_t page, std::uint64_t now);
    // The user's return to the grid: a width the zoom saved comes back.
    bool unzoom(std::uint64_t now);
    std::optional<PageKey> step_zoom(std::int8_t direction, std::uint64_t now);
    WheelStep wheel_pages(std::uint64_t now, double amount);
    // True when the hovered thumbnail changed.
    bool hover(std::uint64_t now, double x, double y);
    // Returns the grid to rest after a magazine or channel change.
    void leave_magazine();
    // Gives the zoom up at once (the page it showed left the list, or the
    // magazine or channel changed): the grid at rest, scrolled to its top,
    // with no zoomed page, at the width a zoom saved, as unzoom gives it.
    void drop_zoom();

    [[nodiscard]] std::optional<PageKey> zoomed_page() const;
    // The drawn thumbnails' keys, sorted, without duplicates. The list is
    // kept in the wall and refilled in place, so asking allocates nothing
    // once it has grown.
    const std::vector<PageKey>& visible();

private:
    std::vector<PageKey> visible_keys;
    void restart_slide(float offset, std::uint64_t now);
    void zoom_onto(PageKey key, std::uint64_t now);
    // The width a zoom saved is the width again; false when none was saved.
    bool restore_saved_width();
};

} // namespace interface_core::wall
