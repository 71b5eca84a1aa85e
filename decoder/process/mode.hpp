// The decoder's command line: the channel decoder with its page-store size,
// the bookmark reader, or the usage text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>

namespace decoder::process {

// Bounds of --store-pages.
inline constexpr std::size_t MIN_STORE_PAGES_OPTION = 256;
inline constexpr std::size_t MAX_STORE_PAGES_OPTION = 4096;

namespace modes {
struct Run {
    std::size_t store_pages = MIN_STORE_PAGES_OPTION;
    friend bool operator==(const Run&, const Run&) = default;
};
struct Bookmarks {
    friend bool operator==(const Bookmarks&, const Bookmarks&) = default;
};
struct Usage {
    std::string text;
    friend bool operator==(const Usage&, const Usage&) = default;
};
} // namespace modes

using Mode = std::variant<modes::Run, modes::Bookmarks, modes::Usage>;

// "usage: brimtal-decoder [--store-pages 256 to 4096 | --bookmarks]"
[[nodiscard]] std::string usage_text();

// Reads the process arguments (argument 0 is the program name). Never fails:
// anything it does not understand gives the usage text.
[[nodiscard]] Mode mode(std::span<const char* const> arguments);

} // namespace decoder::process
