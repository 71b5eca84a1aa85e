// Test support: a canvas with fixed text metrics that records every call, so
// that drawing tests can check exact rectangles, colours and texts.
//
// Metrics: every character (code point) is `char_width` units wide whatever the
// style, a line is `line` units high, lines end at LF; trailing spaces and tabs
// are not counted.
#pragma once

#include "interface_core/canvas.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace interface_core::testing {

namespace call {

struct TextWidth {
    std::string text;
    canvas::Style style;
    friend bool operator==(const TextWidth&, const TextWidth&) = default;
};
struct LineHeight {
    canvas::Style style;
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};
struct Dim {
    geometry::Rect rect;
    float amount = 0.0F;
    friend bool operator==(const Dim&, const Dim&) = default;
};
struct Fill {
    geometry::Rect rect;
    double radius = 0.0;
    theme::Colour colour;
    friend bool operator==(const Fill&, const Fill&) = default;
};
struct Page {
    canvas::PageKey key;
    geometry::Rect rect;
    friend bool operator==(const Page&, const Page&) = default;
};
struct Text {
    geometry::Rect rect;
    std::string text;
    canvas::Style style;
    theme::Colour colour;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Screen {
    canvas::PageKey key;
    friend bool operator==(const Screen&, const Screen&) = default;
};
struct Polygon {
    std::vector<geometry::Point> points;
    theme::Colour colour;
    friend bool operator==(const Polygon&, const Polygon&) = default;
};
struct PopClip {
    friend bool operator==(const PopClip&, const PopClip&) = default;
};
struct PushClip {
    geometry::Rect rect;
    friend bool operator==(const PushClip&, const PushClip&) = default;
};

} // namespace call

using Call = std::variant<call::TextWidth, call::LineHeight, call::Dim, call::Fill, call::Page, call::Text,
    call::Screen, call::Polygon, call::PopClip, call::PushClip>;

struct RecordingCanvas {
    double char_width = 10.0;
    double line = 20.0;
    // The page images this canvas holds, with their screen colours.
    std::map<canvas::PageKey, theme::Colour> pages;
    std::vector<Call> calls;

    double text_width(std::string_view text, canvas::Style style)
    {
        calls.emplace_back(call::TextWidth { std::string(text), style });
        return measure(text);
    }
    double line_height(canvas::Style style)
    {
        calls.emplace_back(call::LineHeight { style });
        return line;
    }
    void dim(geometry::Rect rect, float amount) { calls.emplace_back(call::Dim { rect, amount }); }
    void fill(geometry::Rect rect, double radius, theme::Colour colour)
    {
        calls.emplace_back(call::Fill { rect, radius, colour });
    }
    bool page(canvas::PageKey key, geometry::Rect rect)
    {
        calls.emplace_back(call::Page { key, rect });
        return pages.contains(key);
    }
    void text(geometry::Rect rect, std::string_view text, canvas::Style style, theme::Colour colour)
    {
        calls.emplace_back(call::Text { rect, std::string(text), style, colour });
    }
    std::optional<theme::Colour> screen(canvas::PageKey key)
    {
        calls.emplace_back(call::Screen { key });
        const auto found = pages.find(key);
        if (found == pages.end()) return std::nullopt;
        return found->second;
    }
    void polygon(std::span<const geometry::Point> points, theme::Colour colour)
    {
        calls.emplace_back(
            call::Polygon { std::vector<geometry::Point>(points.begin(), points.end()), colour });
    }
    void pop_clip() { calls.emplace_back(call::PopClip {}); }
    void push_clip(geometry::Rect rect) { calls.emplace_back(call::PushClip { rect }); }

    // The recorded calls of one kind, in call order.
    template <typename Kind> [[nodiscard]] std::vector<Kind> of() const
    {
        std::vector<Kind> found;
        for (const Call& c : calls)
            if (const Kind* k = std::get_if<Kind>(&c)) found.push_back(*k);
        return found;
    }

    // The width the fixed metrics give a text: its widest line.
    [[nodiscard]] double measure(std::string_view text) const
    {
        double widest = 0.0;
        while (true) {
            const std::size_t end = text.find('\n');
            std::string_view one = text.substr(0, end);
            while (!one.empty() && (one.back() == ' ' || one.back() == '\t'))
                one.remove_suffix(1);
            const auto characters = std::count_if(one.begin(), one.end(),
                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            widest = std::max(widest, static_cast<double>(characters) * char_width);
            if (end == std::string_view::npos) return widest;
            text.remove_prefix(end + 1);
        }
    }
};

static_assert(canvas::Canvas<RecordingCanvas>);

// What the tests ask of a recording: kept out of the canvas's namespace, so
// that argument-dependent lookup never sets them beside a test's own helper
// of the same name; a test takes them by name.
namespace lookups {

// The first text drawn with these words, if one was.
inline std::optional<call::Text> text_of(const RecordingCanvas& canvas, std::string_view text)
{
    for (const call::Text& t : canvas.of<call::Text>())
        if (t.text == text) return t;
    return std::nullopt;
}

inline bool has_text(const RecordingCanvas& canvas, std::string_view text)
{
    return text_of(canvas, text).has_value();
}

// Whether the rectangle was filled with the colour.
inline bool has_fill(const RecordingCanvas& canvas, geometry::Rect rect, theme::Colour colour)
{
    return std::ranges::any_of(
        canvas.of<call::Fill>(), [&](const call::Fill& f) { return f.rect == rect && f.colour == colour; });
}

} // namespace lookups

} // namespace interface_core::testing
