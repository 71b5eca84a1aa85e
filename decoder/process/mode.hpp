// The decoder's command line: the channel decoder with its page-store size
// (and, when the core knows it, the format of the channel's stream), the
// bookmark reader, or the usage text.
#pragma once

#include "brimtal_formats/detect/scoring.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace decoder::process {

// Bounds of --store-pages.
inline constexpr std::size_t MIN_STORE_PAGES_OPTION = 256;
inline constexpr std::size_t MAX_STORE_PAGES_OPTION = 4096;

namespace modes {
struct Run {
    std::size_t store_pages = MIN_STORE_PAGES_OPTION;
    // What detection found on the stream's first bytes, given after
    // --format as format,variant,skip (detect/known.hpp); none: the stream
    // is detected here.
    std::optional<brimtal_formats::detect::scoring::Found> format {};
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

// "usage: brimtal-decoder [--store-pages 256 to 4096 [--format F,V,S] | --bookmarks]"
[[nodiscard]] std::string usage_text();


// Reads the process arguments (argument 0 is the program name). Never fails:
// anything it does not understand gives the usage text. After --store-pages
// and its value only --format and its value are looked at.
[[nodiscard]] Mode mode(std::span<const char* const> arguments);

} // namespace decoder::process
