// The whole state of one browser window: the channel and page it shows, the
// tab strip, the address field and the typed page number, with the queue of
// outputs through which it asks for anything outside itself. It draws
// nothing, reads no clock and starts nothing: the shell passes the time in
// milliseconds to every call that needs it and drains `outputs` after each.
#pragma once

#include "interface_core/browser/address_field.hpp"
#include "interface_core/browser/bookmarks.hpp"
#include "interface_core/browser/bookmarks_bar.hpp"
#include "interface_core/browser/console_panel.hpp"
#include "interface_core/browser/cookies_tab.hpp"
#include "interface_core/browser/full_screen.hpp"
#include "interface_core/browser/history.hpp"
#include "interface_core/browser/menu.hpp"
#include "interface_core/browser/output.hpp"
#include "interface_core/browser/overlays.hpp"
#include "interface_core/browser/page_controls.hpp"
#include "interface_core/browser/page_list.hpp"
#include "interface_core/browser/phone.hpp"
#include "interface_core/browser/pointer.hpp"
#include "interface_core/browser/regions.hpp"
#include "interface_core/browser/remote.hpp"
#include "interface_core/browser/settings_panel.hpp"
#include "interface_core/browser/star.hpp"
#include "interface_core/browser/tab_strip.hpp"
#include "interface_core/browser/tips.hpp"
#include "interface_core/browser/typing.hpp"
#include "interface_core/browser/wall_map.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/links.hpp"
#include "interface_core/wall.hpp"
#include "interface_types/channel.hpp"
#include "interface_types/console.hpp"
#include "interface_types/flags.hpp"
#include "interface_types/input_trace.hpp"
#include "interface_types/states.hpp"
#include "interface_types/suggestions.hpp"
#include "interface_types/tabs.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace interface_core::browser {

using canvas::PageKey;
using output::Output;
// Names of the field groups' own types, usable inside the Browser, whose
// fields share the names of their modules.
using TypingState = typing::Typing;
using TypingEcho = typing::Echo;
using TypingHover = typing::HoverReported;
using PageControls = page_controls::Controls;
using ControlsDrawn = page_controls::Drawn;
using FullScreenShows = full_screen::Shows;
using FullScreenSnapshot = full_screen::Snapshot;
using PagePress = full_screen::Press;
using StepPress = pointer::StepPress;
using TipsUi = tips::TipsUi;
using TabPress = pointer::TabPress;
using ListHover = pointer::ListHover;
using Cursor = pointer::Cursor;
using BarMessage = bookmarks_bar::Bar;
using BarRow = bookmarks_bar::Row;
using BarItem = bookmarks_bar::Item;
using OverlaysDrawn = overlays::Drawn;
using PhoneState = phone::Phone;

// The key kinds a window takes; printable keys, space included, come as Text.
struct Key {
    enum class Kind : std::uint8_t {
        Text = 0, Enter = 1, Escape = 2, Backspace = 3, Delete = 4, Left = 5, Right = 6,
        Up = 7, Down = 8, Home = 9, End = 10, Tab = 11,
    };
    Kind kind = Kind::Text;
    std::string text; // Text only, UTF-8

    [[nodiscard]] static Key of(Kind kind) { return Key { kind, {} }; }
    [[nodiscard]] static Key typed(std::string_view text) { return Key { Kind::Text, std::string(text) }; }
};

// What a key does to a focused field or control: it edits (types, erases or
// moves the caret), or it is one of the three keys that act on it.
enum class KeyRole : std::uint8_t { Edits, Enter, Escape, Tab };

[[nodiscard]] constexpr KeyRole role_of(Key::Kind kind)
{
    using K = Key::Kind;
    switch (kind) {
    case K::Enter:
        return KeyRole::Enter;
    case K::Escape:
        return KeyRole::Escape;
    case K::Tab:
        return KeyRole::Tab;
    case K::Text:
    case K::Backspace:
    case K::Delete:
    case K::Left:
    case K::Right:
    case K::Up:
    case K::Down:
    case K::Home:
    case K::End:
        return KeyRole::Edits;
    }
    std::unreachable();
}

