/*
 * Limits how fast reported changes reach the interface, by two measures kept in one `Pacing`: a
 * thing is told at most once in a window, and tellings spend a byte allowance that grows back with
 * time. `tell_paced` takes a change as it is reported and tells or holds it;
 * `send_due_page_updates` tells the held ones after the window has ended and hands back those the
 * allowance did not cover. Both go through `tell_counted`, which has the message built from the
 * core's current state and charges for it.
 */
#include "core/trusted_core/page_updates.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/channel_window.hpp"
#include "core/trusted_core/keyboard_link.hpp"
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/updates.hpp"

#include <algorithm>

namespace brimtal::trusted_core {

namespace page_updates {

namespace {

// Puts `key` into the sorted `keys`; false when it was there already.
template <typename Key> bool insert_sorted(std::vector<Key>& keys, Key key)
{
    const auto at = std::ranges::lower_bound(keys, key);
    if (at != keys.end() && *at == key) return false;
    keys.insert(at, key);
    return true;
}

} // namespace

template <typename Key> void Pacing<Key>::start_if_idle(Clock::time_point now)
{
    // A window that ended with things still held is not replaced here: `due` must hand those out
    // first, and opens the next window itself.
    if (now >= m_window_end && m_held.empty()) {
        m_told.clear();
        m_window_end = now + PACING;
    }
}

// Reported at 0 ms, a key is told and the window runs to 20 ms; reported again at 5 and 12 ms it
// is held once, and `due` gives it from 20 ms on.
template <typename Key> bool Pacing<Key>::accept(Key key, Clock::time_point now)
{
    start_if_idle(now);
    // Checked before `m_told`, since `hold` can put a key here that was not told in this window;
    // it would otherwise be told now and a second time from `due`.
    if (std::ranges::binary_search(m_held, key)) return false;
    if (insert_sorted(m_told, key)) return true;
    (void)insert_sorted(m_held, key);
    return false;
}

template <typename Key> void Pacing<Key>::hold(Key key, Clock::time_point now)
{
    // After a quiet spell the old window end lies in the past; moving it first makes the held key
    // wait a full window instead of being due at once.
    start_if_idle(now);
    (void)insert_sorted(m_held, key);
}

template <typename Key> const std::vector<Key>& Pacing<Key>::due(Clock::time_point now)
{
    m_due.clear();
    if (m_held.empty() || now < m_window_end) return m_due;
    // Copied before the sort, because `m_again` carries the waiting order and the sort is there
    // just for the binary search below.
    m_due.assign(m_again.begin(), m_again.end());
    std::ranges::sort(m_again);
    for (const Key& key : m_held)
        if (!std::ranges::binary_search(m_again, key)) m_due.push_back(key);
    m_again.clear();
    // The keys handed out count as told in the new window, so a repeat of one within it is held.
    // Swapping instead of copying keeps the room of both vectors.
    m_told.swap(m_held);
    m_held.clear();
    m_window_end = now + PACING;
    return m_due;
}

// If `due` gave A, B, C and only A was told, B and C come back here. A reported again in the new
// window is held too, and the next `due` gives B, C, A. `keys` may point into `m_due`, so that
// list must stay untouched here.
template <typename Key> void Pacing<Key>::hold_again(std::span<const Key> keys)
{
    for (const Key& key : keys) {
        if (const auto told = std::ranges::lower_bound(m_told, key); told != m_told.end() && *told == key)
            m_told.erase(told);
        if (insert_sorted(m_held, key)) m_again.push_back(key);
    }
}

template <typename Key> std::optional<Clock::time_point> Pacing<Key>::next_due() const
{
    if (m_held.empty()) return std::nullopt;
    return m_window_end;
}

template <typename Key> bool Pacing<Key>::may_tell(Clock::time_point now)
{
    const Clock::duration since = now - m_grown;
    if (since >= PACING) {
        const auto windows = since / PACING;
        // A long quiet fills it whatever was spent.
        m_allowance = windows >= 1024
            ? ALLOWANCE_BYTES
            : std::min(ALLOWANCE_BYTES, m_allowance + static_cast<std::int64_t>(windows) * ALLOWANCE_BYTES);
        // The part of a window left over is kept for the next call. With 50 ms passed, two windows
        // are credited and `m_grown` is set 10 ms back; an allowance of -70000 becomes -70000 + 2
        // * 65536 = 61072.
        m_grown = now - since % PACING;
    }
    // One byte left is enough for a telling of whatever size; the overdraft is paid off by later
    // windows.
    return m_allowance > 0;
}

template <typename Key> void Pacing<Key>::spend(std::size_t bytes)
{
    // The cap keeps the conversion to a signed number in range.
    m_allowance -= static_cast<std::int64_t>(std::min<std::size_t>(bytes, 1U << 30));
}

// The member templates are defined in this file, so another key type needs its own line here and
// an `extern template` in the header.
template class Pacing<PageKey>;
template class Pacing<Change>;

namespace {

// Whether the kind is told to the window that shows its channel.
bool of_a_channel(Kind kind)
{
    switch (kind) {
    case Kind::PageChanged:
    case Kind::Subpages:
    case Kind::PageLinks:
    case Kind::Controls:
    case Kind::ChannelList:
    case Kind::Aliases:
    case Kind::ChannelStrip:
    case Kind::Typing:
        return true;
    case Kind::Notice:
    case Kind::Sounding:
    case Kind::Phone:
    case Kind::Update:
        return false;
    }
    // Neither switch over `Kind` has a default: a new kind needs a case in both, as reaching this
    // point is undefined behaviour.
    std::unreachable();
}

// The sub-page titles the record holds for the page, as the interface is told them.
Done send_subpages(Core& core, std::uint32_t channel, std::uint16_t page)
{
    const session::tab::Tab* tab = channel_tab(core.session, channel);
    if (!tab) return {};
    const auto titles = tab->record.contents.find(page);
    if (titles == tab->record.contents.end()) return {};
    ToInterface::Subpages message { channel, page, {} };
    message.rows.reserve(titles->second.size());
    for (const auto& [subcode, title] : titles->second)
        message.rows.push_back({ subcode, title });
    return core.send_to_window(ToInterface { std::move(message) });
}

// The channel's page list, then the sub-page titles of the active tab.
Done send_channel_list(Core& core, std::uint32_t channel)
{
    const session::tab::Tab* tab = channel_tab(core.session, channel);
    if (!tab) return {};
    TRY(core.send_to_window(ToInterface { ToInterface::Channel { tab->record.for_interface() } }));
    return send_contents(core, core.session);
}

// What the change tells, from the core's state now, to the active window
// (the one that shows the change's channel, for the kinds of a channel).
Done tell(Core& core, Change change, bool shown)
{
    using protocol::interface::to_interface::HyperlinkUpdate;
    const std::uint32_t channel = change.channel;
    // `shown` is judged at the telling, not at the report: a held page change is dropped if its
    // channel is no longer shown by then.
    switch (change.kind) {
    case Kind::PageChanged:
        if (!shown) return {};
        return core.send_to_window(ToInterface { ToInterface::PageUpdated { channel, change.page } });
    case Kind::Subpages:
        if (!shown) return {};
        return send_subpages(core, channel, change.page);
    case Kind::PageLinks:
        return send_page_links(core.links, core, core.session, core.elapsed_ms(), channel, change.page);
    case Kind::Controls:
        return send_controls(core.sent_controls, core, core.decoder_view, core.subpage_lists, core.links);
    case Kind::ChannelList:
        if (!shown) return {};
        return send_channel_list(core, channel);
    case Kind::Aliases:
        if (shown)
            TRY(send_hyperlinks(
                core, HyperlinkUpdate { HyperlinkUpdate::Aliases { channel, core.links.aliases(channel) } }));
        return send_channel_links(core.links, core, core.session, core.elapsed_ms(), channel);
    case Kind::ChannelStrip:
        if (!shown) return {};
        return core.send_to_window(
            ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) });
    case Kind::Typing:
        if (auto state = core.typing.target_state()) return deliver_typing(core, typing::Sends { *state });
        return {};
    case Kind::Notice:
        return core.send_to_window(
            ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) });
    case Kind::Sounding:
        return send_sounding(core.sleep, core.session, core);
    case Kind::Phone:
        return send_phone(core.keyboard_link, core);
    case Kind::Update:
        return update_notice(core.update, core, core.settings.updates);
    }
    std::unreachable();
}

} // namespace

} // namespace page_updates

