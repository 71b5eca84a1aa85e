// The in-window menus: the address suggestions under the address field, the
// back/forward list under its button and the main menu under the menu
// button, each recording its rows for the next press.
#pragma once

#include "brimtal_base/copyright.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/icons.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/browser/draw/toolbar.hpp"
#include "interface_core/canvas.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <cstdint>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr double MENU_ROW = 30;
inline constexpr double MAIN_MENU_WIDTH = 300;
inline constexpr double STEP_LIST_WIDTH = 460;
inline constexpr Colour MENU_FRAME = rgb(0x3A3C42);
inline constexpr Colour MENU_SHORTCUT = rgb(0xA8ABB3);
inline constexpr Colour SUGGESTION_HOVER = rgb(0x24262B);
inline constexpr Colour SUGGESTION_TITLE = rgb(0x5C6068);
inline constexpr Style MENU_LABEL { .size = 15.0F, .small_caps = true };
inline constexpr Style MENU_SHORTCUT_STYLE { .size = 12.0F, .small_caps = true };
inline constexpr Style SUGGESTION_ADDRESS { .size = 17.0F, .mono = true };

// One main-menu item: its label (and the other label of a switch) and its
// shortcut words with the Command key and with Ctrl; empty for none.
struct MenuEntry {
    menu::Item item;
    std::string_view label;
    std::string_view command_keys;
    std::string_view ctrl_keys;
};

inline constexpr std::array<MenuEntry, 18> MAIN_MENU {
    MenuEntry { menu::Item::NewTab, "New tab", "Cmd+T", "Ctrl+T" },
    MenuEntry { menu::Item::NewWindow, "New window", "Cmd+N", "Ctrl+N" },
    MenuEntry { menu::Item::NewPrivateTab, "New private tab", "Shift+Cmd+N", "Ctrl+Shift+N" },
    MenuEntry { menu::Item::NewPrivateWindow, "New private window", "", "" },
    MenuEntry { menu::Item::MoveTabToNewWindow, "Move tab to new window", "", "" },
    MenuEntry { menu::Item::ReopenClosedTab, "Reopen closed tab", "Shift+Cmd+T", "Ctrl+Shift+T" },
    MenuEntry { menu::Item::ShowAllHistory, "History", "Cmd+Y", "Ctrl+H" },
    MenuEntry { menu::Item::BookmarkManager, "Bookmarks", "Option+Cmd+B", "Ctrl+Shift+O" },
    MenuEntry { menu::Item::BookmarksBar, "Show bookmarks bar", "Shift+Cmd+B", "Ctrl+Shift+B" },
    MenuEntry { menu::Item::Overview, "Show overview of all pages", "Shift+Cmd+E", "Ctrl+Shift+E" },
    MenuEntry { menu::Item::BookmarkThisPage, "Bookmark this page", "Cmd+D", "Ctrl+D" },
    MenuEntry { menu::Item::PhoneKeyboard, "Phone keyboard", "", "" },
    MenuEntry { menu::Item::DeveloperConsole, "Developer console", "Option+Cmd+I", "Ctrl+Shift+I" },
    MenuEntry { menu::Item::RemoteControl, "Remote control", "Shift+Cmd+R", "Ctrl+Shift+R" },
    MenuEntry { menu::Item::FullScreen, "Full screen", "Ctrl+Cmd+F", "F11" },
    MenuEntry { menu::Item::Settings, "Settings", "Cmd+,", "Ctrl+," },
    MenuEntry { menu::Item::About, "About Brimtal", "", "" },
    MenuEntry { menu::Item::Quit, "Quit Brimtal", "Cmd+Q", "Ctrl+Q" },
};

// The label a menu item shows now: the switches name what they would do.
[[nodiscard]] inline std::string_view menu_label(const Browser& browser, const MenuEntry& entry)
{
    if (entry.item == menu::Item::BookmarksBar && browser.bookmarks_bar.bar_shown)
        return "Hide bookmarks bar";
    if (entry.item == menu::Item::Overview && browser.wall_map.wall_open) return "Hide overview of all pages";
    return entry.label;
}

// A menu's body: black with a hairline edge.
template <Canvas C> void menu_body(C& canvas, Rect rect)
{
    canvas.fill(rect, 0, BLACK);
    hairline(canvas, rect, MENU_FRAME);
}

[[nodiscard]] inline bool pointer_on(const Browser& browser, Rect rect)
{
    return browser.pointer && geometry::contains(rect, *browser.pointer);
}

