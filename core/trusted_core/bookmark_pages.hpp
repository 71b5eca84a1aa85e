// The bookmark views the core serves: the bookmark manager page, the star
// dialog, the bookmarks bar, and importing and exporting bookmark files.
// Every change to the bookmark tree ends in bookmarks_changed, which saves
// bookmarks.txt and brings every view of the bookmarks up to date.
#pragma once

#include "core/trusted_core/core.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/interface/to_core.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace brimtal::trusted_core {

// The manager's folder and item lists, the star dialog's folders, the bar
// and a bar menu each show this many rows at most.
inline constexpr std::size_t BOOKMARK_PAGE_ROWS = 100;

// The status texts of importing and exporting.
inline constexpr std::string_view NOT_A_BOOKMARKS_FILE = "Not imported: not a bookmarks file this browser can read";
inline constexpr std::string_view TOO_LARGE_FOR_BOOKMARKS = "That file is too large to be bookmarks";
inline constexpr std::string_view READING_FOREIGN = "Reading another browser's bookmarks\u2026";
inline constexpr std::string_view NOT_OWN_FORMAT = "No bookmarks in that file: it is not one this browser wrote";
inline constexpr std::string_view NONE_TO_OPEN = "No bookmarks in that file that this browser can open";
inline constexpr std::string_view NO_EXPORT_FOLDER = "There is no folder for the settings to export into";
inline constexpr std::string_view BOOKMARKS_NOT_SAVED = "The bookmarks could not be saved";

// A folder row: the name cleaned, a new row id standing for the folder, the
// depth (at most 255).
[[nodiscard]] protocol::interface::panels::FolderRow folder_row(
    const bookmarks::Item& folder, std::uint32_t depth, RowMap<std::uint32_t>& rows);
// An item row of the manager or the bar: the name cleaned, the address
// clamped (empty for a folder), the path text, a new row id.
[[nodiscard]] protocol::interface::panels::ItemRow bookmark_row(
    const bookmarks::Item& item, std::string path, RowMap<std::uint32_t>& rows);

// The first ids of a folder's list, at most BOOKMARK_PAGE_ROWS.
[[nodiscard]] std::span<const bookmarks::Id> first_children(
    const bookmarks::Bookmarks& bookmarks, bookmarks::Id folder);

// Writes bookmarks.txt into the settings folder, when there is one; a
// failure is told once (while saves of it keep failing: `failed_saves`) and
// becomes the manager's status in `state`, and the tree in memory keeps
// the change.
void save_bookmarks(const bookmarks::Bookmarks& bookmarks, LibraryState& state,
    const std::optional<std::filesystem::path>& folder, std::set<KeptFile>& failed_saves, Telling& telling);

// Saves the bookmarks (save_bookmarks), marks the other windows for an update, and sends the strip, the
// bar, the star dialog and, while shown, the manager page. The error is a
// failed write to the interface.
[[nodiscard]] Done bookmarks_changed(Core& core);
// The manager page as it stands, when it is shown, to the window; its rows
// are numbered anew in `state`.
[[nodiscard]] Done send_bookmarks_page(
    LibraryState& state, const bookmarks::Bookmarks& bookmarks, Telling& telling);
// The star dialog on `state.star_item`, or hidden when that is no bookmark.
[[nodiscard]] Done send_star(LibraryState& state, const bookmarks::Bookmarks& bookmarks, Telling& telling);
// The bookmarks bar and its open folder's menu, when the settings show it.
[[nodiscard]] Done send_bar(LibraryState& state, const bookmarks::Bookmarks& bookmarks,
    const settings::Settings& settings, Telling& telling);

// The requests of the manager, the star dialog and the bar.
[[nodiscard]] Done on_bookmark_request(Core& core, protocol::interface::to_core::BookmarkRequest&& request);
[[nodiscard]] Done on_star_request(Core& core, protocol::interface::to_core::StarRequest&& request);
[[nodiscard]] Done on_bar_request(Core& core, const protocol::interface::to_core::BarRequest& request);
// The star in the address field: bookmarks the page in view, or opens the
// dialog on its bookmark.
[[nodiscard]] Done on_star_pressed(Core& core);
// What the reading decoder found in another browser's bookmark file.
[[nodiscard]] Done on_bookmarks_read(Core& core, BookmarkReading&& reading);

} // namespace brimtal::trusted_core
