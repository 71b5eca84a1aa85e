// This browser's own bookmarks file ("bookmarks.txt" and its exports).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace brimtal::bookmarks::file {

// The first line of every bookmarks file.
inline constexpr std::string_view FIRST_LINE = "brimtal-bookmarks 1";

// True when the bytes are the first line alone, or begin with it followed
// by a line feed or by a carriage return and a line feed.
[[nodiscard]] bool is_bookmarks_file(std::span<const std::uint8_t> bytes);

} // namespace brimtal::bookmarks::file
