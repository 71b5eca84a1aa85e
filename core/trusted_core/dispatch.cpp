/*
 * Turns each request of the interface into calls on the core's helpers and settles what
 * housekeeping follows. on_interface visits the message with Dispatch; a typical handler acts
 * first and hands the result to `then`, which passes an error up or runs the chosen follow-up.
 * Handlers work on the session's active window, so a SelectWindow has to arrive before a request
 * meant for another window. An outcome is an error, true, or a false that comes from close_window
 * and is handed on unchanged.
 */
#include "core/trusted_core/dispatch.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/try.hpp"
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/keyboard_link.hpp"
#include "core/trusted_core/navigation.hpp"
#include "core/trusted_core/run.hpp"
#include "core/trusted_core/settings_requests.hpp"
#include "core/trusted_core/session_keeping.hpp"
#include "core/trusted_core/showing.hpp"
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/updater_link.hpp"
#include "core/trusted_core/updates.hpp"
#include "core/trusted_core/windows.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace brimtal::trusted_core {

namespace {

using protocol::interface::to_core::ToCore;
using protocol::interface::to_interface::HyperlinkUpdate;

// The number is written into the text, while move_tab tests session::MAX_PARKED_WINDOWS: a change
// of that limit has to be made here too.
inline constexpr std::string_view TOO_MANY_WINDOWS = "At most 16 windows are open at once";
inline constexpr std::string_view PRIVATE_MOVE = "A tab cannot move between a private window and another";

// What follows a request: visits, the private cookie jar and the session
// file (the most), the session file alone, or nothing.
enum class After : std::uint8_t { Epilogue, KeepSession, Nothing };

// Visits come first: if recording them fails, TRY returns the error and neither the private jar
// nor the session file is touched.
RequestOutcome epilogue(Core& core)
{
    TRY(record_ready_visits(core));
    // One private tab left is enough to keep the jar open. The test is made anew at each epilogue,
    // so no handler has to track which private tab was the last.
    if (!any_private_tab(core.session)) core.cookies.close_private();
    keep_session(
        core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session, core.settings_folder);
    return true;
}

// The action has already run when this is called, since `done` is its result. An error therefore
// skips the housekeeping altogether, and success is answered with true, never false.
RequestOutcome then(Core& core, Done done, After after)
{
    if (!done) return std::unexpected(std::move(done.error()));
    switch (after) {
    case After::Epilogue:
        return epilogue(core);
    case After::KeepSession:
        keep_session(
            core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session, core.settings_folder);
        return true;
    case After::Nothing:
        return true;
    }
    // The switch names every enumerator, so this return is reached only by a value outside them.
    return true;
}

// An update whose prompt is nullopt is what takes the prompt away in the interface. It is sent
// both when the user refuses a prompt and when another window is selected.
Done send_prompt_closed(Core& core)
{
    return send_hyperlinks(core, HyperlinkUpdate { HyperlinkUpdate::Prompt { std::nullopt } });
}

// The window just made tells the interface to open it, without the
// window-number announcement: the interface does not know the number yet.
Done open_window(Core& core, std::uint32_t number)
{
    return core.send_to_interface(
        ToInterface { ToInterface::OpenWindow { .window = number, .geometry = {} } });
}

// The old window's view is parked and the new window opened in the interface.
Done opened_window(Core& core, std::uint32_t old, std::uint32_t number)
{
    // `old` must have been read before session.new_window ran, because by now the session's active
    // window is the new one.
    park_view(core.parked_views, core.frames, core.visible_pages, old);
    return open_window(core, number);
}

// The first state of a window the interface has not been sent since a setting changed.
Done select_known(Core& core, std::uint32_t number)
{
    // A prompt does not outlive a change of window. It is forgotten, and the interface told,
    // before select_window changes the active window; selecting the window already active leaves
    // it alone.
    if (number != core.session.window && core.links.forget_prompt()) TRY(send_prompt_closed(core));
    const bool known
        = select_window(core.session, core.parked_views, core.frames, core.visible_pages, number);
    // Set anew at each selection: an unknown number makes on_interface drop the requests that
    // follow, until a SelectWindow names a known window.
    core.unknown_window = !known;
    // The erase both tests and clears: a window still pending gets the full state below once, and
    // its next selection finds nothing to erase and sends nothing. For an unknown window the erase
    // is not reached, so its entry stays.
    if (!known || core.pending_windows.erase(number) == 0) return {};
    TRY(core.send_to_window(ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) }));
    TRY(send_bar(core.library, core.session.bookmarks, core.settings, core));
    TRY(send_settings(core.sound, core, core.settings, core.settings_message));
    TRY(update_notice(core.update, core, core.settings.updates));
    return core.send_to_window(ToInterface { remote_message(core.settings.remote) });
}

