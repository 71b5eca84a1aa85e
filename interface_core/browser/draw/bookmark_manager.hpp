// The bookmark manager, centred over the content area while it is open: the
// search field and five command buttons, the folder tree at the left, the
// path line and the edit form above the items of the open folder (or of
// the search), an item's "Move…" menu, and the footer with the undo offer
// or the core's note. Rows are drawn from the top until one does not fit.
// Every control's rectangle goes into the Browser's bookmark regions,
// rebuilt whole in every frame.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/library_panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace interface_core::browser::draw {

namespace bookmark_manager {

using namespace library_panel;

inline constexpr double MAX_WIDTH = 900;
inline constexpr double MAX_HEIGHT = 680;
inline constexpr double TREE_WIDTH = 240;
inline constexpr double RIGHT_SIDE = 248; // the path line, form and items start this far right of x0
inline constexpr double HEAD_BUTTON = 120;
inline constexpr double MOVE_MENU_WIDTH = 260;

// The head's command buttons from the right edge leftwards.
enum class Command : std::uint8_t { Export, Import, Sort, Add, NewFolder };

struct CommandButton {
    Command command;
    std::string_view label;
};

inline constexpr std::array<CommandButton, 5> COMMANDS { {
    { Command::Export, "Export" },
    { Command::Import, "Import\u2026" },
    { Command::Sort, "Sort by name" },
    { Command::Add, "Add bookmark" },
    { Command::NewFolder, "New folder" },
} };

[[nodiscard]] inline Rect& command_region(bookmarks::BookmarksRegions& drawn, Command command)
{
    switch (command) {
    case Command::Export: return drawn.export_file;
    case Command::Import: return drawn.import_file;
    case Command::Sort: return drawn.sort_by_name;
    case Command::Add: return drawn.add_bookmark;
    case Command::NewFolder: return drawn.new_folder;
    }
    std::unreachable();
}

// The segments of the path line, kept between frames so that drawing it
// allocates nothing once warm.
inline std::vector<PathHit>& path_hits()
{
    static thread_local std::vector<PathHit> hits;
    return hits;
}

// The tree's rows from the top until one does not fit. The open folder is
// the path's last folder, told by its id: two folders of one name at one
// depth are different folders.
template <Canvas C> void tree(Browser& browser, C& canvas, const bookmarks::Page& page, Rect area)
{
    const bool searching = !page.search.empty();
    const bool has_current = !searching && !page.path.empty();
    const std::uint32_t current = has_current ? page.path.back().number : 0;
    canvas.push_clip(area);
    double y = area.y0;
    for (const bookmarks::Folder& folder : page.folders) {
        if (y + LINE > area.y1) break;
        const Rect row { area.x0, y, area.x1, y + LINE };
        if (has_current && folder.number == current)
            canvas.fill(row, 0, ACCENT);
        else if (under(browser.pointer, row))
            canvas.fill(row, 0, HOVERED);
        const double indent = DEPTH_STEP * folder.depth;
        right_triangle(canvas, area.x0 + indent + 12, y + LINE / 2);
        band_text(canvas, area.x0 + indent + 24, y, row.y1, area.x1, folder.name, ROW, TEXT);
        browser.bookmarks.bookmarks_regions.chips.push_back(bookmarks::FolderHit { folder.number, row });
        y += LINE;
    }
    canvas.pop_clip();
}

// The edit form's row: its buttons and its one or two fields.
template <Canvas C> void form(Browser& browser, C& canvas, bookmarks::EditMode mode, double left, double x1, double fy)
{
    using bookmarks::EditMode;
    bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    const double fb = fy + CONTROL;
    drawn.cancel = Rect { x1 - 84, fy, x1, fb };
    button(canvas, drawn.cancel, "Cancel", false);
    drawn.save = Rect { x1 - 176, fy, x1 - 92, fb };
    button(canvas, drawn.save, mode == EditMode::Import ? "Import" : "Save", true);

    const double w = (x1 - 176 - 8) - left;
    const bool both = mode == EditMode::Add || mode == EditMode::Change;
    if (both) {
        drawn.name = Rect { left, fy, left + 0.4 * w, fb };
        drawn.address = Rect { left + 8 + 0.4 * w, fy, left + w, fb };
    } else if (mode == EditMode::NewFolder) {
        drawn.name = Rect { left, fy, left + w, fb };
    } else {
        drawn.address = Rect { left, fy, left + w, fb };
    }
    const auto field = [&](Rect rect, const editor::Editor& editor, std::uint8_t focus, std::string_view hint) {
        if (rect.x1 <= rect.x0) return;
        const bool focused = browser.bookmarks.bookmarks_focus == focus;
        text_field(canvas, rect, editor, focused);
        if (editor.text.empty() && !focused) band_text(canvas, rect.x0 + 8, fy, fb, rect.x1, hint, SMALL, FAINT);
    };
    if (mode != EditMode::Import)
        field(drawn.name, browser.bookmarks.bookmark_name, bookmarks::FIELD_NAME,
            both ? "Name" : "The folder's name");
    if (mode != EditMode::NewFolder)
        field(drawn.address, browser.bookmarks.bookmark_address, bookmarks::FIELD_ADDRESS,
            both ? "Address" : "The file's path");
}

// Whether the dragged item has left its start point by more than a few pixels.
[[nodiscard]] inline bool dragged(const Browser& browser, std::uint32_t id)
{
    if (!browser.bookmarks.bookmark_drag || browser.bookmarks.bookmark_drag->id != id || !browser.pointer)
        return false;
    const geometry::Point start = browser.bookmarks.bookmark_drag->at;
    return std::abs(browser.pointer->x - start.x) > pointer::DRAG_PIXELS
        || std::abs(browser.pointer->y - start.y) > pointer::DRAG_PIXELS;
}

// One item's row: background, controls, triangle and name, address.
template <Canvas C> void item_row(const Browser& browser, C& canvas, const bookmarks::Item& item, Rect row)
{
    const double x1 = row.x1;
    const double y = row.y0;
    const double c0 = row.x0 + 8;
    const double ce = x1 - 160;
    const double mid = (c0 + ce) / 2;
    const double m = y + LINE / 2;
    const bool hovered = under(browser.pointer, row);
    if (dragged(browser, item.number))
        canvas.fill(row, 0, ACCENT);
    else if (hovered)
        canvas.fill(row, 0, HOVERED);
    if (hovered || browser.bookmarks.bookmark_row_menu == item.number) {
        const auto centred_label = [&](double a, double b, std::string_view text, Style style) {
            band_text(canvas, centred_left(a, b, canvas.text_width(text, style)), y, row.y1, b, text, style, TEXT);
        };
        centred_label(x1 - 152, x1 - 88, "Move\u2026", SMALL);
        centred_label(x1 - 88, x1 - 32, "Edit", SMALL);
        centred_label(x1 - 32, x1, "\u00d7", ROW);
    }
    if (item.folder) {
        const std::array<Point, 3> points { Point { c0 + 2, m - 4 }, Point { c0 + 6, m }, Point { c0 + 2, m + 4 } };
        canvas.polygon(points, TEXT);
        band_text(canvas, c0 + 16, y, row.y1, ce, item.name, ROW, TEXT);
        return;
    }
    band_text(canvas, c0, y, row.y1, mid - 8, item.name, ROW, TEXT);
    FitBuffer buffer;
    if (item.path.empty()) {
        band_text(canvas, mid, y, row.y1, ce, fit_address(canvas, item.address, ADDRESS, ce - mid, buffer), ADDRESS,
            FAINT);
    } else {
        // The folder's path after the address shows in what the address leaves.
        const std::string_view address = fit_address(canvas, item.address, ADDRESS, ce - mid, buffer);
        const Formatted<3072> text("{}  \u00b7  {}", address, item.path);
        band_text(canvas, mid, y, row.y1, ce, text.view(), ADDRESS, FAINT);
    }
}

template <Canvas C> void items(Browser& browser, C& canvas, const bookmarks::Page& page, Rect list)
{
    canvas.push_clip(list);
    if (page.items.empty()) {
        const std::string_view empty = page.search.empty() ? "This folder is empty" : "No bookmark matches";
        const double w = canvas.text_width(empty, ROW);
        band_text(canvas, centred_left(list.x0, list.x1, w), list.y0, list.y0 + 60, list.x1, empty, ROW, QUIET);
    }
    double y = list.y0;
    const double x1 = list.x1;
    for (const bookmarks::Item& item : page.items) {
        if (y + LINE > list.y1) break;
        const Rect row { list.x0, y, x1, y + LINE };
        item_row(browser, canvas, item, row);
        browser.bookmarks.bookmarks_regions.items.push_back(bookmarks::ItemControls { row,
            Rect { x1 - 88, y, x1 - 32, row.y1 }, Rect { x1 - 152, y, x1 - 88, row.y1 },
            Rect { x1 - 32, y, x1, row.y1 }, item.number,
            item.folder ? bookmarks::RowKind::Folder : bookmarks::RowKind::Bookmark });
        y += LINE;
    }
    canvas.pop_clip();
}

// The open "Move…" menu: every folder but the item itself, as many as fit
// between the list's top and the footer; closed when its item was not drawn.
template <Canvas C>
void move_menu(Browser& browser, C& canvas, const bookmarks::Page& page, double x0, double lt, double limit)
{
    if (!browser.bookmarks.bookmark_row_menu) return;
    bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    const std::uint32_t id = *browser.bookmarks.bookmark_row_menu;
    const auto hit = std::ranges::find(drawn.items, id, &bookmarks::ItemControls::id);
    if (hit == drawn.items.end()) {
        browser.bookmarks.bookmark_row_menu.reset();
        return;
    }
    const auto destination = [id](const bookmarks::Folder& folder) { return folder.number != id; };
    const auto n = static_cast<double>(std::ranges::count_if(page.folders, destination));
    const double k = std::max(std::min(std::floor((limit - lt) / LINE), n), 1.0);
    const double height = LINE * k;
    const Rect move = hit->move;
    const double right = move.x1;
    const double left = std::max(right - MOVE_MENU_WIDTH, x0);
    const double top = move.y1 + height > limit ? std::max(move.y0 - height, lt) : move.y1;
    const Rect menu { left, top, right, top + height };
    canvas.fill(menu, 0, MENU_GROUND);
    hairline(canvas, menu, BORDER);
    if (n == 0) {
        band_text(canvas, left + 8, top, menu.y1, right, "No other folder to move it into", SMALL, FAINT);
        return;
    }
    canvas.push_clip(menu);
    double y = top;
    for (const bookmarks::Folder& folder : page.folders) {
        if (!destination(folder)) continue;
        if (y + LINE > menu.y1) break;
        const Rect row { left, y, right, y + LINE };
        if (under(browser.pointer, row)) canvas.fill(row, 0, ACCENT);
        band_text(canvas, left + DEPTH_STEP * folder.depth + 8, y, row.y1, right, folder.name, ROW, TEXT);
        drawn.move_targets.push_back(bookmarks::FolderHit { folder.number, row });
        y += LINE;
    }
    canvas.pop_clip();
}

// The undo offer while it is younger than ten seconds, else the core's note.
template <Canvas C>
void footer(Browser& browser, C& canvas, const bookmarks::Page& page, double x0, double x1, double y0,
    std::uint64_t now)
{
    const double y1 = y0 + CONTROL;
    const std::optional<bookmarks::Notice>& offer = browser.bookmarks.bookmark_notice;
    if (offer) {
        const std::uint64_t age = now > offer->since_ms ? now - offer->since_ms : 0;
        if (age < bookmarks::NOTICE_MS) {
            browser.bookmarks.bookmarks_regions.undo = Rect { x1 - 84, y0, x1, y1 };
            button(canvas, browser.bookmarks.bookmarks_regions.undo, "Undo", false);
            band_text(canvas, x0, y0, y1, x1 - 92, offer->text, SMALL, TEXT);
            return;
        }
    }
    if (!page.notice.empty()) band_text(canvas, x0, y0, y1, x1, page.notice, SMALL, QUIET);
}

} // namespace bookmark_manager

