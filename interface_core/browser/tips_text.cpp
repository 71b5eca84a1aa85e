// The tooltips of the window's chrome and body, and the tooltip hover.
#include "interface_core/browser/browser.hpp"

#include <charconv>

namespace interface_core::browser {

namespace {

using geometry::Rect;

// "{} ({})": a text with its shortcut.
void with_shortcut(TipsUi& list, const Rect& rect, std::string_view text, std::string_view keys)
{
    list.add(rect, { text, " (", keys, ")" });
}

} // namespace

std::string_view shortcut(const Browser& browser, std::string_view command_form, std::string_view ctrl_form)
{
    return browser.ctrl_shortcuts ? ctrl_form : command_form;
}

// Drops the listed tooltips and the hover together. `dismissed` and `hovered_since` keep their
// values, which has no effect while nothing is hovered: the next tooltip found counts as a change
// in tips_hover, which sets both anew.
void Browser::tips_forget()
{
    tips.clear();
    tips.hovered.reset();
    tips.shown = false;
}

// Takes the tooltip under the pointer as the hovered one and restarts its rest time when it
// changed. The result is true only when the change took away a tooltip that was showing; a change
// between tooltips still waiting gives false.
bool Browser::tips_hover(std::uint64_t now_ms, double x, double y)
{
    const tips::Tip* found = tips.at(x, y);
    // Compares rectangle and text, not addresses, because the list is refilled every frame and its
    // entries are reused. An equal tooltip keeps its rest time; a new text on the same rectangle,
    // such as "Unmute this tab" after "Mute this tab", starts afresh.
    const bool same = found ? tips.hovered && *tips.hovered == *found : !tips.hovered;
    if (same) return false;
    const bool was_shown = tips.shown;
    if (found) {
        // Reuses the hovered text's storage.
        if (!tips.hovered) tips.hovered.emplace();
        tips.hovered->rect = found->rect;
        tips.hovered->text.assign(found->text);
    } else {
        tips.hovered.reset();
    }
    // A dismissal lasts only as long as its hover: moving to another tooltip, or off all of them,
    // clears it here.
    tips.hovered_since = now_ms;
    tips.shown = false;
    tips.dismissed = false;
    return was_shown;
}

void Browser::strip_tips(TipsUi& list) const
{
    for (const regions::TabRegion& region : regions.tabs) {
        // The regions keep the tab indices they were given, while set_tabs can replace the rows
        // with a shorter list, so an index past the end is skipped.
        if (region.tab >= tab_strip.tabs.size()) continue;
        const TabRow& row = tab_strip.tabs[region.tab];
        const std::string_view second = row.address;
        // The whole tab comes first, then its sound and close controls. TipsUi::at searches from
        // the end, so the controls win over the tab they lie on. A private tab titled News with an
        // address reads "News (private tab)" and the address on a second line; without an address
        // there is no line break.
        list.add(region.rect, { row.title, (row.flags & TAB_PRIVATE) ? " (private tab)" : "", second.empty() ? "" : "\n", second });
        if (region.sound) list.add(*region.sound, (row.flags & TAB_MUTED) ? "Unmute this tab" : "Mute this tab");
        list.add(region.close, { "Close this tab (", shortcut(*this, "Cmd+W", "Ctrl+W"),
                                   "), or click the tab with the middle button" });
    }
    with_shortcut(list, regions.new_tab, "New tab", shortcut(*this, "Cmd+T", "Ctrl+T"));
    list.add(regions.minimise, "Minimise");
    list.add(regions.maximise, "Maximise");
    list.add(regions.close, "Close the window");
    with_shortcut(list, regions.reload, "Reload: open this channel afresh", shortcut(*this, "Cmd+R", "Ctrl+R"));
    with_shortcut(list, regions.home, "Home: open the home page", shortcut(*this, "Shift+Cmd+H", "Alt+Home"));
    with_shortcut(list, regions.address, "The address: type a channel's address or search",
        shortcut(*this, "Cmd+L", "Ctrl+L"));
    with_shortcut(list, regions.settings, "Settings", shortcut(*this, "Cmd+,", "Ctrl+,"));
    list.add(regions.menu, "Menu: tabs, history, bookmarks, developer console");
    list.add(regions.back, { "Back (", shortcut(*this, "Cmd+[", "Ctrl+["), "); hold or right-click for the list" });
    list.add(regions.forward,
        { "Forward (", shortcut(*this, "Cmd+]", "Ctrl+]"), "); hold or right-click for the list" });
    with_shortcut(list, regions.star,
        (strip.flags & STRIP_BOOKMARKED) ? "Edit this channel's bookmark" : "Bookmark this channel",
        shortcut(*this, "Cmd+D", "Ctrl+D"));
    list.add(regions.mute_all, all_muted() ? "Unmute every tab" : "Mute every tab");
}

void Browser::tabs_tips(TipsUi& list) const
{
    list.add(regions.all_tabs_button, "More tabs: rest the pointer on the tabs, or click here, to see them all");
}

void Browser::body_tips(TipsUi& list) const
{
    for (std::size_t bank = 0;
         bank < regions.magazines.size() && bank < interface_types::channel::MAGAZINE_COUNT; ++bank) {
        // Each number has exactly three digits: bank 0 gives 100 and 199, bank 2 gives 300 and
        // 399. std::to_chars writes no terminating zero, so the views below state their length. A
        // bank of 9 or more would need a fourth digit, for which the range passed has no room.
        char first[4];
        char last[4];
        std::to_chars(first, first + 3, 100 * (bank + 1));
        std::to_chars(last, last + 3, 100 * (bank + 1) + 99);
        list.add(regions.magazines[bank],
            { "Show pages ", std::string_view(first, 3), " to ", std::string_view(last, 3) });
    }
    list.add(regions.map_button,
        wall_map.map_folded ? "Open the overview of every page" : "Fold the overview away");
    if (wall_map.wall.zoomed) list.add(wall_map.wall.unzoom_area, "Back to all the pages (Escape)");
    list.add(wall_map.wall.smaller, "Smaller pages: more on the wall");
    list.add(wall_map.wall.larger, "Larger pages: fewer on the wall");
    console_tips(list);
    list.add(page_controls.controls_drawn.before, "The sub-page before (Left)");
    list.add(page_controls.controls_drawn.next, "The next sub-page (Right)");
    list.add(page_controls.controls_drawn.latest,
        page_controls.controls_drawn.subpage_held ? "Back to the sub-pages as they arrive"
                                    : "Sub-pages: the latest shows as it arrives");
    if (phone_keyboard.phone_panel_open) list.add(overlays.phone_close, "Close the phone keyboard");
}

void Browser::bar_tips(TipsUi& list) const
{
    // An entry takes its name from the row with the same number. Without such a row it gets no
    // tooltip, and the first match ends the search.
    for (const BarItem& item : bookmarks_bar.bar_items)
        for (const BarRow& row : bookmarks_bar.bar_rows)
            if (row.number == item.id) {
                if (row.folder) list.add(item.rect, { row.name, " (folder)" });
                else list.add(item.rect, row.name);
                break;
            }
}

} // namespace interface_core::browser
