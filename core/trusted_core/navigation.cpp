/*
 * Carries the user's navigation through to the session, the window and the channel's decoder. A
 * click, a start page bookmark or a Fastext key becomes an answer of core.links, which follow
 * turns into a prompt, another channel, a web hand-over or a page of the same channel. page_shown
 * takes the other direction: it records what is on screen in shown_page and decoder_view and moves
 * typing, pressed areas, sound and the decoder along. page_control then acts on that recorded
 * view. A sub-code chosen ahead of its page waits in pending_view until page_shown moves the view
 * on.
 */
#include "core/trusted_core/navigation.hpp"

#include "brimtal_base/try.hpp"
#include "core/calendar.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/keyboard_link.hpp"
#include "core/trusted_core/readers.hpp"
#include "core/trusted_core/run.hpp"
#include "core/trusted_core/showing.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/updates.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace brimtal::trusted_core {

namespace {

using protocol::interface::to_interface::HyperlinkUpdate;
namespace to_core = protocol::interface::to_core;

// Shown in place of a link's text when the hand-over fails; the reason itself goes to the console
// line.
inline constexpr std::string_view NO_WEB_BROWSER = "Could not open your web browser";
// The pointing kind of a web address.
inline constexpr std::uint8_t POINTING_WEB = 3;

// Console lines about the active tab go to its channel when the tab is
// private (so they leave with it), else to the core's own log.
std::optional<std::uint32_t> private_channel(const session::Session& session)
{
    const session::tab::Tab* tab = session.active_tab();
    if (!tab || !tab->is_private) return std::nullopt;
    return tab->record.number;
}

// The active tab's strip, with the strip's notice while it lasts at `now`.
Done send_strip(
    Telling& telling, const session::Session& session, const std::optional<StripNotice>& notice, Instant now)
{
    return telling.to_window(ToInterface { strip_with_notice(session, notice, now) });
}

// The prompt of the page's form, or none to take it away.
Done send_prompt(Telling& telling, std::optional<HyperlinkUpdate::PromptBody> prompt)
{
    return telling.to_window(ToInterface {
        ToInterface::Hyperlinks { HyperlinkUpdate { HyperlinkUpdate::Prompt { std::move(prompt) } } } });
}

// The view of a page with the given sub-code and flags, for the channel's decoder.
protocol::decoder::ToDecoder view_message(
    std::uint16_t page, std::optional<std::uint16_t> subcode, ViewFlags flags)
{
    // Without a sub-code the decoder goes back to the page's newest sub-page.
    return protocol::decoder::ToDecoder { protocol::decoder::to::View {
        .page = page, .reveal = flags.reveal, .hold = flags.hold, .mix = flags.mix, .subcode = subcode } };
}

// A web address handed over now from the page shown, not yet answered;
// `channel` is where its lines go (a private tab's channel, else none).
event::WebOpened web_opening(
    const std::string& address, const ShownPage& shown, std::optional<std::uint32_t> channel)
{
    // Stays empty when no page is shown. The page is printed in hexadecimal and the channel in
    // decimal, so page 0x1AF of channel 12 reads "page 1AF of channel 12".
    std::string source;
    if (shown.shown) source = fmt::format("page {:X} of channel {}", shown.page, shown.channel);
    return event::WebOpened { .address = address,
        .source = std::move(source),
        .seconds = calendar::utc_now(),
        .channel = channel,
        .opened = {} };
}

// A web address to the system web browser, through the broker (none: this
// core starts nothing). The launcher's opener may take its time to say how
// it went: its answer then comes as an event of the loop.
Done open_web(Telling& telling, Broker* broker, const EventSender& events, event::WebOpened opening)
{
    // The prompt goes first, so it is gone from the window whichever way the hand-over ends.
    TRY(send_prompt(telling, std::nullopt));
    // A missing broker is returned as an error, while an opener that fails is reported by
    // web_opened and counts as handled.
    if (!broker) return std::unexpected(std::string("no broker: this trusted core starts nothing"));
    auto asked = broker->ask_open_web(opening.address);
    if (!asked) {
        opening.opened = std::unexpected(std::move(asked.error()));
        return web_opened(telling, opening);
    }
    // No reply to wait for: opened still holds the success it was made with, so web_opened logs
    // the hand-over.
    if (!*asked) return web_opened(telling, opening);
    // The closure keeps its own copy of the opening, since this function returns before the reply
    // comes; it is mutable so that the result can be written into that copy before it is moved
    // into the event.
    await_later(std::move(**asked), events, [opening](auto reply) mutable {
        opening.opened = confine::broker::client::web_opened_of(std::move(reply));
        return CoreEvent { std::move(opening) };
    });
    return {};
}

} // namespace

