// Typing into pages: keys, text, pastes, compositions, wheel turns and
// pointer buttons for the page that takes typing, sent as terminal input
// with rising sequence numbers, and the characters echoed until the core
// confirms them.
#include "interface_core/browser/browser.hpp"
#include "brimtal_base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace interface_core::browser {

namespace utf8 = brimtal_base::utf8;

namespace {

using Event = output::Intent;
using brimtal_input::event::KeyAction;
using brimtal_input::event::MouseAction;

// A cell of the typing page and the pixel under the pointer.
struct PagePoint {
    brimtal_input::event::Pixel pixel;
    std::uint8_t column = 0;
    std::uint8_t row = 0;

    [[nodiscard]] interface_types::intent::Pointer pointer() const { return { column, row, pixel, 0 }; }
};

// Cuts a page position down to a whole pixel, 12.9 to 12. The negated test sends NaN to 0 along
// with negative values, and the upper limit is the largest 32-bit number: converting a double
// outside the target's range is undefined.
std::uint32_t pixel_coordinate(double pixels)
{
    if (!(pixels > 0)) return 0;
    return static_cast<std::uint32_t>(std::min(pixels, 4294967295.0));
}

// The limit of 255 lets the result fit the 8-bit cell fields. It does not check that the cell is
// on the page; typing_point does that.
double cell_coordinate(double pixels, double cell)
{
    return std::clamp(std::floor(pixels / cell), 0.0, 255.0);
}

// The pointer on a cell of the typing page, drawn large.
std::optional<PagePoint> typing_point(const Browser& browser)
{
    const auto target = browser.typing_target();
    if (!target || !browser.pointer || !browser.wall_map.wall.page_area) return std::nullopt;
    if (browser.wall_map.wall.page_area->key != *target) return std::nullopt;
    const geometry::Rect& rect = browser.wall_map.wall.page_area->rect;
    if (!geometry::contains(rect, *browser.pointer)) return std::nullopt;
    // Scales from the rectangle the page is drawn in to the page's own pixels: with the rectangle
    // from 100 to 300, a pointer at 150 lies at a quarter of PAGE_PIXELS_WIDE.
    const double x = (browser.pointer->x - rect.x0) / (rect.x1 - rect.x0) * PAGE_PIXELS_WIDE;
    const double y = (browser.pointer->y - rect.y0) / (rect.y1 - rect.y0) * PAGE_PIXELS_HIGH;
    const double column = cell_coordinate(x, CELL_PIXELS_WIDE);
    const double row = cell_coordinate(y, CELL_PIXELS_HIGH);
    if (column >= links::PAGE_COLUMNS || row >= links::PAGE_ROWS) return std::nullopt;
    return PagePoint { { pixel_coordinate(x), pixel_coordinate(y) }, static_cast<std::uint8_t>(column),
        static_cast<std::uint8_t>(row) };
}

// The number goes up before the event is queued, so after the call `input_sequence` is the number
// of the event just sent. The callers that echo rely on this to tie their echoes to it.
void send(Browser& browser, PageKey target, Event event)
{
    ++browser.input_sequence;
    browser.push_output(Output::TerminalInput { target, browser.input_sequence, std::move(event) });
}

// Every character is well formed and not a control character.
bool printable(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded d = utf8::decode(text, at);
        if (!d.valid || utf8::is_control(d.code_point)) return false;
        at += d.length_bytes;
    }
    return true;
}

// Echoes the printable characters of a text sent with `sequence`, while the
// caret shows, echo is on and the echo room lasts. True when one was added.
bool echo(Browser& browser, std::string_view text, std::uint32_t sequence, std::uint64_t now_ms)
{
    if (!browser.typing || !browser.typing->caret_visible) return false;
    const typing::Caret& caret = browser.typing->caret;
    if (!(caret.flags & typing::ECHO)) return false;
    const bool masked = caret.flags & typing::MASKED;
    bool added = false;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded d = utf8::decode(text, at);
        // Steps on before the test below, since a skipped character must still advance the loop.
        at += d.length_bytes;
        if (!d.valid || utf8::is_control(d.code_point)) continue;
        // The room counts echoes still waiting from earlier input: with a width of 10 and 8
        // waiting, a text of 5 characters adds 2.
        if (browser.echoes.size() >= caret.width) break;
        browser.echoes.push_back({ now_ms, sequence, masked ? U'*' : d.code_point });
        added = true;
    }
    return added;
}

