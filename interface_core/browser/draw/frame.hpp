// One whole browser window for one frame: the windowed frame (chrome at the
// top, the magazine column and page list, the wall in the page area, the
// bottom panel, the docked remote) or the full-screen frame (the page alone,
// the chrome only when revealed), drawn back to front, recording into the
// Browser what the next press needs. The shell calls it between the
// painter's begin and render.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/awaited.hpp"
#include "interface_core/browser/draw/bank.hpp"
#include "interface_core/browser/draw/bookmark_manager.hpp"
#include "interface_core/browser/draw/bookmark_popup.hpp"
#include "interface_core/browser/draw/certificate.hpp"
#include "interface_core/browser/draw/console.hpp"
#include "interface_core/browser/draw/empty_magazine.hpp"
#include "interface_core/browser/draw/history_panel.hpp"
#include "interface_core/browser/draw/lists.hpp"
#include "interface_core/browser/draw/menus.hpp"
#include "interface_core/browser/draw/overview.hpp"
#include "interface_core/browser/draw/page_view.hpp"
#include "interface_core/browser/draw/phone.hpp"
#include "interface_core/browser/draw/remote.hpp"
#include "interface_core/browser/draw/settings.hpp"
#include "interface_core/browser/draw/subpage_box.hpp"
#include "interface_core/browser/draw/tab_strip.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/browser/draw/toolbar.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/wall/draw.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Colour WINDOW_BACKGROUND = rgb(0x121214);
inline constexpr Colour TIP_BODY = rgb(0x0C0C10);
inline constexpr Colour TIP_FRAME = rgb(0x3A3C42);
inline constexpr Colour TIP_SECOND_LINES = rgb(0xA8ABB3);
inline constexpr Style TIP_STYLE { .size = 15.0F, .small_caps = true };

// Chrome heights: tab strip and toolbar, and with the bookmarks bar.
inline constexpr double CHROME_HEIGHT = 106;
inline constexpr double CHROME_WITH_BAR_HEIGHT = 140;
// Bottom panel heights of the pages overview strip, shown and collapsed.
inline constexpr double OVERVIEW_HEIGHT = 176;
inline constexpr double OVERVIEW_COLLAPSED_HEIGHT = 40;
// The page list is never narrower than this, and leaves the page area 480.
inline constexpr double PAGE_LIST_MIN_WIDTH = 160;
inline constexpr double PAGE_AREA_ROOM = 716; // 228 + 8 + 480

// The windowed frame's layout (W, H the window's size).
struct Layout {
    double t = 0; // top of the columns: the chrome's height
    double r = 0; // right edge of the page area
    double p = 0; // bottom panel height
    double b = 0; // bottom of the columns
    double l = 0; // right edge of the page list

    [[nodiscard]] Rect page_area() const { return Rect { l + 8, t, r, b }; }
};

// The width the docked remote takes at the right of the window.
inline double remote_docked_width(const Browser& browser, std::uint64_t now)
{
    return browser.remote_docked_width(now);
}

[[nodiscard]] inline Layout layout_of(const Browser& browser, double width, double height, std::uint64_t now)
{
    Layout layout;
    layout.t = browser.bookmarks_bar.bar_shown ? CHROME_WITH_BAR_HEIGHT : CHROME_HEIGHT;
    layout.r = width - 8 - remote_docked_width(browser, now);
    // The console takes the bottom while it is open; otherwise the pages
    // overview strip does, shown or collapsed. A hidden strip leaves the
    // columns the whole height.
    if (browser.console.open)
        layout.p = browser.console_height(layout.t, height - 8);
    else if (!browser.wall_map.wall_open)
        layout.p = 0;
    else
        layout.p = browser.wall_map.map_folded ? OVERVIEW_COLLAPSED_HEIGHT : OVERVIEW_HEIGHT;
    layout.b = height - 8 - layout.p - (layout.p > 0 ? 8 : 0);
    layout.l = 228
        + std::max(PAGE_LIST_MIN_WIDTH, std::min(browser.page_list.list_width, layout.r - PAGE_AREA_ROOM));
    return layout;
}

// The entries of the selected bank, and the key of the shown page.
[[nodiscard]] inline BankEntries selected_bank(const Browser& browser)
{
    const std::size_t first = std::size_t { browser.page_list.list_bank } * BANK_PAGES;
    return bank_entries(browser.channel, browser.updates, first, first + BANK_PAGES);
}

[[nodiscard]] inline std::optional<PageKey> shown_key(const Browser& browser)
{
    if (!browser.page_list.selected || *browser.page_list.selected >= interface_types::channel::PAGE_COUNT)
        return std::nullopt;
    return browser.page_key(*browser.page_list.selected);
}

