// The wall's controls: the page-size header over the wall (minus, plus, the
// segmented slider and the size in words) and the page view's close button.
#pragma once

#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/size.hpp"
#include "interface_core/theme.hpp"
#include "interface_core/wall.hpp"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <string_view>

namespace interface_core::wall::draw {

inline constexpr canvas::Style HEADER_LABEL_STYLE { .size = 20.0F, .bold = true, .small_caps = true };
inline constexpr canvas::Style SIZE_TEXT_STYLE { .size = 22.0F, .bold = true, .small_caps = true };
inline constexpr std::string_view PAGE_SIZE_LABEL = "Page size";
inline constexpr std::string_view MINUS_SIGN = "\u2212";
inline constexpr theme::Colour CONTROL_BODY = theme::rgb(0x0C0C10);
inline constexpr theme::Colour SEGMENT_FILLED = theme::rgb(0x1A3CFF);
inline constexpr theme::Colour SEGMENT_EMPTY = theme::rgb(0x2C324A);
inline constexpr theme::Colour HEADER_LINE = theme::rgb(0x3A3C42);
inline constexpr theme::Colour SIZE_LIST_TEXT = theme::rgb(0xA8ABB3);
// The slider's segments and knob.
inline constexpr double SEGMENT_WIDTH = 10;
inline constexpr double SEGMENT_PITCH = 13;

// What the size text says: "List" for the list, else the width in per cent
// of a page's own 480 pixels.
struct SizeText {
    std::array<char, 24> held {};
    std::size_t length = 0;
    bool list = false;

    explicit SizeText(float width)
    {
        if (!(width > size::MIN_WIDTH)) {
            list = true;
            constexpr std::string_view LIST = "List";
            length = LIST.copy(held.data(), LIST.size());
            return;
        }
        const double percent = std::round(static_cast<double>(width) / 480 * 100);
        length = fmt::format_to_n(held.data(), held.size(), "{}%", static_cast<long long>(percent)).size;
    }
    [[nodiscard]] std::string_view view() const { return { held.data(), std::min(length, held.size()) }; }
};

// A square header button with its sign centred.
template <canvas::Canvas C> void draw_sign_button(C& canvas, geometry::Rect rect, std::string_view sign)
{
    canvas.fill(rect, 0, CONTROL_BODY);
    browser::draw::hairline(canvas, rect, browser::draw::WHITE);
    const double w = canvas.text_width(sign, HEADER_LABEL_STYLE);
    browser::draw::band_text(canvas, browser::draw::centred_left(rect.x0, rect.x1, w), rect.y0, rect.y1,
        rect.x1, sign, HEADER_LABEL_STYLE, browser::draw::WHITE);
}

// The header band over the wall's area A; records the size controls.
template <canvas::Canvas C> void draw_header(Wall& wall, C& canvas, geometry::Rect a)
{
    using geometry::Rect;
    canvas.fill(Rect { a.x0, a.y0, a.x1, a.y0 + 48 }, 0, browser::draw::BLACK);
    canvas.fill(Rect { a.x0, a.y0 + 47, a.x1, a.y0 + 48 }, 0, HEADER_LINE);
    canvas.text(Rect { a.x0 + 12, a.y0 + 12, a.x1, a.y0 + 48 }, PAGE_SIZE_LABEL, HEADER_LABEL_STYLE,
        browser::draw::WHITE);
    const double cy = a.y0 + 24;
    const double m = a.x0 + 12 + canvas.text_width(PAGE_SIZE_LABEL, HEADER_LABEL_STYLE) + 15;
    wall.smaller = Rect { m, cy - 16, m + 32, cy + 16 };
    wall.larger = Rect { a.x1 - 130, cy - 16, a.x1 - 98, cy + 16 };
    draw_sign_button(canvas, wall.smaller, MINUS_SIGN);
    draw_sign_button(canvas, wall.larger, "+");

    // The slider: the whole height of the header takes presses.
    const double sx0 = m + 42;
    const double sx1 = a.x1 - 140;
    wall.size_track = Rect { sx0, a.y0, sx1, a.y0 + 48 };
    const double f = size::fraction_of_width(wall.width, wall.max_width);
    const double kx = sx0 + (sx1 - sx0 - KNOB_WIDTH) * f;
    for (double s = sx0; s + SEGMENT_WIDTH <= sx1; s += SEGMENT_PITCH)
        canvas.fill(
            Rect { s, cy - 9, s + SEGMENT_WIDTH, cy + 9 }, 0, kx > s ? SEGMENT_FILLED : SEGMENT_EMPTY);
    canvas.fill(Rect { kx, cy - 14, kx + KNOB_WIDTH, cy + 14 }, 0, browser::draw::WHITE);

    const SizeText words(wall.width);
    const double w = canvas.text_width(words.view(), SIZE_TEXT_STYLE);
    canvas.text(Rect { a.x1 - 12 - w, a.y0 + 11, a.x1 - 12, a.y0 + 48 }, words.view(), SIZE_TEXT_STYLE,
        words.list ? SIZE_LIST_TEXT : browser::draw::WHITE);
}

// The page view's close button at the wall's top right, recorded as the
// area a press unzooms with.
template <canvas::Canvas C> void draw_close_button(Wall& wall, C& canvas)
{
    using geometry::Point;
    using geometry::Rect;
    const Rect w = wall.area;
    const Rect button { w.x1 - 46, w.y0 + 10, w.x1 - 10, w.y0 + 46 };
    wall.unzoom_area = button;
    canvas.fill(button, 0, CONTROL_BODY);
    browser::draw::hairline(canvas, button, browser::draw::WHITE);
    const double cx = (button.x0 + button.x1) / 2;
    const double cy = (button.y0 + button.y1) / 2;
    constexpr double d = 1.0606601717798212; // 1.5 / sqrt(2): bars 3 pixels across
    const std::array<Point, 4> rising { Point { cx - 7 - d, cy + 7 - d }, Point { cx + 7 - d, cy - 7 - d },
        Point { cx + 7 + d, cy - 7 + d }, Point { cx - 7 + d, cy + 7 + d } };
    const std::array<Point, 4> falling { Point { cx - 7 + d, cy - 7 - d }, Point { cx + 7 + d, cy + 7 - d },
        Point { cx + 7 - d, cy + 7 + d }, Point { cx - 7 - d, cy - 7 + d } };
    canvas.polygon(rising, browser::draw::WHITE);
    canvas.polygon(falling, browser::draw::WHITE);
}

} // namespace interface_core::wall::draw