// Tells how a hand-over ended, whether known at once or later. A failure makes a limited warning
// and puts fixed words where the window shows a pointed link; a success makes a console line
// alone. The channel was settled when the link was followed, so a private tab's line still goes to
// its channel if another tab is active by the time the answer comes.
Done web_opened(Telling& telling, const event::WebOpened& opening)
{
    if (!opening.opened) {
        telling.report_limited(Refusal::WebNotOpened, opening.channel, ConsoleLevel::Warning,
            fmt::format("{}: {}", opening.address, opening.opened.error()));
        return telling.to_window(ToInterface { ToInterface::Hyperlinks {
            HyperlinkUpdate { HyperlinkUpdate::Pointing { HyperlinkUpdate::Destination {
                .link_kind = POINTING_WEB, .text = std::string(NO_WEB_BROWSER) } } } } });
    }
    telling.report(opening.channel, ConsoleLevel::Information,
        fmt::format("handed {} to the web browser, from {}, at {} seconds past 1970", opening.address,
            opening.source, opening.seconds));
    return {};
}

namespace {

// Another page of the active tab's channel.
Done open_page(Core& core, std::uint16_t page)
{
    const session::tab::Tab* tab = core.session.active_tab();
    if (!tab) return {};
    const std::uint32_t channel = tab->record.number;
    // Checked before never_comes, so asking again for the current page is not refused here even if
    // it can no longer come.
    const session::tab::Entry* entry = tab->current_entry();
    // The page of the current entry again: the tab reloads, unless the
    // view still waits for the page, and goes on waiting.
    if (entry && entry->address.page == page)
        return has_page(tab->record, page) ? reload_and_show(core) : send_show(core, tab->record, page);
    // A page that has not come yet is a step like any other: the view waits
    // for it. Only a page that can no longer come (its recording was read
    // to its end without it) would be a step that leads nowhere: none is
    // made, and the address field says why.
    if (never_comes(tab->record, page)) {
        // A Fastext key may have set a pending view for this page just before; as no step is made,
        // it must not linger and be applied at some later showing.
        if (core.pending_view && core.pending_view->page == page) core.pending_view.reset();
        return notice(core, Refusal::PageNotInChannel, not_in_channel(page));
    }
    // A step from a page still to come takes the place of the step that
    // led to it (the session takes that step back): the view waits for
    // that page no longer.
    const ShownPage& shown = core.shown_page;
    // A page number means something within its own channel alone, so a page still on screen from
    // another tab's channel is not passed as the one left.
    const std::optional<std::uint16_t> left
        = shown.shown && shown.channel == channel ? std::optional(shown.page) : std::nullopt;
    // The session's change counter tells whether the step altered anything: the strip is sent
    // again just in that case, while the page is asked for either way.
    const std::uint64_t changes = core.session.changes;
    (void)core.session.go_to_page(page, left);
    if (core.session.changes != changes) TRY(send_strip(core, core.session, core.strip_notice, core.now()));
    return send_show(core, tab->record, page);
}

} // namespace

