// Recognising another browser's bookmark file (the Netscape bookmark
// format every browser exports), before a decoder is started to read it.
#pragma once

#include <cstdint>
#include <span>

namespace protocol::decoder::bookmarks {

// True when, after an optional UTF-8 byte-order mark and any run of blanks
// (space, tab, line feed, form feed, carriage return), the bytes begin with
// "<!doctype netscape-bookmark-file-1>" in any letter case.
[[nodiscard]] bool is_netscape_bookmarks(std::span<const std::uint8_t> bytes);

} // namespace protocol::decoder::bookmarks
