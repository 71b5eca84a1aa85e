#include "core/trusted_core/page_updates.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/channel_window.hpp"

#include <algorithm>

namespace brimtal::trusted_core {

namespace page_updates {

namespace {

// Puts `key` into the sorted `keys`; false when it was there already.
bool insert_sorted(std::vector<PageKey>& keys, PageKey key)
{
    const auto at = std::ranges::lower_bound(keys, key);
    if (at != keys.end() && *at == key) return false;
    keys.insert(at, key);
    return true;
}

} // namespace

bool Pacing::accept(PageKey key, Clock::time_point now)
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

const std::vector<PageKey>& Pacing::due(Clock::time_point now)
{
    m_due.clear();
    if (m_held.empty() || now < m_window_end) return m_due;
    m_due.assign(m_held.begin(), m_held.end());
    m_told.swap(m_held);
    m_held.clear();
    m_window_end = now + PACING;
    return m_due;
}

std::optional<Clock::time_point> Pacing::next_due() const
{
    if (m_held.empty()) return std::nullopt;
    return m_window_end;
}

} // namespace page_updates

Done send_due_page_updates(Core& core)
{
    for (const page_updates::PageKey key : core.page_updates.due(core.now())) {
        const ChannelWindow window(core, key.channel);
        if (!window.shown()) continue;
        TRY(core.send_to_window(ToInterface { ToInterface::PageUpdated { key.channel, key.page } }));
    }
    return {};
}

} // namespace brimtal::trusted_core
