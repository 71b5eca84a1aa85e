// The one entry for keys of a browser window: full screen, the Command
// shortcuts, the Escape chain, the focused contexts, then typed page numbers.
#include "interface_core/browser/browser.hpp"

#include <algorithm>
#include <cctype>

namespace interface_core::browser {

namespace {

using K = Key::Kind;

// The length of a typed page number.
constexpr std::size_t PAGE_NUMBER_DIGITS = 3;

// One character of the text, or none when it holds more or fewer.
std::optional<char> single_ascii(std::string_view text)
{
    // Counts bytes, so a character that takes several bytes in UTF-8 gives none, as does empty
    // text.
    if (text.size() != 1) return std::nullopt;
    // Lower case lets one case label serve a letter with and without Shift: "T" and "t" both give
    // 't', and the caller reads Shift from the modifiers. The cast to unsigned char is needed
    // because std::tolower is undefined for negative values.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
}

// Command+1 to Command+9: tab 1 to 8, 9 the last tab. Used in every case.
void select_numbered_tab(Browser& browser, char digit)
{
    const std::size_t count = browser.tab_strip.tabs.size();
    if (digit == '9') {
        // Without the test, an empty strip would make count - 1 wrap round to a huge index.
        if (count > 0) browser.push_output(Output::SelectTab { count - 1 });
        return;
    }
    // '1' gives index 0. With three tabs, '3' selects index 2, while '5' gives index 4 and selects
    // nothing.
    const std::size_t index = static_cast<std::size_t>(digit - '1');
    if (index < count) browser.push_output(Output::SelectTab { index });
}

// Returns whether the key was used. key() hands this result straight back, so a Command
// combination refused here never reaches the panels, the address field or the typed page number.
// Named keys are settled in the first switch; only text goes on to the digits and letters below
// it.
bool command_key(Browser& browser, const Key& key, std::uint32_t modifiers, std::uint64_t now_ms)
{
    const bool shift = modifiers & SHIFT;
    const bool option = modifiers & OPTION;
    switch (key.kind) {
    case K::Backspace:
    case K::Delete:
        if (!shift) return false;
        browser.show_history(true);
        browser.history.clear_menu_open = true;
        return true;
    case K::Escape:
        browser.suggestions.reset();
        browser.stop_editing();
        // The result is the wall's alone: it does not say whether suggestions were dropped or an
        // edit was ended.
        return browser.wall_map.wall.unzoom(now_ms);
    case K::Left:
    case K::Right: {
        if (!option) return false;
        const std::size_t count = browser.tab_strip.tabs.size();
        // Leaving here also keeps the remainder below from dividing by zero.
        if (count == 0) return true;
        const std::size_t active = browser.tab_strip.active_tab;
        // Wraps at both ends. With three tabs, Left from 0 computes 3 - 1 = 2, and Right from 2
        // computes 3 % 3 = 0. Replacing 0 by count before subtracting keeps the unsigned value
        // from going below zero.
        const std::size_t next
            = key.kind == K::Left ? (active == 0 ? count : active) - 1 : (active + 1) % count;
        browser.push_output(Output::SelectTab { next });
        return true;
    }
    case K::Text: break;
    case K::Enter:
    case K::Up:
    case K::Down:
    case K::Home:
    case K::End:
    case K::Tab:
        return false;
    }
    if (key.text.size() == 1 && key.text[0] >= '1' && key.text[0] <= '9') {
        select_numbered_tab(browser, key.text[0]);
        // A digit counts as used even when there is no tab at that place, so it does not go on to
        // the letters.
        return true;
    }
    const auto letter = single_ascii(key.text);
    if (!letter) return false;
    switch (*letter) {
    case ',': browser.toggle_settings(); return true;
    case '[':
        // With nowhere to go back to, the key is reported as unused and no output is queued.
        if (!(browser.strip.flags & STRIP_CAN_GO_BACK)) return false;
        browser.push_output(Output::Back {});
        return true;
    case ']':
        if (!(browser.strip.flags & STRIP_CAN_GO_FORWARD)) return false;
        browser.push_output(Output::Forward {});
        return true;
    case 'a': {
        editor::Editor* field = browser.focused_editor();
        if (!field) return false;
        field->select_all();
        return true;
    }
    case 'b':
        if (option) {
            browser.toggle_bookmarks();
            return true;
        }
        if (!shift) return false;
        browser.toggle_bar();
        return true;
    case 'd': browser.push_output(Output::StarPressed {}); return true;
    case 'e':
        if (!shift) return false;
        browser.wall_map.wall_open = !browser.wall_map.wall_open;
        // Arrivals and the map's hover are dropped on each switch, whether the wall is being
        // opened or closed.
        browser.arrivals.clear();
        browser.wall_map.map_hover.reset();
        return true;
    case 'h':
        if (shift) browser.push_output(Output::Home {});
        else browser.show_history(!browser.history.history_open);
        return true;
    case 'i':
        if (!shift && !option) return false;
        browser.toggle_console();
        return true;
    case 'l': browser.start_editing(); return true;
    case 'm':
        // Shift or Option makes this a different combination, which is left unused; the same holds
        // for 'q'.
        if (shift || option) return false;
        browser.push_output(Output::Window { output::WindowAction::Minimise });
        return true;
    case 'q':
        if (shift || option) return false;
        browser.push_output(Output::Quit {});
        return true;
    case 'n':
        if (shift) browser.push_output(Output::NewPrivateTab {});
        else browser.push_output(Output::NewWindow { false });
        return true;
    case 'r':
        if (shift) browser.toggle_remote(now_ms);
        else browser.push_output(Output::Reload {});
        return true;
    case 't':
        if (shift) browser.push_output(Output::HistoryRequest { { output::HistoryRequest::Reopen {} } });
        else browser.push_output(Output::NewTab {});
        return true;
    case 'o':
        if (!shift) return false;
        browser.toggle_bookmarks();
        return true;
    case 'y': browser.show_history(!browser.history.history_open); return true;
    case 'w':
        if (shift) browser.push_output(Output::Window { output::WindowAction::Close });
        else
            browser.push_output(Output::CloseTab { browser.tab_strip.active_tab });
        return true;
    default:
        return false;
    }
}

// While the main menu is open it takes every key: the arrows walk its
// items (wrapping), Home and End go to the first and the last, Return
// chooses the item walked to and Escape closes the menu. Nothing reaches
// what lies behind it.
bool main_menu_key(Browser& browser, const Key& key, std::uint64_t now_ms)
{
    auto& focus = browser.menus.menu_focus;
    // The walk relies on the values of menu::Item running from 0 to ITEM_COUNT - 1 without gaps,
    // in the order shown, since the focus index is cast straight to an Item. With 18 items, last
    // is 17.
    constexpr std::size_t last = menu::ITEM_COUNT - 1;
    switch (key.kind) {
    // With nothing walked to yet, Down starts at the first item and Up at the last. From 17, Down
    // returns to 0; from 0, Up goes to 17.
    case K::Down: focus = !focus || *focus >= last ? 0 : *focus + 1; return true;
    case K::Up: focus = !focus || *focus == 0 || *focus > last ? last : *focus - 1; return true;
    case K::Home: focus = 0; return true;
    case K::End: focus = last; return true;
    case K::Escape: browser.menus.menu_open = false; return true;
    case K::Enter:
        // Return with no valid item is swallowed and leaves the menu open. The range test also
        // guards the cast below.
        if (!focus || *focus > last) return true;
        // The menu is closed before the choice is carried out, so the chosen action runs with
        // menu_open already false.
        browser.menus.menu_open = false;
        browser.choose_menu_item(static_cast<menu::Item>(*focus), now_ms);
        return true;
    case K::Text:
    case K::Backspace:
    case K::Delete:
    case K::Left:
    case K::Right:
    case K::Tab:
        return true;
    }
    // The switch has no default and each case returns. A new key kind must get its own case here,
    // or reaching this point is undefined behaviour.
    std::unreachable();
}

// The about card takes every key; Escape, Return and Space put it away.
bool about_key(Browser& browser, const Key& key)
{
    if (key.kind == K::Escape || key.kind == K::Enter || (key.kind == K::Text && key.text == " "))
        browser.menus.about_open = false;
    return true;
}

// Escape closes the innermost open menu or list first.
bool escape_chain(Browser& browser)
{
    if (browser.menus.menu_open) {
        browser.menus.menu_open = false;
        return true;
    }
    if (browser.menus.step_list) {
        browser.menus.step_list.reset();
        return true;
    }
    // The old state is the result: Escape is used up only if the list of all tabs was open, and
    // otherwise goes on to the later handlers in key().
    const bool was_open = browser.tab_strip.all_tabs_open;
    browser.tab_strip.all_tabs_open = false;
    return was_open;
}

// The last stop, for keys that no panel, field or list has taken. Text is always used up, even
// when it cannot form a page number; Return, the deleting keys, Home, End and Tab are reported as
// unused.
bool by_kind(Browser& browser, const Key& key, std::uint64_t now_ms)
{
    switch (key.kind) {
    case K::Text: {
        // Each character goes to the typed number; one beyond ASCII goes as
        // its first byte, which is no digit either.
        for (const char byte : key.text)
            if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) browser.type_digit(static_cast<unsigned char>(byte));
        return true;
    }
    case K::Escape:
        // An enlarged page goes first, so one press of Escape does not both shrink it and leave a
        // wait.
        if (browser.wall_map.wall.unzoom(now_ms)) return true;
        // A wait with no page drawn large (a channel opened anew by Back
        // or Forward) is left by Escape alone.
        if (!browser.awaited()) return false;
        browser.leave_wait(Browser::Leaving::TellCore);
        return true;
    case K::Left:
    case K::Right:
        browser.wall_map.wall.step(key.kind == K::Left ? -1 : 1, now_ms);
        return true;
    case K::Up:
    case K::Down: browser.move_selection(key.kind == K::Down, now_ms); return true;
    case K::Enter:
    case K::Backspace:
    case K::Delete:
    case K::Home:
    case K::End:
    case K::Tab:
        return false;
    }
    std::unreachable();
}

// Reads the text as base 16, with one leading plus sign allowed: "1aF" gives 0x1AF, or 431. Any
// other character voids the whole number, and empty text gives 0. There is no overflow check;
// type_digit passes three characters, so its result is at most 0xFFF.
std::optional<std::uint32_t> hexadecimal(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t number = 0;
    for (const char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                                 ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                                 ? c - 'A' + 10
                                                                     : -1;
        if (digit < 0) return std::nullopt;
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return number;
}

} // namespace

// Returns whether the key was used. The handlers are asked in a fixed order and the first to use
// the key ends the search, so moving one changes which context wins when several are open.
bool Browser::key(const Key& key, std::uint32_t modifiers, std::uint64_t now_ms)
{
    const bool command = modifiers & COMMAND;
    if (screen.full_screen != WINDOWED) {
        if (command) {
            // Only the reveal and its end time are set here; the shortcut itself still runs below.
            screen.shortcut_reveal = true;
            screen.shortcut_until = now_ms + SHORTCUT_REVEAL_MS;
        } else if (key.kind == K::Escape) {
            // Comes before all other uses of Escape, so in full screen the first press leaves an
            // open menu or panel as it was.
            toggle_full_screen(now_ms); // in full screen it only leaves
            return true;
        }
    }
    if (command) return command_key(*this, key, modifiers, now_ms);
    if ((modifiers & OPTION) && key.kind == K::Home) {
        push_output(Output::Home {});
        return true;
    }
    // Alt+Left and Alt+Right: the Back and Forward keys of the Ctrl forms.
    if (ctrl_shortcuts && (modifiers & OPTION) && (key.kind == K::Left || key.kind == K::Right)) {
        const bool forward = key.kind == K::Right;
        // When that direction is not available the key ends here unused, rather than going on to
        // move the wall or a list.
        if (!(strip.flags & (forward ? STRIP_CAN_GO_FORWARD : STRIP_CAN_GO_BACK))) return false;
        if (forward)
            push_output(Output::Forward {});
        else
            push_output(Output::Back {});
        return true;
    }
    // The card is asked before the menu, and both use up whatever they are given. Command
    // shortcuts and the Option keys above are still handled while either is open.
    if (menus.about_open) return about_key(*this, key);
    if (menus.menu_open) return main_menu_key(*this, key, now_ms);
    if (key.kind == K::Escape && escape_chain(*this)) return true;
    if (star_key(key, modifiers)) return true;
    if (history_keys(key, modifiers)) return true;
    if (cookies_keys(key, modifiers)) return true;
    if (console_keys(key, modifiers)) return true;
    if (bookmark_keys(key, modifiers) == Handled::Used) return true;
    if (settings_keys(key, modifiers & SHIFT) == Handled::Used) return true;
    // Returns in either case: while the address is edited, even a key the field refuses must not
    // reach the prompt, the lists or the typed page number.
    if (address_field.editing) return address_key(*this, key, modifiers & SHIFT);
    if (prompt_key(*this, key, modifiers, now_ms)) return true;
    if (control_key(key)) return true;
    if (list_key(key, now_ms)) return true;
    return by_kind(*this, key, now_ms);
}

// Opens or closes the main menu. Opening first puts away the about card, which would otherwise
// take the keys ahead of the menu, and the two lists.
void Browser::menu_key()
{
    if (menus.menu_open) {
        menus.menu_open = false;
        return;
    }
    menus.about_open = false;
    menus.step_list.reset();
    tab_strip.all_tabs_open = false;
    menus.menu_open = true;
    // Starts on the first item, so Return at once chooses index 0 and Down goes to index 1. It
    // also replaces the place left from an earlier opening.
    menus.menu_focus = 0;
}

// Keys for the page list, by list_focus: 2 means the list has no focus and the key passes on, 1
// walks the pages, and other values walk the banks.
bool Browser::list_key(const Key& key, std::uint64_t now_ms)
{
    if (page_list.list_focus == 2) return false;
    if (key.kind == K::Escape) {
        page_list.list_focus = 2;
        return true;
    }
    if (page_list.list_focus == 1) {
        if (key.kind == K::Up || key.kind == K::Down) {
            move_selection(key.kind == K::Down, now_ms);
            return true;
        }
        // Return with nothing selected and keys such as Left and Right pass on, so by_kind can
        // still step the wall.
        if (key.kind != K::Enter || !page_list.selected) return false;
        const PageKey chosen = page_key(*page_list.selected);
        wall_map.wall.zoom(chosen.channel, chosen.page, now_ms);
        // Opening the page gives up the focus, so the next arrow key goes to the later handlers.
        page_list.list_focus = 2;
        return true;
    }
    const bool down = key.kind == K::Down;
    if (!down && key.kind != K::Up) return false;
    // Banks run from 0 to 7 and stop at the ends instead of wrapping: Down from 7 computes min(8,
    // 7) = 7, and Up from 0 stays at 0.
    const std::uint8_t bank = down ? std::min<std::uint8_t>(page_list.list_bank + 1, 7)
                                   : (page_list.list_bank == 0 ? 0 : page_list.list_bank - 1);
    // At either end the bank is unchanged, so scroll and magazine are kept. The key is still used
    // up, or by_kind would move the selection with it.
    if (bank != page_list.list_bank) {
        page_list.list_bank = bank;
        page_list.list_scroll = 0;
        wall_map.wall.leave_magazine();
    }
    return true;
}

// Collects characters until there are three, then tries them as one number. '1', '0', '0' become
// "100", read as 0x100. The buffer is emptied whether or not the number leads anywhere, so a
// mistyped character spoils only its own group of three.
void Browser::type_digit(char32_t c)
{
    if (c < 0x80) typed_number.push_back(static_cast<char>(c));
    else typed_number.push_back('?'); // not a digit: the number will not read
    if (typed_number.size() < PAGE_NUMBER_DIGITS) return;
    const std::string text = std::move(typed_number);
    // A moved-from string has an unspecified value; clearing it makes sure the next number starts
    // empty.
    typed_number.clear();
    const auto number = hexadecimal(text);
    if (!number) return;
    // Links and aliases are tried before the range test, so they can also open numbers outside
    // 0x100 to 0x899.
    if (open_typed_link(*number)) return;
    if (*number < 0x100 || *number > 0x899) return;
    const auto slot = interface_types::channel::page_index(static_cast<std::uint16_t>(*number));
    // The order matters: the slot must exist and lie within the channel's slots before its title
    // is looked at. An untitled slot is not selected.
    if (!slot || *slot >= channel.slots.size() || !channel.slots[*slot].title) return;
    select_slot(*slot);
}

// Queues OpenPage if the number is a link of the enlarged page or an alias of the current channel;
// returns false, with nothing queued, if it is neither.
bool Browser::open_typed_link(std::uint32_t number)
{
    // The links of the page drawn large count; the channel's aliases count
    // from the wall too, with no page to name.
    const PageKey shown = wall_map.wall.page_area ? wall_map.wall.page_area->key : PageKey {};
    const auto found = wall_map.wall.page_area ? links.find(shown) : links.end();
    const auto version = frame_versions.find(shown);
    // Links count only if their version equals that of the frame held for the same page; links
    // from another version are ignored. Without current links, from_link and the version are sent
    // as 0.
    const links::PageLinks* matching
        = found != links.end() && version != frame_versions.end() && version->second == found->second.version
        ? &found->second
        : nullptr;
    const bool linked = matching && std::ranges::find(matching->pages, number) != matching->pages.end();
    const bool aliased = page_list.aliases.channel == channel.number
        && std::ranges::find(page_list.aliases.pages, number) != page_list.aliases.pages.end();
    if (!linked && !aliased) return false;
    push_output(Output::OpenPage { static_cast<std::uint16_t>(number),
        static_cast<std::uint8_t>(matching ? 1 : 0), shown, matching ? matching->version : 0 });
    return true;
}

// Each panel is tested first because the settings and bookmarks calls are toggles, which would
// open a panel that is closed.
void Browser::close_panels()
{
    if (star.star_open) star_done();
    if (settings_panel.settings_open) toggle_settings();
    if (history.history_open) show_history(false);
    if (bookmarks.bookmarks_open) toggle_bookmarks();
}

// Finds the first ASCII digit and returns its character code, not its value: "a7" gives 55, the
// code of '7'.
std::optional<std::uint32_t> key_digit(std::string_view text)
{
    for (const char c : text)
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
    return std::nullopt;
}

} // namespace interface_core::browser