// Carries out what core.links answered. A refused link is no error to the caller: it makes at most
// a warning line and returns success. Errors come back from opening a channel, from the web
// hand-over and from sending.
Done follow(Core& core, links::Outcome&& answer, links::follow::Request request)
{
    if (!answer) {
        if (auto line = links::follow::not_followed_line(request, answer.error()))
            core.report_limited(Refusal::NotFollowed, std::nullopt, ConsoleLevel::Warning, *line);
        return {};
    }
    // The value is moved into the visit, so a branch may move the texts out of its outcome; the
    // answer must not be read afterwards.
    return std::visit(
        [&](auto&& outcome) -> Done {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, links::follow::Follow::Prompt>) {
                return send_prompt(core,
                    HyperlinkUpdate::PromptBody { .number = outcome.id,
                        .kind = outcome.kind,
                        .flags = static_cast<std::uint8_t>(outcome.secure ? 1 : 0),
                        .text = std::move(outcome.text) });
            } else if constexpr (std::is_same_v<Outcome, links::follow::Follow::Channel>) {
                const session::tab::Tab* tab = core.session.active_tab();
                const session::tab::Entry* entry = tab ? tab->current_entry() : nullptr;
                // From the start page the session takes the address as text through a call of its
                // own; from other entries, or with no entry, it takes the parsed address.
                auto opened = entry && entry->address.is_start_page()
                    ? core.session.open_from_start_page(outcome.address.text)
                    : core.session.open(outcome.address);
                if (!opened) return std::unexpected(std::move(opened.error()));
                return show_active_tab(core);
            } else if constexpr (std::is_same_v<Outcome, links::follow::Follow::Web>) {
                return open_web(core, core.broker.get(), core.events,
                    web_opening(outcome.address, core.shown_page, private_channel(core.session)));
            } else {
                // Makes a new kind of outcome fail to compile here instead of being opened as a
                // page.
                static_assert(std::is_same_v<Outcome, links::follow::Follow::Page>);
                return open_page(core, outcome.page);
            }
        },
        std::move(answer->value));
}

Done follow_click(Core& core, const links::follow::Cell& cell)
{
    auto answer = core.links.click(cell, active_channel(core.session), core.elapsed_ms());
    return follow(core, std::move(answer), links::follow::Request::Click);
}

// Shows the start page's page first, so that shown_page and core.links.shown are up to date before
// the links are asked. A page without a bookmark, or one whose address does not parse, ends there
// quietly. Otherwise the bookmark takes the same way through follow as a clicked link.
Done open_start_page_bookmark(Core& core, PageKey key)
{
    TRY(page_shown(core, key));
    const std::optional<std::string> bookmark = core.session.start_page_bookmark(key.channel, key.page);
    if (!bookmark) return {};
    auto address = address::parse(*bookmark);
    if (!address) return {};
    const links::destination::Destination destination { links::destination::Destination::Channel {
        std::move(*address) } };
    auto answer = core.links.ask(destination, core.elapsed_ms());
    return follow(core, std::move(answer), links::follow::Request::StartPageBookmark);
}

