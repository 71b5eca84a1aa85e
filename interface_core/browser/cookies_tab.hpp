// The console's cookies tab: the rows of the cookie jar the core sends
// while the tab shows, and the places the last frame drew.
#pragma once

#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_types/cookies.hpp"
#include "interface_types/flags.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::cookies_tab {

using geometry::Rect;

using interface_types::flags::ROW_BLOCKED;
using interface_types::flags::ROW_CHANNEL;

using Row = interface_types::cookies::Row;
// The core's Cookies message: one page of rows for a search.
using Rows = interface_types::cookies::Page;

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

// The tab's state: whether it shows, its search field, the delete-all
// confirmation, the last rows the core sent and what the last frame drew.
struct CookiesTab {
    bool cookies_shown = false;
    editor::Editor cookie_search = editor::Editor::with_limit(SEARCH_LIMIT_BYTES);
    bool cookie_search_focus = false;
    bool confirm_delete_all = false;
    std::optional<Rows> cookies_rows;
    CookiesRegions cookies_regions;
};

// A size as the rows show it: "{} bytes" below 1024, else "{} KB" rounded up.
[[nodiscard]] std::string size(std::uint64_t bytes);

} // namespace interface_core::browser::cookies_tab
