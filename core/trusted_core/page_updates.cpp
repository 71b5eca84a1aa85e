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

template <typename Key> bool Pacing<Key>::accept(Key key, Clock::time_point now)
{
    if (now >= m_window_end && m_held.empty()) {
        // A new window starts with this change.
        m_told.clear();
        m_window_end = now + PACING;
    }
    if (std::ranges::binary_search(m_held, key)) return false;
    if (insert_sorted(m_told, key)) return true;
    (void)insert_sorted(m_held, key);
    return false;
}

template <typename Key> const std::vector<Key>& Pacing<Key>::due(Clock::time_point now)
{
    m_due.clear();
    if (m_held.empty() || now < m_window_end) return m_due;
    m_due.assign(m_held.begin(), m_held.end());
    m_told.swap(m_held);
    m_held.clear();
    m_window_end = now + PACING;
    return m_due;
}

template <typename Key> std::optional<Clock::time_point> Pacing<Key>::next_due() const
{
    if (m_held.empty()) return std::nullopt;
    return m_window_end;
}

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

Done tell_paced(Core& core, page_updates::Change change, bool shown)
{
    if (!core.page_updates.accept(change, core.now())) return {};
    return page_updates::tell(core, change, shown);
}

Done send_due_page_updates(Core& core)
{
    for (const page_updates::Change change : core.page_updates.due(core.now())) {
        if (!page_updates::of_a_channel(change.kind)) {
            TRY(page_updates::tell(core, change, false));
            continue;
        }
        const ChannelWindow window(core, change.channel);
        TRY(page_updates::tell(core, change, window.shown()));
    }
    return {};
}

} // namespace brimtal::trusted_core
