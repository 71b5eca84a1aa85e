// The tab strip: the core's tab rows, which of them sound, which the strip
// shows when not all of them fit, and where a dropped tab lands.
#include "interface_core/browser/browser.hpp"

#include <algorithm>

namespace interface_core::browser {

void Browser::set_tabs(std::uint8_t active, std::vector<TabRow> rows)
{
    tab_strip.tabs = std::move(rows);
    tab_strip.active_tab
        = tab_strip.tabs.empty() ? 0 : std::min<std::size_t>(active, tab_strip.tabs.size() - 1);
}

bool Browser::set_sounding(std::set<std::uint32_t> ids)
{
    if (ids == tab_strip.sounding) return false;
    tab_strip.sounding = std::move(ids);
    return true;
}

bool Browser::tab_sounding(const TabRow& row) const
{
    return tab_strip.sounding.contains(row.channel);
}

bool Browser::all_muted() const
{
    return !tab_strip.tabs.empty()
        && std::ranges::all_of(tab_strip.tabs, [](const TabRow& row) { return row.flags & TAB_MUTED; });
}

const TabArrangement& Browser::tabs_arranged(std::size_t room)
{
    const std::size_t count = tab_strip.tabs.size();
    const std::size_t fits = std::min(count, room);
    if (tab_strip.all_tabs_open && tab_strip.arrangement.made && tab_strip.arrangement.count == count
        && tab_strip.arrangement.shown.size() == fits)
        return tab_strip.arrangement;
    tab_strip.arrangement.shown.clear();
    tab_strip.arrangement.listed.clear();
    tab_strip.arrangement.count = count;
    tab_strip.arrangement.made = true;
    if (room >= count) {
        for (std::size_t index = 0; index < count; ++index)
            tab_strip.arrangement.shown.push_back(index);
        return tab_strip.arrangement;
    }
    // Room for fewer tabs than there are: the first room - 1, then the
    // active tab when it lies beyond them, else the next one.
    if (room > 0) {
        for (std::size_t index = 0; index + 1 < room; ++index)
            tab_strip.arrangement.shown.push_back(index);
        tab_strip.arrangement.shown.push_back(
            tab_strip.active_tab >= room - 1 ? tab_strip.active_tab : room - 1);
    }
    for (std::size_t index = 0; index < count; ++index)
        if (std::ranges::find(tab_strip.arrangement.shown, index) == tab_strip.arrangement.shown.end())
            tab_strip.arrangement.listed.push_back(index);
    return tab_strip.arrangement;
}

std::optional<std::size_t> Browser::tab_place_at(double x, double y) const
{
    const geometry::Point point { x, y };
    if (!geometry::contains(regions.strip, point)) return std::nullopt;
    for (auto region = regions.tabs.rbegin(); region != regions.tabs.rend(); ++region)
        if (geometry::contains(region->rect, point)) return region->tab;
    return tab_strip.tabs.size();
}

} // namespace interface_core::browser
