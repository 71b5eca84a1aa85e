/*
 * Turns the session's tabs into what the active window shows and keeps sound in step with their
 * mutes. When another tab is to be shown, show_active_tab starts its channel, resets the state
 * that belonged to the page before and sends the window everything anew. A moved or muted tab
 * takes the shorter way through tab_strip_change, which sends only the rows. Both call
 * apply_mutes, which reads the mute flags from the session, so a flag has to be set before that
 * call.
 */
#include "core/trusted_core/showing.hpp"

#include "brimtal_base/try.hpp"
#include "core/session/every_tab.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/updates.hpp"
#include "interface_types/flags.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <utility>

namespace brimtal::trusted_core {

namespace {

namespace to_core = protocol::interface::to_core;

using interface_types::flags::TAB_MUTED;
using interface_types::flags::TAB_PRIVATE;
constexpr std::uint8_t TAB_COLOURS = 8;

// A tab without a current entry still gets a row, with its number and flags but colour 0 and no
// title or address. Leaving it out would shift the rows against the tab indexes that the interface
// sends back.
protocol::interface::to_interface::TabRow tab_row(const session::tab::Tab& tab)
{
    protocol::interface::to_interface::TabRow row {
        .colour = 0, .channel = tab.record.number,
        .flags = static_cast<std::uint8_t>((tab.muted ? TAB_MUTED : 0) | (tab.is_private ? TAB_PRIVATE : 0)),
        .title = {}, .address = {},
    };
    if (const session::tab::Entry* entry = tab.current_entry()) {
        row.title = protocol::text::clean(
            entry->address.name, protocol::interface::to_interface::MAX_TAB_TITLE_BYTES);
        row.address = protocol::text::clean(
            entry->address.text, protocol::interface::to_interface::MAX_ADDRESS_BYTES);
        // Made from the name itself, not from the cleaned title, so shortening the title does not
        // change the colour.
        row.colour = tab_colour(entry->address.name);
    }
    return row;
}

// Inverts one tab's mute, or sets every tab's.
bool change_mutes(session::Session& session, const to_core::ToCore& message)
{
    if (const auto* mute = std::get_if<to_core::ToCore::MuteTab>(&message.value)) {
        // The index comes from the interface and may be past the end; such a request counts as no
        // change.
        if (mute->tab >= session.tabs.size()) return false;
        session.tabs[mute->tab].muted = !session.tabs[mute->tab].muted;
        return true;
    }
    const auto* all = std::get_if<to_core::ToCore::MuteAll>(&message.value);
    if (!all) return false;
    bool changed = false;
    const auto set = [&](session::tab::Tab& tab) {
        // Compared before the flag is overwritten; in the other order no tab would ever count as
        // changed.
        changed = changed || tab.muted != all->mute;
        tab.muted = all->mute;
    };
    std::ranges::for_each(session::every_tab(session), set);
    return changed;
}

} // namespace

// The sum of the name's bytes modulo 8, so a name has the same colour in every run. "AB" gives 65
// + 66 = 131 and colour 3; "BA" gives 3 as well, since order does not count. An empty name gives
// 0.
std::uint8_t tab_colour(std::string_view name)
{
    unsigned sum = 0;
    for (const char c : name)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum % TAB_COLOURS);
}

ToInterface::Tabs tab_rows(const session::Session& session)
{
    ToInterface::Tabs tabs { .active = 0, .rows = {} };
    tabs.rows.reserve(session.tabs.size());
    for (const session::tab::Tab& tab : session.tabs)
        tabs.rows.push_back(tab_row(tab));
    // Without tabs the active index stays 0 beside an empty list, so a reader has to look at the
    // rows first.
    if (!session.tabs.empty()) tabs.active = static_cast<std::uint8_t>(session.active);
    return tabs;
}

