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

// The head of the address, the ellipsis and its tail, in the buffer (or
// its spill when they are too long for it).
[[nodiscard]] inline std::string_view join_cut(
    std::string_view head, std::string_view tail, FitBuffer& buffer)
{
    const std::size_t length = head.size() + ELLIPSIS.size() + tail.size();
    if (length > buffer.bytes.size()) {
        buffer.spill.assign(head);
        buffer.spill.append(ELLIPSIS);
        buffer.spill.append(tail);
        return buffer.spill;
    }
    char* out = std::copy(head.begin(), head.end(), buffer.bytes.data());
    out = std::copy(ELLIPSIS.begin(), ELLIPSIS.end(), out);
    std::copy(tail.begin(), tail.end(), out);
    return { buffer.bytes.data(), length };
}

// The byte offset moved back to the start of the character it falls in.
[[nodiscard]] inline std::size_t character_start(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && utf8::is_continuation(text[at]))
        --at;
    return at;
}

// An address that fits the width, cut in its middle: its scheme (with the
// host's or path's first slash), as much of what follows as fits, "…",
// then its last part whole ("file:///home/ann/te…/monday.t42"), so that
// the addresses of one folder's files stay apart. When even the scheme and
// the last part do not fit, the last part loses its start; an address
// without a scheme or a last part is cut at its end as any text is.
template <Canvas C>
std::string_view fit_address(C& canvas, std::string_view address, Style style, double max_width, FitBuffer& buffer)
{
    if (canvas.text_width(address, style) <= max_width) return address;
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return fit(canvas, address, style, max_width, buffer);
    std::size_t head = scheme + 3;
    if (head < address.size() && address[head] == '/') ++head; // file:///
    // The last part: after the last slash that does not end the address.
    const std::size_t end = address.ends_with('/') ? address.size() - 1 : address.size();
    const std::size_t slash = end > head ? address.rfind('/', end - 1) : std::string_view::npos;
    if (slash == std::string_view::npos || slash < head) return fit(canvas, address, style, max_width, buffer);
    const std::string_view tail = address.substr(slash);
    const auto width_of = [&](std::size_t k, std::size_t from) {
        return canvas.text_width(join_cut(address.substr(0, k), address.substr(from), buffer), style);
    };
    if (width_of(head, slash) <= max_width) {
        // The longest head that fits with the ellipsis and the last part.
        std::size_t lo = head;
        std::size_t hi = slash;
        while (lo < hi) {
            const std::size_t mid = character_start(address, (lo + hi + 1) / 2);
            if (mid <= lo) {
                hi = lo;
                break;
            }
            if (width_of(mid, slash) <= max_width)
                lo = mid;
            else
                hi = mid - 1;
        }
        return join_cut(address.substr(0, lo), tail, buffer);
    }
    // The shortest end of the last part that fits after the scheme.
    std::size_t lo = slash;
    std::size_t hi = address.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        while (mid < hi && utf8::is_continuation(address[mid]))
            ++mid;
        if (mid >= hi) break;
        if (width_of(head, mid) <= max_width)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (hi < address.size() && width_of(head, hi) <= max_width)
        return join_cut(address.substr(0, head), address.substr(hi), buffer);
    return fit(canvas, address, style, max_width, buffer);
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
