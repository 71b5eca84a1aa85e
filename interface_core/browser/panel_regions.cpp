// Emptying the panels' drawn regions at the start of a frame.
#include "interface_core/browser/bookmarks.hpp"
#include "interface_core/browser/cookies_tab.hpp"
#include "interface_core/browser/history.hpp"

#include <string>

namespace interface_core::browser {

void history::HistoryRegions::clear()
{
    // The rectangles are named one by one, so a new member that is not added here would still hold
    // its last drawn place when its button is no longer drawn.
    for (Rect* rect : { &panel, &close, &search, &rows_area, &remove_selected, &clear_button, &clear_menu,
             &clear_cancel, &clear_history, &clear_cookies })
        *rect = Rect {};
    rows.clear();
    row_actions.clear();
    ranges.clear();
    closed.clear();
}

void bookmarks::BookmarksRegions::clear()
{
    for (Rect* rect : { &panel, &close, &search, &folder_pane, &list_pane, &add_bookmark, &new_folder,
             &import_file, &sort_by_name, &export_file, &undo, &name, &address, &save, &cancel })
        *rect = Rect {};
    items.clear();
    chips.clear();
    move_targets.clear();
}

void cookies_tab::CookiesRegions::clear()
{
    for (Rect* rect : { &area, &search, &rows_area, &delete_all, &confirm, &cancel })
        *rect = Rect {};
    rows.clear();
}

// Gives whole bytes below 1024 and rounds up to whole KB from there: 1023 gives "1023 bytes", 1024
// gives "1 KB" and 1025 gives "2 KB". Testing the remainder after the division avoids the overflow
// that adding 1023 first could cause near the top of the range.
std::string cookies_tab::size(std::uint64_t bytes)
{
    constexpr std::uint64_t KB = 1024;
    if (bytes < KB) return std::to_string(bytes) + " bytes";
    return std::to_string(bytes / KB + (bytes % KB != 0 ? 1 : 0)) + " KB";
}

} // namespace interface_core::browser