// Sends in a fixed order: rows, strip, channel, contents, console and links. A failed send ends it
// at once, leaving the later steps undone.
Done show_active_tab(Core& core)
{
    TRY(start_channel(core));
    const std::optional<std::uint32_t> channel = active_channel(core.session);
    // Nothing of the new tab counts as shown yet; without an active channel the number falls back
    // to 0.
    core.shown_page = ShownPage { .shown = false, .channel = channel.value_or(0), .page = 0 };
    TRY(deliver_typing(
        core, core.typing.opened(channel, std::nullopt, static_cast<std::uint32_t>(core.elapsed_ms()))));
    core.frames = frames::Frames {};
    // Emptied in the same step as it is read, so the decoder told last gets the empty page list
    // once and not again at the next call.
    if (const auto told = std::exchange(core.visible_pages.told, std::nullopt))
        feed_decoder(core.channels, core.sleep, *told, protocol::decoder::to::Pages {});
    TRY(core.send_to_window(ToInterface { tab_rows(core.session) }));
    TRY(core.send_to_window(ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) }));
    if (const session::tab::Tab* tab = core.session.active_tab()) {
        TRY(core.send_to_window(ToInterface { ToInterface::Channel { tab->record.for_interface() } }));
        TRY(send_contents(core, core.session));
    }
    TRY(send_console_updates(core.console, core, core.session));
    TRY(reset_links(core.links, core, core.session));
    apply_mutes(core);
    // The entry's sub-page is asked of the decoder once the interface shows its page; an entry
    // without one leaves no request, so the decoder keeps showing the newest sub-page.
    if (const session::tab::Tab* tab = core.session.active_tab())
        if (const session::tab::Entry* entry = tab->current_entry(); entry && entry->address.page) {
            // Cleared first, so that a request left by another tab does not outlive this one when
            // the entry names a page but no sub-page.
            core.pending_view = std::nullopt;
            if (entry->address.subpage)
                core.pending_view = PendingView { tab->record.number, *entry->address.page, entry->address.subpage };
        }
    return {};
}

// A message that is not PlaceTab goes to change_mutes, which reports no change for kinds it does
// not know. Without a change nothing is noted or sent.
Done tab_strip_change(Core& core, const to_core::ToCore& message)
{
    bool changed = false;
    if (const auto* place = std::get_if<to_core::ToCore::PlaceTab>(&message.value))
        changed = core.session.place_tab(place->tab, place->place);
    else
        changed = change_mutes(core.session, message);
    if (!changed) return {};
    // Lets keep_session see the change, since it skips a session whose change count has not moved.
    core.session.note_change();
    TRY(core.send_to_window(ToInterface { tab_rows(core.session) }));
    apply_mutes(core);
    return {};
}

// Goes through every tab, not only the one that changed. Where hearing.mute returns no command the
// tab adds nothing; the others' commands are gathered and delivered in one call.
void apply_mutes(Core& core)
{
    std::vector<SoundOutput> outputs;
    const auto mute = [&](const session::tab::Tab& tab) {
        if (auto command = core.hearing.mute(tab.record.number, tab.muted))
            outputs.emplace_back(std::move(*command));
    };
    std::ranges::for_each(session::every_tab(core.session), mute);
    core.deliver_sound(outputs);
}

// Gives ascending indexes into the span, valid only until tabs are moved, added or closed. Of
// three tabs, with the first already Recorded and the last not ready, the result is just 1.
std::vector<std::size_t> visit_candidates(std::span<const session::tab::Tab> tabs)
{
    std::vector<std::size_t> indexes;
    for (std::size_t index = 0; index < tabs.size(); ++index)
        if (tabs[index].visit_kind != session::tab::VisitKind::Recorded && tabs[index].visit_ready)
            indexes.push_back(index);
    return indexes;
}

// False for a session without tabs; the search ends at the first private one.
bool any_private_tab(const session::Session& session)
{
    return std::ranges::any_of(session::every_tab(session), &session::tab::Tab::is_private);
}

void log_line(
    Telling& telling, ConsoleLevel level, std::optional<std::uint32_t> channel, std::string_view text)
{
    telling.report(channel, level, text);
}

} // namespace brimtal::trusted_core