// The modifier word of a key.
inline constexpr std::uint32_t SHIFT = 0x1;
inline constexpr std::uint32_t COMMAND = 0x100;    // Ctrl on Linux
inline constexpr std::uint32_t OPTION = 0x10000;   // Alt on Linux
inline constexpr std::uint32_t REPEAT = 0x1000000; // the key is held down

using interface_types::states::NO_CERTIFICATE_PROBLEM;

// The address strip of the active tab, as the core sends it.
struct Strip {
    std::uint8_t flags = 0; // bit 1: going back is possible; bit 2: going forward is possible
    std::string title;
    std::string address; // address editing starts from this text
    std::string notice;
    interface_types::states::CertificateProblem certificate_problem = NO_CERTIFICATE_PROBLEM;

    friend bool operator==(const Strip&, const Strip&) = default;
};
using interface_types::flags::STRIP_BOOKMARKED;
using interface_types::flags::STRIP_CAN_GO_BACK;
using interface_types::flags::STRIP_CAN_GO_FORWARD;
using interface_types::flags::STRIP_LOCAL_FILE;
using interface_types::flags::STRIP_PRIVATE;
using interface_types::flags::STRIP_TYPED_REFUSED;
using interface_types::flags::STRIP_SECURE;
using interface_types::flags::STRIP_START_PAGE;

using TabRow = interface_types::tabs::TabRow;
using interface_types::flags::TAB_MUTED;
using interface_types::flags::TAB_PRIVATE;

// A page that became received, or was updated, at a time (milliseconds).
struct Stamp {
    std::size_t slot = 0;
    std::uint64_t time_ms = 0;

    friend bool operator==(const Stamp&, const Stamp&) = default;
};

using SuggestionRow = interface_types::suggestions::SuggestionRow;
using Suggestions = interface_types::suggestions::Suggestions;

using SubpageRow = interface_types::tabs::SubpageRow;

using InputTrace = interface_types::input_trace::InputTrace;

// A confirmation the channel asks for: kind 1 leaves the channel for
// another, any other kind opens a web address in the web browser.
struct Prompt {
    std::uint32_t id = 0;
    std::string text;
    std::uint64_t set_at = 0;
    std::uint8_t kind = 2;
    bool secure = true; // the destination is reached over a secure connection

    friend bool operator==(const Prompt&, const Prompt&) = default;
};

using page_list::Aliases;
using page_list::SubpageMap;

using StarFolder = star::Folder;
using StarMessage = star::Message;

// The links of the page drawn large, when they belong to its image.
struct OpenLinks {
    PageKey key;
    const links::PageLinks* links = nullptr;
    Output::PointAt pointing;
};

using page_list::Split;

// The prompt waits this long before Enter may accept it.
inline constexpr std::uint64_t PROMPT_GUARD_MS = 500;
// The height of a row of the side list.
inline constexpr double LIST_ROW_HEIGHT = 27;
using star::STAR_NAME_LIMIT_BYTES;
// The wheel moves the first shown row of a panel's list by this many rows.
inline constexpr std::uint32_t WHEEL_ROWS = 3;
// The page as the channel sends it, in pixels and cells.
inline constexpr double PAGE_PIXELS_WIDE = 480;
inline constexpr double PAGE_PIXELS_HIGH = 500;
inline constexpr double CELL_PIXELS_WIDE = 12;
inline constexpr double CELL_PIXELS_HIGH = 20;
// The channel map: one cell per page, 100 columns by 8 magazines.
inline constexpr double MAP_COLUMNS = 100;
inline constexpr double MAP_ROWS = 8;
// What a press or key handler answers: it used the press, or the press goes
// on to what lies beneath.
enum class Handled : std::uint8_t { Used, GoesOn };

// Milliseconds from `since_ms` to `now_ms`. Ages are saturating: a clock
// value before the stored time is age 0.
[[nodiscard]] constexpr std::uint64_t age(std::uint64_t now_ms, std::uint64_t since_ms)
{
    return now_ms > since_ms ? now_ms - since_ms : 0;
}

