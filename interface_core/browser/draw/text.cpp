/*
 * Works on UTF-8 text by byte offset, decoding it so that cuts fall between characters.
 * cut_with_ellipsis uses the starts as offsets into its own text, so they must come from
 * char_starts with base 0.
 */
#include "interface_core/browser/draw/text.hpp"

#include "brimtal_base/utf8.hpp"

namespace interface_core::browser::draw {

namespace utf8 = brimtal_base::utf8;

std::vector<std::size_t> char_starts(std::string_view text, std::size_t base)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += utf8::decode(text, at).length_bytes)
        starts.push_back(base + at);
    return starts;
}

bool is_white_space(char32_t c)
{
    // The White_Space property of the Unicode Character Database.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string cut_with_ellipsis(std::string_view text, std::span<const std::size_t> starts, std::size_t k)
{
    std::size_t end = k < starts.size() ? starts[k] : text.size();
    std::size_t index = std::min(k, starts.size());
    // Steps back over white space: "ab cd" with k = 3 moves end from 3 to 2 and gives "ab…".
    while (index > 0) {
        const std::size_t start = starts[index - 1];
        if (!is_white_space(utf8::decode(text, start).code_point)) break;
        end = start;
        --index;
    }
    std::string cut(text.substr(0, end));
    cut += ELLIPSIS;
    return cut;
}

bool on_boundary(std::string_view text, std::size_t at)
{
    // Tested first, so that text[at] below is read only for an index inside the text.
    if (at > text.size()) return false;
    return at == text.size() || !utf8::is_continuation(text[at]);
}

std::string_view prefix_on_boundary(std::string_view text, std::size_t end)
{
    if (!on_boundary(text, end)) return {};
    return text.substr(0, end);
}

} // namespace interface_core::browser::draw