Done page_shown(Core& core, std::optional<PageKey> key)
{
    const std::optional<std::uint32_t> channel = active_channel(core.session);
    ShownPage& shown = core.shown_page;
    // A key of a channel that is no longer the active one counts as no page shown, so a late
    // message from a tab just left cannot bring its page back. With no active tab the channel is
    // recorded as 0.
    if (key && channel && key->channel == *channel)
        shown = { .shown = true, .channel = key->channel, .page = key->page };
    else
        shown = { .shown = false, .channel = channel.value_or(0), .page = 0 };

    std::optional<typing::PageRef> typing_page;
    std::optional<std::pair<std::uint32_t, std::uint16_t>> hearing_page;
    if (shown.shown) {
        core.session.page_seen(shown.page);
        typing_page = typing::PageRef { shown.channel, shown.page };
        hearing_page = std::pair { shown.channel, shown.page };
        core.links.shown = PageKey { shown.channel, shown.page };
    } else {
        core.links.shown.reset();
    }
    // Typing, pressed areas and sound are told on every call, also when the same page is shown
    // again; the comparison further down spares the decoder's view alone.
    TRY(deliver_typing(core, core.typing.opened(channel, typing_page, typing_ms(core.elapsed_ms()))));
    TRY(press_areas(core, std::nullopt));
    if (auto sound = core.hearing.open(channel, hearing_page)) {
        std::array<SoundOutput, 1> outputs { SoundOutput { std::move(*sound) } };
        core.deliver_sound(outputs);
    }

    DecoderView& view = core.decoder_view;
    // The same page shown again keeps its sub-code and flags, and a pending view goes on waiting.
    if (view.active && shown.shown && view.channel == shown.channel && view.page == shown.page) return {};
    // Undoes the view on the channel and page it was sent for, before the fields below are
    // overwritten. Where no view was sent, the decoder has nothing to undo.
    if (view.active && view.subcode_sent) {
        // The page left shows its newest sub-page again, without flags.
        feed_decoder(core.channels, core.sleep, view.channel, view_message(view.flags_page, std::nullopt, {}));
        view.subcode_sent = false;
    }
    if (!view.active && !shown.shown) return {};
    view.active = shown.shown;
    view.channel = shown.channel;
    view.page = shown.page;

    // Taken out whether it fits or not, so a choice for a page the user did not reach is dropped.
    // Waiting for sub-code 3 of page 0x150, a move to 0x150 sends that sub-code; a move to 0x151
    // forgets it.
    const std::optional<PendingView> pending = std::exchange(core.pending_view, std::nullopt);
    if (shown.shown && pending && pending->channel == shown.channel && pending->page == shown.page) {
        view.subcode = pending->subcode;
        view.subcode_sent = true;
        view.flags = {};
        view.flags_page = shown.page;
        feed_decoder(core.channels, core.sleep, shown.channel, view_message(shown.page, pending->subcode, {}));
    }
    return send_controls(core.sent_controls, core, core.decoder_view, core.subpage_lists, core.links);
}

// Narrows what is kept per page (links, sub-page lists, frames) to the channel's visible pages and
// tells its decoder which they are. Keys of other channels are left out; if none remain, the
// decoder still gets the empty list.
Done pages_visible(Core& core, std::uint32_t channel, std::span<const PageKey> keys)
{
    std::vector<PageKey> kept;
    kept.reserve(keys.size());
    for (const PageKey& key : keys)
        if (key.channel == channel) kept.push_back(key);
    core.links.retain(kept);
    const DecoderView& view = core.decoder_view;
    std::erase_if(core.subpage_lists, [&](const auto& item) {
        const auto& [list_channel, page] = item.first;
        // The page in view keeps its list even when it is not among the visible ones, since
        // stepping through sub-pages in page_control reads it.
        if (view.active && list_channel == view.channel && page == view.page) return false;
        return std::ranges::find(kept, PageKey { list_channel, page }) == kept.end();
    });
    core.frames.set_visible(kept);
    std::vector<std::uint16_t> pages;
    pages.reserve(kept.size());
    for (const PageKey& key : kept)
        pages.push_back(key.page);
    core.visible_pages.pages = pages;
    core.visible_pages.told = channel;
    feed_decoder(core.channels, core.sleep, channel,
        protocol::decoder::ToDecoder { protocol::decoder::to::Pages { std::move(pages) } });
    return {};
}

Done press_areas(Core& core, const std::optional<links::Press>& press)
{
    // No press at all releases whatever is shown pressed.
    const links::PressChanges changes = core.links.light(press.value_or(links::Press {}));
    // Sent to the channel in the change's own key rather than to the active one, so that a release
    // reaches the decoder of a tab just left.
    for (const links::Press& change : changes) {
        std::optional<protocol::decoder::to::PressedArea> area;
        if (change.area)
            area = protocol::decoder::to::PressedArea { .area = change.area->area,
                .pressed = static_cast<std::uint8_t>(change.area->pressed ? 1 : 0) };
        feed_decoder(core.channels, core.sleep, change.key.channel,
            protocol::decoder::ToDecoder {
                protocol::decoder::to::Press { .page = change.key.page, .area = area } });
    }
    return {};
}

