// Text fitting and the small controls every part of the window shares:
// cutting a text with an ellipsis, wrapping it into lines, a label centred
// in a band, outlines, the button and the one-line text field, and five
// routines with one user each (the folders a bookmark can move to, the
// sub-page badge, the bookmark path, the window buttons and the QR code).
// They record drawing operations or measure, and keep no state.
#pragma once

#include "brimtal_base/utf8.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace interface_core::browser::draw {

using canvas::Canvas;
using canvas::Style;
using geometry::Point;
using geometry::Rect;
using theme::Colour;
using theme::rgb;

inline constexpr std::string_view ELLIPSIS = "\u2026";

inline constexpr Style TEXT_FIELD_STYLE { .size = 17.0F, .mono = true };
inline constexpr Style BUTTON_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr Style BADGE_STYLE { .size = 12.0F, .small_caps = true };
inline constexpr Style PATH_STYLE { .size = 14.0F, .bold = true, .small_caps = true };

inline constexpr Colour FIELD_GROUND = rgb(0xF4F4F4);
inline constexpr Colour ACCENT = rgb(0x1A3CFF);
inline constexpr Colour SELECTION = rgb(0xA8C0FF);
inline constexpr Colour FIELD_TEXT = rgb(0x101010);
inline constexpr Colour BUTTON_BODY = rgb(0x0C0C10);
inline constexpr Colour BUTTON_FRAME = rgb(0x3A3C42);
inline constexpr Colour WHITE = rgb(0xFFFFFF);
inline constexpr Colour BLACK = rgb(0x000000);
inline constexpr Colour BADGE_BACK = rgb(0xA8ABB3);

// Where each character of the text begins: base plus its byte offset.
[[nodiscard]] std::vector<std::size_t> char_starts(std::string_view text, std::size_t base);

// The first k characters (k from the character starts of base 0) without
// trailing white space, then "…".
[[nodiscard]] std::string cut_with_ellipsis(std::string_view text, std::span<const std::size_t> starts, std::size_t k);

// Whether the character is Unicode White_Space.
[[nodiscard]] bool is_white_space(char32_t c);

// The text's first `end` bytes, or the empty prefix when `end` lies past
// the text or inside a character.
[[nodiscard]] std::string_view prefix_on_boundary(std::string_view text, std::size_t end);

// Whether byte `at` of the text starts a character or is its end.
[[nodiscard]] bool on_boundary(std::string_view text, std::size_t at);

// The character in UTF-8 into the bytes; gives the length (0 for a value
// that is no character).
using brimtal_base::utf8::encode;

// The vertical start of a one-line text of height h centred in y0..y1.
[[nodiscard]] constexpr double centred_top(double y0, double y1, double h)
{
    return (y0 + y1 - h) / 2;
}

// A one-line text from x to `right`, centred vertically in the band y0..y1.
template <Canvas C>
void band_text(C& canvas, double x, double y0, double y1, double right, std::string_view text, Style style,
    Colour colour)
{
    const double h = canvas.line_height(style);
    const double y = centred_top(y0, y1, h);
    canvas.text(Rect { x, y, right, std::max(y1, y + h) }, text, style, colour);
}

// The start of a label of width w centred in xa..xb, never left of xa.
[[nodiscard]] constexpr double centred_left(double xa, double xb, double w)
{
    return std::max(xa, (xa + xb - w) / 2);
}