// The address suggestions under the address field while it is edited: a
// bookmark's star, the address on the left half and the title on the right.
// All rows are drawn, running past the window when there are many.
template <Canvas C> void draw_suggestions(Browser& browser, C& canvas)
{
    if (!browser.address_field.editing || !browser.suggestions || browser.suggestions->rows.empty()) return;
    const Rect a = browser.regions.address;
    const auto& rows = browser.suggestions->rows;
    const Rect box { a.x0, a.y1 + 1, a.x1, a.y1 + 1 + MENU_ROW * static_cast<double>(rows.size()) };
    browser.regions.suggestion_box = box;
    menu_body(canvas, box);
    const double mid = (a.x0 + a.x1) / 2;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double y = box.y0 + MENU_ROW * static_cast<double>(i);
        const Rect row { a.x0, y, a.x1, y + MENU_ROW };
        const SuggestionRow& suggestion = rows[i];
        if (browser.address_field.suggestion_chosen && browser.address_field.suggestion_index == i)
            canvas.fill(row, 0, ACCENT);
        else if (pointer_on(browser, row)) canvas.fill(row, 0, SUGGESTION_HOVER);
        if (suggestion.bookmarked()) draw_star_icon(canvas, geometry::Point { a.x0 + 19, y + MENU_ROW / 2 }, STAR_GOLD);
        label(canvas, Rect { a.x0, y, mid, y + MENU_ROW }, suggestion.address, SUGGESTION_ADDRESS, WHITE, 32);
        if (!suggestion.title.empty())
            label(canvas, Rect { mid + 8, y, a.x1, y + MENU_ROW }, suggestion.title, MENU_SHORTCUT_STYLE,
                SUGGESTION_TITLE, 0);
        browser.regions.suggestion_rows.push_back(regions::SuggestionRow { row, suggestion.number });
    }
}

// The core's refusal of the text typed, under the address field while the
// text is corrected (and no suggestions hang there), cut with "…" to the
// field's width.
template <Canvas C> void draw_refusal(Browser& browser, C& canvas)
{
    if (!browser.address_field.editing || browser.address_field.refusal.empty()) return;
    if (browser.suggestions && !browser.suggestions->rows.empty()) return;
    const Rect a = browser.regions.address;
    const Rect box { a.x0, a.y1 + 1, a.x1, a.y1 + 1 + MENU_ROW };
    menu_body(canvas, box);
    FitBuffer buffer;
    const std::string_view text
        = fit(canvas, browser.address_field.refusal, ADDRESS_STYLE, box.x1 - box.x0 - 24, buffer);
    band_text(canvas, box.x0 + 12, box.y0, box.y1, box.x1 - 12, text, ADDRESS_STYLE, WARNING);
}

// The back/forward list under its button: the nearer steps, a rule and the
// further ones, then a rule and "Show all history".
template <Canvas C> void draw_step_list(Browser& browser, C& canvas)
{
    if (!browser.menus.step_list) return;
    const menu::StepList& list = *browser.menus.step_list;
    const Rect anchor = list.forward ? browser.regions.forward : browser.regions.back;
    const double x0 = anchor.x0;
    const double x1 = x0 + STEP_LIST_WIDTH;
    const std::size_t count = list.near.size() + list.far.size();
    const Rect box { x0, anchor.y1 + 1, x1, anchor.y1 + 1 + MENU_ROW * static_cast<double>(count + 1) };
    browser.overlays.step_box = box;
    menu_body(canvas, box);
    FitBuffer buffer;
    const std::size_t far_from = list.near.size();
    double y = box.y0;
    for (std::size_t i = 0; i < count; ++i) {
        const menu::StepRow& entry = i < far_from ? list.near[i] : list.far[i - far_from];
        const Rect row { x0, y, x1, y + MENU_ROW };
        if (pointer_on(browser, row)) canvas.fill(row, 0, ACCENT);
        if (i == far_from) canvas.fill(Rect { x0, y, x1, y + 1 }, 0, MENU_FRAME);
        canvas.push_clip(row);
        if (entry.page != 0) {
            // One text, number, space and title: a space at the end of a
            // text counts for nothing in its width, so the title cannot be
            // placed after a measured "100 ".
            auto& bytes = buffer.bytes;
            const auto made = fmt::format_to_n(
                bytes.data(), bytes.size(), "{:03X} {}", unsigned { entry.page }, std::string_view(entry.title));
            std::size_t n = std::min(static_cast<std::size_t>(made.size), bytes.size());
            if (n < static_cast<std::size_t>(made.size)) {
                // Cut before the last character begun, never inside one; the
                // row's clip hides the end of so long a text anyway.
                while (n > 0 && (static_cast<unsigned char>(bytes[n - 1]) & 0xC0) == 0x80)
                    --n;
                if (n > 0 && (static_cast<unsigned char>(bytes[n - 1]) & 0x80) != 0) --n;
            }
            label(canvas, row, std::string_view(bytes.data(), n), MENU_LABEL, WHITE, 16);
        } else {
            label_fitted(canvas, Rect { x0, y, x1 - 8, y + MENU_ROW }, entry.title, MENU_LABEL, WHITE, 16, buffer);
        }
        canvas.pop_clip();
        browser.overlays.step_rows.push_back(menu::StepHit { entry.steps, row });
        y += MENU_ROW;
    }
    const Rect all { x0, y, x1, y + MENU_ROW };
    canvas.fill(Rect { x0, y, x1, y + 1 }, 0, MENU_FRAME);
    if (pointer_on(browser, all)) canvas.fill(all, 0, ACCENT);
    label(canvas, all, "Show all history", MENU_LABEL, WHITE, 16);
    browser.overlays.step_all_history = all;
}

