// What the core keeps of the library pages it shows (the history page, the
// bookmark manager, the star dialog and bar, the address suggestions): which store item each row id of the last answer
// stands for. The pages themselves hold no data; every request is answered
// with the whole page again.
#pragma once

#include "core/bookmarks/bookmarks.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace brimtal::trusted_core {

// The row ids a library page names its rows by. Ids go on increasing across
// rebuilds, so a request naming a row of an older answer finds nothing; 0 is
// never handed out.
template <typename T> struct RowMap {
    std::map<std::uint32_t, T> rows {};
    std::uint32_t next = 1;

    // A new row id standing for the value.
    std::uint32_t add(T value)
    {
        const std::uint32_t id = next;
        next = id == std::numeric_limits<std::uint32_t>::max() ? 1 : id + 1;
        rows.insert_or_assign(id, std::move(value));
        return id;
    }
    [[nodiscard]] const T* find(std::uint32_t id) const
    {
        const auto found = rows.find(id);
        return found == rows.end() ? nullptr : &found->second;
    }
    // Forgets every row; the next id stays where it is.
    void clear() { rows.clear(); }
};

// A history row: its local day and address.
using HistoryKey = std::pair<std::int64_t, std::string>;

struct LibraryState {
    // The history page: present while shown, with its search text.
    std::optional<std::string> history_search {};
    std::uint64_t history_first = 0; // the first matching row shown
    std::string history_status {};
    RowMap<HistoryKey> history_rows {};
    RowMap<std::uint32_t> closed_rows {}; // closed-tab ids
    std::optional<std::int64_t> expired_day {};

    // The bookmark manager: present while shown, with its search text.
    std::optional<std::string> bookmark_search {};
    std::uint32_t bookmark_folder = bookmarks::BAR; // the folder shown
    std::uint64_t bookmark_first_folder = 0;        // the first row of the folder list shown
    std::uint64_t bookmark_first_item = 0;          // the first row of the item list shown
    std::string bookmark_status {};
    std::optional<bookmarks::Removed> bookmark_removed {}; // what Undo puts back
    RowMap<std::uint32_t> bookmark_rows {};                // bookmark or folder ids

    // The star dialog: the bookmark it edits while open, and the folder
    // last chosen there, kept for the whole run.
    std::optional<std::uint32_t> star_item {};
    std::optional<std::uint32_t> star_folder {};
    RowMap<std::uint32_t> star_rows {}; // folder ids

    // The bookmarks bar: the folder whose menu is open.
    std::optional<std::uint32_t> bar_open_folder {};
    RowMap<std::uint32_t> bar_rows {}; // item ids

    // The address suggestions of the last answer.
    RowMap<std::string> suggestions {};
};

} // namespace brimtal::trusted_core