// The longest list of arrivals kept at once: one per page.
inline constexpr std::size_t MAX_ARRIVALS = interface_types::channel::PAGE_COUNT;
using address_field::ADDRESS_LIMIT_BYTES;
using full_screen::SHORTCUT_REVEAL_MS;
using full_screen::WINDOWED;
// The most echoes a typing page shows: its caret width is a byte.
inline constexpr std::size_t MAX_ECHOES = 255;

using tab_strip::RestTimer;
using tab_strip::TAB_REST_MS;
using tab_strip::TabArrangement;
using tab_strip::TabStripPass;

struct Browser {
    // The output queue; only appended to by the model.
    std::vector<Output> outputs;

    bool ctrl_shortcuts = false;
    double strip_inset = 0;
    // The window draws its own minimise, maximise and close buttons at the
    // right of the tab strip (false where the system draws them).
    bool own_window_buttons = false;

    // The side list of pages with the sub-page list, and the wall with the channel map.
    page_list::PageList page_list;
    wall_map::WallMap wall_map;

    // Channel and pages.
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    Strip strip;
    std::map<PageKey, std::uint32_t> frame_versions;
    std::vector<Stamp> arrivals;
    std::vector<Stamp> updates;
    std::vector<PageKey> reported;
    std::optional<PageKey> pending_show;
    // The view when the wait for `pending_show` began: the page open,
    // whether the wall had it drawn large, and the magazine of the side
    // list. The wait lasts while that page stays open (and drawn large,
    // when it was) over the same magazine.
    std::optional<PageKey> pending_over;
    bool pending_zoomed = false;
    std::uint8_t pending_bank = 0;
    // The core told that the page waited for can no longer come.
    bool pending_absent = false;
    // A step the core takes itself (Back, Forward, a step of the list) left
    // the wait, and the core's answer has not come yet: the page no longer
    // pulls the view when it comes, but the view stays as it was, card and
    // all, until the answer's strip comes, so that the view and the Back
    // and Forward buttons change together, as with any other step.
    bool pending_stepped = false;
    std::optional<InputTrace> input_trace;

    // Links, prompts and sub-pages.
    std::map<PageKey, links::PageLinks> links;
    Output::PointAt pointing;
    std::uint8_t pointed_kind = 1; // of the link under the pointer: 1 a page of this channel
    std::optional<std::size_t> link_hover;
    bool link_focus = false;
    std::size_t focus_index = 0;
    std::optional<std::string> pointed_text;
    std::optional<Prompt> prompt;
    std::uint8_t prompt_choice = 2; // 0 accept, 1 refuse, 2 none
    std::optional<links::Area> area_press;
    Output::PagePressed area_state;

    // The pointer's last position in the window; set by the pointer moves.
    std::optional<geometry::Point> pointer;
    // When the wheel last stepped the zoomed page.
    std::optional<std::uint64_t> wheel_stepped_at;

    // The tab strip and its list of all tabs.
    tab_strip::TabStrip tab_strip;

    // The address field, and the core's suggestions for its text.
    address_field::AddressField address_field;
    std::optional<Suggestions> suggestions;

    // Typed page number.
    std::string typed_number;

    // Typing into pages.
    std::optional<TypingState> typing;
    std::vector<TypingEcho> echoes;
    std::uint32_t input_sequence = 0; // wraps at 2^32
    bool button_down = false;         // a pressed button was sent; its release is due
    std::uint64_t blink_origin = 0;
    std::optional<TypingHover> hover_reported;
    // Set by the shell while Command (Ctrl) is held: the page then takes no
    // pointer events and the wheel scrolls.
    bool command_held = false;

    // The controls of the page shown.
    page_controls::ControlsPanel page_controls;

    // Full screen.
    full_screen::FullScreen screen;

    // The held Back or Forward button.
    StepPress step_press;

    // Tooltips.
    TipsUi tips;

    // Bookmarks bar and the star pop-up.
    bookmarks_bar::BookmarksBar bookmarks_bar;
    star::StarPopUp star;

    // Phone keyboard.
    phone::PhoneKeyboard phone_keyboard;

    // Hit rectangles of the last frame.
    regions::Regions regions;
    // The area below the chrome (the whole window in full screen), as the
    // last frame laid it out.
    geometry::Rect content;


