// One page of the history panel's rows, as the core answers a search of the
// history, with the recently closed tabs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_types::history {

struct Row {
    std::uint32_t number = 0;
    std::optional<std::string> day; // on the first row of each day
    std::string time;
    std::string title;
    std::uint16_t page = 0; // 0: the address names no page
    std::string second;
    std::string address;
    bool starred = false; // the address is bookmarked

    friend bool operator==(const Row&, const Row&) = default;
};

// A recently closed tab.
struct ClosedTab {
    std::uint32_t number = 0;
    std::string title;

    friend bool operator==(const ClosedTab&, const ClosedTab&) = default;
};

// The rows for a search: the index of the first among every match and the
// number of matches.
struct Page {
    std::string search;
    std::uint32_t first = 0;
    std::uint32_t total = 0;
    std::vector<Row> rows;         // at most 100
    std::vector<ClosedTab> closed; // at most 25, newest first
    std::string notice;

    friend bool operator==(const Page&, const Page&) = default;
};

} // namespace interface_types::history
