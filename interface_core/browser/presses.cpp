// Primary presses on what floats above the page (the main menu, the
// back/forward list, suggestions, tabs, the star pop-up, the phone panel,
// the prompt and the certificate screen) and on the page body (the side
// list, the channel map, the sub-page controls and the wall).
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

#include <algorithm>
#include <cmath>

namespace interface_core::browser {

namespace {

using geometry::Point;
using geometry::Rect;

// Carries out one menu choice. Some items change the browser's own state directly, the rest only
// push an output for the shell. Both press_overlays and choose_menu_item come through here, so an
// item acts the same either way.
void menu_item(Browser& browser, menu::Item item, std::uint64_t now_ms)
{
    using I = menu::Item;
    switch (item) {
    case I::NewTab: browser.push_output(Output::NewTab {}); return;
    case I::NewWindow: browser.push_output(Output::NewWindow { false }); return;
    case I::NewPrivateTab: browser.push_output(Output::NewPrivateTab {}); return;
    case I::NewPrivateWindow: browser.push_output(Output::NewWindow { true }); return;
    case I::MoveTabToNewWindow: browser.push_output(Output::MoveTabToNewWindow {}); return;
    case I::ReopenClosedTab:
        browser.push_output(Output::HistoryRequest { { output::HistoryRequest::Reopen {} } });
        return;
    case I::BookmarksBar: browser.toggle_bar(); return;
    // The map is drawn only while the wall is open, so a hover kept across this switch would point
    // into a grid that has gone or moved.
    case I::Overview:
        browser.wall_map.wall_open = !browser.wall_map.wall_open;
        browser.arrivals.clear();
        browser.wall_map.map_hover.reset();
        return;
    case I::BookmarkThisPage: browser.push_output(Output::StarPressed {}); return;
    case I::PhoneKeyboard: browser.toggle_phone_panel(); return;
    case I::FullScreen: browser.toggle_full_screen(now_ms); return;
    case I::ShowAllHistory: browser.show_history(true); return;
    // The call is a toggle, so the test makes the item open the manager and leave one that is
    // already open alone. Settings does the same.
    case I::BookmarkManager:
        if (!browser.bookmarks.bookmarks_open) browser.toggle_bookmarks();
        return;
    case I::DeveloperConsole: browser.toggle_console(); return;
    case I::RemoteControl: browser.toggle_remote(now_ms); return;
    case I::Settings:
        if (!browser.settings_panel.settings_open) browser.toggle_settings();
        return;
    case I::About: browser.show_about(); return;
    case I::Quit: browser.push_output(Output::Quit {}); return;
    }
    // Each case returns by itself. A new item needs its own returning case, since reaching this
    // line is undefined behaviour.
    std::unreachable();
}

// The star pop-up takes presses inside it; outside, it saves and closes.
Handled press_star(Browser& browser, Point p)
{
    const overlays::Star& star = browser.overlays.star;
    // The open folder list may hang below the pop-up's box.
    const bool on_list = browser.star.star_folder_list
        && std::ranges::any_of(star.folders,
            [p](const overlays::StarFolderHit& folder) { return geometry::contains(folder.rect, p); });
    // A press on the star button counts as used, so it closes the pop-up and goes no further. Any
    // other press outside goes on and still acts on whatever it hit.
    if (!geometry::contains(star.box, p) && !on_list) {
        browser.star_done();
        return geometry::contains(browser.regions.star, p) ? Handled::Used : Handled::GoesOn;
    }
    const bool focus = geometry::contains(star.name, p);
    // Editing is reported only when the focus changes, and not while the address field is being
    // edited, so that a press here does not end the editing state the field still needs.
    if (focus != browser.star.star_name_focus) {
        browser.star.star_name_focus = focus;
        if (!browser.address_field.editing)
            browser.push_output(Output::Editing { focus });
    }
    // The rows are tested before the buttons, so where a folder row covers a button the row wins.
    // Choosing a folder sends nothing yet; it only sets what a later save will carry.
    if (browser.star.star_folder_list)
        for (const overlays::StarFolderHit& folder : star.folders)
            if (geometry::contains(folder.rect, p)) {
                browser.star.star_folder = folder.id;
                browser.star.star_folder_list = false;
                return Handled::Used;
            }
    if (geometry::contains(star.folder_button, p)) {
        browser.star.star_folder_list = !browser.star.star_folder_list;
    } else if (geometry::contains(star.whole_channel, p)) {
        using R = output::StarRequest;
        // The save goes out first, with the trimmed name and chosen folder, and the whole-channel
        // request follows it. The pop-up stays open.
        browser.push_output(Output::StarRequest { { R::Save {
            std::string(white_space::trim(browser.star.star_name.text)), browser.star.star_folder } } });
        browser.push_output(Output::StarRequest { { R::WholeChannel {} } });
    } else if (geometry::contains(star.remove, p)) {
        // The flags are cleared here instead of through star_done, which is the way a press
        // outside saves and closes.
        browser.push_output(Output::StarRequest { { output::StarRequest::Remove {} } });
        browser.star.star_open = false;
        browser.star.star_folder_list = false;
    } else if (geometry::contains(star.done, p)) {
        browser.star_done();
    }
    return Handled::Used;
}

// The slot of a channel-map cell under the point, inside the drawn grid.
std::optional<std::size_t> map_cell(const Browser& browser, Point p)
{
    // Unlike map_slot_at, this does not look at the page itself; the caller must check the slot
    // against the channel's size and contents.
    const Rect& grid = browser.regions.map_grid;
    if (!browser.wall_map.wall_open || browser.wall_map.map_folded || !geometry::contains(grid, p))
        return std::nullopt;
    const double column = std::floor((p.x - grid.x0) / ((grid.x1 - grid.x0) / MAP_COLUMNS));
    const double row = std::floor((p.y - grid.y0) / ((grid.y1 - grid.y0) / MAP_ROWS));
    // Written as a negated test so that a NaN, as from dividing zero by zero, also fails and never
    // reaches the cast.
    if (!(column >= 0 && column < MAP_COLUMNS && row >= 0 && row < MAP_ROWS)) return std::nullopt;
    // A row always spans 100 slots: column 12 of row 3 gives 12 + 300 = slot 312.
    return static_cast<std::size_t>(column) + 100 * static_cast<std::size_t>(row);
}

// A press on a page of the wall: the page drawn large first, then the last
// drawn thumbnail under the point.
std::optional<wall::Drawn> page_under(const Browser& browser, Point p)
{
    // Thumbnails are searched from the last drawn backwards, so the topmost wins where they
    // overlap. The result is a copy and does not depend on the wall's list afterwards.
    if (browser.wall_map.wall.zoomed && browser.wall_map.wall.page_area
        && geometry::contains(browser.wall_map.wall.page_area->rect, p))
        return wall::Drawn { browser.wall_map.wall.page_area->rect, browser.wall_map.wall.page_area->key };
    for (auto drawn = browser.wall_map.wall.drawn.rbegin(); drawn != browser.wall_map.wall.drawn.rend();
         ++drawn)
        if (geometry::contains(drawn->rect, p)) return *drawn;
    return std::nullopt;
}

// A press on a wall page first selects it in the side list, then does just one thing, in this
// order: enlarge the page, pass the press to the terminal, enter full screen, or follow a link.
Handled press_wall(Browser& browser, Point p, std::uint64_t now_ms)
{
    const auto page = page_under(browser, p);
    if (!page) return Handled::GoesOn;
    const Rect& rect = page->rect;
    // The point is scaled from the drawn rectangle to page pixels, then divided into character
    // cells, so the result does not depend on how large the page is drawn. The limit of 255 lets
    // column and row each fit one byte of the packed cell below.
    const double column = std::clamp(
        std::floor((p.x - rect.x0) / (rect.x1 - rect.x0) * PAGE_PIXELS_WIDE / CELL_PIXELS_WIDE), 0.0, 255.0);
    const double row = std::clamp(
        std::floor((p.y - rect.y0) / (rect.y1 - rect.y0) * PAGE_PIXELS_HIGH / CELL_PIXELS_HIGH), 0.0, 255.0);
    // The clamp lets a NaN through, and this negated test turns it away together with cells beyond
    // the page's text.
    if (!(column < links::PAGE_COLUMNS && row < links::PAGE_ROWS)) return Handled::GoesOn;
    const PageKey key = page->key;
    // The side list shows the current channel, so a page of another channel leaves the selection
    // alone, as does a page number that has no slot.
    if (key.channel == browser.channel.number)
        if (const auto slot = interface_types::channel::page_index(key.page)) {
            browser.page_list.selected = *slot;
            browser.scroll_list_to(*slot);
        }
    // The first press on a thumbnail only enlarges it; its links respond once a page is zoomed.
    if (!browser.wall_map.wall.zoomed) {
        browser.wall_map.wall.zoom(key.channel, key.page, now_ms);
        return Handled::Used;
    }
    // While the zoomed page takes typing, the press belongs to its terminal. Holding the command
    // key skips this, so links can still be followed there. The false marks a press;
    // pointer_released passes true.
    if (!browser.command_held && browser.typing_target() == browser.wall_map.wall.zoomed_page())
        return browser.terminal_button(false) ? Handled::Used : Handled::GoesOn;
    // The windowed test comes first, so in full screen double_press is not even asked and the
    // press goes on to the link.
    if (browser.screen.full_screen == WINDOWED && browser.double_press(now_ms, p.x, p.y)) {
        browser.toggle_full_screen(now_ms);
        return Handled::Used;
    }
    // Version 0 stands for a page with no recorded frame. The cell is packed as row * 256 +
    // column: row 3, column 10 gives 778.
    const auto version = browser.frame_versions.find(key);
    browser.push_output(Output::FollowLink { key, version == browser.frame_versions.end() ? 0 : version->second,
        static_cast<std::uint16_t>(static_cast<unsigned>(row) * 256 + static_cast<unsigned>(column)) });
    return Handled::Used;
}

} // namespace

void Browser::choose_menu_item(menu::Item item, std::uint64_t now_ms)
{
    menu_item(*this, item, now_ms);
}

// press_overlays gives the about card every press while it is open, so a menu or step list left
// open beneath it could not be reached.
void Browser::show_about()
{
    menus.menu_open = false;
    menus.step_list.reset();
    menus.about_open = true;
}

void Browser::set_tab_list(menu::StepList list)
{
    menus.step_list = std::move(list);
}

// Tests run from the top layer down and the first one to use the press ends the search, so their
// order is the stacking order. With no known pointer, the point (-1, -1) stands in. A nonzero
// new_tab asks for the target in a new tab.
Handled Browser::press_overlays(std::uint8_t new_tab, std::uint64_t now_ms)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    // The about card keeps every press: its button or a press beside the
    // card puts it away.
    if (menus.about_open) {
        if (geometry::contains(overlays.about_close, p) || !geometry::contains(overlays.about_box, p))
            menus.about_open = false;
        return Handled::Used;
    }
    if (menus.menu_open) {
        // Closed before the rows are tested, so a press anywhere puts the menu away and the chosen
        // item runs with it already closed. A press on the menu button is used up, which keeps it
        // from opening the menu again.
        menus.menu_open = false;
        for (const menu::Hit& hit : overlays.menu_items)
            if (geometry::contains(hit.rect, p)) {
                menu_item(*this, hit.item, now_ms);
                return Handled::Used;
            }
        if (geometry::contains(regions.menu, p) || geometry::contains(overlays.menu_box, p)) return Handled::Used;
    }
    if (menus.step_list) {
        // The direction is copied out first because the reset destroys the list that holds it.
        const bool forward = menus.step_list->forward;
        menus.step_list.reset();
        for (const menu::StepHit& hit : overlays.step_rows)
            if (geometry::contains(hit.rect, p)) {
                push_output(Output::GoSteps { forward, hit.steps });
                return Handled::Used;
            }
        if (geometry::contains(overlays.step_all_history, p)) {
            show_history(true);
            return Handled::Used;
        }
        if (geometry::contains(overlays.step_box, p)) return Handled::Used;
    }
    if (suggestions && geometry::contains(regions.suggestion_box, p)) {
        for (const regions::SuggestionRow& row : regions.suggestion_rows)
            if (geometry::contains(row.rect, p)) {
                suggestions.reset();
                stop_editing();
                push_output(Output::OpenSuggestion { row.id, new_tab != 0 });
                return Handled::Used;
            }
        return Handled::Used;
    }
    if (geometry::contains(regions.all_tabs_button, p)) {
        // Keeps the state from before the toggle; move_over_strip clears it once the pointer
        // leaves the strip and the list.
        tab_strip.all_tabs_was_open = tab_strip.all_tabs_open;
        tab_strip.all_tabs_open = !tab_strip.all_tabs_open;
        return Handled::Used;
    }
    for (auto region = regions.tabs.rbegin(); region != regions.tabs.rend(); ++region) {
        if (!geometry::contains(region->rect, p)) continue;
        if (geometry::contains(region->close, p))
            push_output(Output::CloseTab { region->tab });
        else if (region->sound && geometry::contains(*region->sound, p))
            push_output(Output::MuteTab { region->tab });
        else {
            push_output(Output::SelectTab { region->tab });
            // The press selects at once and also arms a drag. Source and target start equal, so a
            // drag dropped on its own tab places nothing in pointer_released.
            tab_strip.tab_press = TabPress { region->tab, p, region->tab, pointer::TabPhase::Pressed };
        }
        return Handled::Used;
    }
    // No tab took the press, so this catches the gaps in the list and keeps them from reaching
    // what lies below.
    if (tab_strip.all_tabs_open && geometry::contains(regions.all_tabs_list, p)) return Handled::Used;
    if (star.star_open && press_star(*this, p) == Handled::Used) return Handled::Used;
    if (history.history_open && geometry::contains(history.history_regions.panel, p)) {
        history_press(new_tab);
        return Handled::Used;
    }
    if (bookmarks.bookmarks_open && geometry::contains(bookmarks.bookmarks_regions.panel, p)) {
        bookmark_press(new_tab);
        return Handled::Used;
    }
    if (settings_panel.settings_open && settings_press() == Handled::Used) return Handled::Used;
    if (console.open && geometry::contains(console.regions.edge, p)) {
        // Keeps the grab point's distance from the panel's top, which pointer_moved takes off
        // again. With a panel from 500 to 700 gripped at 503 the offset is 3, and moving to 453
        // gives a height of 700 - 450 = 250.
        console.console_drag = p.y - console.regions.panel.y0;
        return Handled::Used;
    }
    if (console_press() || phone_press(p.x, p.y) || prompt_pressed(now_ms) || certificate_pressed(p.x, p.y)) return Handled::Used;
    return remote_press(now_ms, p.x, p.y) ? Handled::Used : Handled::GoesOn;
}

