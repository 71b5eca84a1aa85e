// The drawing interface: every drawing routine of a browser window is written
// once, generic over a Canvas, and bound to its implementor at compile time.
//
// Drawing is immediate-mode. The drawing operations record for the current
// frame, each in front of what was drawn before it in the same frame; the
// measuring operations (text_width, line_height, screen) may be used at any
// time, also outside a frame. Coordinates and sizes are logical units.
#pragma once

#include "brimtal_base/page.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/theme.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace interface_core::canvas {

// How a text is set.
struct Style {
    float size = 0.0F;       // font size in logical pixels
    bool mono = false;       // the monospace family instead of the interface family
    bool bold = false;       // weight 700 instead of the regular weight
    bool small_caps = false; // lower-case letters shown as capitals at 0.8 of the size

    friend bool operator==(const Style&, const Style&) = default;
};

// One page image: a channel number and a page number, ordered by channel,
// then page.
using brimtal_base::page::PageKey;

// The ten operations, in this order:
//  1 text_width(text, style): the advance of the widest line, trailing white
//    space not counted; 0 for an empty text or one that cannot be laid out.
//  2 line_height(style): the laid-out height of "X"; small_caps is ignored.
//  3 dim(rect, amount): black over the rect at opacity min(amount, 1);
//    nothing when amount <= 0.
//  4 fill(rect, radius, colour): the rect, corners rounded with
//    min(radius, half the shorter side) when radius > 0.
//  5 page(key, rect): the held page image stretched over the rect, true; or
//    nothing drawn and false when no image is held for the key.
//  6 text(rect, text, style, colour): the text's layout with its top-left
//    corner at (x0, y0), never wrapped, cut off outside the rect.
//  7 screen(key): the screen colour of the held image, or none.
//  8 polygon(points, colour): the closed polygon, filled; nothing when empty.
//  9 pop_clip(): ends the innermost open clip; ignored when none is open.
// 10 push_clip(rect): limits what follows to the rect within the open clips.
template <typename C>
concept Canvas = requires(C& canvas, std::string_view text, Style style, geometry::Rect rect, float amount,
    double radius, theme::Colour colour, PageKey key, std::span<const geometry::Point> points)
{
    {
        canvas.text_width(text, style)
        } -> std::same_as<double>;
    {
        canvas.line_height(style)
        } -> std::same_as<double>;
    {
        canvas.dim(rect, amount)
        } -> std::same_as<void>;
    {
        canvas.fill(rect, radius, colour)
        } -> std::same_as<void>;
    {
        canvas.page(key, rect)
        } -> std::same_as<bool>;
    {
        canvas.text(rect, text, style, colour)
        } -> std::same_as<void>;
    {
        canvas.screen(key)
        } -> std::same_as<std::optional<theme::Colour>>;
    {
        canvas.polygon(points, colour)
        } -> std::same_as<void>;
    {
        canvas.pop_clip()
        } -> std::same_as<void>;
    {
        canvas.push_clip(rect)
        } -> std::same_as<void>;
};

} // namespace interface_core::canvas

template <> struct std::hash<interface_core::canvas::PageKey> {
    std::size_t operator()(interface_core::canvas::PageKey key) const noexcept
    {
        return std::hash<std::uint64_t> {}((std::uint64_t { key.channel } << 16) | key.page);
    }
};
