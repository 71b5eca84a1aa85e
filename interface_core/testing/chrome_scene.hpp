// Test support: a window whose chrome shows most of what it can (tabs that
// overflow, a sounding and a muted tab, a private tab, a secure address with
// its host, the bookmarks bar with a folder), and the chrome's drawing in
// the order the window frame uses.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/tab_strip.hpp"
#include "interface_core/browser/draw/toolbar.hpp"

#include <string>
#include <utility>
#include <vector>

namespace interface_core::testing {

inline browser::Browser chrome_window(double width, double height)
{
    using namespace browser;
    Browser window = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 3;
    channel.slots[0] = { "Index", 2 };
    window.set_channel(std::move(channel));
    window.page_list.selected = 0;
    const char* const titles[] = { "BBC Ceefax", "Teletext Holidays", "ORF Teletext", "NOS Teletekst", "RAI Televideo",
        "SVT Text", "YLE Teksti-TV", "ARD Text", "Private browsing" };
    std::vector<TabRow> rows;
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        TabRow row;
        row.title = titles[i];
        row.channel = static_cast<std::uint32_t>(i + 1);
        row.colour = static_cast<std::uint8_t>(i);
        rows.push_back(std::move(row));
    }
    rows[1].flags = 0x01; // muted
    rows[8].flags = 0x02; // private
    window.set_tabs(2, std::move(rows));
    window.set_sounding({ 3 });
    window.strip.address = "https://teletext.example.org/channels/orf";
    window.strip.title = "teletext.example.org";
    window.strip.flags = STRIP_SECURE | STRIP_CAN_GO_BACK | STRIP_BOOKMARKED;
    bookmarks_bar::Bar bar;
    bar.shown = true;
    bar.entries = { { 1, false, "Ceefax 100", {}, {} }, { 2, true, "News", {}, {} },
        { 3, false, "Weather maps of the whole of Europe", {}, {} }, { 4, false, "TV listings", {}, {} },
        { 5, true, "Sport", {}, {} } };
    window.set_bar(std::move(bar));
    window.regions.window = geometry::Rect { 0, 0, width, height };
    return window;
}

// The chrome in the window frame's order: toolbar, bookmarks bar, tab strip,
// then the strip's overlays.
template <canvas::Canvas C> void draw_chrome(browser::Browser& window, C& canvas, double width, double height)
{
    window.regions.clear();
    window.regions.window = geometry::Rect { 0, 0, width, height };
    browser::draw::draw_toolbar(window, canvas, width);
    browser::draw::draw_bookmarks_bar(window, canvas, width);
    browser::draw::draw_tab_strip(window, canvas, width);
    browser::draw::draw_tab_overlays(window, canvas, width, height);
}

} // namespace interface_core::testing