// The text itself when it fits the width, else the longest cut with "…"
// that fits (at most all characters but one), else the empty text.
template <Canvas C> std::string elide(C& canvas, std::string_view text, Style style, double max_width)
{
    if (canvas.text_width(text, style) <= max_width) return std::string(text);
    const std::vector<std::size_t> starts = char_starts(text, 0);
    const std::size_t count = starts.size();
    std::size_t lo = 0;
    std::size_t hi = count <= 1 ? 0 : count - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (canvas.text_width(cut_with_ellipsis(text, starts, mid), style) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string cut = cut_with_ellipsis(text, starts, lo);
    if (canvas.text_width(cut, style) <= max_width) return cut;
    return {};
}

// The text from x0 + inset to x1, centred vertically in the rect.
template <Canvas C>
void label(C& canvas, Rect rect, std::string_view text, Style style, Colour colour, double inset)
{
    band_text(canvas, rect.x0 + inset, rect.y0, rect.y1, rect.x1, text, style, colour);
}

// As `label`, the text first cut to the width it has.
template <Canvas C>
void label_elided(C& canvas, Rect rect, std::string_view text, Style style, Colour colour, double inset)
{
    const std::string fitted = elide(canvas, text, style, rect.x1 - rect.x0 - inset);
    label(canvas, rect, fitted, style, colour, inset);
}

// Four square fills of the thickness along the inside of the rect: top,
// bottom, left, right.
template <Canvas C> void outline(C& canvas, Rect rect, Colour colour, double thickness)
{
    const double t = thickness;
    canvas.fill(Rect { rect.x0, rect.y0, rect.x1, rect.y0 + t }, 0, colour);
    canvas.fill(Rect { rect.x0, rect.y1 - t, rect.x1, rect.y1 }, 0, colour);
    canvas.fill(Rect { rect.x0, rect.y0, rect.x0 + t, rect.y1 }, 0, colour);
    canvas.fill(Rect { rect.x1 - t, rect.y0, rect.x1, rect.y1 }, 0, colour);
}

template <Canvas C> void hairline(C& canvas, Rect rect, Colour colour)
{
    outline(canvas, rect, colour, 1);
}

// Greedy wrapping at spaces (U+0020 only): a word wider than the width
// stays whole on its own line; a text of spaces only gives no lines.
template <Canvas C>
std::vector<std::string> wrap_words(C& canvas, std::string_view text, Style style, double max_width)
{
    std::vector<std::string> lines;
    std::string line;
    std::string candidate;
    std::size_t at = 0;
    while (true) {
        const std::size_t space = text.find(' ', at);
        const std::string_view word = text.substr(at, space == std::string_view::npos ? text.npos : space - at);
        if (line.empty()) {
            line = word;
        } else {
            candidate = line;
            candidate += ' ';
            candidate += word;
            if (canvas.text_width(candidate, style) > max_width) {
                lines.push_back(std::move(line));
                line = word;
            } else {
                line.swap(candidate);
            }
        }
        if (space == std::string_view::npos) break;
        at = space + 1;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A panel button: body, a 2-unit border and the label centred in 15 small caps.
template <Canvas C> void button(C& canvas, Rect rect, std::string_view text, bool accent)
{
    canvas.fill(rect, 4, accent ? ACCENT : BUTTON_BODY);
    outline(canvas, rect, accent ? ACCENT : BUTTON_FRAME, 2);
    const double w = canvas.text_width(text, BUTTON_STYLE);
    band_text(canvas, centred_left(rect.x0, rect.x1, w), rect.y0, rect.y1, rect.x1, text, BUTTON_STYLE, WHITE);
}

// The entries (by pointer, in order) whose `id` is not the given folder.
template <typename Entry>
std::vector<const Entry*> other_folders(std::span<const Entry> entries, std::uint32_t folder)
{
    std::vector<const Entry*> kept;
    for (const Entry& entry : entries)
        if (entry.id != folder) kept.push_back(&entry);
    return kept;
}

// The sub-page count badge ending at `right` in a page-list row: two
// overlapping squares and the count. Returns its width.
template <Canvas C> double sub_page_badge(C& canvas, Rect row, std::uint64_t count, double right)
{
    std::array<char, 24> digits {};
    const auto written = fmt::format_to_n(digits.data(), digits.size(), "{}", count);
    const std::string_view number(digits.data(), written.size);
    const double w = canvas.text_width(number, BADGE_STYLE);
    const double cy = (row.y0 + row.y1) / 2;
    const double left = right - w - 18;
    hairline(canvas, Rect { left + 3, cy - 6, left + 12, cy + 3 }, BADGE_BACK);
    const Rect front { left, cy - 3, left + 9, cy + 6 };
    canvas.fill(front, 0, BLACK);
    hairline(canvas, front, WHITE);
    band_text(canvas, right - w, row.y0, row.y1, right, number, BADGE_STYLE, WHITE);
    return right - left;
}

// One segment of the bookmark path that a press opens.
struct PathHit {
    std::uint32_t folder = 0;
    Rect rect;

    friend bool operator==(const PathHit&, const PathHit&) = default;
};

// The line above the bookmark list: the search it shows, or the folders
// from the top one down to the open one, each a segment a press opens.
// Entries have `name` and `id`.
template <Canvas C, typename Entry>
void bookmark_path(C& canvas, std::string_view search, std::span<const Entry> path, std::vector<PathHit>& hits,
    Rect rect)
{
    // Texts of at most 256 bytes: formatted on the stack, so that a redraw
    // allocates nothing.
    std::array<char, 512> buffer {};
    const auto formatted = [&buffer](auto written) {
        return std::string_view(buffer.data(), std::min(written.size, buffer.size()));
    };
    if (!search.empty()) {
        const std::string_view line = formatted(
            fmt::format_to_n(buffer.data(), buffer.size(), "Bookmarks that match \u201c{}\u201d", search));
        band_text(canvas, rect.x0, rect.y0, rect.y1, rect.x1, line, PATH_STYLE, WHITE);
        return;
    }
    double x = rect.x0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const std::string_view segment = formatted(fmt::format_to_n(
            buffer.data(), buffer.size(), "{}{}", i > 0 ? "/ " : "", std::string_view(path[i].name)));
        const Rect hit { x, rect.y0, x + canvas.text_width(segment, PATH_STYLE) + 8, rect.y0 + 32 };
        band_text(canvas, hit.x0, hit.y0, hit.y1, hit.x1, segment, PATH_STYLE, WHITE);
        hits.push_back(PathHit { path[i].number, hit });
        x = hit.x1;
    }
}

// The window's own minimise, maximise and close buttons.
template <Canvas C> void window_buttons(C& canvas, Rect minimise, Rect maximise, Rect close)
{
    canvas.fill(minimise, 0, rgb(0x22E822));
    canvas.fill(maximise, 0, rgb(0xFFF022));
    canvas.fill(close, 0, rgb(0xFF2222));
    const auto centre = [](Rect r) { return Point { (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2 }; };
    const Point m = centre(minimise);
    canvas.fill(Rect { m.x - 7, m.y + 4, m.x + 7, m.y + 7 }, 0, BLACK);
    const Point s = centre(maximise);
    canvas.fill(Rect { s.x - 7, s.y - 7, s.x + 7, s.y - 4 }, 0, BLACK);
    canvas.fill(Rect { s.x - 7, s.y + 4, s.x + 7, s.y + 7 }, 0, BLACK);
    canvas.fill(Rect { s.x - 7, s.y - 7, s.x - 4, s.y + 7 }, 0, BLACK);
    canvas.fill(Rect { s.x + 4, s.y - 7, s.x + 7, s.y + 7 }, 0, BLACK);
    const Point c = centre(close);
    constexpr double d = 1.0606601717798212; // half of 3 units across a diagonal: 1.5 / sqrt(2)
    const std::array<Point, 4> falling { Point { c.x - 7 - d, c.y - 7 + d }, Point { c.x + 7 - d, c.y + 7 + d },
        Point { c.x + 7 + d, c.y + 7 - d }, Point { c.x - 7 + d, c.y - 7 - d } };
    const std::array<Point, 4> rising { Point { c.x - 7 + d, c.y + 7 + d }, Point { c.x + 7 + d, c.y - 7 + d },
        Point { c.x + 7 - d, c.y - 7 - d }, Point { c.x - 7 - d, c.y + 7 - d } };
    canvas.polygon(falling, BLACK);
    canvas.polygon(rising, BLACK);
}

// A QR code of n x n modules in a square rect with a quiet zone of 4
// modules; bit r * n + c of the bits (most significant bit of each byte
// first) sets the module at row r, column c; bits past the bytes are clear.
template <Canvas C> void qr_code(C& canvas, Rect rect, std::size_t n, std::span<const std::uint8_t> bits)
{
    canvas.fill(rect, 0, WHITE);
    if (n == 0) return;
    const double m = (rect.x1 - rect.x0) / static_cast<double>(n + 8);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            const std::size_t bit = r * n + c;
            if (bit / 8 >= bits.size() || ((bits[bit / 8] >> (7 - bit % 8)) & 1) == 0) continue;
            const double cd = static_cast<double>(c);
            const double rd = static_cast<double>(r);
            canvas.fill(Rect { rect.x0 + (cd + 4) * m, rect.y0 + (rd + 4) * m, rect.x0 + (cd + 5) * m,
                            rect.y0 + (rd + 5) * m },
                0, BLACK);
        }
}

} // namespace interface_core::browser::draw
