#include "core/typing/nfc.hpp"

#include <algorithm>
#include <cstring>
#include <utf8proc.h>

namespace brimtal::typing::nfc {

namespace {

bool is_ascii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<std::string_view> normalize(std::string_view text, Area& area)
{
    if (is_ascii(text)) return text;
    if (text.size() > MAX_TEXT_BYTES) return std::nullopt;

    constexpr auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const utf8proc_ssize_t decomposed = utf8proc_decompose(bytes, static_cast<utf8proc_ssize_t>(text.size()),
        area.code_points.data(), static_cast<utf8proc_ssize_t>(area.code_points.size()), options);
    if (decomposed < 0 || static_cast<std::size_t>(decomposed) > area.code_points.size()) return std::nullopt;

    // Composes in place and writes UTF-8 over the start of the same area,
    // which always has room: a code point takes 4 bytes of the area and at
    // most 4 of UTF-8.
    const utf8proc_ssize_t length = utf8proc_reencode(area.code_points.data(), decomposed, options);
    if (length < 0) return std::nullopt;
    const std::string_view result { reinterpret_cast<const char*>(area.code_points.data()),
        static_cast<std::size_t>(length) };
    if (result == text) return text;
    return result;
}

} // namespace brimtal::typing::nfc
