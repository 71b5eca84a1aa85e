/*
 * Tests the start of a file by narrowing one span in steps: past the byte-order mark, past the
 * blanks, then a comparison of the next 35 bytes. What follows the doctype is not looked at.
 */
#include "protocol/decoder/bookmarks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace protocol::decoder::bookmarks {

namespace {

constexpr std::array<std::uint8_t, 3> BYTE_ORDER_MARK { 0xEF, 0xBB, 0xBF };
// Has to stay in lower case, since the comparison lowers only the file's byte.
constexpr std::string_view DOCTYPE = "<!doctype netscape-bookmark-file-1>";
static_assert(DOCTYPE.size() == 35);

constexpr bool is_blank(std::uint8_t b)
{
    return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

constexpr std::uint8_t lower(std::uint8_t b)
{
    return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b;
}

} // namespace

bool is_netscape_bookmarks(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= BYTE_ORDER_MARK.size()
        && std::ranges::equal(bytes.first(BYTE_ORDER_MARK.size()), BYTE_ORDER_MARK))
        bytes = bytes.subspan(BYTE_ORDER_MARK.size());
    auto first = std::ranges::find_if_not(bytes, is_blank);
    bytes = bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
    // Keeps first() within the span; input of nothing but blanks is empty by now and ends here.
    if (bytes.size() < DOCTYPE.size()) return false;
    return std::ranges::equal(bytes.first(DOCTYPE.size()), DOCTYPE,
        [](std::uint8_t b, char c) { return lower(b) == static_cast<std::uint8_t>(c); });
}

} // namespace protocol::decoder::bookmarks