namespace {

// What the interface's outbox holds that it has not handed over yet.
std::size_t pending(const Core& core)
{
    return core.interface_outbox ? core.interface_outbox->pending_bytes() : 0;
}

// The change told, its cost spent from the allowance.
Done tell_counted(Core& core, page_updates::Change change, bool shown)
{
    // The cost is what the outbox grew by, plus the fixed charge, so a change that turns out to
    // send nothing still costs 512 bytes.
    const std::size_t before = pending(core);
    TRY(page_updates::tell(core, change, shown));
    core.page_updates.spend(pending(core) - before + page_updates::TELLING_BYTES);
    return {};
}

} // namespace

Done tell_paced(Core& core, page_updates::Change change, bool shown)
{
    page_updates::Pacing<page_updates::Change>& pacing = core.page_updates;
    const Instant now = core.now();
    // Nothing overtakes what waits, and nothing is told while the allowance is spent.
    if (pacing.holding() || !pacing.may_tell(now)) {
        pacing.hold(change, now);
        return {};
    }
    // False means the thing was already told in this window; `accept` has then held it.
    if (!pacing.accept(change, now)) return {};
    return tell_counted(core, change, shown);
}

Done send_due_page_updates(Core& core, Instant now)
{
    page_updates::Pacing<page_updates::Change>& pacing = core.page_updates;
    if (!pacing.holding()) return {};
    // Empty until the window has ended, so an early call tells nothing. The reference is to the
    // pacing's own list, which `may_tell` and `spend` leave alone.
    const std::vector<page_updates::Change>& due = pacing.due(now);
    std::size_t told = 0;
    // `now` is fixed for the whole loop, so the allowance grows back at the first check at most
    // and then just shrinks. `told` ends as the index of the first change left waiting.
    for (; told < due.size() && pacing.may_tell(now); ++told) {
        const page_updates::Change change = due[told];
        if (!page_updates::of_a_channel(change.kind)) {
            TRY(tell_counted(core, change, false));
            continue;
        }
        // Made anew for each change, since neighbours in the list may belong to different
        // channels, and kept until the telling is done.
        const ChannelWindow window(core, change.channel);
        TRY(tell_counted(core, change, window.shown()));
    }
    // The rest wait for the allowance to grow back.
    if (told < due.size()) pacing.hold_again(std::span(due).subspan(told));
    return {};
}

} // namespace brimtal::trusted_core