// The tab limit is tested before anything changes. A refusal is told by a notice and counts as
// success unless sending the notice fails, so the session is still kept afterwards.
Done new_window(Core& core, bool is_private)
{
    if (core.session.tab_count() >= session::MAX_TABS) return notice(core, Refusal::TooManyTabs, TOO_MANY_TABS);
    // Read now, because session.new_window below makes the new window the active one and the old
    // number is needed to park its view.
    const std::uint32_t old = core.session.window;
    auto number = core.session.new_window(is_private);
    if (!number) return notice(core, Refusal::WindowRefused, number.error());
    TRY(opened_window(core, old, *number));
    TRY(open_home(core.session, core.settings.home));
    return send_window_state(core);
}

// Moves tab `place` of the active window to `target` in window `number`
// (0: a new window); the target window stays active.
RequestOutcome move_tab(Core& core, std::uint8_t place, std::uint8_t target, std::uint32_t number)
{
    // The session's calls act on the active window, so the move switches windows as it goes: take
    // the tab from the source, insert it in the destination, return to the source to close or
    // redraw it, then end on the destination.
    session::Session& session = core.session;
    const std::uint32_t source = session.window;
    if (number == source) return true;
    // Tested before the tab is taken, so a refusal leaves the source window as it was. Only a new
    // window adds to the count; a move into an existing one skips this test.
    if (number == 0 && session.windows.size() >= session::MAX_PARKED_WINDOWS) {
        TRY(notice(core, Refusal::WindowRefused, TOO_MANY_WINDOWS));
        return true;
    }
    if (number != 0) {
        // session.windows holds the parked windows, and the active one was ruled out above. A
        // number found in neither place is ignored without a notice.
        const auto parked = std::ranges::find(session.windows, number, &session::windows::Window::number);
        if (parked == session.windows.end()) return true;
        // A tab has to stay in a window of its own kind. An existing window must match here, and a
        // new one is made with the source's is_private below.
        if (parked->is_private != session.is_private) {
            TRY(notice(core, Refusal::WindowRefused, PRIVATE_MOVE));
            return true;
        }
    }
    // The decoder last told of visible pages gets an empty list, and `told` is cleared in the same
    // step, so no channel counts as told while the tab is between windows.
    if (const std::optional<std::uint32_t> told = std::exchange(core.visible_pages.told, std::nullopt))
        feed_decoder(core.channels, core.sleep, *told,
            protocol::decoder::ToDecoder { protocol::decoder::to::Pages {} });
    // From here until insert_tab this local variable holds the tab, so the refusal of a new window
    // below has to put it back. A `place` without a tab ends the move.
    std::optional<session::tab::Tab> tab = session.take_tab(place);
    if (!tab) return true;

    std::uint32_t destination = number;
    if (number != 0) {
        (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, number);
        // The insertion follows select_window because it works on the active window. The
        // selection's result can be ignored, as `number` was found among the parked windows above.
        session.insert_tab(std::move(*tab), target);
        TRY(show_active_tab(core));
    } else {
        auto made = session.new_window(session.is_private);
        if (!made) {
            // No window was made, so the source is still active and the tab returns to the place
            // it was taken from.
            session.insert_tab(std::move(*tab), place);
            TRY(notice(core, Refusal::WindowRefused, made.error()));
            return true;
        }
        // Replaces the 0 of the request, so that the last selection in this function can come back
        // to the new window.
        destination = *made;
        TRY(opened_window(core, source, destination));
        // `target` counts only for an existing window; in a new one the tab takes place 0.
        session.insert_tab(std::move(*tab), 0);
        TRY(send_window_state(core));
    }

    (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, source);
    // The source is active again here, as close_window and show_active_tab need. If it held one
    // tab, the move has emptied it and it is closed; if it held three, the two left are kept and
    // its active tab is shown.
    if (session.tabs.empty()) {
        const RequestOutcome closed = close_window(core);
        // An error or a false from close_window goes straight to the caller, and the destination
        // is not selected again.
        if (!closed || !*closed) return closed;
    } else {
        TRY(show_active_tab(core));
    }
    (void)select_window(core.session, core.parked_views, core.frames, core.visible_pages, destination);
    return true;
}

