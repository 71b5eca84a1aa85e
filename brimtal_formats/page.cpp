/*
 * Fills a page text in place; the stored length, at most 64, marks where the valid bytes end.
 */
#include "brimtal_formats/page.hpp"

#include "brimtal_base/utf8.hpp"

namespace brimtal_formats::page {

namespace utf8 = brimtal_base::utf8;

bool Text::set(std::string_view source)
{
    utf8::Copied copied = utf8::copy_valid(source, bytes.bytes);
    bytes.length = static_cast<std::uint16_t>(copied.length_bytes);
    return copied.cut;
}

} // namespace brimtal_formats::page