// One wheel axis in steps of 1/120 line, rounded half away from zero.
std::int32_t wheel_steps(double lines)
{
    // Half a line gives 60 steps, and 0.004 line gives 0. NaN is sorted out before the clamp,
    // which would pass it on to the conversion; infinite amounts end at the limits of the 32-bit
    // range.
    const double steps = std::round(lines * typing::WHEEL_STEPS_PER_LINE);
    if (std::isnan(steps)) return 0;
    return static_cast<std::int32_t>(std::clamp(steps, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
        static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Whether `a` comes at or before `b` in the wrapping sequence numbers.
bool not_after(std::uint32_t a, std::uint32_t b)
{
    // The difference is read as signed, so the order survives the wrap: 0xFFFFFFFF against 1 gives
    // -2 and comes before. This holds while the two numbers are less than 2^31 apart.
    return static_cast<std::int32_t>(a - b) <= 0;
}

} // namespace

// The one gate for all page input: the page the core named, if it is also the opened one and none
// of the editors, menus, panels and search fields tested here is in use. The terminal methods send
// nothing without it.
std::optional<PageKey> Browser::typing_target() const
{
    if (!typing || !typing->active) return std::nullopt;
    if (opened() != typing->page) return std::nullopt;
    if (address_field.editing || star.star_open || menus.menu_open || menus.step_list || menus.about_open
        || page_list.list_focus != 2)
        return std::nullopt;
    if (history.history_open || bookmarks.bookmarks_open || cookies_tab.cookie_search_focus
        || console.search_focus)
        return std::nullopt;
    if (settings_panel.settings_open) return std::nullopt;
    return typing->page;
}

void Browser::set_typing(std::optional<TypingState> message, std::uint64_t now_ms)
{
    // The old and new caret are compared while `typing` still holds the old state. The blink
    // restarts when the caret appears or changes, not on every message.
    const bool caret_shows = message && message->caret_visible;
    const bool caret_showed = typing && typing->caret_visible;
    if (caret_shows && (!caret_showed || typing->caret != message->caret)) blink_origin = now_ms;

    const bool typing_off = !message || !message->active;
    // One applied number confirms all input up to it: with 7 applied, the echoes of 5, 6 and 7 go
    // and those of 8 stay.
    if (message)
        std::erase_if(echoes, [&](const TypingEcho& e) { return not_after(e.sequence, message->applied); });
    // Without a message `typing_off` is already true, so the last test never reads an empty
    // optional.
    if (typing_off || !caret_shows || !(message->caret.flags & typing::ECHO)) echoes.clear();
    // The release of this press may never be sent, and a button left down would hold back every
    // later terminal_move.
    if (typing_off) button_down = false;

    typing = std::move(message);
    update_area();

    if (!typing || !typing->show_page || typing->page.channel != channel.number) return;
    const auto slot = interface_types::channel::page_index(typing->page.page);
    if (slot && *slot < channel.slots.size() && channel.slots[*slot].title) select_slot(*slot);
}

// Sends one key event and updates the echoes. The result tells whether the echoes changed, not
// whether the key was sent: a key without printable text goes out and still gives false.
bool Browser::terminal_key(std::uint8_t action, std::uint32_t kind, std::uint32_t code, std::uint8_t modifiers,
    std::optional<std::string_view> text, std::optional<std::uint32_t> base, std::uint64_t now_ms)
{
    const auto target = typing_target();
    if (!target) return false;
    std::optional<std::string_view> kept;
    if (text) {
        const std::string_view cut = utf8::cut(*text, typing::MAX_KEY_TEXT_BYTES);
        // Text goes along only when the whole cut piece is printable, the key is not being
        // released and no modifier but Shift is held; otherwise the key is sent without text.
        if (printable(cut) && action != typing::KEY_RELEASE && !(modifiers & typing::NOT_SHIFT_MODIFIERS))
            kept = cut;
    }
    if (action <= static_cast<std::uint8_t>(KeyAction::Release)) {
        Event::Key key { static_cast<KeyAction>(action), kind != 0, code, modifiers, std::nullopt, base };
        if (kept) key.text.emplace(*kept);
        send(*this, *target, Event { std::move(key) });
    } else {
        ++input_sequence; // the wire has no such key action: the number goes unused
    }
    // Backspace takes back the newest unconfirmed echo at once instead of waiting for the core.
    // With no echo left there is nothing to change on the page yet.
    if (action == typing::KEY_PRESS && kind != 0 && code == typing::BACKSPACE_CODE) {
        if (echoes.empty()) return false;
        echoes.pop_back();
        return true;
    }
    return kept && echo(*this, *kept, input_sequence, now_ms);
}

// Sends typed text without its malformed and control characters: a letter a, a line feed and a
// letter b go out as "ab". When nothing remains, no event is sent and no number is used. True
// means sent, even if nothing was echoed.
bool Browser::terminal_text(std::string_view text, std::uint64_t now_ms)
{
    const auto target = typing_target();
    if (!target || text.empty()) return false;
    const std::string_view cut = utf8::cut(text, typing::MAX_TEXT_BYTES);
    std::string cleaned;
    cleaned.reserve(cut.size());
    for (std::size_t at = 0; at < cut.size();) {
        const utf8::Decoded d = utf8::decode(cut, at);
        if (d.valid && !utf8::is_control(d.code_point)) cleaned.append(cut.substr(at, d.length_bytes));
        at += d.length_bytes;
    }
    if (cleaned.empty()) return false;
    send(*this, *target, Event { Event::Text { cleaned } });
    echo(*this, cleaned, input_sequence, now_ms);
    return true;
}

// Unlike typed text, a paste keeps its control characters, line breaks included, and is not
// echoed. It is only cut to the byte limit.
bool Browser::terminal_paste(std::string_view text)
{
    const auto target = typing_target();
    if (!target || text.empty()) return false;
    send(*this, *target, Event { Event::Paste { std::string(utf8::cut(text, typing::MAX_PASTE_BYTES)) } });
    return true;
}

bool Browser::terminal_compose(std::uint32_t caret, std::string_view text)
{
    const auto target = typing_target();
    if (!target) return false;
    const std::string_view cut = utf8::cut(text, typing::MAX_COMPOSE_BYTES);
    // Counts characters as the bytes that do not continue one, so a two-byte letter counts once.
    // The caret is a character position and is held to this count, since the cut may have
    // shortened the text. An empty text is sent too.
    const auto characters = static_cast<std::uint32_t>(
        std::ranges::count_if(cut, [](char byte) { return !utf8::is_continuation(byte); }));
    send(*this, *target, Event { Event::Compose { std::min(caret, characters), std::string(cut) } });
    return true;
}

bool Browser::terminal_wheel(std::uint64_t /*now_ms*/, double dx, double dy)
{
    if (command_held) return false;
    const auto point = typing_point(*this);
    if (!point) return false;
    const std::int32_t x_steps = wheel_steps(dx);
    const std::int32_t y_steps = wheel_steps(dy);
    if (x_steps == 0 && y_steps == 0) return false;
    // typing_point gives a point only when there is a target, so the optional read here holds a
    // value.
    send(*this, *typing_target(), Event { Event::Wheel { x_steps, y_steps, point->pointer() } });
    return true;
}

bool Browser::terminal_button(bool released)
{
    if (command_held) return false;
    const auto point = typing_point(*this);
    if (!point) return false;
    // A release goes out only after a press that was sent, so the channel gets no release on its
    // own.
    if (released) {
        if (!button_down) return false;
        button_down = false;
    } else {
        button_down = true;
    }
    send(*this, *typing_target(), Event { Event::Mouse {
        released ? MouseAction::Release : MouseAction::Press, 0, point->pointer() } });
    return true;
}

bool Browser::terminal_move()
{
    if (command_held || button_down || !typing) return false;
    const auto point = typing_point(*this);
    if (!point) return false;
    const auto page = open_links();
    // Moves are sent when the channel asked for all of them, or when the cell lies in an area of
    // the page's links that wants the pointer.
    const bool in_area = page && page->key == typing->page
        && page->links->in_pointer_area(point->column, point->row);
    if (!typing->pointer_moves && !in_area) return false;
    send(*this, typing->page, Event { Event::Mouse { MouseAction::Move, 0, point->pointer() } });
    return true;
}

bool Browser::on_typing_page() const
{
    return typing_point(*this).has_value();
}

// Reports the hovered control only when it differs from the last report. Leaving the old control
// is sent before entering the new one, with `true` marking the leave.
void Browser::report_typing_hover(const std::optional<links::Area>& control)
{
    const auto target = typing_target();
    std::optional<TypingHover> hovered;
    if (target && control && wall_map.wall.page_area && wall_map.wall.page_area->key == *target)
        hovered = TypingHover { *target, control->column, control->row };
    if (hovered == hover_reported) return;
    // A control on a page that no longer takes typing gets no leave event; its report is just
    // replaced below.
    if (hover_reported && target && hover_reported->page == *target)
        send(*this, *target, Event { Event::Hover { true, hover_reported->column, hover_reported->row } });
    if (hovered) send(*this, hovered->page, Event { Event::Hover { false, hovered->column, hovered->row } });
    hover_reported = hovered;
}

} // namespace interface_core::browser