Done focus_changed(Core& core, bool focused)
{
    core.links.unfocused = !focused;
    return deliver_typing(core, core.typing.focused(focused, typing_ms(core.elapsed_ms())));
}

// Steps through the list in its given order and wraps at both ends: in {1, 2, 3}, forward from 3
// gives 1 and back from 1 gives 3. A current sub-code that is not listed is treated as the first,
// so from 9 forward gives 2 and back gives 3. Fewer than two entries leave nowhere to step.
std::optional<std::uint16_t> next_subcode(
    std::span<const std::uint16_t> list, std::uint16_t current, bool forward)
{
    if (list.size() < 2) return std::nullopt;
    const auto found = std::ranges::find(list, current);
    if (forward) {
        if (found == list.end()) return list[1];
        const auto next = std::next(found);
        return next == list.end() ? list.front() : *next;
    }
    if (found == list.end() || found == list.begin()) return list.back();
    return *std::prev(found);
}

// Applies a page key or sub-page choice to the view; no control at all means reload. A chosen
// sub-page is handled before the check for an active view, because it may name a page still to be
// shown.
Done page_control(Core& core, const std::optional<to_core::PageControl>& control)
{
    if (!control) return reload_and_show(core);
    const std::optional<std::uint32_t> channel = active_channel(core.session);
    DecoderView& view = core.decoder_view;

    if (const auto* chosen = std::get_if<to_core::PageControl::SubPage>(&control->value)) {
        if (!channel) return {};
        if (!(view.active && view.channel == *channel && view.page == chosen->page)) {
            // The page is not in view yet, so the choice is kept for page_shown, replacing an
            // earlier one that still waits.
            core.pending_view = PendingView { *channel, chosen->page, chosen->subcode };
            return {};
        }
        // Reveal, hold and mix survive a change of sub-page within one page, but flags set on
        // another page do not carry over.
        if (view.flags_page != chosen->page) view.flags = {};
        view.subcode = chosen->subcode;
        view.subcode_sent = true;
        view.flags_page = chosen->page;
        feed_decoder(core.channels, core.sleep, *channel, view_message(chosen->page, view.subcode, view.flags));
        return send_controls(core.sent_controls, core, core.decoder_view, core.subpage_lists, core.links);
    }

    if (!view.active) return {};
    if (const auto* fastext = std::get_if<to_core::PageControl::Fastext>(&control->value)) {
        auto answer = core.links.fastext(fastext->key, channel, core.elapsed_ms());
        if (answer) {
            // Noted before follow, which moves the answer away and may drop the pending view again
            // if the page can no longer come.
            if (const auto* page = std::get_if<links::follow::Follow::Page>(&answer->value);
                page && page->subcode)
                core.pending_view = PendingView { view.channel, page->page, page->subcode };
        }
        return follow(core, std::move(answer), links::follow::Request::FastextKey);
    }
    // Sub-code and flags left from an earlier page are not a base to toggle from. With reveal on
    // at page 0x100, moving to 0x101 clears subcode_sent, so the next Reveal there starts from no
    // flags and turns reveal on instead of off.
    const bool fresh = !view.subcode_sent || view.flags_page != view.page;
    std::optional<std::uint16_t> subcode = fresh ? std::nullopt : view.subcode;
    ViewFlags flags = fresh ? ViewFlags {} : view.flags;

    const bool changed = std::visit(
        [&](const auto& kind) -> bool {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, to_core::PageControl::Reveal>) {
                flags.reveal = !flags.reveal;
            } else if constexpr (std::is_same_v<Kind, to_core::PageControl::Hold>) {
                flags.hold = !flags.hold;
            } else if constexpr (std::is_same_v<Kind, to_core::PageControl::Mix>) {
                flags.mix = !flags.mix;
            } else if constexpr (std::is_same_v<Kind, to_core::PageControl::Step>) {
                const auto list = core.subpage_lists.find({ view.channel, view.page });
                if (list == core.subpage_lists.end()) return false;
                // Before any sub-code was chosen, the step starts from the one the list says is
                // shown: with {1, 2, 3} and 2 shown, forward picks 3.
                const std::uint16_t current = subcode.value_or(list->second.shown);
                const auto next = next_subcode(list->second.subcodes, current, kind.forward);
                if (!next) return false;
                subcode = next;
            } else if constexpr (std::is_same_v<Kind, to_core::PageControl::Latest>) {
                // Drops the chosen sub-code but leaves the flags as they are.
                subcode.reset();
            } else {
                return false;
            }
            return true;
        },
        control->value);

    // A step with no list or nowhere to go leaves the view untouched and sends nothing.
    if (!changed) return {};
    view.subcode = subcode;
    view.subcode_sent = true;
    view.flags = flags;
    view.flags_page = view.page;
    // One message carries the sub-code and all flags together, so toggling a flag has to repeat
    // the sub-code chosen before, or the page would fall back to its newest.
    feed_decoder(core.channels, core.sleep, view.channel, view_message(view.page, subcode, flags));
    return send_controls(core.sent_controls, core, core.decoder_view, core.subpage_lists, core.links);
}

