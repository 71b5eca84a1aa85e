// Moving a tab from page to page and from channel to channel on the user's
// behalf, the page controls of the shown page, and the core's record of
// which page the interface shows and which view each decoder renders.
#pragma once

#include "core/links/links.hpp"
#include "core/session/session.hpp"
#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_core.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brimtal::trusted_core {

using brimtal_base::page::PageKey;

// The notice when one more tab would pass session::MAX_TABS.
inline constexpr std::string_view TOO_MANY_TABS = "At most 64 tabs are open at once";

// Acts on an answer of the link model; `request` names who asked, for the log.
[[nodiscard]] Done follow(Core& core, links::Outcome&& answer, links::follow::Request request);
// A click on a cell of a page image.
[[nodiscard]] Done follow_click(Core& core, const links::follow::Cell& cell);
// A start-page bookmark chosen on the start page: its page is shown, then
// its address asked for and followed.
[[nodiscard]] Done open_start_page_bookmark(Core& core, PageKey key);
// The page the interface now shows in the active tab (none: no page).
[[nodiscard]] Done page_shown(Core& core, std::optional<PageKey> key);
// The pages of the active channel the interface shows at once.
[[nodiscard]] Done pages_visible(Core& core, std::uint32_t channel, std::span<const PageKey> keys);
// A press or release on a page element, or none to release what is pressed.
[[nodiscard]] Done press_areas(Core& core, const std::optional<links::Press>& press);
// A window of the interface gained or lost the focus.
[[nodiscard]] Done focus_changed(Core& core, bool focused);
// `ToCore::Reload` (no control) or one of `ToCore::PageControl`.
[[nodiscard]] Done page_control(
    Core& core, const std::optional<protocol::interface::to_core::PageControl>& control);
// The sub-code one step from `current` in the list; none when the list
// holds fewer than two.
[[nodiscard]] std::optional<std::uint16_t> next_subcode(
    std::span<const std::uint16_t> list, std::uint16_t current, bool forward);
// The view stepped away from a page of the active tab still to come: the
// step that led to it is taken back in the session, so no word that it is
// not in the channel follows, a sub-page chosen for it is dropped from
// `pending_view`, and the strip (with `notice` while it lasts at `now`) and
// the tab row say where the tab is.
[[nodiscard]] Done end_wait(session::Session& session, std::optional<PendingView>& pending_view,
    Telling& telling, const std::optional<StripNotice>& notice, Instant now, PageKey key);
// After `Session::go`.
[[nodiscard]] Done after_step(Core& core, const session::Moved& moved);
// Reloads the active tab and, when it reloaded, shows it.
[[nodiscard]] Done reload_and_show(Core& core);
// What came of a web address handed to the system web browser: the line
// for standard error and the console, and on a failure the window's word
// that no web browser could be opened.
[[nodiscard]] Done web_opened(Telling& telling, const event::WebOpened& opening);
// An address the user typed, in the active tab.
[[nodiscard]] Done open_address(Core& core, std::string_view text);
// A new tab with the home address, made active.
[[nodiscard]] Done new_tab(Core& core);

} // namespace brimtal::trusted_core
