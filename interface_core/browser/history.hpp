// The history panel: the page of rows the core sent last, and the places
// the last frame drew its rows, menus and buttons.
#pragma once

#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_types/history.hpp"
#include "interface_types/library.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace interface_core::browser::history {

using geometry::Rect;

// The actions of a row's menu.
enum class RowAction : std::uint8_t { MoreFromSite = 0, Remove = 1, RemoveBookmark = 2 };

// The core's History message: one page of rows for a search.
using Row = interface_types::history::Row;
using ClosedTab = interface_types::history::ClosedTab;
using Page = interface_types::history::Page;

// One drawn row: the whole row, its select box and its menu button.
struct RowHit {
    Rect rect;
    Rect select;
    Rect menu;
    std::uint32_t id = 0;

    friend bool operator==(const RowHit&, const RowHit&) = default;
};

struct ActionHit {
    RowAction action = RowAction::MoreFromSite;
    Rect rect;

    friend bool operator==(const ActionHit&, const ActionHit&) = default;
};

struct RangeHit {
    interface_types::library::ClearRange range = interface_types::library::ClearRange::LastHour;
    Rect rect;

    friend bool operator==(const RangeHit&, const RangeHit&) = default;
};

struct ClosedHit {
    std::uint32_t id = 0;
    Rect rect;

    friend bool operator==(const ClosedHit&, const ClosedHit&) = default;
};

// What the last frame drew of the panel; all zero and empty while it is closed.
struct HistoryRegions {
    Rect panel, close, search, rows_area, remove_selected;
    // The clear button and, while its menu is open, the menu's parts.
    Rect clear_button, clear_menu, clear_cancel, clear_history, clear_cookies;
    std::vector<RowHit> rows;
    std::vector<ActionHit> row_actions; // while a row's menu is open
    std::vector<RangeHit> ranges;       // while the clear menu is open
    std::vector<ClosedHit> closed;

    // Called first in every frame: lists emptied with their storage kept.
    void clear();

    friend bool operator==(const HistoryRegions&, const HistoryRegions&) = default;
};

// The history search field's limit.
inline constexpr std::size_t SEARCH_LIMIT_BYTES = 256;

// The panel's state: whether it shows, the rows the core sent last, its
// search field, the rows chosen for removal, the open row menu, the clear
// menu with its two choices and what the last frame drew.
struct HistoryPanel {
    bool history_open = false;
    std::optional<Page> history_view;
    editor::Editor history_search = editor::Editor::with_limit(SEARCH_LIMIT_BYTES);
    bool history_search_focus = false;
    std::set<std::uint32_t> history_selected;
    std::optional<std::uint32_t> history_row_menu;
    bool clear_menu_open = false;
    bool clear_history = false;
    bool clear_cookies = false;
    HistoryRegions history_regions;
};

} // namespace interface_core::browser::history
