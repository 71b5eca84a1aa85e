/*
 * Turns the core's state into messages for the active window: the strip, typing, controls, links,
 * page images, contents and console lines; typed input goes to the channel's fetcher instead. A
 * new page image passes through send_frame, which tells the page's links and the pointed
 * destination before the image and records the visit after it. A failed write to the window ends
 * the call at once, so its later steps do not happen. Controls are compared with the record last
 * sent, and a strip notice is kept with its expiry so that strips built meanwhile still show it.
 */
#include "core/trusted_core/updates.hpp"

#include "brimtal_base/try.hpp"
#include "core/links/messages.hpp"
#include "core/session/every_tab.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/timers.hpp"
#include "interface_types/channel.hpp"
#include "interface_types/controls.hpp"
#include "interface_types/flags.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <utility>

namespace brimtal::trusted_core {

namespace {

using protocol::interface::to_interface::HyperlinkUpdate;
namespace to_interface = protocol::interface::to_interface;

namespace flags = interface_types::flags;

// A chosen sub-page's place in its list is known only below this.
constexpr std::size_t CHOSEN_INDEXES = 256;

// The controls' switches in the order of the record's flags.
constexpr std::array<std::uint8_t, 3> CONTROL_SWITCHES { interface_types::controls::REVEAL,
    interface_types::controls::HOLD, interface_types::controls::MIX };

std::uint8_t bit(bool on, std::uint8_t mask)
{
    return on ? mask : 0;
}

ToInterface::Strip strip_message(const session::Strip& strip)
{
    return ToInterface::Strip {
        .flags = static_cast<std::uint8_t>(bit(strip.secure, flags::STRIP_SECURE)
            | bit(strip.can_go_back, flags::STRIP_CAN_GO_BACK)
            | bit(strip.can_go_forward, flags::STRIP_CAN_GO_FORWARD)
            | bit(strip.bookmarked, flags::STRIP_BOOKMARKED) | bit(strip.local_file, flags::STRIP_LOCAL_FILE)
            | bit(strip.start_page, flags::STRIP_START_PAGE) | bit(strip.is_private, flags::STRIP_PRIVATE)),
        .title = strip.name,
        .address = strip.address,
        .notice = strip.notice,
        .certificate_problem = strip.certificate_problem,
    };
}

ToInterface::Typing typing_message(const typing::TypingState& state)
{
    // The `subcode` field carries the latency here, and TYPING_LATENCY tells a measured 0 ms from
    // no measurement, which also gives 0.
    ToInterface::Typing message {
        .page = { state.channel, state.page },
        .switches = static_cast<std::uint8_t>(bit(state.takes_keys, to_interface::TYPING_TAKES_KEYS)
            | bit(state.fetcher_flag, to_interface::TYPING_POINTER_MOVES)
            | bit(state.latency_ms.has_value(), to_interface::TYPING_LATENCY)
            | bit(state.refused, to_interface::TYPING_REFUSED)),
        .cursor = std::nullopt,
        .acknowledged = state.acked_intent,
        .subcode = state.latency_ms.value_or(0),
        .second_page = state.cursor_page,
    };
    if (state.cursor) message.cursor = protocol::interface::to_interface::TypingCursor {
            .row = state.cursor->row, .column = state.cursor->column, .width = state.cursor->width,
            .flags = state.cursor->flags,
        };
    return message;
}

ToInterface::Controls controls_message(const ControlsRecord& record)
{
    ToInterface::Controls message {};
    // The flags and CONTROL_SWITCHES share one order: flags of true, false, true give REVEAL and
    // MIX. The record must not hold more flags than the table has entries.
    for (std::size_t i = 0; i < record.flags.size(); ++i)
        if (record.flags[i]) message.flags |= CONTROL_SWITCHES[i];
    if (record.shown == 1) message.page = record.page;
    // Key i becomes bit i, so keys 0 and 2 give 1 + 4 = 5.
    for (std::size_t i = 0; i < record.fastext.size(); ++i)
        if (record.fastext[i]) message.fastext_keys |= static_cast<std::uint8_t>(1U << i);
    message.subpage_count = record.count;
    // The interface takes a chosen sub-page only among those it counts.
    if (record.chosen_known == 1 && record.chosen_index < record.count) message.chosen = record.chosen_index;
    message.subcode = record.subcode_shown;
    return message;
}

// The destination under the pointer, when it changed.
Done send_pointing(links::Links& links, Telling& telling)
{
    return std::visit(
        [&](auto&& found) -> Done {
            using Found = std::decay_t<decltype(found)>;
            if constexpr (std::is_same_v<Found, links::follow::Unchanged>)
                return {};
            else if constexpr (std::is_same_v<Found, links::follow::OverNothing>)
                return send_hyperlinks(telling, links::pointing_message(std::nullopt));
            else {
                // Stops the build if repoint() gains a further result, which would otherwise be
                // sent as a destination.
                static_assert(std::is_same_v<Found, links::follow::Pointing>);
                return send_hyperlinks(telling, links::pointing_message(std::move(found)));
            }
        },
        links.repoint());
}

} // namespace

// Fields without a meaning are left out of the comparison: the page while no controls are shown,
// and the index while no sub-page is known as chosen. Two records with chosen_known 0 and indexes
// 0 and 3 are thus the same, and no message goes out for the difference.
bool same_controls(const ControlsRecord& a, const ControlsRecord& b)
{
    if (a.shown != b.shown) return false;
    if (a.shown == 1 && a.page != b.page) return false;
    if (a.flags != b.flags || a.count != b.count || a.subcode_shown != b.subcode_shown) return false;
    if (a.fastext != b.fastext || a.chosen_known != b.chosen_known) return false;
    return a.chosen_known == 0 || a.chosen_index == b.chosen_index;
}

const session::tab::Tab* find_channel_tab(const session::Session& session, std::uint32_t channel)
{
    // A tab without a current entry counts as not found, because the callers read
    // current_entry()->address without a check of their own.
    for (const session::tab::Tab& tab : session::every_tab(session))
        if (tab.record.number == channel) return tab.current_entry() ? &tab : nullptr;
    return nullptr;
}

// The index is a place in session.tabs, the form record_visit takes, so this does not search
// through every_tab. A tab whose visit is already Recorded gives none, and further images of that
// visit then record nothing.
std::optional<std::size_t> image_visit_tab(const session::Session& session, std::uint32_t channel)
{
    const std::vector<session::tab::Tab>& tabs = session.tabs;
    for (std::size_t index = 0; index < tabs.size(); ++index)
        if (tabs[index].record.number == channel
            && tabs[index].visit_kind != session::tab::VisitKind::Recorded)
            return index;
    return std::nullopt;
}

Done send_frame(Core& core, std::uint32_t channel, std::uint16_t page, std::uint32_t version,
    std::vector<std::uint8_t> bytes)
{
    if (const session::tab::Tab* tab = find_channel_tab(core.session, channel)) {
        // The links are decided against the address of the tab's current entry, so an image for a
        // channel without such a tab brings no link message, though the image itself is still
        // sent.
        const links::LinksUpdate update
            = core.links.image(channel, page, version, tab->current_entry()->address, core.elapsed_ms());
        TRY(send_hyperlinks(core, links::links_message({ channel, page }, update)));
    }
    // This comes after the page's links were taken in, so the destination under the pointer is
    // looked up among the new ones.
    TRY(send_pointing(core.links, core));
    TRY(core.send_to_window(
        ToInterface { ToInterface::PageImage { { channel, page }, version, std::move(bytes) } }));
    if (const std::optional<std::size_t> visit = image_visit_tab(core.session, channel)) {
        TRY(record_visit(core, *visit));
        // Keeping the session after the visit comes with session keeping's own work.
    }
    return {};
}

Done send_page_links(links::Links& links, Telling& telling, const session::Session& session,
    std::uint64_t elapsed_ms, std::uint32_t channel, std::uint16_t page)
{
    // Nothing is sent for the page when redecide gives no update, but the destination under the
    // pointer is looked at in either case.
    if (const session::tab::Tab* tab = find_channel_tab(session, channel))
        if (auto update = links.redecide(channel, page, tab->current_entry()->address, elapsed_ms))
            TRY(send_hyperlinks(telling, links::links_message({ channel, page }, *update)));
    return send_pointing(links, telling);
}

Done send_channel_links(links::Links& links, Telling& telling, const session::Session& session,
    std::uint64_t elapsed_ms, std::uint32_t channel)
{
    // Each page looks at the pointer again, and send_pointing sends nothing while it is unchanged.
    // A channel without pages sends nothing at all.
    for (const links::PageKey& key : links.pages_of(channel))
        TRY(send_page_links(links, telling, session, elapsed_ms, key.channel, key.page));
    return {};
}

ControlsRecord controls_record(const DecoderView& view, const SubpageLists& lists, const links::Links& links)
{
    // With no active view the record stays at shown 0, and same_controls then ignores the page.
    ControlsRecord record { .shown = 0 };
    if (!view.active) return record;
    record.shown = 1;
    record.page = view.page;
    // Flags and the chosen sub-code count once a view was sent for this page.
    const bool view_counts = view.subcode_sent && view.flags_page == view.page;
    if (view_counts) record.flags = { view.flags.reveal, view.flags.hold, view.flags.mix };
    if (const auto list = lists.find({ view.channel, view.page }); list != lists.end()) {
        // The count is capped before it is narrowed to a byte; 300 sub-codes narrowed uncapped
        // would come out as 44.
        record.count
            = static_cast<std::uint8_t>(std::min(list->second.subcodes.size(), MAX_COUNTED_SUBPAGES));
        record.subcode_shown = list->second.shown;
        if (view_counts && view.subcode) {
            const std::vector<std::uint16_t>& subcodes = list->second.subcodes;
            const auto found = std::ranges::find(subcodes, *view.subcode);
            const auto index = static_cast<std::size_t>(found - subcodes.begin());
            // Index 255 is the last that fits the record's byte. Index 256 would wrap to 0 and
            // mark the first sub-page as chosen, so from there on the choice counts as unknown.
            if (found != subcodes.end() && index < CHOSEN_INDEXES) {
                record.chosen_known = 1;
                record.chosen_index = static_cast<std::uint8_t>(index);
            }
        }
    }
    record.fastext = links.fastext_keys(view.channel, view.page);
    return record;
}

Done send_controls(ControlsRecord& sent, Telling& telling, const DecoderView& view, const SubpageLists& lists,
    const links::Links& links)
{
    // `sent` has to be the record behind the window's last controls message: an equal record sends
    // nothing, so a stale `sent` could hold back a message the window needs.
    const ControlsRecord record = controls_record(view, lists, links);
    if (same_controls(record, sent)) return {};
    sent = record;
    return telling.to_window(ToInterface { controls_message(record) });
}

Done send_hyperlinks(Telling& telling, HyperlinkUpdate update)
{
    return telling.to_window(ToInterface { ToInterface::Hyperlinks { std::move(update) } });
}

Done reset_links(links::Links& links, Telling& telling, const session::Session& session)
{
    // The core forgets its pages and prompt first, and the two empty messages then clear the
    // prompt and the pointed destination in the window. They go out even without an active tab;
    // the aliases and the page to show need one.
    links.clear_pages();
    (void)links.forget_prompt();
    TRY(send_hyperlinks(telling, links::prompt_message(std::nullopt)));
    TRY(send_hyperlinks(telling, links::pointing_message(std::nullopt)));
    const session::tab::Tab* tab = session.active_tab();
    if (!tab) return {};
    const std::uint32_t channel = tab->record.number;
    TRY(send_hyperlinks(
        telling, HyperlinkUpdate { HyperlinkUpdate::Aliases { channel, links.aliases(channel) } }));
    const session::tab::Entry* entry = tab->current_entry();
    if (entry && entry->address.page) TRY(send_show(telling, tab->record, *entry->address.page));
    return {};
}

bool has_page(const session::tab::ChannelRecord& record, std::uint16_t page)
{
    return record.has_page(page);
}

bool never_comes(const session::tab::ChannelRecord& record, std::uint16_t page)
{
    // While the source has not ended, a missing page may still arrive, so only the end makes its
    // absence final.
    return record.source.ended && !has_page(record, page);
}

std::string not_in_channel(std::uint16_t page)
{
    // The number is written as at least three upper-case hexadecimal digits: 0x1F0 reads as 1F0,
    // and 0x1F as 01F.
    return fmt::format("Page {:03X} is not in this channel", page);
}

Done send_show(Telling& telling, const session::tab::ChannelRecord& record, std::uint16_t page)
{
    const brimtal_base::page::PageKey key { record.number, page };
    // The page to show is named first; Absent follows for the same key when it can no longer
    // arrive, so the window does not go on waiting for it.
    TRY(send_hyperlinks(telling, HyperlinkUpdate { HyperlinkUpdate::Show { key } }));
    if (!never_comes(record, page)) return {};
    return send_hyperlinks(telling, HyperlinkUpdate { HyperlinkUpdate::Absent { key } });
}

Done send_contents(Telling& telling, const session::Session& session)
{
    const session::tab::Tab* tab = session.active_tab();
    if (!tab) return {};
    // Each listed page gets its own message, and all are sent again at every call, whatever the
    // window already has.
    for (const auto& [page, titles] : tab->record.contents) {
        ToInterface::Subpages message { tab->record.number, page, {} };
        message.rows.reserve(titles.size());
        for (const session::tab::SubpageTitle& title : titles)
            message.rows.push_back({ title.first, title.second });
        TRY(telling.to_window(ToInterface { std::move(message) }));
    }
    return {};
}

void Core::note_notice(std::string_view text)
{
    // A new notice replaces the one before it. If the expiry would overflow, later() gives now()
    // itself, and the notice counts as expired at once.
    strip_notice = StripNotice { std::string(text), later(now(), NOTICE_LIFETIME) };
}

Done Core::show_notice(std::string_view text)
{
    // The notice is stored before the strip is built, because strip_with_notice takes it from
    // there.
    note_notice(text);
    return send_to_window(ToInterface { strip_with_notice(session, strip_notice, now()) });
}

Done Core::show_tab_notice(std::uint32_t channel, std::string_view notice)
{
    // The text is kept in the channel's record, without an expiry, so it stays known when the
    // channel is not the active one; the strip is sent only when it is.
    for (session::tab::Tab& tab : session::every_tab(session))
        if (tab.record.number == channel) tab.record.problem = std::string(notice);
    if (active_channel(session) == channel)
        return send_to_window(ToInterface { strip_with_notice(session, strip_notice, now()) });
    return {};
}

ToInterface::Strip strip_with_notice(
    const session::Session& session, const std::optional<StripNotice>& notice, Instant now)
{
    ToInterface::Strip strip = strip_message(session.strip());
    // A live notice takes the place of the session's own, which is back once the expiry is
    // reached: at the expiry instant itself the notice no longer counts.
    if (notice && now < notice->expiry) {
        strip.notice
            = protocol::text::clean(notice->text, protocol::interface::to_interface::MAX_NOTICE_BYTES);
        // The flag goes only with a text that is still there after cleaning, so the window is not
        // told of a refusal without its reason.
        if (notice->refuses_typed && !strip.notice.empty())
            strip.flags |= interface_types::flags::STRIP_TYPED_REFUSED;
    }
    return strip;
}

Done deliver_typing(Core& core, typing::Sends sends)
{
    for (typing::Send& send : sends) {
        if (const auto* state = std::get_if<typing::TypingState>(&send)) {
            TRY(core.send_to_window(ToInterface { typing_message(*state) }));
            continue;
        }
        typing::FetcherInput& input = std::get<typing::FetcherInput>(send);
        std::optional<input_trace::Note> trace;
        // The trace is noted before the bytes are moved into the message, and before the fetcher
        // is looked up, so input that finds no fetcher is noted as well.
        if (core.input_trace) trace = core.input_trace->note(input.bytes);
        outbox::Outbox* fetcher = fetcher_outbox(core.channels, input.channel);
        if (!fetcher) continue;
        // The size is taken now because the bytes are moved away in the next statement.
        const std::size_t count = input.bytes.size();
        const auto written = protocol::fetcher::write_to_fetcher(*fetcher,
            protocol::fetcher::ToFetcher { protocol::fetcher::to::Input { std::move(input.bytes) } });
        // A failed write drops this input with its console count and trace message, and the loop
        // goes on with the next send; only a failed write to the window ends it.
        if (!written) continue;
        core.console.sent(input.channel, count);
        if (trace)
            TRY(core.send_to_window(
                ToInterface { ToInterface::InputTrace { .description = std::move(trace->line),
                    .repeats = trace->repeats_u32(),
                    .total = trace->total } }));
    }
    return {};
}

Done deliver_reported_typing(Core& core, std::uint32_t channel, bool shown, typing::Sends sends)
{
    // Input is delivered at once, while typing states are replaced by one paced notice for the
    // channel. For a state, an input and another state, the input moves to the front and is sent,
    // and the two states become a single tell_paced call.
    const auto states = std::ranges::remove_if(
        sends, [](const typing::Send& send) { return std::holds_alternative<typing::TypingState>(send); });
    // Read before the erase, which makes these iterators invalid.
    const bool state_changed = states.begin() != sends.end();
    sends.erase(states.begin(), states.end());
    TRY(deliver_typing(core, std::move(sends)));
    if (!state_changed) return {};
    return tell_paced(core, { page_updates::Kind::Typing, channel }, shown);
}

Done send_console_updates(console::Console& console, Telling& telling, const session::Session& session)
{
    const session::tab::Tab* tab = session.active_tab();
    // Without an active tab the console is still asked for its updates, with no channel named.
    const std::optional<std::uint32_t> channel = tab ? std::optional(tab->record.number) : std::nullopt;
    for (interface_types::console::ConsoleUpdate& update : console.updates(channel))
        TRY(telling.to_window(ToInterface { std::move(update) }));
    return {};
}

} // namespace brimtal::trusted_core