Done end_wait(session::Session& session, std::optional<PendingView>& pending_view, Telling& telling,
    const std::optional<StripNotice>& notice, Instant now, PageKey key)
{
    const session::tab::Tab* tab = session.active_tab();
    // The page may have come on its way here: the user left it all the same.
    if (!tab || tab->record.number != key.channel) return {};
    // The session decides whether there is a step to take back; if not, rows, strip and pending
    // view stay as they are.
    if (!session.take_back_step(key.page)) return {};
    if (pending_view && pending_view->page == key.page) pending_view.reset();
    TRY(telling.to_window(ToInterface { tab_rows(session) }));
    return send_strip(telling, session, notice, now);
}

// Shows the outcome of a step the session has already made. Another channel needs the whole tab
// shown again; within the channel the strip is sent, and a page is asked for if the step names
// one. Other results change nothing on screen.
Done after_step(Core& core, const session::Moved& moved)
{
    if (std::holds_alternative<session::Moved::OtherChannel>(moved.result)) return show_active_tab(core);
    const auto* within = std::get_if<session::Moved::WithinChannel>(&moved.result);
    if (!within) return {};
    TRY(send_strip(core, core.session, core.strip_notice, core.now()));
    const session::tab::Tab* tab = core.session.active_tab();
    if (!within->page || !tab) return {};
    return send_show(core, tab->record, *within->page);
}

Done reload_and_show(Core& core)
{
    if (!core.session.reload()) return {};
    return show_active_tab(core);
}

Done open_address(Core& core, std::string_view text)
{
    // A refusal is told at the address field too, where the text was typed;
    // the tab shown again below carries it, and its strip tells the field
    // to keep the text for correcting. Later strips show the notice alone.
    auto opened = core.session.open_text(text, true);
    if (!opened) {
        // Reported before the notice is made, as the notice moves the error text out.
        core.report_limited(
            Refusal::AddressRefused, private_channel(core.session), ConsoleLevel::Warning, opened.error());
        core.strip_notice = StripNotice { std::move(opened.error()), later(core.now(), NOTICE_LIFETIME), true };
    }
    // Runs after success and refusal alike: it shows the opened address or brings the notice to
    // the window.
    const Done shown = show_active_tab(core);
    // Cleared even if the showing failed, and checked again because the notice may be gone by
    // then.
    if (!opened && core.strip_notice) core.strip_notice->refuses_typed = false;
    return shown;
}

Done new_tab(Core& core)
{
    // Checked before anything is opened, so at the limit the session stays unchanged and the user
    // gets a notice.
    if (core.session.tab_count() >= session::MAX_TABS) return notice(core, Refusal::TooManyTabs, TOO_MANY_TABS);
    TRY(open_home(core.session, core.settings.home));
    return show_active_tab(core);
}

} // namespace brimtal::trusted_core
