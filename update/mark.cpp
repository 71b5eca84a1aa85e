/*
 * Searches raw bytes for the opener, reads the version text after it, then searches the remainder
 * again to make sure that the mark is the only one. The opener comes from this program's own mark
 * through opener(), so no second copy of its bytes is spelled out here.
 */
#include "update/mark.hpp"

#include "protocol/text.hpp"

#include <algorithm>
#include <functional>

namespace update::mark {

namespace {

using version::Version;

// The opener begins with this byte too, and a version text ends at the first one.
constexpr std::uint8_t MARK_END = 0x01;

// Where the opener first occurs in the bytes, or bytes.size().
std::size_t find_opener(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> opener)
{
    // With no match std::search returns bytes.end(), which makes the difference bytes.size().
    auto found = std::search(
        bytes.begin(), bytes.end(), std::boyer_moore_horspool_searcher(opener.begin(), opener.end()));
    return static_cast<std::size_t>(found - bytes.begin());
}

// The version of the mark whose text starts the bytes.
std::expected<Version, Refused> read_text(std::span<const std::uint8_t> after_opener)
{
    // One byte more than the longest text, so that its closing byte still fits; the min keeps
    // first() within the input when the mark lies near its end.
    std::span<const std::uint8_t> window
        = after_opener.first(std::min(after_opener.size(), MAX_MARK_TEXT_BYTES + 1));
    auto end = std::ranges::find(window, MARK_END);
    if (end == window.end()) return std::unexpected(Refused { "a mark without its end" });
    std::string_view text(
        reinterpret_cast<const char*>(window.data()), static_cast<std::size_t>(end - window.begin()));
    if (!protocol::text::is_utf8(text)) return std::unexpected(Refused { "a mark without a version" });
    auto v = Version::parse(text);
    if (!v) return std::unexpected(Refused { "a mark without a version" });
    return *v;
}

} // namespace

std::expected<Version, Refused> find(std::span<const std::uint8_t> bytes)
{
    const auto open = opener();
    std::size_t first = find_opener(bytes, open);
    if (first == bytes.size()) return std::unexpected(Refused { "no version mark" });
    // Starts before the first mark's text, so a second opener is found even where it begins on the
    // first mark's closing byte.
    auto rest = bytes.subspan(first + open.size());
    auto found = read_text(rest);
    if (!found) return found;

    std::size_t second = find_opener(rest, open);
    if (second == rest.size()) return found;
    auto other = read_text(rest.subspan(second + open.size()));
    // A second opener is refused either way: with its own fault when its text cannot be read, else
    // as a duplicate, even if both versions are equal.
    if (!other) return other;
    return std::unexpected(Refused { "more than one version mark" });
}

std::expected<Version, Refused> own(std::span<const std::uint8_t> own_mark)
{
    return find(own_mark);
}

} // namespace update::mark