    // History panel and bookmark manager.
    history::HistoryPanel history;
    bookmarks::BookmarkManager bookmarks;

    // Developer console and its cookies tab.
    console_panel::ConsoleUi console;
    cookies_tab::CookiesTab cookies_tab;

    // Settings panel.
    settings_panel::SettingsPanel settings_panel;

    // Remote control.
    remote::Remote remote;

    // A field's text before a key, to tell whether the key changed it;
    // reserved for the longest field so that keys allocate nothing.
    std::string field_before;

    // Menus and lists.
    menu::Menus menus;
    // The overlays the last frame drew.
    OverlaysDrawn overlays;

    [[nodiscard]] static Browser create(bool ctrl_shortcuts, double strip_inset);

    // ---- core messages ----
    void frame_version(std::uint32_t channel_number, std::uint16_t page, std::uint32_t version);
    void set_strip(Strip new_strip);
    void set_tabs(std::uint8_t active, std::vector<TabRow> rows);
    void set_channel(interface_types::channel::Channel new_channel);
    void add_page(std::uint32_t channel_number, std::uint16_t page, std::string title, std::uint64_t now_ms);
    void page_updated(std::uint32_t channel_number, std::uint16_t page, std::uint64_t now_ms);
    void set_input_trace(InputTrace trace);
    // After each frame: pushes Visible when the needed page images changed.
    void report_visible();

    // ---- keys ----
    // True when the key was used.
    bool key(const Key& key, std::uint32_t modifiers, std::uint64_t now_ms);
    bool list_key(const Key& key, std::uint64_t now_ms);
    // The window's menu key: opens the main menu with its first item
    // chosen for the arrows, or closes it.
    void menu_key();
    // The about card over the window.
    void show_about();
    // A main-menu item chosen by a press or by the keys.
    void choose_menu_item(menu::Item item, std::uint64_t now_ms);
    void type_digit(char32_t c);
    // A typed number among the links or aliases of the page drawn large opens through the core.
    bool open_typed_link(std::uint32_t number);
    void close_panels();

    // ---- text fields ----
    [[nodiscard]] editor::Editor* focused_editor();
    [[nodiscard]] std::optional<std::string> selected_text();
    std::optional<std::string> cut(std::uint64_t now_ms);
    bool paste_text(std::string_view text, std::uint64_t now_ms);
    void start_editing();
    void stop_editing();
    void set_suggestions(Suggestions answer);

    // ---- pages ----
    // Selects a slot: the side list shows its magazine and scrolls to it.
    void select_slot(std::size_t slot);
    void move_selection(bool down, std::uint64_t now_ms);
    // Scrolls the side list so that the slot's row shows.
    void scroll_list_to(std::size_t slot);
    [[nodiscard]] std::vector<std::size_t> bank_pages() const;
    [[nodiscard]] PageKey page_key(std::size_t slot) const;
    [[nodiscard]] std::optional<PageKey> opened() const;
    [[nodiscard]] std::optional<std::uint64_t> updated_at(std::size_t slot) const;

