// The events of the interface's windows: the window's own (focus, close,
// resize, expose, the pointer leaving), keys, typed and composed text, the
// pointer and the wheel, each turned into operations of the window's model.
#include "brimtal_base/utf8.hpp"
#include "dock_menu/menus.hpp"
#include "interface/app.hpp"
#include "interface/model.hpp"
#include "interface/sdl_keys.hpp"
#include "interface_core/browser/draw/press.hpp"

#include <SDL2/SDL.h>
#include <array>
#include <cstdio>
#include <fmt/format.h>
#include <limits>

namespace brimtal_interface::app {

namespace {

using interface_core::browser::Key;
using interface_core::browser::pointer::LINE_PIXELS;
using keys::LogicalKey;
using protocol::interface::to_core::ToCore;

// The named keys the model takes, by their key value.
struct NamedKey {
    std::string_view name;
    Key::Kind kind;
};

constexpr NamedKey NAMED_KEYS[] {
    { "Enter", Key::Kind::Enter },
    { "Escape", Key::Kind::Escape },
    { "Backspace", Key::Kind::Backspace },
    { "Delete", Key::Kind::Delete },
    { "ArrowLeft", Key::Kind::Left },
    { "ArrowRight", Key::Kind::Right },
    { "ArrowUp", Key::Kind::Up },
    { "ArrowDown", Key::Kind::Down },
    { "Home", Key::Kind::Home },
    { "End", Key::Kind::End },
    { "Tab", Key::Kind::Tab },
};

constexpr std::array<std::string_view, 4> FASTEXT_KEYS { "F1", "F2", "F3", "F4" };

// The keys Linux browsers give the Window menu's Show Previous Tab and
// Show Next Tab, beside the menu's own Alt+Ctrl+arrows, which window
// managers often take for themselves: with Ctrl held (and Alt not), each
// chooses its item.
struct TabKey {
    std::string_view name;
    bool shift;
    std::int64_t tag;
};

constexpr TabKey TAB_KEYS[] {
    { "Tab", false, dock_menu::SHOW_NEXT_TAB_TAG },
    { "Tab", true, dock_menu::SHOW_PREVIOUS_TAB_TAG },
    { "PageDown", false, dock_menu::SHOW_NEXT_TAB_TAG },
    { "PageUp", false, dock_menu::SHOW_PREVIOUS_TAB_TAG },
};

// The key that toggles full screen on Linux, whatever the modifiers.
constexpr std::string_view FULL_SCREEN_KEY = "F11";
// The desktop's key for a window's menu.
constexpr std::string_view MENU_KEY = "F10";

bool is_named(const KeyEvent& event, std::string_view name)
{
    return event.logical.kind == LogicalKey::Kind::Named && event.logical.value == name;
}

// The menu item a tab key chooses with these modifiers; none for any other key.
const dock_menu::Item* tab_key_item(const LogicalKey& key, const keys::ModifierState& held)
{
    if (!held.command || held.option || key.kind != LogicalKey::Kind::Named) return nullptr;
    for (const auto& [name, shift, tag] : TAB_KEYS)
        if (key.value == name && held.shift == shift) return dock_menu::menu_item(tag);
    return nullptr;
}

// Whether a page that takes keys answered the wheel: 0 it took the turn,
// 1 it takes the wheel but the turn was too small to send, 2 no page takes it.
std::uint8_t page_wheel(interface_core::browser::Browser& browser, std::uint64_t now_ms, double dx, double dy)
{
    if (browser.terminal_wheel(now_ms, dx, dy)) return 0;
    return !browser.command_held && browser.on_typing_page() ? 1 : 2;
}

// A line count of a wheel turn below one line counts as one line.
double whole_line(double v)
{
    if (v != 0 && v > -1 && v < 1) return v < 0 ? -1.0 : 1.0;
    return v;
}

// The byte offset of the character at `index` of UTF-8 text; beyond the
// text when it has fewer characters.
std::size_t byte_of_character(std::string_view text, std::size_t index)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (brimtal_base::utf8::is_continuation(text[at])) continue;
        if (seen++ == index) return at;
    }
    return index == brimtal_base::utf8::character_count(text) ? text.size() : text.size() + 1;
}

