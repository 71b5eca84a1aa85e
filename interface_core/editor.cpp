#include "interface_core/editor.hpp"

#include "interface_core/editor_tables.hpp"

#include <algorithm>
#include <cstdint>

namespace interface_core::editor {

namespace {

bool is_continuation(char byte)
{
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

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
    std::size_t i = at + 1;
    while (i < text.size() && is_continuation(text[i])) ++i;
    return i;
}

// One character of a text: its code point and byte length; an ill-formed
// sequence is one byte long and reads as no character.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length_bytes = 1;
    bool valid = false;
};

Decoded decode(std::string_view text, std::size_t at)
{
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    if (b0 < 0x80) return { b0, 1, true };
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, c = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, c = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, c = b0 & 0x07, min = 0x10000;
    else return {};
    if (at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(text[at + i]);
        if ((b & 0xC0) != 0x80) return {};
        c = c << 6 | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return { c, length, true };
}

} // namespace

bool is_dropped(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c < 0xAD) return false;
    return std::ranges::binary_search(tables::SINGLE_INVISIBLE, c)
        || std::ranges::any_of(tables::INVISIBLE_RANGES, [c](const tables::Range& r) { return c >= r.first && c <= r.last; });
}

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
    std::size_t at = std::min(position, text.size());
    while (at > 0 && at < text.size() && is_continuation(text[at])) --at;
    caret = at;
    if (!extend) anchor = caret;
}

void Editor::delete_forward()
{
    if (!has_selection()) {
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
        if (d.valid && !is_dropped(d.code_point)) {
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
    caret = anchor = 0;
    insert(replacement);
}

} // namespace interface_core::editor
