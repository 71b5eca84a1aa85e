/*
 * Trims whole UTF-8 characters, forwards from the start and then backwards from the end, without
 * copying the text.
 */
#include "interface_core/white_space.hpp"

#include "brimtal_base/utf8.hpp"

namespace interface_core::white_space {

namespace utf8 = brimtal_base::utf8;

std::string_view trim(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const utf8::Decoded d = utf8::decode(text, start);
        if (!d.valid || !is_white_space(d.code_point)) break;
        start += d.length_bytes;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && utf8::is_continuation(text[begin]))
            --begin;
        const utf8::Decoded d = utf8::decode(text, begin);
        // The character must end exactly at end: with a space followed by a stray 0x80, begin
        // lands on the space, its length of 1 falls short, and both bytes stay.
        if (!d.valid || begin + d.length_bytes != end || !is_white_space(d.code_point)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace interface_core::white_space
