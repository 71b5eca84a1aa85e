// The core's answer to a typed address, as the address field shows it: the
// text it answers, an inline completion and the rows to choose from.
#pragma once

#include "interface_types/flags.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace interface_types::suggestions {

// One row: the number sent back to open it, the address, the page's title or
// the bookmark's name, and its link flags (flags::SUGGESTION_BOOKMARKED).
struct SuggestionRow {
    std::uint32_t number = 0;
    std::string address;
    std::string title;
    std::uint8_t link_flags = 0; // at most 3

    [[nodiscard]] bool bookmarked() const { return link_flags & flags::SUGGESTION_BOOKMARKED; }
    friend bool operator==(const SuggestionRow&, const SuggestionRow&) = default;
};

struct Suggestions {
    std::string query;      // the address text these rows answer
    std::string completion; // empty: none
    std::vector<SuggestionRow> rows; // at most 8

    friend bool operator==(const Suggestions&, const Suggestions&) = default;
};

} // namespace interface_types::suggestions