// The main menu under the menu button: its items with their keys.
template <Canvas C> void draw_main_menu(Browser& browser, C& canvas)
{
    if (!browser.menus.menu_open) return;
    const Rect m = browser.regions.menu;
    const Rect box { m.x1 - MAIN_MENU_WIDTH, m.y1 + 1, m.x1, m.y1 + 1 + MENU_ROW * MAIN_MENU.size() };
    browser.overlays.menu_box = box;
    menu_body(canvas, box);
    double y = box.y0;
    for (std::size_t i = 0; i < MAIN_MENU.size(); ++i) {
        const MenuEntry& entry = MAIN_MENU[i];
        const Rect row { box.x0, y, box.x1, y + MENU_ROW };
        if (pointer_on(browser, row) || browser.menus.menu_focus == i) canvas.fill(row, 0, ACCENT);
        label(canvas, row, menu_label(browser, entry), MENU_LABEL, WHITE, 16);
        const std::string_view keys = browser.ctrl_shortcuts ? entry.ctrl_keys : entry.command_keys;
        const double w = canvas.text_width(keys, MENU_SHORTCUT_STYLE);
        band_text(canvas, m.x1 - 12 - w, y, y + MENU_ROW, m.x1 - 12, keys, MENU_SHORTCUT_STYLE, MENU_SHORTCUT);
        browser.overlays.menu_items.push_back(menu::Hit { entry.item, row });
        y += MENU_ROW;
    }
}

inline constexpr double ABOUT_WIDTH = 540;
inline constexpr double ABOUT_HEIGHT = 196;
inline constexpr Style ABOUT_NAME_STYLE { .size = 22.0F, .bold = true };
inline constexpr Style ABOUT_LINE_STYLE { .size = 15.0F };

// The about card in the middle of the window over the dimmed window: the
// program's name, its version (once the core has told it) and the
// copyright line, with a button that puts it away.
template <Canvas C> void draw_about_card(Browser& browser, C& canvas, double width, double height)
{
    if (!browser.menus.about_open) return;
    canvas.dim(Rect { 0, 0, width, height }, 0.5F);
    const double w = std::min(ABOUT_WIDTH, std::max(width - 16, 0.0));
    const double x0 = std::max(0.0, (width - w) / 2);
    const double y0 = std::max(0.0, (height - ABOUT_HEIGHT) / 2);
    const Rect box { x0, y0, x0 + w, y0 + ABOUT_HEIGHT };
    browser.overlays.about_box = box;
    canvas.fill(box, 6, BLACK);
    hairline(canvas, box, MENU_FRAME);
    canvas.push_clip(box);
    label_elided(canvas, Rect { x0, y0 + 20, box.x1 - 24, y0 + 56 }, "Brimtal", ABOUT_NAME_STYLE, WHITE, 24);
    if (browser.settings_panel.update && !browser.settings_panel.update->version.empty()) {
        const ShortText version = short_text("Version {}", browser.settings_panel.update->version);
        label_elided(canvas, Rect { x0, y0 + 60, box.x1 - 24, y0 + 84 }, version.view(), ABOUT_LINE_STYLE,
            MENU_SHORTCUT, 24);
    }
    label_elided(canvas, Rect { x0, y0 + 88, box.x1 - 24, y0 + 112 }, brimtal_base::COPYRIGHT_LINE,
        ABOUT_LINE_STYLE, MENU_SHORTCUT, 24);
    const Rect close { box.x1 - 24 - 96, box.y1 - 24 - 32, box.x1 - 24, box.y1 - 24 };
    button(canvas, close, "OK", true);
    browser.overlays.about_close = close;
    canvas.pop_clip();
}

// The menus layer's three menus, back to front.
template <Canvas C> void draw_menus(Browser& browser, C& canvas)
{
    draw_suggestions(browser, canvas);
    draw_refusal(browser, canvas);
    draw_step_list(browser, canvas);
    draw_main_menu(browser, canvas);
}

} // namespace interface_core::browser::draw