// The text of a fixed SDL text field, up to its first NUL.
std::string_view text_of(const char* text, std::size_t capacity)
{
    std::size_t n = 0;
    while (n < capacity && text[n] != '\0')
        ++n;
    return { text, n };
}

} // namespace

void App::window_event(loop::EventLoop& loop, std::uint32_t window_id, const SDL_Event& event)
{
    const auto found = window_ids.find(window_id);
    if (found == window_ids.end()) return;
    const std::uint32_t number = found->second;
    if (!switch_window(number)) return;
    auto& browser = active->browser;

    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (active->fit_until != 0 && active->window) {
            // Its own size until then is the user's: only the frame, once
            // told, makes the window smaller.
            if (now() > active->fit_until || fit_new_window(active->window->window.get(), true))
                active->fit_until = 0;
        }
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_number = number;
            update_title();
            send_to_core(loop, ToCore { ToCore::Focus { true } });
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            send_to_core(loop, ToCore { ToCore::Focus { false } });
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (active->full_screen_applied && active->window) {
                const bool full
                    = (SDL_GetWindowFlags(active->window->window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
                if (full) {
                    active->full_screen_seen = true;
                } else if (active->full_screen_seen) {
                    // The system took the window out of full screen.
                    active->full_screen_applied.reset();
                    browser.leave_full_screen();
                    dock_menu::set_full_screen(false);
                    request_redraw();
                }
            }
            if (!active->full_screen_applied) report_geometry(loop);
            active->painter.full_redraw = true;
            request_redraw();
            return;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            // While the model's full screen is applied no geometry is reported.
            if (!active->full_screen_applied) report_geometry(loop);
            return;
        case SDL_WINDOWEVENT_SHOWN:
            // Shown is not yet on the screen: the system asks for the paint
            // with the expose that follows, and one frame answers both.
            active->painter.full_redraw = true;
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            // What the system shows again is painted whole.
            active->painter.full_redraw = true;
            request_redraw();
            return;
        case SDL_WINDOWEVENT_CLOSE:
            // The window stays open until the core closes it.
            send_to_core(loop, ToCore { ToCore::CloseWindow {} });
            return;
        case SDL_WINDOWEVENT_LEAVE:
            pointer_left();
            return;
        default:
            return;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& sym = event.key.keysym;
        modifiers = sdl_keys::modifiers(sym.mod);
        browser.command_held = modifiers.command;
        // A key's text is the text input that follows its press.
        SDL_Event next;
        std::optional<std::string_view> text;
        if (event.type == SDL_KEYDOWN
            && SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1
            && next.type == SDL_TEXTINPUT && next.text.windowID == window_id) {
            (void)SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
            text = text_of(next.text.text, sizeof next.text.text);
            if (text->empty()) text.reset();
        }
        std::array<char, 4> key_text {};
        const LogicalKey logical = sdl_keys::logical_key(sym.sym, (sym.mod & KMOD_NUM) != 0, key_text);
        key(loop,
            KeyEvent {
                .logical = logical,
                .plain = logical, // SDL's keycodes are the unmodified keys
                .physical = sdl_keys::physical_name(sym.scancode),
                .text = text,
                .pressed = event.type == SDL_KEYDOWN,
                .repeat = event.key.repeat != 0,
            });
        return;
    }
    case SDL_TEXTINPUT:
        // Text that followed no key press: the input method committed it.
        text_input(loop, text_of(event.text.text, sizeof event.text.text));
        return;
    case SDL_TEXTEDITING: {
        if (!browser.composes_for_channel()) return;
        const std::string_view text = text_of(event.edit.text, sizeof event.edit.text);
        const std::size_t at
            = byte_of_character(text, static_cast<std::size_t>(std::max(event.edit.start, 0)));
        if (ime_compose(loop, text, std::pair { at, at })) request_redraw();
        return;
    }
    case SDL_MOUSEMOTION:
        // SDL gives positions in logical pixels already.
        pointer_moved(loop, event.motion.x, event.motion.y);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pointer_button(loop, event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
        return;
    case SDL_MOUSEWHEEL: {
        // SDL's precise deltas are lines, turned back when the system flips them.
        const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        wheel(loop, WheelDelta { false, flip * event.wheel.preciseX, flip * event.wheel.preciseY });
        return;
    }
    default:
        return;
    }
}

// ---- keys ----

bool type_into_page(interface_core::browser::Browser& browser, const keys::KeyParts& parts, std::uint64_t now_ms)
{
    // A character key is kind 0 with the character as its code.
    const bool coded = std::holds_alternative<keys::KeyCode>(parts.key);
    const std::uint32_t code = coded ? std::get<keys::KeyCode>(parts.key).code
                                     : static_cast<std::uint32_t>(std::get<keys::KeyChar>(parts.key).character);
    std::optional<std::string_view> text;
    if (parts.text) text = *parts.text;
    std::optional<std::uint32_t> base;
    if (parts.base) base = static_cast<std::uint32_t>(*parts.base);
    return browser.terminal_key(parts.action, coded ? 1 : 0, code, parts.modifiers, text, base, now_ms);
}

void App::key(loop::EventLoop& loop, const KeyEvent& event)
{
    auto& browser = active->browser;
    const std::uint64_t at = now();
    // F11 (full screen) and F10 (the window's menu) are the shell's keys
    // even while a page takes keys.
    if (browser.typing_target() && !modifiers.command && !is_named(event, FULL_SCREEN_KEY)
        && !is_named(event, MENU_KEY)) {
        const std::uint8_t action = !event.pressed ? keys::RELEASE
            : event.repeat                         ? keys::REPEAT
                                                   : keys::PRESS;
        const auto parts
            = keys::parts(action, event.logical, event.plain, event.physical, event.text, modifiers);
        bool r = false;
        if (parts) {
            r = type_into_page(browser, *parts, at);
        } else if (event.pressed && !event.repeat && event.text) {
            r = browser.terminal_text(*event.text, at);
        }
        apply_outputs(loop);
        if (r) request_redraw();
        return;
    }
    if (!event.pressed) return;
    bool r = false;
    if (is_paste_shortcut(event)) {
        r = paste_into_terminal();
        apply_outputs(loop);
    } else {
        r = key_input(loop, event);
    }
    if (r) request_redraw();
}

bool App::key_input(loop::EventLoop& loop, const KeyEvent& event)
{
    auto& browser = active->browser;
    const std::uint64_t at = now();
    const LogicalKey& k = modifiers.command ? event.plain : event.logical;
    std::uint32_t word = 0;
    if (modifiers.shift) word |= interface_core::browser::SHIFT;
    if (modifiers.command) word |= interface_core::browser::COMMAND;
    if (modifiers.option) word |= interface_core::browser::OPTION;
    if (event.repeat) word |= interface_core::browser::REPEAT;

    const auto decide = [&]() -> bool {
        if (const dock_menu::Item* item = tab_key_item(k, modifiers)) {
            menu_item(loop, *item, at);
            return true;
        }
        if (k.kind == LogicalKey::Kind::Named) {
            for (std::size_t i = 0; i < FASTEXT_KEYS.size(); ++i)
                if (k.value == FASTEXT_KEYS[i]) return browser.fastext_key(static_cast<std::uint8_t>(i));
            for (const auto& [name, kind] : NAMED_KEYS)
                if (k.value == name) return browser.key(Key::of(kind), word, at);
            if (k.value == FULL_SCREEN_KEY) return browser.toggle_full_screen(at);
            if (k.value == MENU_KEY && !modifiers.command) {
                browser.menu_key();
                return true;
            }
            // Other named keys (Space among them) type their text.
        }
        if (!modifiers.command) return event.text && browser.key(Key::typed(*event.text), word, at);
        if (k.kind != LogicalKey::Kind::Character) return false;
        if (modifiers.shift || modifiers.option) return browser.key(Key::typed(k.value), word, at);
        // Cut, Copy and Paste take the plain letter in either case.
        if (k.value.size() == 1) {
            const char lowered = k.value[0] >= 'A' && k.value[0] <= 'Z'
                ? static_cast<char>(k.value[0] - 'A' + 'a')
                : k.value[0];
            if (lowered == 'c') return edit_action(dock_menu::EditAction::Copy);
            if (lowered == 'x') return edit_action(dock_menu::EditAction::Cut);
            if (lowered == 'v') return edit_action(dock_menu::EditAction::Paste);
        }
        return browser.key(Key::typed(k.value), word, at);
    };
    const bool r = decide();
    apply_outputs(loop);
    return r;
}

bool App::is_paste_shortcut(const KeyEvent& event) const
{
    return active->browser.typing_target().has_value() && modifiers.command
        && event.plain.kind == LogicalKey::Kind::Character
        && (event.plain.value == "v" || event.plain.value == "V");
}

// ---- text input ----

void App::text_input(loop::EventLoop& loop, std::string_view text)
{
    auto& browser = active->browser;
    const std::uint64_t at = now();
    bool r = false;
    if (browser.typing_target()) {
        r = browser.terminal_text(text, at);
        apply_outputs(loop);
    } else {
        r = type_committed_text(loop, text, at);
    }
    if (r) request_redraw();
}

bool App::ime_compose(
    loop::EventLoop& loop, std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor)
{
    const std::size_t position = cursor ? cursor->first : text.size();
    std::uint64_t count = 0;
    const bool on_boundary = position == text.size()
        || (position < text.size() && !brimtal_base::utf8::is_continuation(text[position]));
    if (on_boundary) count = brimtal_base::utf8::character_count(text.substr(0, position));
    const auto caret = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
    const bool r = active->browser.terminal_compose(caret, text);
    apply_outputs(loop);
    return r;
}

bool App::type_committed_text(loop::EventLoop& loop, std::string_view text, std::uint64_t now_ms)
{
    const bool r = active->browser.key(Key::typed(text), 0, now_ms);
    apply_outputs(loop);
    return r;
}

// ---- the pointer and the wheel ----

void App::pointer_moved(loop::EventLoop& loop, double x, double y)
{
    active->pointer_x = x;
    active->pointer_y = y;
    const bool r = active->browser.pointer_moved(now(), x, y);
    update_cursor();
    apply_outputs(loop);
    if (r) request_redraw();
}

void App::pointer_left()
{
    active->pointer_x = -1;
    active->pointer_y = -1;
    // The outputs wait for the next drain.
    if (active->browser.pointer_moved(now(), -1.0, -1.0)) request_redraw();
}

bool App::pointer_pressed(loop::EventLoop& loop, std::uint64_t now_ms)
{
    auto& browser = active->browser;
    bool r = false;
    if (modifiers.command && browser.new_tab_pressed())
        r = true;
    else
        r = browser.pointer_pressed(active->painter, modifiers.shift ? 1 : 0, now_ms);
    apply_outputs(loop);
    return r;
}

void App::pointer_button(loop::EventLoop& loop, std::uint8_t button, bool pressed)
{
    auto& browser = active->browser;
    switch (button) {
    case SDL_BUTTON_LEFT:
        if (pressed) {
            if (pointer_pressed(loop, now())) request_redraw();
        } else {
            (void)browser.pointer_released(now());
            apply_outputs(loop);
            request_redraw();
        }
        return;
    case SDL_BUTTON_RIGHT:
        if (!pressed) return;
        if (browser.secondary_pressed()) {
            apply_outputs(loop);
            request_redraw();
        } else {
            apply_outputs(loop);
        }
        return;
    case SDL_BUTTON_MIDDLE:
        if (!pressed) return;
        if (browser.middle_pressed()) {
            apply_outputs(loop);
            request_redraw();
        } else {
            apply_outputs(loop);
        }
        return;
    default:
        return;
    }
}

WheelTurn wheel_turn(WheelDelta delta, double scale)
{
    if (delta.pixels)
        return WheelTurn { delta.x / scale / LINE_PIXELS, -delta.y / scale / LINE_PIXELS, true,
            -delta.y / scale };
    return WheelTurn { whole_line(delta.x), -whole_line(delta.y), false, -delta.y };
}

void App::wheel(loop::EventLoop& loop, WheelDelta delta)
{
    auto& browser = active->browser;
    const std::uint64_t at = now();
    if (frame_trace) {
        const std::string line = fmt::format("brimtal-interface: at {} ms: wheel {} ({}, {})\n", at,
            delta.pixels ? "pixels" : "lines", delta.x, delta.y);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    const WheelTurn turn = wheel_turn(delta, scale_factor());
    const std::uint8_t taken = page_wheel(browser, at, turn.page_x, turn.page_y);
    bool scrolled = false;
    if (taken == 2)
        scrolled
            = turn.scroll_pixels ? browser.scroll_by(at, turn.scroll) : browser.wheel_lines(at, turn.scroll);
    if (taken == 0) apply_outputs(loop);
    if (scrolled) request_redraw();
}

} // namespace brimtal_interface::app
