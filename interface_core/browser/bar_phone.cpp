// The bookmarks bar, the phone used as a keyboard, and the screen shown in
// place of a page whose channel's certificate was refused.
#include "interface_core/browser/browser.hpp"

#include <cmath>

namespace interface_core::browser {

namespace {

using geometry::Point;

// The request goes out through push_output, and nothing here touches the bar's own fields: set_bar
// changes them when the core answers.
void bar_request(Browser& browser, output::BarRequest&& request)
{
    browser.push_output(Output::BarRequest { std::move(request) });
}

// Phone keys and text wait while a text field, a panel, a menu or a prompt is active.
bool phone_waits(const Browser& browser)
{
    // The console and its cookies tab hold the phone back only while their search field has the
    // focus; being open is not enough.
    return browser.address_field.editing || browser.settings_panel.settings_open || browser.star.star_open
        || browser.menus.menu_open || browser.menus.step_list || browser.menus.about_open || browser.prompt
        || browser.history.history_open || browser.bookmarks.bookmarks_open
        || browser.cookies_tab.cookie_search_focus || browser.console.search_focus;
}

} // namespace

// Replaces the whole bar state, so a message without an open folder also closes the folder menu.
void Browser::set_bar(BarMessage bar)
{
    bookmarks_bar.bar_shown = bar.shown;
    bookmarks_bar.bar_rows = std::move(bar.entries);
    // The 0 is only a filler: whether a menu is open is told by bar_folder_rows, which bar_press
    // tests before it compares this id.
    bookmarks_bar.bar_folder = bar.open ? bar.open->folder : 0;
    bookmarks_bar.bar_folder_rows.reset();
    if (bar.open) bookmarks_bar.bar_folder_rows = std::move(bar.open->entries);
}

void Browser::toggle_bar()
{
    // Asks for the opposite of what shows now and leaves bar_shown alone, so two calls before the
    // core's answer send the same request twice.
    bar_request(*this, { output::BarRequest::Shown { !bookmarks_bar.bar_shown } });
}

// Tries the open menu's items, then the bar's items, then treats the press as one outside the
// menu. True means the press was used.
bool Browser::bar_press(std::uint8_t new_tab, double x, double y)
{
    if (!bookmarks_bar.bar_shown) return false;
    const Point p { x, y };
    // The drawn menu items date from the last frame and set_bar does not clear them, so they count
    // only while a folder is open.
    if (bookmarks_bar.bar_folder_rows)
        for (const BarItem& item : bookmarks_bar.bar_menu_items)
            if (!item.folder && geometry::contains(item.rect, p)) {
                bar_request(*this, { output::BarRequest::Open { item.id, new_tab != 0 } });
                return true;
            }
    for (const BarItem& item : bookmarks_bar.bar_items) {
        if (!geometry::contains(item.rect, p)) continue;
        if (!item.folder) {
            bar_request(*this, { output::BarRequest::Open { item.id, new_tab != 0 } });
            return true;
        }
        // Pressing the open folder again closes its menu.
        const bool open = !bookmarks_bar.bar_folder_rows || bookmarks_bar.bar_folder != item.id;
        // With folder 7 open, a press on 7 sends no folder, which closes the menu, while a press
        // on folder 9 sends 9 and switches to it.
        bar_request(*this, { output::BarRequest::Folder { open ? std::optional(item.id) : std::nullopt } });
        return true;
    }
    if (!bookmarks_bar.bar_folder_rows) return false;
    bar_request(*this, { output::BarRequest::Folder {} });
    // A press beside every item closes the menu, but counts as used only within the bar's area;
    // elsewhere it also goes on to what lies beneath.
    return geometry::contains(bookmarks_bar.bar_area, p);
}

void Browser::set_phone(std::optional<PhoneState> state)
{
    // Read before the state is moved away below. An absent state leaves the panel flag as it was.
    if (state && state->state == phone::PHONE_ENDED) phone_keyboard.phone_panel_open = false;
    phone_keyboard.phone = std::move(state);
}

void Browser::toggle_phone_panel()
{
    phone_keyboard.phone_panel_open = !phone_keyboard.phone_panel_open;
    push_output(Output::PhonePanel { phone_keyboard.phone_panel_open });
}

bool Browser::phone_press(double x, double y)
{
    const Point p { x, y };
    // Tested before the check for an open panel, because this button works while the panel is
    // closed.
    if (geometry::contains(overlays.phone_bar_finish, p)) {
        push_output(Output::PhoneFinish {});
        return true;
    }
    if (!phone_keyboard.phone_panel_open) return false;
    if (geometry::contains(overlays.phone_finish, p)) {
        push_output(Output::PhoneFinish {});
        return true;
    }
    if (geometry::contains(overlays.phone_close, p)) {
        phone_keyboard.phone_panel_open = false;
        push_output(Output::PhonePanel { false });
        return true;
    }
    // The panel absorbs the presses on itself.
    const double centre_x = (wall_map.wall.area.x0 + wall_map.wall.area.x1) / 2;
    const double centre_y = (wall_map.wall.area.y0 + wall_map.wall.area.y1) / 2;
    // The panel is centred on the wall's area; a press exactly on its edge still counts as inside.
    return std::fabs(x - centre_x) <= phone::PANEL_HALF_WIDTH && std::fabs(y - centre_y) <= phone::PANEL_HALF_HEIGHT;
}

bool Browser::phone_text(std::string_view text)
{
    if (phone_waits(*this)) return false;
    bool typed = false;
    // Goes byte by byte: the bytes of a multi-byte UTF-8 character are never ASCII digits, so they
    // are skipped. "a1b2" types 1 and 2 and returns true; "abc" returns false.
    for (const char c : text)
        if (c >= '0' && c <= '9') {
            type_digit(static_cast<unsigned char>(c));
            typed = true;
        }
    return typed;
}

bool Browser::phone_key(bool pressed, std::string_view name, std::uint64_t now_ms)
{
    if (!pressed || phone_waits(*this)) return false;
    const std::uint16_t code = phone_keys::phone_page_key(name);
    switch (code) {
    // Reading name[0] is valid because DIGIT is returned only for a name of exactly one character.
    case phone_keys::DIGIT: type_digit(static_cast<unsigned char>(name[0])); return true;
    case phone_keys::ARROW_LEFT:
    case phone_keys::ARROW_RIGHT: {
        const bool right = code == phone_keys::ARROW_RIGHT;
        // The page's controls get the arrow first; the wall steps only when they do not use it.
        if (control_key(Key::of(right ? Key::Kind::Right : Key::Kind::Left))) return true;
        wall_map.wall.step(right ? 1 : -1, now_ms);
        return true;
    }
    case phone_keys::ARROW_UP:
    case phone_keys::ARROW_DOWN: move_selection(code == phone_keys::ARROW_DOWN, now_ms); return true;
    case phone_keys::NONE: return false;
    default: break;
    }
    // A Fastext key: 5 plus its number times 256.
    return fastext_key(static_cast<std::uint8_t>(code >> 8));
}

bool Browser::certificate_pressed(double x, double y)
{
    // Without a certificate problem the rectangles are not consulted, and the press goes on.
    if (strip.certificate_problem == NO_CERTIFICATE_PROBLEM) return false;
    const Point p { x, y };
    if (geometry::contains(overlays.certificate_retry, p))
        push_output(Output::Reload {});
    else if (geometry::contains(overlays.certificate_back, p))
        push_output(Output::Back {});
    else if (geometry::contains(overlays.certificate_close, p))
        push_output(Output::CloseTab { tab_strip.active_tab });
    else return false;
    return true;
}

namespace phone_keys {

std::uint16_t phone_page_key(std::string_view name)
{
    struct Named {
        std::string_view name;
        std::uint16_t code;
    };
    // The Fastext keys carry their number in the high byte, which phone_key takes out with a shift
    // by 8: yellow, FASTEXT + 0x200, gives 2. Names must match exactly, case included.
    static constexpr Named NAMED[] = {
        { "ArrowLeft", ARROW_LEFT },
        { "ArrowRight", ARROW_RIGHT },
        { "ArrowUp", ARROW_UP },
        { "ArrowDown", ARROW_DOWN },
        { "ColorF0Red", FASTEXT },
        { "ColorF1Green", FASTEXT + 0x100 },
        { "ColorF2Yellow", FASTEXT + 0x200 },
        { "ColorF3Blue", FASTEXT + 0x300 },
    };
    for (const Named& named : NAMED)
        if (named.name == name) return named.code;
    // The size is tested first, so an empty name gives NONE without being indexed.
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return DIGIT;
    return NONE;
}

} // namespace phone_keys

} // namespace interface_core::browser
