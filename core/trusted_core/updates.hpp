// Page, link, control and typing updates toward the interface and the
// fetchers. Each goes to the interface's active window; a failed write is
// the operation's error, which ends the run.
#pragma once

#include "core/trusted_core/core.hpp"
#include "core/typing.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::trusted_core {

// A notice stays in the address strip this long.
inline constexpr std::chrono::seconds NOTICE_LIFETIME { 10 };
// The most sub-pages the page controls count.
inline constexpr std::size_t MAX_COUNTED_SUBPAGES = 64;

// A paced page image of the channel, with its links; the first tab of the
// active window that shows the channel and waits for a visit has it
// recorded.
[[nodiscard]] Done send_frame(Core& core, std::uint32_t channel, std::uint16_t page, std::uint32_t version,
    std::vector<std::uint8_t> bytes);
// The links of one page again, decided for the address of the tab that
// shows the channel (`find_channel_tab`) at `elapsed_ms` of the core's
// clock; then the destination under the pointer when it changed.
[[nodiscard]] Done send_page_links(links::Links& links, Telling& telling, const session::Session& session,
    std::uint64_t elapsed_ms, std::uint32_t channel, std::uint16_t page);
// The links of every page the links model holds for the channel.
[[nodiscard]] Done send_channel_links(links::Links& links, Telling& telling, const session::Session& session,
    std::uint64_t elapsed_ms, std::uint32_t channel);
// The page controls of the page in view, only when they differ from those
// last sent (`sent`, updated). Runs after every frame and allocates nothing.
[[nodiscard]] Done send_controls(ControlsRecord& sent, Telling& telling, const DecoderView& view,
    const SubpageLists& lists, const links::Links& links);
// The controls of the page in view as the core sees them now: the view last
// sent to a decoder, the sub-page lists the decoders reported and the
// page's fastext keys.
[[nodiscard]] ControlsRecord controls_record(
    const DecoderView& view, const SubpageLists& lists, const links::Links& links);
// One update of the hyperlinks to the active window.
[[nodiscard]] Done send_hyperlinks(
    Telling& telling, protocol::interface::to_interface::HyperlinkUpdate update);
// Whether the channel has listed or sent the page: the pages the window
// can show.
[[nodiscard]] bool has_page(const session::tab::ChannelRecord& record, std::uint16_t page);
// A page that can no longer come: the channel's local source was read to
// its end without it.
[[nodiscard]] bool never_comes(const session::tab::ChannelRecord& record, std::uint16_t page);
// The words for such a page: "Page 199 is not in this channel".
[[nodiscard]] std::string not_in_channel(std::uint16_t page);
// Shows a page of the channel: at once when it is there, else as it comes;
// the view is told when it can no longer come.
[[nodiscard]] Done send_show(Telling& telling, const session::tab::ChannelRecord& record, std::uint16_t page);
// After the active tab changed: no pages, prompt or pointing in the links
// model and the window; the active tab's aliases and the page its entry
// names.
[[nodiscard]] Done reset_links(links::Links& links, Telling& telling, const session::Session& session);
// The sub-page titles of the active tab's channel.
[[nodiscard]] Done send_contents(Telling& telling, const session::Session& session);
// The active tab's strip with the strip's notice while it lasts at `now`.
[[nodiscard]] ToInterface::Strip strip_with_notice(
    const session::Session& session, const std::optional<StripNotice>& notice, Instant now);
// What the typing model produced: input for fetchers, states for the interface.
[[nodiscard]] Done deliver_typing(Core& core, typing::Sends sends);
// What the typing model produced for a child's report of the channel: the
// input for fetchers at once, and the target page's typing state told at
// the pace of the images (`tell_paced`). A report's sends hold no state
// but the target's.
[[nodiscard]] Done deliver_reported_typing(
    Core& core, std::uint32_t channel, bool shown, typing::Sends sends);
// The console lines the interface has not had yet, for the active tab's
// channel; the console keeps what it sent.
[[nodiscard]] Done send_console_updates(
    console::Console& console, Telling& telling, const session::Session& session);

// The tab of the active window, else of the other windows, that shows the
// channel first; none when that tab has no current entry.
[[nodiscard]] const session::tab::Tab* find_channel_tab(
    const session::Session& session, std::uint32_t channel);
// The first tab of the active window that shows the channel and waits for
// its visit to be recorded.
[[nodiscard]] std::optional<std::size_t> image_visit_tab(
    const session::Session& session, std::uint32_t channel);

} // namespace brimtal::trusted_core
