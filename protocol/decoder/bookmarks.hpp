// Entries of another browser's bookmark file, as a decoder in bookmark
// mode reports them, and the test that picks such files out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace protocol::decoder::bookmarks {

inline constexpr std::size_t MAX_NAME_BYTES = 1024;
inline constexpr std::size_t MAX_ADDRESS_BYTES = 2048;

// Opens a folder.
struct Folder {
    std::string name;
    friend bool operator==(const Folder&, const Folder&) = default;
};

// Closes the folder opened last.
struct EndFolder {
    friend bool operator==(const EndFolder&, const EndFolder&) = default;
};

struct Bookmark {
    std::string name;
    std::string address;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

using BookmarkEntry = std::variant<Folder, EndFolder, Bookmark>;

// True when the bytes start, after an optional UTF-8 byte-order mark and
// blanks, with "<!DOCTYPE NETSCAPE-Bookmark-file-1>" in any letter case.
[[nodiscard]] bool is_netscape_bookmarks(std::span<const std::uint8_t> bytes);

} // namespace protocol::decoder::bookmarks