// The whole manager while it is open at `now`; its regions are emptied in every frame.
template <Canvas C> void draw_bookmark_manager(Browser& browser, C& canvas, std::uint64_t now)
{
    using namespace bookmark_manager;
    bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    drawn.clear();
    if (!browser.bookmarks.bookmarks_open) return;
    static const bookmarks::Page NO_PAGE;
    const bookmarks::Page& page
        = browser.bookmarks.bookmarks_view ? *browser.bookmarks.bookmarks_view : NO_PAGE;

    const Rect panel = centred(browser.content, MAX_WIDTH, MAX_HEIGHT);
    drawn.panel = panel;
    frame(canvas, panel);
    const double x0 = panel.x0 + INSET;
    const double x1 = panel.x1 - INSET;

    const double t0 = panel.y0 + INSET;
    band_text(canvas, x0, t0, t0 + 34, x1 - 32, "Bookmarks", TITLE, TEXT);
    drawn.close = Rect { x1 - 32, t0, x1, t0 + CONTROL };
    button(canvas, drawn.close, "\u00d7", false);

    const double r1 = t0 + 42;
    double right = x1;
    for (const CommandButton& command : COMMANDS) {
        Rect& rect = command_region(drawn, command.command);
        rect = Rect { right - HEAD_BUTTON, r1, right, r1 + CONTROL };
        button(canvas, rect, command.label, false);
        right = rect.x0 - 8;
    }
    drawn.search = Rect { x0, r1, x1 - 640, r1 + CONTROL };
    const bool search_focused = browser.bookmarks.bookmarks_focus == bookmarks::FIELD_SEARCH;
    text_field(canvas, drawn.search, browser.bookmarks.bookmark_search, search_focused);
    if (!search_focused && browser.bookmarks.bookmark_search.text.empty())
        band_text(canvas, x0 + 8, r1, r1 + CONTROL, drawn.search.x1, "Search bookmarks", SMALL, FAINT);

    const double bt = r1 + 40;
    const double bb = panel.y1 - FOOTER;
    drawn.folder_pane = Rect { x0, bt, x0 + TREE_WIDTH, bb };
    tree(browser, canvas, page, drawn.folder_pane);
    canvas.fill(Rect { x0 + 243.5, bt, x0 + 244.5, bb }, 0, BORDER);

    const double left = x0 + RIGHT_SIDE;
    std::vector<PathHit>& hits = path_hits();
    hits.clear();
    bookmark_path(canvas, page.search, std::span<const bookmarks::Folder>(page.path), hits,
        Rect { left, bt, x1, bt + CONTROL });
    for (const PathHit& hit : hits)
        drawn.chips.push_back(bookmarks::FolderHit { hit.folder, hit.rect });

    if (browser.bookmarks.bookmark_edit)
        form(browser, canvas, browser.bookmarks.bookmark_edit->mode, left, x1, bt + 32);
    const double lt = bt + (browser.bookmarks.bookmark_edit ? 72 : 32);
    drawn.list_pane = Rect { left, lt, x1, bb };
    items(browser, canvas, page, drawn.list_pane);
    move_menu(browser, canvas, page, x0, lt, panel.y1 - 52);
    footer(browser, canvas, page, x0, x1, panel.y1 - 52, now);
}

} // namespace interface_core::browser::draw
