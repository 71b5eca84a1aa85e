// One page of the cookies tab's rows, as the core answers a search of the
// cookie jar.
#pragma once

#include "interface_types/flags.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace interface_types::cookies {

struct Row {
    std::uint32_t number = 0;
    std::uint8_t flags = 0; // flags::ROW_CHANNEL, flags::ROW_BLOCKED
    std::string site;
    std::uint32_t cookies = 0;
    std::uint64_t bytes = 0;
    std::string status;

    [[nodiscard]] bool blocked() const { return flags & flags::ROW_BLOCKED; }
    friend bool operator==(const Row&, const Row&) = default;
};

// The rows for a search: the index of the first among every match, the
// number of matches, the jar's totals, the page's words, and what waits
// for the secret store (empty when nothing does).
struct Page {
    std::string search;
    std::uint32_t first = 0;
    std::uint32_t total = 0;
    std::vector<Row> rows; // at most 100
    std::uint32_t cookie_total = 0;
    std::uint64_t byte_total = 0;
    std::string notice;
    std::string waiting;

    friend bool operator==(const Page&, const Page&) = default;
};

} // namespace interface_types::cookies
