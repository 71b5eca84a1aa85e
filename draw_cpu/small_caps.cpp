/*
 * Rewrites a text in capitals for small-caps setting and notes which bytes of the result came from
 * lower-case characters. small_caps walks the code points, sends the lower-case ones through
 * append_upper and copies the rest, ill-formed bytes included, unchanged. The ranges have the form
 * that shaping::lay_out takes as its reduced bytes.
 */
#include "draw_cpu/painter.hpp"

#include <array>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace draw_cpu {

namespace {

// Appends the full upper-case mapping of a lower-case character (one to
// three characters) as UTF-8.
void append_upper(std::string& out, UChar32 c)
{
    std::array<UChar, 2> one {};
    std::int32_t one_length = 0;
    U16_APPEND_UNSAFE(one.data(), one_length, c);
    // Up to three characters of at most two units each need six units, so eight are enough.
    std::array<UChar, 8> upper {};
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t upper_length = u_strToUpper(
        upper.data(), static_cast<std::int32_t>(upper.size()), one.data(), one_length, "", &status);
    // If the mapping fails, the character is appended as it was.
    if (U_FAILURE(status)) {
        upper[0] = one[0];
        upper[1] = one[1];
    }
    const std::int32_t length = U_FAILURE(status) ? one_length : upper_length;
    for (std::int32_t i = 0; i < length;) {
        UChar32 u = 0;
        U16_NEXT(upper.data(), i, length, u);
        std::array<std::uint8_t, 4> bytes {};
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(bytes.data(), n, u);
        out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
    }
}

} // namespace

SmallCaps small_caps(std::string_view text)
{
    SmallCaps result;
    result.text.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_LOWERCASE)) {
            result.text.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        // Ranges count bytes of the result, as a mapping can change the length. Touching ones are
        // joined: "aßB" gives "ASSB" with the single range 0 to 3.
        const std::size_t from = result.text.size();
        append_upper(result.text, c);
        const std::size_t to = result.text.size();
        if (!result.ranges.empty() && result.ranges.back().end == from)
            result.ranges.back().end = to;
        else
            result.ranges.push_back(shaping::ByteRange { from, to });
    }
    return result;
}

} // namespace draw_cpu
