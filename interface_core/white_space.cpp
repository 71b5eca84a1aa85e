#include "interface_core/white_space.hpp"

#include "interface_core/utf8.hpp"

namespace interface_core::white_space {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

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
        if (!d.valid || begin + d.length_bytes != end || !is_white_space(d.code_point)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace interface_core::white_space
