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
    browser.updates.reserve(interface_types::channel::PAGE_COUNT);
    browser.echoes.reserve(MAX_ECHOES);
    // Text fields hold at most their limit: reserved once, so that typing
    // into them never allocates.
    for (editor::Editor* field : { &browser.address_field.address, &browser.star.star_name,
             &browser.history.history_search, &browser.bookmarks.bookmark_search,
             &browser.bookmarks.bookmark_name, &browser.bookmarks.bookmark_address,
             &browser.cookies_tab.cookie_search, &browser.console.search })
        field->text.reserve(field->limit);
    for (editor::Editor& field : browser.settings_panel.settings_fields)
        field.text.reserve(field.limit);
    browser.field_before.reserve(ADDRESS_LIMIT_BYTES);
    return browser;
}

void Browser::frame_version(std::uint32_t channel_number, std::uint16_t page, std::uint32_t version)
{
    frame_versions.insert_or_assign(PageKey { channel_number, page }, version);
    // The links in use belong to one image: a new image re-points them.
    update_pointing();
}

void Browser::set_strip(Strip new_strip)
{
    // The answer to a step that left a wait: the view follows the step now,
    // with the Back and Forward buttons this strip brings.
    if (pending_stepped) leave_wait(Leaving::CoreSteps);
    const bool refused = (new_strip.flags & STRIP_TYPED_REFUSED) != 0;
    const bool moved = new_strip.address != strip.address;
    strip = std::move(new_strip);
    std::optional<std::string>& sent = address_field.sent;
    if (!sent) return;
    if (!refused) {
        // A strip of another address answers the text by opening it.
        if (moved) sent.reset();
        return;
    }
    // The refused text comes back into the field, selected, to be
    // corrected or typed over, with the refusal under it; text typed
    // meanwhile is left alone.
    if (address_field.editing) {
        sent.reset();
        return;
    }
    address_field.refusal = strip.notice;
    open_address_field(*this, *sent);
    sent.reset();
}

void Browser::set_channel(interface_types::channel::Channel new_channel)
{
    if (new_channel.number != channel.number) {
        frame_versions.clear();
        page_list.selected.reset();
        wall_map.wall.leave_magazine();
        page_list.list_bank = 0;
        page_list.list_scroll = 0;
        arrivals.clear();
        updates.clear();
        // A wait of the channel left goes with it.
        leave_wait(Leaving::CoreSteps);
    }
    channel = std::move(new_channel);
}

void Browser::add_page(std::uint32_t channel_number, std::uint16_t page, std::string title, std::uint64_t now_ms)
{
    if (channel_number != channel.number) return;
    const auto slot = interface_types::channel::page_index(page);
    if (!slot || *slot >= channel.slots.size()) return;
    interface_types::channel::PageSlot& held = channel.slots[*slot];
    const bool newly_received = !held.title || held.status == 1;
    if (arrivals.size() < MAX_ARRIVALS && wall_map.wall_open && !wall_map.map_folded && newly_received)
        arrivals.push_back({ *slot, now_ms });
    held.title = std::move(title);
    held.status = 2;
    // The page waited for is shown only while the view still waits for it:
    // a user who stepped away is never pulled back.
    if (awaited() == PageKey { channel_number, page }) show(channel_number, page, now_ms);
}

void Browser::page_updated(std::uint32_t channel_number, std::uint16_t page, std::uint64_t now_ms)
{
    if (channel_number != channel.number) return;
    const auto slot = interface_types::channel::page_index(page);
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
    const std::vector<PageKey>& drawn = wall_map.wall.visible();
    std::optional<PageKey> hovered;
    if (wall_map.map_hover && *wall_map.map_hover < interface_types::channel::PAGE_COUNT) {
        const PageKey key { channel.number,
            interface_types::channel::page_number(static_cast<std::uint16_t>(*wall_map.map_hover)) };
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

void Browser::select_slot(std::size_t slot)
{
    const PageKey key = page_key(slot);
    if (slot / 100 != page_list.list_bank) {
        page_list.list_bank = static_cast<std::uint8_t>(slot / 100);
        page_list.list_scroll = 0;
        wall_map.wall.leave_magazine();
    }
    page_list.selected = slot;
    wall_map.wall.reveal = key;
    if (wall_map.wall.zoomed) wall_map.wall.zoomed_key = key;
    scroll_list_to(slot);
}

void Browser::scroll_list_to(std::size_t slot)
{
    std::size_t row = 0;
    const std::size_t first = std::size_t { page_list.list_bank } * 100;
    for (std::size_t at = first; at < slot && at < channel.slots.size(); ++at)
        if (channel.slots[at].title) ++row;
    const double top = static_cast<double>(row) * LIST_ROW_HEIGHT;
    const double height = regions.page_list.y1 - regions.page_list.y0;
    if (top < page_list.list_scroll)
        page_list.list_scroll = top;
    else if (top + LIST_ROW_HEIGHT > page_list.list_scroll + height)
        page_list.list_scroll = top + LIST_ROW_HEIGHT - height;
}

void Browser::move_selection(bool down, std::uint64_t now_ms)
{
    if (wall_map.wall.zoomed) {
        const auto next = wall_map.wall.step_zoom(down ? 1 : -1, now_ms);
        if (!next || next->channel != channel.number) return;
        const auto slot = interface_types::channel::page_index(next->page);
        if (!slot) return;
        page_list.selected = *slot;
        scroll_list_to(*slot);
        return;
    }
    const std::size_t first = std::size_t { page_list.list_bank } * 100;
    const std::size_t end = std::min(first + 100, channel.slots.size());
    const auto listed = [&](std::size_t slot) { return channel.slots[slot].title.has_value(); };
    std::optional<std::size_t> chosen;
    if (!page_list.selected || *page_list.selected < first || *page_list.selected >= end) {
        for (std::size_t slot = first; slot < end && !chosen; ++slot)
            if (listed(slot)) chosen = slot;
    } else if (down) {
        for (std::size_t slot = *page_list.selected + 1; slot < end && !chosen; ++slot)
            if (listed(slot)) chosen = slot;
    } else {
        for (std::size_t slot = *page_list.selected; slot-- > first && !chosen;)
            if (listed(slot)) chosen = slot;
    }
    if (chosen) select_slot(*chosen);
}

std::vector<std::size_t> Browser::bank_pages() const
{
    std::vector<std::size_t> slots;
    const std::size_t first = std::size_t { page_list.list_bank } * 100;
    for (std::size_t slot = first; slot < first + 100 && slot < channel.slots.size(); ++slot)
        if (channel.slots[slot].title) slots.push_back(slot);
    return slots;
}

PageKey Browser::page_key(std::size_t slot) const
{
    return PageKey { channel.number,
        interface_types::channel::page_number(
            static_cast<std::uint16_t>(slot % interface_types::channel::PAGE_COUNT)) };
}

std::optional<PageKey> Browser::opened() const
{
    if (wall_map.wall.zoomed) return wall_map.wall.zoomed_key;
    if (page_list.selected) return page_key(*page_list.selected);
    return std::nullopt;
}

std::optional<std::uint64_t> Browser::updated_at(std::size_t slot) const
{
    for (const Stamp& stamp : updates)
        if (stamp.slot == slot) return stamp.time_ms;
    return std::nullopt;
}

} // namespace interface_core::browser