// The address suggestions hang below the address field while it is edited.
[[nodiscard]] inline bool toolbar_dropdown_open(const Browser& browser)
{
    return browser.address_field.editing && browser.suggestions.has_value();
}

// The tooltip list of this frame, unless a menu covers the window.
inline void collect_tips(Browser& browser)
{
    browser.tips.clear();
    if (browser.menus.menu_open || browser.menus.step_list || browser.menus.about_open) return;
    browser.strip_tips(browser.tips);
    browser.bar_tips(browser.tips);
    browser.remote_tips(browser.tips);
    browser.tabs_tips(browser.tips);
    // An open panel puts its tooltips in place of the body's.
    if (browser.settings_panel.settings_open) {
        browser.settings_tips(browser.tips);
        return;
    }
    if (toolbar_dropdown_open(browser)) return;
    if (browser.history.history_open)
        browser.history_tips(browser.tips);
    else if (browser.bookmarks.bookmarks_open)
        browser.bookmarks_tips(browser.tips);
    else
        browser.body_tips(browser.tips);
}

// The shown tooltip: one line per line feed, the first in white, boxed near
// the pointer (above its anchor near the window's bottom edge).
template <Canvas C>
void draw_tooltip(C& canvas, const tips::Tip& tip, geometry::Point pointer, double width, double height)
{
    double widest = 0;
    std::size_t lines = 0;
    for (std::size_t at = 0; at <= tip.text.size();) {
        const std::size_t end = std::min(tip.text.find('\n', at), tip.text.size());
        widest
            = std::max(widest, canvas.text_width(std::string_view(tip.text).substr(at, end - at), TIP_STYLE));
        ++lines;
        at = end + 1;
    }
    const double w = std::min(widest + 14, width - 8);
    const double h = 26 + 20 * static_cast<double>(lines - 1);
    const double x = std::clamp(pointer.x - w / 2, 4.0, std::max(4.0, width - 4 - w));
    double y = pointer.y + 22;
    if (y + h > height - 4) y = tip.rect.y0 - 4 - h;
    const Rect box { x, y, x + w, y + h };
    canvas.fill(box, 4, TIP_BODY);
    hairline(canvas, box, TIP_FRAME);
    canvas.push_clip(box);
    double top = y;
    std::size_t line = 0;
    for (std::size_t at = 0; at <= tip.text.size(); ++line) {
        const std::size_t end = std::min(tip.text.find('\n', at), tip.text.size());
        const double band = line == 0 ? 26 : 20;
        label(canvas, Rect { x, top, x + w, top + band }, std::string_view(tip.text).substr(at, end - at),
            TIP_STYLE, line == 0 ? WHITE : TIP_SECOND_LINES, 7);
        top += band;
        at = end + 1;
    }
    canvas.pop_clip();
}

// The tooltip pass of the windowed frame.
template <Canvas C> void tooltip_pass(Browser& browser, C& canvas, double width, double height)
{
    collect_tips(browser);
    tips::TipsUi& tips = browser.tips;
    if (!tips.hovered) return;
    const tips::Tip* found = browser.pointer ? tips.at(browser.pointer->x, browser.pointer->y) : nullptr;
    if (!found || found->rect != tips.hovered->rect || found->text != tips.hovered->text) {
        tips.hovered.reset();
        tips.shown = false;
        return;
    }
    if (tips.shown) draw_tooltip(canvas, *tips.hovered, *browser.pointer, width, height);
}

// The full-screen frame; false when there is no page to fill the screen
// with, and full screen has ended.
template <Canvas C>
bool draw_full_screen_frame(Browser& browser, C& canvas, std::uint64_t now, double w, double h)
{
    const Rect screen { 0, 0, w, h };
    browser.content = screen;
    const full_screen::Shows shows = browser.full_screen_shows(now);
    browser.screen.shown_flags = shows;
    if (!shows.chrome) {
        browser.tab_strip.all_tabs_open = false;
        browser.tab_strip.tab_rest.running = false;
    }
    browser.tips_forget();
    browser.controls_forget();

    const BankEntries bank = selected_bank(browser);
    const std::optional<Rect> page
        = wall::draw::draw_full_screen_page(browser.wall_map.wall, canvas, screen, bank.list(), now);
    draw_link_overlay(browser, canvas);
    draw_typing_echo(browser, canvas, now);
    draw_input_trace(browser, canvas);
    draw_awaited(browser, canvas);
    browser.report_visible();
    if (!page) {
        browser.leave_full_screen();
        return false;
    }
    if (shows.hint) draw_full_screen_hint(canvas, screen, *page);
    if (browser.typing_target()) {
        Rect banner { page->x1 + 12, 12, w - 12, 48 };
        if (banner.x1 - banner.x0 < (page->x1 - page->x0) / 2)
            banner = Rect { page->x0, page->y1 + 6, page->x1, std::min(page->y1 + 42, h) };
        // A page that reaches the screen's bottom leaves no room below it:
        // no banner rather than a sliver of one over the page's edge.
        if (banner.y1 > banner.y0) (void)draw_keys_banner(browser, canvas, banner);
    }
    if (shows.chrome) {
        draw_toolbar(browser, canvas, w);
        draw_bookmarks_bar(browser, canvas, w);
        draw_tab_strip(browser, canvas, w);
        draw_tab_overlays(browser, canvas, w, h);
    }
    return true;
}

