// The browser model's outputs leave for the core or act on the window; the
// edit actions and the clipboard.
#include "brimtal_base/utf8.hpp"
#include "dock_menu/menus.hpp"
#include "interface/app.hpp"
#include "interface/model.hpp"
#include "interface/outputs.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_stdinc.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace brimtal_interface::app {

namespace {

using interface_core::browser::output::Output;
using interface_core::browser::output::WindowAction;
using protocol::interface::to_core::ToCore;

// How far up and left of the drop point a torn-off tab's window starts.
constexpr double TEAR_OFF_OFFSET = 20;

// Converts a coordinate to a 32-bit integer without an out-of-range cast, which the language
// leaves undefined. 2.5 gives 3, -2.5 gives -3, and 1e12 gives the largest 32-bit value.
std::int32_t saturating_i32(double v)
{
    // NaN compares false with both limits below, so it would reach the cast if it were not taken
    // out first.
    if (std::isnan(v)) return 0;
    const double rounded = std::round(v); // half away from zero
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// Both parts must match: page 7 of channel 1 and page 7 of channel 2 are different pages.
bool same_key(const interface_core::canvas::PageKey& a, const interface_core::canvas::PageKey& b)
{
    return a.channel == b.channel && a.page == b.page;
}

// The look a page press asks for, as the trace shows it.
std::string look_text(const Output::PagePressed& p)
{
    // States 0 and 1 both light the area and differ only in the pressed flag; anything higher is
    // traced as no look at all.
    if (p.state > 1) return "None";
    return fmt::format("Lit {{ key: PageKey {{ channel: {}, page: {} }}, area: Area {{ row: {}, column: {}, "
                       "width: {}, height: {} }}, pressed: {} }}",
        p.page.channel, p.page.page, p.row, p.column, p.width, p.height, p.state == 1);
}

// The inner position of a window in screen coordinates and its scale. SDL
// gives positions in the desktop's logical pixels already: scale 1.
struct Placement {
    double x = 0;
    double y = 0;
    double scale = 1;
};

// Empty while the state has no window, so callers skip it rather than take 0, 0 for a real
// position.
std::optional<Placement> placement_of(const WindowState& state)
{
    if (!state.window) return std::nullopt;
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(state.window->window.get(), &x, &y);
    return Placement { static_cast<double>(x), static_cast<double>(y), 1.0 };
}

} // namespace

// Places the new window so that the drop point falls 20 to the right of and below its corner: a
// drop at 300, 200 gives a window at 280, 180. The size is the one last reported for the window
// the tab leaves, or 1 x 1 when there was no report. The result is never full screen, and is empty
// when the geometry is not plausible.
std::optional<WindowGeometry> torn_off_geometry(
    double screen_x, double screen_y, const std::optional<WindowGeometry>& reported)
{
    const WindowGeometry g {
        .x = saturating_i32(screen_x - TEAR_OFF_OFFSET),
        .y = saturating_i32(screen_y - TEAR_OFF_OFFSET),
        .width = reported ? reported->width : 1,
        .height = reported ? reported->height : 1,
        .full_screen = false,
    };
    if (!g.is_plausible()) return std::nullopt;
    return g;
}

// Brings the window in line with its model, then drains the model's queue in order. The event
// handlers call this after they change the model, and redraw after a frame.
void App::apply_outputs(loop::EventLoop& loop)
{
    apply_full_screen();
    trace_about();
    update_cursor();
    active->browser.check_wait();
    draining.clear();
    // The swap leaves the model an empty queue, so an output added while these are applied waits
    // for the next drain and cannot disturb the loop. It also lets the two vectors reuse their
    // storage.
    std::swap(draining, active->browser.outputs);
    for (auto& output : draining)
        apply_output(loop, std::move(output));
    draining.clear();

    // Read after the outputs have been applied, and compared with what the core was last told. Two
    // empty values count as the same; a page that opens, changes or closes sends one message, the
    // last with an empty value.
    const auto opened = active->browser.opened();
    const bool same = opened.has_value() == active->reported_opened.has_value()
        && (!opened || same_key(*opened, *active->reported_opened));
    if (same) return;
    active->reported_opened = opened;
    send_to_core(loop, ToCore { ToCore::PageOption { opened } });
}

// The trace tells when the window's about card opens, with its lines.
void App::trace_about()
{
    const bool open = active->browser.menus.about_open;
    if (open == active->about_traced) return;
    // Noted even when tracing is off, so the state stays in step and each opening is traced at
    // most once.
    active->about_traced = open;
    if (!open || !frame_trace) return;
    const auto& update = active->browser.settings_panel.update;
    std::string text = dock_menu::about_text(update ? update->version : std::string_view {}, COPYRIGHT);
    std::ranges::replace(text, '\n', '|');
    const std::string line = fmt::format("brimtal-interface: at {} ms: about box: {}\n", now(), text);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// full_screen_applied is empty while the model's full screen is not applied. Otherwise it holds
// whether the window was already full screen beforehand, which decides if leaving must change the
// window.
void App::apply_full_screen()
{
    const bool wants = active->browser.screen.full_screen != interface_core::browser::WINDOWED;
    // Nothing to do when the wish is already applied. Without a window nothing is recorded, so a
    // later call can still apply it.
    if (wants == active->full_screen_applied.has_value() || !active->window) return;
    SDL_Window* window = active->window->window.get();
    if (wants) {
        const bool was = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (!was) (void)SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        active->full_screen_applied = was;
        // A size event that finds the window not full screen counts as the system leaving it only
        // once full screen has been seen. Starting from the earlier state keeps an event from
        // before the switch from cancelling it.
        active->full_screen_seen = was;
    } else {
        // Only a full screen the shell made is left again.
        if (!*active->full_screen_applied) (void)SDL_SetWindowFullscreen(window, 0);
        // Once this is empty, size and move events report the window's geometry again.
        active->full_screen_applied.reset();
    }
    dock_menu::set_full_screen(wants);
}

// Branches that return deal with the output wholly here. The others do their local part and fall
// through, so the output is also offered to the core.
void App::apply_output(loop::EventLoop& loop, Output&& output)
{
    if (const auto* visible = std::get_if<Output::Visible>(&output.value)) {
        prune_pages(visible->pages);
        if (frame_trace) {
            std::string line = fmt::format("brimtal-interface: at {} ms: pages in view:", now());
            for (const auto& key : visible->pages)
                fmt::format_to(std::back_inserter(line), " {:X}", key.page);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    } else if (const auto* tear = std::get_if<Output::TearOffTab>(&output.value)) {
        tear_off(loop, *tear);
        return;
    } else if (const auto* window = std::get_if<Output::Window>(&output.value)) {
        // Close falls through to the message below, since the core closes the window.
        if (window->action != WindowAction::Close) {
            window_action(window->action);
            return;
        }
    } else if (std::holds_alternative<Output::Quit>(output.value)) {
        dock_menu::choose_menu_bar_item(dock_menu::QUIT_TAG);
        return;
    } else if (const auto* editing = std::get_if<Output::Editing>(&output.value)) {
        active->ime_forced = editing->editing;
        allow_ime();
    } else if (const auto* ended = std::get_if<Output::EndWait>(&output.value)) {
        if (frame_trace) {
            const std::string line
                = fmt::format("brimtal-interface: at {} ms: no longer waiting for page {:X} of channel {}\n", now(),
                    ended->page.page, ended->page.channel);
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    } else if (const auto* pressed = std::get_if<Output::PagePressed>(&output.value)) {
        if (frame_trace) {
            const std::string line = fmt::format(
                "brimtal-interface: at {} ms: look asked for: {}\n", now(), look_text(*pressed));
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    }
    // The pointers taken above look into this output, so their use has to end before it is moved
    // away. Some outputs may yield no message.
    auto message = outputs::message_for(std::move(output), active->active_tab);
    if (message) send_to_core(loop, *message);
}

// Drops what is held for pages outside the list, in the painter and in held_frames alike. An empty
// list drops every held frame.
void App::prune_pages(std::span<const interface_core::canvas::PageKey> keep)
{
    const auto kept = [&](const interface_core::canvas::PageKey& key) {
        return std::ranges::any_of(keep, [&](const auto& k) { return same_key(k, key); });
    };
    active->painter.prune(keep);
    std::erase_if(active->held_frames, [&](const auto& entry) { return !kept(entry.first); });
}

// Turns the drop point into screen coordinates, then looks for a parked window with a tab place
// there. With the window at 400, 300, a drop at 50, 10 is 450, 310 on the screen, which is 20, 10
// inside a window at 430, 300. If none takes it, the tab gets a window of its own.
void App::tear_off(loop::EventLoop& loop, const Output::TearOffTab& tear)
{
    // The message carries the tab's index in one byte; a larger one would be cut to a different
    // tab.
    if (tear.index > outputs::MAX_BYTE) return;
    const auto own = placement_of(*active);
    if (!own) return;
    const double screen_x = tear.x + own->x / own->scale;
    const double screen_y = tear.y + own->y / own->scale;
    const auto tab = static_cast<std::uint8_t>(tear.index);
    for (const auto& [number, state] : parked) {
        const auto there = placement_of(*state);
        if (!there) continue;
        const auto place = state->browser.tab_place_at(
            screen_x - there->x / there->scale, screen_y - there->y / there->scale);
        if (!place) continue;
        // This comes before the count of tabs is checked, so even a window's only tab can move to
        // another window.
        send_to_core(loop,
            ToCore { ToCore::TabToNewWindow {
                tab, number, static_cast<std::uint8_t>(std::min<std::size_t>(*place, outputs::MAX_BYTE)) } });
        return;
    }
    if (active->tab_rows.size() < 2) return; // a window's only tab stays
    // Kept for the window the core is about to ask for, and so set before the message leaves. The
    // message has 0 where the case above names a window.
    next_window_geometry = torn_off_geometry(screen_x, screen_y, active->reported_geometry);
    send_to_core(loop, ToCore { ToCore::TabToNewWindow { tab, 0, 0 } });
}

void App::window_action(WindowAction action)
{
    if (!active->window) return;
    SDL_Window* window = active->window->window.get();
    switch (action) {
    case WindowAction::Maximise:
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0)
            SDL_RestoreWindow(window);
        else
            SDL_MaximizeWindow(window);
        return;
    case WindowAction::Minimise:
        SDL_MinimizeWindow(window);
        return;
    case WindowAction::Drag:
        return; // the system's decorations move the window
    case WindowAction::Close:
        return; // sent to the core, which closes the window
    }
}

// ---- edit actions and the clipboard ----

bool App::edit_action(dock_menu::EditAction action)
{
    using dock_menu::EditAction;
    auto& browser = active->browser;
    const std::uint64_t at = now();
    switch (action) {
    case EditAction::Cut: {
        auto text = browser.selected_text();
        // The text must reach the clipboard before it is removed, so a failed write leaves the
        // selection in place.
        if (!text || !set_clipboard_text(std::move(*text))) return false;
        return browser.cut(at).has_value();
    }
    case EditAction::Copy: {
        auto text = browser.selected_text();
        if (text) (void)set_clipboard_text(std::move(*text));
        // Copying changes nothing on the screen, and the result tells the key handler whether to
        // redraw.
        return false;
    }
    case EditAction::Paste: {
        const auto text = clipboard_text();
        if (!text) return false;
        // A page that takes keys gets the paste; otherwise it goes to the browser's own text
        // input.
        if (browser.typing_target()) return browser.terminal_paste(*text);
        return browser.paste_text(*text, at);
    }
    case EditAction::SelectAll:
        // Sent as the Command+A key press, so the menu item and the key share one path in the
        // model.
        return browser.key(interface_core::browser::Key::typed("a"), interface_core::browser::COMMAND, at);
    }
    std::unreachable();
}

// Run before each use of the clipboard. A failure is not remembered, so a later call tries again.
bool App::open_clipboard()
{
    if (clipboard) return true;
    // SDL's clipboard is there while its video runs.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    clipboard = Clipboard {};
    return true;
}

// Empty when the clipboard is unavailable, has no text or gives an empty one, so callers need not
// test for an empty string.
std::optional<std::string> App::clipboard_text()
{
    if (!open_clipboard()) return std::nullopt;
    if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (raw == nullptr) return std::nullopt;
    // The string takes its own copy, limited to CLIPBOARD_LIMIT_BYTES, before SDL's buffer is
    // freed.
    std::string text(brimtal_base::utf8::cut(raw, CLIPBOARD_LIMIT_BYTES));
    SDL_free(raw);
    if (text.empty()) return std::nullopt; // SDL gives an empty text on failure
    return text;
}

bool App::set_clipboard_text(std::string text)
{
    if (!open_clipboard()) return false;
    return SDL_SetClipboardText(text.c_str()) == 0;
}

// Leaves the outputs to its caller: key() applies them after this returns and redraws if the
// result is true.
bool App::paste_into_terminal()
{
    const auto text = clipboard_text();
    if (!text) return false;
    return active->browser.terminal_paste(*text);
}

} // namespace brimtal_interface::app
