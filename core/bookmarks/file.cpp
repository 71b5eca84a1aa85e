/*
 * Recognises a bookmarks file by its first line alone, without reading any record.
 */
#include "core/bookmarks/file.hpp"

namespace brimtal::bookmarks::file {

bool is_bookmarks_file(std::span<const std::uint8_t> bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(FIRST_LINE)) return false;
    text.remove_prefix(FIRST_LINE.size());
    // The line must end here: "brimtal-bookmarks 10" also starts with FIRST_LINE, but leaves "0"
    // and is refused.
    return text.empty() || text.starts_with('\n') || text.starts_with("\r\n");
}

} // namespace brimtal::bookmarks::file
