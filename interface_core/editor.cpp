/*
 * Edits one line of UTF-8 text by moving two byte offsets, caret and anchor, and erasing or
 * inserting between them. Both offsets stay on character boundaries, because each move steps over
 * continuation bytes. Typed and replaced text alike pass through `insert`, which filters
 * characters and holds the limit, and removing a selection is left to `delete_forward`.
 */
#include "interface_core/editor.hpp"

#include "brimtal_base/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace interface_core::editor {

namespace utf8 = brimtal_base::utf8;

namespace {

using utf8::is_continuation;

std::size_t previous_boundary(const std::string& text, std::size_t at)
{
    if (at == 0) return 0;
    std::size_t i = at - 1;
    while (i > 0 && is_continuation(text[i])) --i;
    return i;
}

std::size_t next_boundary(const std::string& text, std::size_t at)
{
    if (at >= text.size()) return text.size();
    // Steps past the lead byte first, then its continuation bytes: from 0 in "éa" it gives 2.
    std::size_t i = at + 1;
    while (i < text.size() && is_continuation(text[i])) ++i;
    return i;
}

using utf8::decode;
using utf8::Decoded;

} // namespace

std::pair<std::size_t, std::size_t> Editor::selection() const
{
    return { std::min(caret, anchor), std::max(caret, anchor) };
}

void Editor::left(bool extend)
{
    if (extend) {
        caret = previous_boundary(text, caret);
        return;
    }
    if (has_selection()) {
        caret = anchor = selection().first;
        return;
    }
    caret = anchor = previous_boundary(text, caret);
}

void Editor::right(bool extend)
{
    if (extend) {
        caret = next_boundary(text, caret);
        return;
    }
    if (has_selection()) {
        caret = anchor = selection().second;
        return;
    }
    caret = anchor = next_boundary(text, caret);
}

void Editor::place(std::size_t position, bool extend)
{
    // The end of the text is a boundary itself, so the loop reads no byte there.
    std::size_t at = std::min(position, text.size());
    while (at > 0 && at < text.size() && is_continuation(text[at])) --at;
    caret = at;
    if (!extend) anchor = caret;
}

void Editor::delete_forward()
{
    if (!has_selection()) {
        // At the end of the text the count is 0 and nothing goes; the caret stays put, so the
        // anchor still matches.
        text.erase(caret, next_boundary(text, caret) - caret);
        return;
    }
    const auto [start, end] = selection();
    text.erase(start, end - start);
    caret = anchor = start;
}

void Editor::backspace()
{
    if (has_selection()) {
        delete_forward();
        return;
    }
    const std::size_t start = previous_boundary(text, caret);
    text.erase(start, caret - start);
    caret = anchor = start;
}

void Editor::insert(std::string_view inserted)
{
    if (has_selection()) delete_forward();
    std::size_t i = 0;
    while (i < inserted.size()) {
        const Decoded d = decode(inserted, i);
        const std::size_t length = d.length_bytes;
        // Bytes that do not decode are skipped like dropped characters, and the rest is still
        // taken.
        if (d.valid && !is_dropped(d.code_point)) {
            // With one byte left, "éa" adds nothing: the two-byte character ends the loop although
            // "a" would fit.
            if (text.size() + length > limit) break;
            text.insert(caret, inserted.substr(i, length));
            caret += length;
        }
        i += length;
    }
    anchor = caret;
}

void Editor::select_all()
{
    anchor = 0;
    caret = text.size();
}

void Editor::set_text(std::string_view replacement)
{
    text.clear();
    // Both offsets must be 0 before `insert`, which would otherwise see a selection in the emptied
    // text.
    caret = anchor = 0;
    insert(replacement);
}

} // namespace interface_core::editor
