// The bookmark manager: the page the core sent last, the edit row, the
// drag of a row, and the places the last frame drew.
#pragma once

#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_types/bookmarks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::bookmarks {

using geometry::Point;
using geometry::Rect;

// The core's Bookmarks message: one page of the manager.
using Folder = interface_types::bookmarks::Folder;
using Item = interface_types::bookmarks::Item;
using Page = interface_types::bookmarks::Page;

// The kind of a drawn row.
enum class RowKind : std::uint8_t { Bookmark = 0, Folder = 1, Plain = 2 };

// One drawn row with its edit, move and delete buttons.
struct ItemControls {
    Rect row, edit, move, remove;
    std::uint32_t id = 0;
    RowKind kind = RowKind::Plain;

    friend bool operator==(const ItemControls&, const ItemControls&) = default;
};

// A drawn folder: a chip of the path or a row of the folder pane, or a
// target of the move menu.
struct FolderHit {
    std::uint32_t id = 0;
    Rect rect;

    friend bool operator==(const FolderHit&, const FolderHit&) = default;
};

// What the last frame drew of the manager; all zero and empty while it is closed.
struct BookmarksRegions {
    Rect panel, close, search, folder_pane, list_pane;
    Rect add_bookmark, new_folder, import_file, sort_by_name, export_file, undo;
    // The edit row's fields and buttons, while an edit is in progress.
    Rect name, address, save, cancel;
    std::vector<ItemControls> items;
    std::vector<FolderHit> chips;
    std::vector<FolderHit> move_targets; // while the move menu is open

    // Called first in every frame: lists emptied with their storage kept.
    void clear();

    friend bool operator==(const BookmarksRegions&, const BookmarksRegions&) = default;
};

// What the edit row does when saved.
enum class EditMode : std::uint8_t { Add = 0, NewFolder = 1, Import = 2, Change = 3 };

struct Edit {
    EditMode mode = EditMode::Add;
    std::uint32_t id = 0; // the bookmark changed, in mode Change

    friend bool operator==(const Edit&, const Edit&) = default;
};

// A text from the core, such as the offer to undo a removal, and when it
// first appeared.
struct Notice {
    std::string text;
    std::uint64_t since_ms = 0;

    friend bool operator==(const Notice&, const Notice&) = default;
};
// A notice shows this long.
inline constexpr std::uint64_t NOTICE_MS = 10000;

// A press on a row: a click opens the row at release, a drag moves it.
struct Drag {
    std::uint32_t id = 0;
    RowKind kind = RowKind::Bookmark;
    Point at;
    bool new_tab = false;

    friend bool operator==(const Drag&, const Drag&) = default;
};

// The manager's fields: which has the keyboard.
inline constexpr std::uint8_t FIELD_SEARCH = 0;
inline constexpr std::uint8_t FIELD_NAME = 1;
inline constexpr std::uint8_t FIELD_ADDRESS = 2;
inline constexpr std::uint8_t NO_FIELD = 255;

inline constexpr std::size_t SEARCH_LIMIT_BYTES = 256;
inline constexpr std::size_t NAME_LIMIT_BYTES = 256;
inline constexpr std::size_t ADDRESS_LIMIT_BYTES = 2048;

// The manager's state: whether it shows, the page the core sent last, its
// three text fields and the focused one, the edit row, the row whose move
// menu is open, the notice, the pressed row and what the last frame drew.
struct BookmarkManager {
    bool bookmarks_open = false;
    std::optional<Page> bookmarks_view;
    editor::Editor bookmark_search = editor::Editor::with_limit(SEARCH_LIMIT_BYTES);
    editor::Editor bookmark_name = editor::Editor::with_limit(NAME_LIMIT_BYTES);
    editor::Editor bookmark_address = editor::Editor::with_limit(ADDRESS_LIMIT_BYTES);
    std::uint8_t bookmarks_focus = NO_FIELD;
    std::optional<Edit> bookmark_edit;
    std::optional<std::uint32_t> bookmark_row_menu; // the row whose move menu is open
    std::optional<Notice> bookmark_notice;
    std::optional<Drag> bookmark_drag;
    BookmarksRegions bookmarks_regions;
};

} // namespace interface_core::browser::bookmarks
