// The console's cookies tab: the rows of the cookie jar the core sends
// while the tab shows, and the places the last frame drew.
#pragma once

#include "interface_core/geometry.hpp"
#include "interface_types/flags.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::cookies_tab {

using geometry::Rect;

using interface_types::flags::ROW_BLOCKED;
using interface_types::flags::ROW_CHANNEL;

struct Row {
    std::uint32_t id = 0;
    std::uint8_t flags = 0;
    std::string site;
    std::uint32_t cookies = 0;
    std::uint64_t bytes = 0;
    std::string status;

    [[nodiscard]] bool blocked() const { return flags & ROW_BLOCKED; }
    friend bool operator==(const Row&, const Row&) = default;
};

// The core's Cookies message: one page of rows for a search.
struct Rows {
    std::string search;
    std::uint32_t first = 0;
    std::uint32_t total = 0;
    std::vector<Row> rows;
    std::uint32_t cookie_total = 0;
    std::uint64_t byte_total = 0;
    std::string notice;

    friend bool operator==(const Rows&, const Rows&) = default;
};

struct RowHit {
    Rect rect;
    Rect remove;
    std::optional<Rect> block; // rows that have a block button
    std::uint32_t id = 0;

    friend bool operator==(const RowHit&, const RowHit&) = default;
};

// What the last frame drew of the tab.
struct CookiesRegions {
    Rect area, search, rows_area, delete_all, confirm, cancel;
    std::vector<RowHit> rows;

    void clear();

    friend bool operator==(const CookiesRegions&, const CookiesRegions&) = default;
};

inline constexpr std::size_t SEARCH_LIMIT_BYTES = 256;

// A size as the rows show it: "{} bytes" below 1024, else "{} KB" rounded up.
[[nodiscard]] std::string size(std::uint64_t bytes);

} // namespace interface_core::browser::cookies_tab
