// Core messages about the channel, its pages and the strip.
#include "interface_core/browser/browser.hpp"

#include <algorithm>

namespace interface_core::browser {

Browser Browser::create(bool ctrl_shortcuts, double strip_inset)
{
    Browser browser;
    browser.ctrl_shortcuts = ctrl_shortcuts;
    browser.strip_inset = strip_inset;
    // Both lists hold at most one entry per page: reserved once, so that
    // recording an arrival or an update never allocates.
    browser.arrivals.reserve(MAX_ARRIVALS);
    browser.updates.reserve(channel::PAGE_COUNT);
    return browser;
}

void Browser::frame_version(std::uint32_t channel_number, std::uint16_t page, std::uint32_t version)
{
    // Re-evaluating the link under the pointer comes with the links of a page.
    frame_versions.insert_or_assign(PageKey { channel_number, page }, version);
}

void Browser::set_strip(Strip new_strip)
{
    strip = std::move(new_strip);
}

void Browser::set_tabs(std::uint8_t active, std::vector<TabRow> rows)
{
    tabs = std::move(rows);
    active_tab = active;
}

void Browser::set_channel(channel::Channel new_channel)
{
    if (new_channel.number != channel.number) {
        frame_versions.clear();
        selected.reset();
        wall.scroll = 0;
        wall.zoomed.reset();
        list_bank = 0;
        list_scroll = 0;
        arrivals.clear();
        updates.clear();
    }
    channel = std::move(new_channel);
}

void Browser::add_page(std::uint32_t channel_number, std::uint16_t page, std::string title, std::uint64_t now_ms)
{
    if (channel_number != channel.number) return;
    const auto slot = channel::page_index(page);
    if (!slot || *slot >= channel.slots.size()) return;
    channel::PageSlot& held = channel.slots[*slot];
    const bool newly_received = !held.title || held.status == 1;
    if (arrivals.size() < MAX_ARRIVALS && !map_folded && newly_received) arrivals.push_back({ *slot, now_ms });
    held.title = std::move(title);
    held.status = 2;
    // Showing a page that was waiting for its arrival comes with the links of a page.
}

void Browser::page_updated(std::uint32_t channel_number, std::uint16_t page, std::uint64_t now_ms)
{
    if (channel_number != channel.number) return;
    const auto slot = channel::page_index(page);
    if (!slot) return;
    std::erase_if(updates, [&](const Stamp& stamp) { return stamp.slot == *slot; });
    updates.push_back({ *slot, now_ms });
}

void Browser::set_input_trace(InputTrace trace)
{
    input_trace = std::move(trace);
}

void Browser::report_visible()
{
    const std::vector<PageKey>& drawn = wall.visible;
    std::optional<PageKey> hovered;
    if (map_hover && *map_hover < channel::PAGE_COUNT) {
        const PageKey key { channel.number, channel::page_number(static_cast<std::uint16_t>(*map_hover)) };
        if (std::ranges::find(drawn, key) == drawn.end()) hovered = key;
    }
    // Compared in place: nothing is built unless the list changed.
    const std::size_t needed = drawn.size() + (hovered ? 1 : 0);
    const bool same = reported.size() == needed && std::equal(drawn.begin(), drawn.end(), reported.begin())
        && (!hovered || reported.back() == *hovered);
    if (same) return;
    reported.assign(drawn.begin(), drawn.end());
    if (hovered) reported.push_back(*hovered);
    push_output(Output::Visible { reported });
}

} // namespace interface_core::browser