    // ---- links, prompts, sub-pages ----
    void set_links(std::uint32_t channel_number, std::uint16_t page, links::PageLinks page_links);
    void set_pointing(std::optional<std::string> text, std::uint8_t kind = 1);
    void set_prompt(std::optional<Prompt> new_prompt, std::uint64_t now_ms);
    void show(std::uint32_t channel_number, std::uint16_t page, std::uint64_t now_ms);
    // The page shown last before it came can no longer come.
    void page_absent(std::uint32_t channel_number, std::uint16_t page);
    // The page the view waits for, while the view when the wait began
    // stays; none otherwise.
    [[nodiscard]] std::optional<PageKey> awaited() const;
    // The page the card over the view names: the one awaited, or the one
    // whose wait a step the core takes left, until the core's answer comes.
    [[nodiscard]] std::optional<PageKey> card_page() const;
    // How a step leaves a page still to come: the core takes that step
    // itself from the page's entry (Back, Forward), or it is told that the
    // view left the page (EndWait) and takes back the step that led there.
    enum class Leaving : std::uint8_t { CoreSteps, TellCore };
    // Ends the wait for a page still to come: the card goes, and the page,
    // when it comes, only updates the lists.
    void leave_wait(Leaving leaving);
    // A step the core takes leaves the wait: the card stays over the view
    // until the core's answer to the step comes (its strip).
    void step_from_wait();
    // Ends the wait once the view has stepped away from it (Escape, the
    // wall's grid, another page opened): called by the shell after every
    // call, before it drains the outputs.
    void check_wait();
    void set_aliases(std::uint32_t channel_number, std::vector<std::uint16_t> pages);
    void set_subpages(std::uint32_t channel_number, std::uint16_t page, std::vector<SubpageRow> rows);
    [[nodiscard]] std::optional<OpenLinks> open_links() const;
    [[nodiscard]] const std::vector<SubpageRow>* subpages_of(std::size_t slot) const;
    [[nodiscard]] bool magazine_has_subpages() const;
    [[nodiscard]] Split split_at(const geometry::Rect& rect) const;
    // 1 pointing hand, 2 alias arrow.
    [[nodiscard]] std::optional<std::uint8_t> link_cursor() const;
    // The pointer's cell on the page drawn large, when it lies on the page.
    [[nodiscard]] std::optional<geometry::Point> pointer_cell() const;
    // True when the run under the pointer changed.
    bool update_pointing();
    // Whether a link run of the page drawn large lies under the point.
    [[nodiscard]] bool on_link(double x, double y) const;
    [[nodiscard]] std::optional<links::Area> area_hit() const;
    void links_pressed(std::uint64_t now_ms);
    void update_area();

    // ---- star pop-up ----
    void set_star(StarMessage message);
    void star_done();
    bool star_key(const Key& key, std::uint32_t modifiers);

    // ---- typing into pages ----
    // The page that takes typing, when it may type now.
    [[nodiscard]] std::optional<PageKey> typing_target() const;
    [[nodiscard]] bool composes_for_channel() const { return typing_target().has_value(); }
    void set_typing(std::optional<TypingState> message, std::uint64_t now_ms);
    // True when an echo was added or removed.
    bool terminal_key(std::uint8_t action, std::uint32_t kind, std::uint32_t code, std::uint8_t modifiers,
        std::optional<std::string_view> text, std::optional<std::uint32_t> base, std::uint64_t now_ms);
    // True when the text was sent.
    bool terminal_text(std::string_view text, std::uint64_t now_ms);
    bool terminal_paste(std::string_view text);
    bool terminal_compose(std::uint32_t caret, std::string_view text);
    // dx, dy in lines as the platform gives them; true when sent.
    bool terminal_wheel(std::uint64_t now_ms, double dx, double dy);
    bool terminal_button(bool released);
    // A pointer move over the typing page, sent when the channel wants it; true when sent.
    bool terminal_move();
    // Whether the pointer lies on a cell of the typing page.
    [[nodiscard]] bool on_typing_page() const;
    // Tells the typing page's channel when the pointer enters or leaves a control.
    void report_typing_hover(const std::optional<links::Area>& control);

    // ---- page controls ----
    bool fastext_key(std::uint8_t key);
    bool control_key(const Key& key);
    void push_page_control(output::Control control, std::uint8_t detail, std::uint16_t code);
    void controls_forget();

    // ---- redraw pacing and full screen ----
    // Milliseconds until the window must be drawn again; none when nothing moves.
    [[nodiscard]] std::optional<std::uint64_t> frame_interval(std::uint64_t now_ms) const;
    // Advances the timed state; true when the window must be redrawn.
    bool settle(std::uint64_t now_ms);
    bool toggle_full_screen(std::uint64_t now_ms);
    void leave_full_screen();
    [[nodiscard]] FullScreenShows full_screen_shows(std::uint64_t now_ms) const;
    [[nodiscard]] bool full_screen_needs_window() const;
    // A press on the page at (x, y): true when it completes a double press.
    bool double_press(std::uint64_t now_ms, double x, double y);

