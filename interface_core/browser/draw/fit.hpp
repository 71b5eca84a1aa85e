// Fitting texts as `elide` and `wrap_words` do, without allocating: a cut
// is written into a buffer the caller holds on its stack, wrapped lines are
// views of the text, and short labels are formatted in place. The side
// lists draw these on every frame.
#pragma once

#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/editor.hpp"
#include "brimtal_base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace interface_core::browser::draw {

namespace utf8 = brimtal_base::utf8;

// Where a cut text is written. Texts longer than the bytes (far longer than
// any title a row shows) go through `elide` into `spill`.
struct FitBuffer {
    std::array<char, 512> bytes {};
    std::string spill;
};

// The first k characters without trailing white space, then "…", in the
// buffer; as `cut_with_ellipsis`. The text must leave room for the ellipsis.
[[nodiscard]] inline std::string_view cut_into(std::string_view text, std::size_t k, FitBuffer& buffer)
{
    std::size_t kept = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < k && at < text.size(); ++i) {
        const utf8::Decoded c = utf8::decode(text, at);
        at += c.length_bytes;
        if (!is_white_space(c.code_point)) kept = at;
    }
    std::copy_n(text.data(), kept, buffer.bytes.data());
    std::copy(ELLIPSIS.begin(), ELLIPSIS.end(), buffer.bytes.data() + kept);
    return { buffer.bytes.data(), kept + ELLIPSIS.size() };
}

[[nodiscard]] inline std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8::decode(text, at).length_bytes)
        ++count;
    return count;
}

// The text itself when it fits the width, else the longest cut with "…"
// that fits, else the empty text: what `elide` gives. The result views the
// text or the buffer.
template <Canvas C>
std::string_view fit(C& canvas, std::string_view text, Style style, double max_width, FitBuffer& buffer)
{
    if (canvas.text_width(text, style) <= max_width) return text;
    if (text.size() + ELLIPSIS.size() > buffer.bytes.size()) {
        buffer.spill = elide(canvas, text, style, max_width);
        return buffer.spill;
    }
    const std::size_t count = character_count(text);
    std::size_t lo = 0;
    std::size_t hi = count <= 1 ? 0 : count - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (canvas.text_width(cut_into(text, mid, buffer), style) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    const std::string_view cut = cut_into(text, lo, buffer);
    if (canvas.text_width(cut, style) <= max_width) return cut;
    return {};
}

// As `label_elided`, cutting into the caller's buffer.
template <Canvas C>
void label_fitted(C& canvas, Rect rect, std::string_view text, Style style, Colour colour, double inset,
    FitBuffer& buffer)
{
    label(canvas, rect, fit(canvas, text, style, rect.x1 - rect.x0 - inset, buffer), style, colour, inset);
}

// A one-line text field: while focused, the text scrolls so that the caret
// stays at least 2 units inside the inner area, with the selection and the
// caret; otherwise it shows its start. No placeholder: callers draw their
// hint themselves.
template <Canvas C> void text_field(C& canvas, Rect rect, const editor::Editor& editor, bool focused)
{
    canvas.fill(rect, 4, FIELD_GROUND);
    if (focused) outline(canvas, rect, ACCENT, 2);
    const double h = canvas.line_height(TEXT_FIELD_STYLE);
    const double y = centred_top(rect.y0, rect.y1, h);
    const double inner_x0 = rect.x0 + 8;
    const double inner_x1 = rect.x1 - 8;
    canvas.push_clip(Rect { inner_x0, rect.y0, inner_x1, rect.y1 });
    const std::string_view text = editor.text;
    if (!focused) {
        // Without the keyboard the field shows the start of its text, cut
        // with "…" when it is longer than the field.
        FitBuffer buffer;
        canvas.text(Rect { inner_x0, y, inner_x1, y + h },
            fit(canvas, text, TEXT_FIELD_STYLE, inner_x1 - inner_x0, buffer), TEXT_FIELD_STYLE, FIELD_TEXT);
        canvas.pop_clip();
        return;
    }
    const double cw = canvas.text_width(prefix_on_boundary(text, editor.caret), TEXT_FIELD_STYLE);
    const double scroll = std::max(0.0, cw - (inner_x1 - inner_x0) + 2);
    const double xs = inner_x0 - scroll;
    const auto [start, end] = editor.selection();
    if (start != end) {
        const double from = canvas.text_width(prefix_on_boundary(text, start), TEXT_FIELD_STYLE);
        const double to = canvas.text_width(prefix_on_boundary(text, end), TEXT_FIELD_STYLE);
        canvas.fill(Rect { xs + from, y, xs + to, y + h }, 0, SELECTION);
    }
    canvas.text(Rect { xs, y, inner_x1 + scroll, y + h }, text, TEXT_FIELD_STYLE, FIELD_TEXT);
    canvas.fill(Rect { xs + cw, y, xs + cw + 2, y + h }, 0, FIELD_TEXT);
    canvas.pop_clip();
}

// The lines `wrap_words` gives, each handed to `each` as a view of the text
// (a line is always one stretch of the text: words joined by the spaces
// that stood between them). Returns the number of lines.
template <Canvas C, typename Each>
std::size_t wrap_lines(C& canvas, std::string_view text, Style style, double max_width, Each&& each)
{
    std::size_t lines = 0;
    std::size_t start = 0;
    std::size_t end = 0; // the current line is text[start, end); empty when equal
    std::size_t at = 0;
    while (true) {
        const std::size_t space = text.find(' ', at);
        const std::size_t word_end = space == std::string_view::npos ? text.size() : space;
        if (start == end) {
            start = at;
            end = word_end;
        } else if (canvas.text_width(text.substr(start, word_end - start), style) > max_width) {
            each(text.substr(start, end - start));
            ++lines;
            start = at;
            end = word_end;
        } else {
            end = word_end;
        }
        if (space == std::string_view::npos) break;
        at = space + 1;
    }
    if (end > start) {
        each(text.substr(start, end - start));
        ++lines;
    }
    return lines;
}

// A short label formatted in place.
struct ShortText {
    std::array<char, 96> bytes {};
    std::size_t length = 0;

    // A label cut short ends on a character boundary.
    [[nodiscard]] std::string_view view() const { return utf8::cut({ bytes.data(), length }, length); }
};

template <typename... Args> [[nodiscard]] ShortText short_text(fmt::format_string<Args...> format, Args&&... args)
{
    ShortText text;
    text.length
        = fmt::format_to_n(text.bytes.data(), text.bytes.size(), format, std::forward<Args>(args)...).size;
    text.length = std::min(text.length, text.bytes.size());
    return text;
}

} // namespace interface_core::browser::draw
