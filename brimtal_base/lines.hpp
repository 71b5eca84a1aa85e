// The kept text files (settings, bookmarks, the session, the cookies' inner
// text) are read a line at a time: a line ends at a line feed, and one
// written on Windows keeps its carriage return, which is not the line's.
#pragma once

#include <string_view>

namespace brimtal_base {

// Takes the first line off `rest`, without its line feed or the carriage
// return before that; `rest` keeps what follows. A last line without a line
// feed is taken as it stands.
[[nodiscard]] constexpr std::string_view take_line(std::string_view& rest)
{
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
        rest = {};
        return line;
    }
    rest.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

} // namespace brimtal_base