    // ---- tab strip ----
    bool set_sounding(std::set<std::uint32_t> ids);
    [[nodiscard]] bool tab_sounding(const TabRow& row) const;
    [[nodiscard]] bool all_muted() const;
    // The strip's arrangement for room tab slots, kept while the list of all tabs is open.
    const TabArrangement& tabs_arranged(std::size_t room);
    // Where a tab dropped at the point lands: none outside the strip.
    [[nodiscard]] std::optional<std::size_t> tab_place_at(double x, double y) const;

    // ---- pointer ----
    // A primary press: whether the chrome, an overlay or the page body took
    // it (not on the empty strip, where the window is dragged).
    // Measures text with the canvas to place the caret; defined with the
    // drawing code (interface_core/browser/draw/press.hpp).
    template <canvas::Canvas C> bool pointer_pressed(C& canvas, std::uint8_t extend, std::uint64_t now_ms);
    bool pointer_moved(std::uint64_t now_ms, double x, double y);
    bool pointer_released(std::uint64_t now_ms);
    bool middle_pressed();
    bool new_tab_pressed();
    bool secondary_pressed();
    bool wheel_lines(std::uint64_t now_ms, double lines);
    bool scroll_by(std::uint64_t now_ms, double pixels);
    [[nodiscard]] Cursor cursor() const;
    // Every press hides the tooltip of this hover until the pointer reaches another.
    void dismiss_tip();

    // ---- presses ----
    // Whether the press was used or goes on to what lies beneath.
    Handled press_overlays(std::uint8_t new_tab, std::uint64_t now_ms);
    Handled press_body(std::uint64_t now_ms);
    bool prompt_pressed(std::uint64_t now_ms);
    void set_tab_list(menu::StepList list);

    // ---- bookmarks bar, phone keyboard, certificate screen ----
    void set_bar(BarMessage bar);
    void toggle_bar();
    bool bar_press(std::uint8_t new_tab, double x, double y);
    void set_phone(std::optional<PhoneState> state);
    void toggle_phone_panel();
    bool phone_press(double x, double y);
    bool phone_text(std::string_view text);
    bool phone_key(bool pressed, std::string_view name, std::uint64_t now_ms);
    bool certificate_pressed(double x, double y);

    // ---- history panel ----
    void set_history(history::Page page);
    void show_history(bool show);
    // Asks for the rows of the search text from the first row on.
    void history_query(std::uint32_t first_row);
    bool history_keys(const Key& key, std::uint32_t modifiers);
    // A press inside the open panel.
    void history_press(std::uint8_t new_tab);
    // True when the pointer lies over the panel's rows.
    bool history_wheel(double pixels);

    // ---- bookmark manager ----
    void set_bookmarks(bookmarks::Page page, std::uint64_t now_ms);
    void toggle_bookmarks();
    // Whether the open manager used the key.
    Handled bookmark_keys(const Key& key, std::uint32_t modifiers);
    void bookmark_focus(std::uint8_t field);
    void bookmark_unfocus();
    void start_bookmark_edit(bookmarks::EditMode mode, std::uint32_t id, std::string_view name, std::string_view address);
    void commit_bookmark_edit();
    // A press inside the open manager.
    void bookmark_press(std::uint8_t new_tab);
    // The release of an armed row: a click opens it, a drag moves it.
    void bookmark_released();
    // True when the pointer lies over the open manager.
    bool bookmark_wheel(double pixels);

    // ---- developer console and cookies tab ----
    void console_update(interface_types::console::ConsoleUpdate update);
    // The height to draw the console with between top and bottom.
    [[nodiscard]] double console_height(double top, double bottom) const;
    void toggle_console();
    void open_console_cookies();
    void show_cookies_tab(bool show);
    void set_console_paused(bool pause);
    void set_cookies(cookies_tab::Rows rows);
    [[nodiscard]] bool cookies_panel_open() const;
    bool cookies_keys(const Key& key, std::uint32_t modifiers);
    bool console_keys(const Key& key, std::uint32_t modifiers);
    // A press inside the open console; false when it lies outside.
    bool console_press();
    bool console_wheel(double pixels);
    bool cookies_wheel(double pixels);

