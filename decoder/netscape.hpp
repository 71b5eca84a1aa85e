// Another browser's bookmark export (the Netscape bookmark file: nested DL
// lists of H3 folder titles and A links), read tolerantly into folder and
// bookmark entries. Malformed markup never fails; what the limits leave out
// is counted.
#pragma once

#include "protocol/decoder/bookmarks.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace decoder::netscape {

// A whole file is at most 24 MiB.
inline constexpr std::size_t MAX_FILE_BYTES = 25'165'824;
// At most this many folder and bookmark entries in one file.
inline constexpr std::size_t MAX_ENTRIES = 10'000;
// Folders nest at most this deep.
inline constexpr std::size_t MAX_DEPTH = 16;

enum class ReadError : std::uint8_t { NotNetscape, TooLarge };

// "NotNetscape" or "TooLarge".
[[nodiscard]] std::string_view name(ReadError error);

struct Read {
    std::vector<protocol::decoder::bookmarks::BookmarkEntry> entries; // every folder closed
    std::uint32_t skipped = 0;                                        // saturating
};

[[nodiscard]] std::expected<Read, ReadError> read(std::span<const std::uint8_t> bytes);

} // namespace decoder::netscape