bool Browser::prompt_pressed(std::uint64_t now_ms)
{
    if (!prompt || !pointer) return false;
    const Point p = *pointer;
    if (geometry::contains(overlays.prompt_refuse, p)) {
        push_output(Output::PromptRefuse { prompt->id });
        return true;
    }
    if (geometry::contains(overlays.prompt_accept, p)) {
        // The guard ignores an accept that comes too soon after the prompt appeared, though the
        // press is still used up. The first comparison matters because the times are unsigned: 900
        // - 1000 would wrap to a huge value and pass.
        if (now_ms > prompt->set_at && now_ms - prompt->set_at >= PROMPT_GUARD_MS)
            push_output(Output::PromptAccept { prompt->id });
        return true;
    }
    // The address cannot be edited while a prompt asks.
    return geometry::contains(regions.address, p);
}

Handled Browser::press_body(std::uint64_t now_ms)
{
    if (!pointer) return Handled::GoesOn;
    const Point p = *pointer;
    if (geometry::contains(regions.list_splitter, p)) {
        // With a list from 0 to 260 gripped at 263 the offset is 3, so moving to 303 makes the
        // width 300. The limits are applied only on release.
        page_list.list_width_drag = p.x - regions.page_list.x1;
        return Handled::Used;
    }
    if (geometry::contains(regions.list_thumb, p)) {
        page_list.list_thumb_drag = p.y - regions.list_thumb.y0;
        return Handled::Used;
    }
    if (geometry::contains(regions.subpage_list, p)) {
        // A sub-page belongs to the selected page, so without a valid selection the press is used
        // but does nothing. The page is zoomed first if it is not already the one shown large.
        for (const regions::SubpageRow& row : regions.subpage_rows)
            if (geometry::contains(row.rect, p) && page_list.selected
                && *page_list.selected < interface_types::channel::PAGE_COUNT) {
                const PageKey key = page_key(*page_list.selected);
                if (wall_map.wall.zoomed_page() != key) wall_map.wall.zoom(key.channel, key.page, now_ms);
                push_output(Output::PageControl { { output::PageControl::SubPage { key.page, row.subcode } } });
                break;
            }
        return Handled::Used;
    }
    for (std::size_t bank = 0; bank < regions.magazines.size(); ++bank)
        if (geometry::contains(regions.magazines[bank], p)) {
            // A row beyond the last magazine counts as the last one. Changing magazine drops the
            // selection, the scroll position and the zoomed page, which belonged to the old list.
            page_list.list_bank = static_cast<std::uint8_t>(
                std::min<std::size_t>(bank, interface_types::channel::MAGAZINE_COUNT - 1));
            page_list.selected.reset();
            page_list.list_scroll = 0;
            wall_map.wall.unzoom(now_ms);
            wall_map.wall.leave_magazine();
            page_list.list_focus = 0;
            return Handled::Used;
        }
    if (geometry::contains(regions.page_list, p)) {
        page_list.list_focus = 1;
        for (const regions::PageRow& row : regions.page_rows)
            if (geometry::contains(row.rect, p)) {
                select_slot(row.slot);
                break;
            }
        return Handled::Used;
    }
    if (geometry::contains(regions.map_button, p)) {
        wall_map.map_folded = !wall_map.map_folded;
        arrivals.clear();
        wall_map.map_hover.reset();
        return Handled::Used;
    }
    if (geometry::contains(regions.map_grid, p)) {
        const auto slot = map_cell(*this, p);
        // The size check must come before the lookup, since the grid may have more cells than the
        // channel has slots. Cells without a title are used up without selecting.
        if (slot && *slot < channel.slots.size() && channel.slots[*slot].title) select_slot(*slot);
        return Handled::Used;
    }
    if (geometry::contains(page_controls.controls_drawn.before, p)
        || geometry::contains(page_controls.controls_drawn.next, p)) {
        push_page_control(
            output::Control::Step, geometry::contains(page_controls.controls_drawn.next, p) ? 1 : 0, 0);
        return Handled::Used;
    }
    if (geometry::contains(page_controls.controls_drawn.latest, p)) {
        push_page_control(output::Control::Latest, 0, 0);
        return Handled::Used;
    }
    // The wall's own handling comes before its pages, so a press it takes neither zooms a page nor
    // follows a link.
    if (wall_map.wall.pointer_pressed(now_ms, p.x, p.y)) return Handled::Used;
    return press_wall(*this, p, now_ms);
}

} // namespace interface_core::browser
