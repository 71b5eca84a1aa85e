// The pop-up under the address field's star after it bookmarked the shown
// page: "Bookmark added", the bookmark's name, the folder it went into
// with its drop-down list, the offer to bookmark the whole channel instead,
// "Remove" and "Done". Its rectangles go into the Browser's star overlay,
// rebuilt whole in every frame.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/library_panel.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace interface_core::browser::draw {

namespace bookmark_popup {

using namespace library_panel;

inline constexpr double WIDTH = 380;
inline constexpr double ROW_STEP = 40;
inline constexpr double LABEL_WIDTH = 72;
inline constexpr double LIST_ROW = 28;
inline constexpr std::size_t LIST_ROWS = 10;

// The drop-down box: its ground, the chosen folder's name and a triangle
// pointing down.
template <Canvas C> void folder_box(const Browser& browser, C& canvas, Rect box)
{
    canvas.fill(box, 4, MENU_GROUND);
    hairline(canvas, box, BORDER);
    const auto chosen
        = std::ranges::find(browser.star.star_folders, browser.star.star_folder, &StarFolder::number);
    if (chosen != browser.star.star_folders.end())
        band_text(canvas, box.x0 + 8, box.y0, box.y1, box.x1 - 24, chosen->name, ROW, TEXT);
    const double c = box.x1 - 12;
    const double m = (box.y0 + box.y1) / 2;
    const std::array<Point, 3> points { Point { c - 4, m - 2 }, Point { c + 4, m - 2 }, Point { c, m + 2 } };
    canvas.polygon(points, TEXT);
}

// The open list below the box: the first ten folders, the chosen one accented.
template <Canvas C> void folder_list(Browser& browser, C& canvas, Rect box, double r)
{
    const std::size_t n = std::min(browser.star.star_folders.size(), LIST_ROWS);
    const Rect list { box.x0, box.y1, r, box.y1 + LIST_ROW * static_cast<double>(n) };
    canvas.fill(list, 0, GROUND);
    hairline(canvas, list, BORDER);
    for (std::size_t i = 0; i < n; ++i) {
        const StarFolder& folder = browser.star.star_folders[i];
        const double y = box.y1 + LIST_ROW * static_cast<double>(i);
        const Rect row { box.x0, y, r, y + LIST_ROW };
        if (folder.number == browser.star.star_folder)
            canvas.fill(row, 0, ACCENT);
        else if (under(browser.pointer, row))
            canvas.fill(row, 0, HOVERED);
        band_text(canvas, box.x0 + DEPTH_STEP * folder.depth + 8, y, row.y1, r, folder.name, ROW, TEXT);
        browser.overlays.star.folders.push_back(overlays::StarFolderHit { folder.number, row });
    }
}

} // namespace bookmark_popup

// The pop-up while it is open, hung below the star recorded by this
// frame's toolbar; its rectangles are emptied in every frame.
template <Canvas C> void draw_bookmark_popup(Browser& browser, C& canvas)
{
    using namespace bookmark_popup;
    overlays::Star& drawn = browser.overlays.star;
    drawn.folders.clear();
    for (Rect* rect : { &drawn.box, &drawn.name, &drawn.folder_button, &drawn.whole_channel, &drawn.remove, &drawn.done })
        *rect = Rect {};
    if (!browser.star.star_open) return;

    const Rect star = browser.regions.star;
    const Rect content = browser.content;
    const double rows = browser.star.star_whole_channel ? 5 : 4;
    const double right = std::min(star.x1, content.x1);
    const double left = std::max(right - WIDTH, content.x0);
    const double top = star.y1 + 8;
    drawn.box = Rect { left, top, right, top + ROW_STEP * rows + 24 };
    canvas.fill(drawn.box, CORNER, GROUND);
    hairline(canvas, drawn.box, BORDER);
    const double l = left + 16;
    const double r = right - 16;

    band_text(canvas, l, top + 16, top + 48, r, "Bookmark added", TITLE, TEXT);

    double y = top + 56;
    band_text(canvas, l, y, y + CONTROL, l + LABEL_WIDTH, "Name", ROW, TEXT);
    drawn.name = Rect { l + LABEL_WIDTH, y, r, y + CONTROL };
    text_field(canvas, drawn.name, browser.star.star_name, browser.star.star_name_focus);

    y += ROW_STEP;
    band_text(canvas, l, y, y + CONTROL, l + LABEL_WIDTH, "Folder", ROW, TEXT);
    drawn.folder_button = Rect { l + LABEL_WIDTH, y, r, y + CONTROL };
    folder_box(browser, canvas, drawn.folder_button);

    y += ROW_STEP;
    if (browser.star.star_whole_channel) {
        drawn.whole_channel = Rect { l, y, r, y + CONTROL };
        button(canvas, drawn.whole_channel, "The whole channel", false);
        y += ROW_STEP;
    }
    drawn.remove = Rect { r - 188, y, r - 98, y + CONTROL };
    button(canvas, drawn.remove, "Remove", false);
    drawn.done = Rect { r - 90, y, r, y + CONTROL };
    button(canvas, drawn.done, "Done", true);

    if (browser.star.star_folder_list) folder_list(browser, canvas, drawn.folder_button, r);
}

} // namespace interface_core::browser::draw