    // ---- settings panel ----
    void set_settings(settings_panel::Settings message);
    void set_update(settings_panel::Update message);
    // Opens or closes the panel.
    void toggle_settings();
    // The fields take the last message's values, except those being typed in.
    void refresh_settings_fields();
    // The proxy change the host and port fields and the chosen kind make.
    [[nodiscard]] output::SettingChange proxy_from_fields() const;
    // Whether the open panel used the key.
    Handled settings_keys(const Key& key, bool shift);
    // A press while the panel is open: used, or it goes on beneath.
    Handled settings_press();
    [[nodiscard]] editor::Editor& settings_field(settings_panel::Field field);
    [[nodiscard]] const editor::Editor& settings_field(settings_panel::Field field) const;

    // ---- remote control ----
    // The width the docked remote takes from the window at now (0 to 240).
    [[nodiscard]] double remote_docked_width(std::uint64_t now_ms) const;
    // The core's Remote message.
    void set_remote(remote::Place place, std::uint64_t now_ms);
    // A place chosen here: kept and sent to the core.
    void set_remote_place(remote::Place place, std::uint64_t now_ms);
    // Hidden becomes docked; docked or floating becomes hidden.
    void toggle_remote(std::uint64_t now_ms);
    // True when the point lies on the remote's handle or panel.
    bool remote_press(std::uint64_t now_ms, double x, double y);
    // The floating remote's top-left corner: where it is being moved to, else its place.
    [[nodiscard]] geometry::Point remote_position() const;

    // ---- tooltips ----
    void tips_forget();
    // True when a shown tooltip disappeared.
    bool tips_hover(std::uint64_t now_ms, double x, double y);
    void strip_tips(TipsUi& list) const;
    void tabs_tips(TipsUi& list) const;
    void body_tips(TipsUi& list) const;
    void bar_tips(TipsUi& list) const;
    void history_tips(TipsUi& list) const;
    void bookmarks_tips(TipsUi& list) const;
    // The console's tabs and buttons and the cookie rows' (part of the body's).
    void console_tips(TipsUi& list) const;
    void settings_tips(TipsUi& list) const;
    void remote_tips(TipsUi& list) const;

    // A step to another tab, or back or forward, leaves a page still to
    // come before the step goes out.
    template <typename Kind>
    void push_output(Kind kind)
    {
        if constexpr (std::same_as<Kind, Output::Back> || std::same_as<Kind, Output::Forward>
            || std::same_as<Kind, Output::GoSteps>)
            step_from_wait();
        if constexpr (std::same_as<Kind, Output::SelectTab>)
            if (kind.index != tab_strip.active_tab) leave_wait(Leaving::TellCore);
        if constexpr (std::same_as<Kind, Output::NewTab> || std::same_as<Kind, Output::NewPrivateTab>)
            leave_wait(Leaving::TellCore);
        outputs.push_back(Output { std::move(kind) });
    }
};

// The first character of the text that is an ASCII digit, as its code point.
[[nodiscard]] std::optional<std::uint32_t> key_digit(std::string_view text);

// The prompt and link keys; true when used.
bool prompt_key(Browser& browser, const Key& key, std::uint32_t modifiers, std::uint64_t now_ms);

// The editing keys of a text field (text, Backspace, Delete, Left, Right,
// Up and Home to the start, Down and End to the end; Shift extends); false
// for any other key.
bool edit_field(editor::Editor& field, const Key& key, bool shift);
// A text field's text without the white space around it.
[[nodiscard]] std::string trimmed(const editor::Editor& field);

// The shortcut in the form of the platform: Cmd on macOS, Ctrl elsewhere.
[[nodiscard]] std::string_view shortcut(
    const Browser& browser, std::string_view command_form, std::string_view ctrl_form);

// Ends the remote's docking animation once it has run; true when it ended.
bool remote_dock_settle(Browser& browser, std::uint64_t now_ms);

// The address field's keys while it is being edited; true when used.
bool address_key(Browser& browser, const Key& key, bool shift);
// Opens the address field with `text` in it, selected and scrolled to its
// start, and pushes Editing 1.
void open_address_field(Browser& browser, std::string_view text);

} // namespace interface_core::browser
