#include "protocol/decoder/bookmarks.hpp"

#include <string_view>

namespace protocol::decoder::bookmarks {

namespace {

constexpr std::string_view MARKER = "<!doctype netscape-bookmark-file-1>";
static_assert(MARKER.size() == 35);

constexpr bool is_blank(std::uint8_t b)
{
    return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

constexpr std::uint8_t ascii_lower(std::uint8_t b)
{
    return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

} // namespace

bool is_netscape_bookmarks(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    while (!bytes.empty() && is_blank(bytes.front())) bytes = bytes.subspan(1);
    if (bytes.size() < MARKER.size()) return false;
    for (std::size_t i = 0; i < MARKER.size(); ++i)
        if (ascii_lower(bytes[i]) != static_cast<std::uint8_t>(MARKER[i])) return false;
    return true;
}

} // namespace protocol::decoder::bookmarks