// Has one overload for each kind of request and lives only for one visit. It holds nothing but the
// core, so whatever must last from one request to the next belongs in Core.
struct Dispatch {
    Core& core;

    RequestOutcome operator()(ToCore::Visible&& visible) const
    {
        const session::tab::Tab* tab = core.session.active_tab();
        // Without an active tab there is no channel to credit the pages to, so the report is
        // dropped, and the epilogue with it.
        if (!tab) return true;
        return then(core, pages_visible(core, tab->record.number, visible.pages), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::FollowLink&& link) const
    {
        // The image version travels with the cell, so the click is judged against the image it was
        // made on and not just the page number.
        const links::follow::Cell cell { .key = link.point.page,
            .version = link.point.image_version,
            .column = link.point.cell.column,
            .row = link.point.cell.row };
        return then(core, follow_click(core, cell), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::SelectTab&& select) const
    {
        // The place comes from the interface and may be past the end: with three tabs, 0 to 2 are
        // accepted and 3 changes nothing. The epilogue still runs.
        if (select.tab >= core.session.tabs.size()) return epilogue(core);
        // Choosing the tab that is already active notes no change in the session, yet the tab is
        // shown again below.
        if (core.session.active != select.tab) core.session.note_change();
        core.session.active = select.tab;
        return then(core, show_active_tab(core), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::CloseTab&& close) const
    {
        if (!core.session.close_tab(close.tab)) return epilogue(core);
        // Returned as it is instead of through `then`, which would turn a false from close_window
        // into true.
        if (core.session.tabs.empty()) return close_window(core);
        TRY(show_active_tab(core));
        return then(core,
            send_history_page(core.library, core.history, core.session, core.broker.get(), core),
            After::Epilogue);
    }
    // tab_strip_change takes the whole ToCore, so these kinds are wrapped into one again before
    // they are passed on.
    RequestOutcome operator()(ToCore::PlaceTab&& message) const { return strip_change(ToCore { message }); }
    RequestOutcome operator()(ToCore::MuteTab&& message) const { return strip_change(ToCore { message }); }
    RequestOutcome operator()(ToCore::MuteAll&& message) const { return strip_change(ToCore { message }); }
    RequestOutcome operator()(ToCore::NewTab&&) const { return then(core, new_tab(core), After::Epilogue); }
    RequestOutcome operator()(ToCore::PageOption&& option) const
    {
        // A page option that is a bookmark of the start page opens that bookmark. Any other page,
        // and an option without a page, goes to page_shown.
        if (option.page && core.session.start_page_bookmark(option.page->channel, option.page->page))
            return then(core, open_start_page_bookmark(core, *option.page), After::Epilogue);
        return then(core, page_shown(core, option.page), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::PointAt&& point) const
    {
        // Pointing at nothing is passed on as well: an empty cell goes to the links, and an update
        // is sent even when no destination came back.
        std::optional<links::follow::Cell> cell;
        if (point.point)
            cell = links::follow::Cell { .key = point.point->page,
                .version = point.point->image_version,
                .column = point.point->cell.column,
                .row = point.point->cell.row };
        std::optional<links::follow::Pointing> pointing = core.links.point(cell);
        std::optional<HyperlinkUpdate::Destination> destination;
        if (pointing)
            destination = HyperlinkUpdate::Destination { .link_kind = pointing->kind,
                .text = std::move(pointing->text) };
        return then(core,
            send_hyperlinks(core, HyperlinkUpdate { HyperlinkUpdate::Pointing { std::move(destination) } }),
            After::Epilogue);
    }
    RequestOutcome operator()(ToCore::PagePressed&& pressed) const
    {
        // A missing press still reaches press_areas, as nullopt, so it hears when nothing is
        // pressed any more.
        std::optional<links::Press> press;
        if (pressed.press)
            press = links::Press { .key = pressed.press->page,
                .area
                = links::PressedArea { .area = pressed.press->area, .pressed = pressed.press->pressed } };
        return then(core, press_areas(core, press), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::OpenPage&& open) const
    {
        std::optional<links::follow::ImageRef> typed_on;
        if (open.chosen_on)
            typed_on = links::follow::ImageRef { .key = open.chosen_on->page,
                .version = open.chosen_on->image_version };
        const session::tab::Tab* tab = core.session.active_tab();
        const std::optional<std::uint32_t> channel
            = tab ? std::optional<std::uint32_t>(tab->record.number) : std::nullopt;
        // The links decide what the typed number leads to, and follow carries the answer out, told
        // by its Request where it came from. PromptAccept takes the same two steps with confirm.
        auto answer = core.links.typed(open.page, typed_on, channel, core.elapsed_ms());
        return then(
            core, follow(core, std::move(answer), links::follow::Request::TypedPage), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::Focus&& focus) const
    {
        return then(core, focus_changed(core, focus.focused), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::Editing&& message) const { return typing_request(std::move(message)); }
    RequestOutcome operator()(ToCore::TerminalInput&& message) const { return typing_request(std::move(message)); }
    RequestOutcome operator()(ToCore::PhonePanel&& message) const { return typing_request(std::move(message)); }
    RequestOutcome operator()(ToCore::PhoneFinish&& message) const { return typing_request(std::move(message)); }
    RequestOutcome operator()(ToCore::OpenAddress&& open) const
    {
        return then(core, open_address(core, open.text), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::Back&&) const { return step(false); }
    RequestOutcome operator()(ToCore::Forward&&) const { return step(true); }
    RequestOutcome operator()(ToCore::StarPressed&&) const
    {
        return then(core, on_star_pressed(core), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::Home&&) const
    {
        const std::string& home = core.settings.home;
        // A home address that cannot be opened is only reported; the tab that is active is then
        // shown as usual.
        if (auto opened = core.session.open_text(home, false); !opened)
            core.report_limited(Refusal::AddressRefused, std::nullopt, ConsoleLevel::Warning,
                fmt::format("{}: {}", home, opened.error()));
        return then(core, show_active_tab(core), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::Reload&&) const
    {
        // A reload is a page control with no control named.
        return then(core, page_control(core, std::nullopt), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::PageControl&& control) const
    {
        return then(core, page_control(core, control.control), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::EndWait&& ended) const
    {
        return then(core,
            end_wait(core.session, core.pending_view, core, core.strip_notice, core.now(), ended.page),
            After::Epilogue);
    }
    RequestOutcome operator()(ToCore::SettingChange&& change) const
    {
        return then(core, change_setting(core, change.change), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::FirstFrame&&) const
    {
        // Only the first frame sets the time; later ones leave it as it is.
        if (!core.update.interface_ready) core.update.interface_ready = core.now();
        return epilogue(core);
    }
    RequestOutcome operator()(ToCore::InstallUpdate&&) const
    {
        // Comes before update_notice, so that the notice tells the state this call leaves behind.
        download_offered(core.update);
        return then(core, update_notice(core.update, core, core.settings.updates), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::ConsoleShown&& shown) const
    {
        core.console.set_shown(shown.shown);
        return then(core, send_console_updates(core.console, core, core.session), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::PromptAccept&& accept) const
    {
        auto answer = core.links.confirm(accept.prompt, core.elapsed_ms());
        return then(
            core, follow(core, std::move(answer), links::follow::Request::Confirmation), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::PromptRefuse&& refuse) const
    {
        // When the links do not cancel the given prompt, the interface is not told to close one.
        if (!core.links.cancel(refuse.prompt)) return epilogue(core);
        return then(core, send_prompt_closed(core), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::HistoryRequest&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::BookmarkRequest&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::StarRequest&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::BarRequest&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::AddressTyped&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::OpenSuggestion&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::StepList&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::GoSteps&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::NewPrivateTab&& m) const { return library_request(std::move(m)); }
    RequestOutcome operator()(ToCore::Geometry&& geometry) const
    {
        // The geometry is only noted here, with the window's number and the time, as pending.
        note_geometry(core.pending_geometry, core.session.window, core.now(), geometry.window);
        return epilogue(core);
    }
    RequestOutcome operator()(ToCore::CookiesRequest&& cookies) const
    {
        return then(core, on_cookies_request(core, std::move(cookies.request)), After::Epilogue);
    }
    RequestOutcome operator()(ToCore::SelectWindow&& select) const
    {
        // Selecting a window does no work on visits, the jar or the session file; the next request
        // that ends in the epilogue does it.
        return then(core, select_known(core, select.window), After::Nothing);
    }
    RequestOutcome operator()(ToCore::NewWindow&& window) const
    {
        return then(core, new_window(core, window.private_window), After::KeepSession);
    }
    RequestOutcome operator()(ToCore::TabToNewWindow&& move) const
    {
        // The message's `tab` is move_tab's `place`, and its `place` is the `target`. The compiler
        // would not notice the two being swapped.
        const RequestOutcome moved = move_tab(core, move.tab, move.place, move.window);
        // The session is kept only after a true; an error or a false from closing the emptied
        // source goes back without it.
        if (moved && *moved)
            keep_session(core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session,
                core.settings_folder);
        return moved;
    }
    RequestOutcome operator()(ToCore::CloseWindow&&) const
    {
        const RequestOutcome closed = close_window(core);
        // Tests for an error only, unlike TabToNewWindow: the session is kept even when
        // close_window answers false.
        if (closed)
            keep_session(core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session,
                core.settings_folder);
        return closed;
    }

    RequestOutcome strip_change(const ToCore& message) const
    {
        return then(core, tab_strip_change(core, message), After::Epilogue);
    }
    RequestOutcome step(bool forward) const
    {
        // Moves exactly one entry; after_step gets what came of it, also when there was nowhere to
        // go.
        const session::Moved moved = core.session.go(forward, 1);
        return then(core, after_step(core, moved), After::Epilogue);
    }
    template <typename Request> RequestOutcome typing_request(Request&& message) const
    {
        return then(core, start_keyboard(core, KeyboardRequest { std::forward<Request>(message) }), After::Epilogue);
    }
    template <typename Request> RequestOutcome library_request(Request&& request) const
    {
        // Moves from `request` whatever was passed, so callers have to hand over an rvalue, as the
        // handlers above do.
        return then(core, on_library_request(core, LibraryRequest { std::move(request) }), After::Epilogue);
    }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<Dispatch, decltype(ToCore::value)>);

} // namespace

RequestOutcome on_interface(Core& core, ToCore&& message)
{
    // With no known window selected, the active window is not the one the interface means, so
    // anything but a new selection is dropped, without the epilogue.
    if (core.unknown_window && !std::holds_alternative<ToCore::SelectWindow>(message.value)) return true;
    return std::visit(Dispatch { core }, std::move(message.value));
}

} // namespace brimtal::trusted_core