// The windowed frame, its layers from the back to the front.
template <Canvas C>
void draw_windowed_frame(Browser& browser, C& canvas, std::uint64_t now, double w, double h)
{
    const Layout layout = layout_of(browser, w, h, now);
    // 1: the background.
    canvas.fill(Rect { 0, 0, w, h }, 0, WINDOW_BACKGROUND);
    browser.content = Rect { 8, layout.t, layout.r, h - 8 };
    browser.regions.list_splitter = Rect { layout.l - 4, layout.t, layout.l + 12, layout.b };
    // 2: the wall of the selected bank in the page area.
    const BankEntries bank = selected_bank(browser);
    wall::draw::draw_wall(
        browser.wall_map.wall, canvas, layout.page_area(), bank.list(), shown_key(browser), now);
    // An empty magazine of a channel with pages elsewhere says where they are.
    draw_empty_magazine(browser, canvas, layout.page_area());
    // 3: over the page: its links, the typing echo, the input trace.
    draw_link_overlay(browser, canvas);
    draw_typing_echo(browser, canvas, now);
    draw_input_trace(browser, canvas);
    // A page on its way is awaited where it will be, over the page open now.
    draw_awaited(browser, canvas);
    // 4: the certificate screen over the page area.
    draw_certificate_screen(browser, canvas, layout.page_area());
    // 5: the pages now on screen.
    browser.report_visible();
    // 6: the magazine column, page list and sub-page list.
    draw_side_lists(browser, canvas, ListsFrame { layout.t, layout.b, layout.l }, now);
    // 7: the bottom panel: the console while it is open, else the pages
    // overview strip unless it is hidden.
    draw_console(browser, canvas, Rect { 8, layout.b + 8, layout.r, h - 8 });
    if (!browser.console.open && layout.p > 0)
        draw_overview_strip(browser, canvas, Rect { 8, layout.b + 8, layout.r, h - 8 }, now);
    // 8: the chrome.
    draw_toolbar(browser, canvas, w);
    draw_bookmarks_bar(browser, canvas, w);
    draw_tab_strip(browser, canvas, w);
    // 9: the overview strip's hover preview.
    draw_overview_preview(browser, canvas, layout.t, w);
    // 10: the remote.
    draw_remote(browser, canvas, now, layout.t, w, h);
    // 11: the phone keyboard card.
    draw_phone_panel(browser, canvas, layout.page_area());
    // 12: the settings panel, the history panel and the bookmark manager.
    draw_settings_panel(browser, canvas);
    draw_history_panel(browser, canvas);
    draw_bookmark_manager(browser, canvas, now);
    // 13: popups and menus: the bookmark popup, then the list of all tabs,
    // the address drop-down, step list and main menu.
    draw_bookmark_popup(browser, canvas);
    draw_tab_overlays(browser, canvas, w, h);
    draw_menus(browser, canvas);
    // 14: the sub-page navigator over the page.
    draw_subpage_box(browser, canvas);
    // 15: the tooltip.
    tooltip_pass(browser, canvas, w, h);
    // 16: the about card over everything.
    draw_about_card(browser, canvas, w, h);
}

// The whole window at now, W x H logical pixels.
template <Canvas C>
void draw_browser(Browser& browser, C& canvas, std::uint64_t now, double width, double height)
{
    browser.regions.clear();
    // The whole window: the divider's release limit, full screen's chrome
    // band and the bookmarks bar's folder list read it.
    browser.regions.window = Rect { 0, 0, width, height };
    browser.overlays.clear();
    browser.remote.remote_regions.clear();
    browser.settings_panel.settings_regions.clear();
    browser.console.regions.clear();
    if (browser.screen.full_screen != full_screen::WINDOWED) {
        if (!browser.full_screen_needs_window()) {
            draw_full_screen_frame(browser, canvas, now, width, height);
            return;
        }
        browser.leave_full_screen();
    }
    draw_windowed_frame(browser, canvas, now, width, height);
    // 16: the wall's hover follows what was just drawn.
    const geometry::Point pointer = browser.pointer.value_or(geometry::Point { -1, -1 });
    browser.wall_map.wall.hover(now, pointer.x, pointer.y);
}

} // namespace interface_core::browser::draw
