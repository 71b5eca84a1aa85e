// The tab strip: the core's tab rows, which of them sound, which the strip
// shows when not all of them fit, and where a dropped tab lands.
#include "interface_core/browser/browser.hpp"

#include <algorithm>

namespace interface_core::browser {

void Browser::set_tabs(std::uint8_t active, std::vector<TabRow> rows)
{
    tabs = std::move(rows);
    active_tab = tabs.empty() ? 0 : std::min<std::size_t>(active, tabs.size() - 1);
}

bool Browser::set_sounding(std::set<std::uint32_t> ids)
{
    if (ids == sounding) return false;
    sounding = std::move(ids);
    return true;
}

bool Browser::tab_sounding(const TabRow& row) const
{
    return sounding.contains(row.channel);
}

bool Browser::all_muted() const
{
    return !tabs.empty() && std::ranges::all_of(tabs, [](const TabRow& row) { return row.flags & TAB_MUTED; });
}

const TabArrangement& Browser::tabs_arranged(std::size_t room)
{
    const std::size_t count = tabs.size();
    const std::size_t fits = std::min(count, room);
    if (all_tabs_open && arrangement.made && arrangement.count == count && arrangement.shown.size() == fits)
        return arrangement;
    arrangement.shown.clear();
    arrangement.listed.clear();
    arrangement.count = count;
    arrangement.made = true;
    if (room >= count) {
        for (std::size_t index = 0; index < count; ++index)
            arrangement.shown.push_back(index);
        return arrangement;
    }
    // Room for fewer tabs than there are: the first room - 1, then the
    // active tab when it lies beyond them, else the next one.
    if (room > 0) {
        for (std::size_t index = 0; index + 1 < room; ++index)
            arrangement.shown.push_back(index);
        arrangement.shown.push_back(active_tab >= room - 1 ? active_tab : room - 1);
    }
    for (std::size_t index = 0; index < count; ++index)
        if (std::ranges::find(arrangement.shown, index) == arrangement.shown.end())
            arrangement.listed.push_back(index);
    return arrangement;
}

std::optional<std::size_t> Browser::tab_place_at(double x, double y) const
{
    const geometry::Point point { x, y };
    if (!geometry::contains(regions.strip, point)) return std::nullopt;
    for (auto region = regions.tabs.rbegin(); region != regions.tabs.rend(); ++region)
        if (geometry::contains(region->rect, point)) return region->tab;
    return tabs.size();
}

} // namespace interface_core::browser
