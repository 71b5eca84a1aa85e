// Pruning the back and forward lists when history is cleared or removed, so
// that cleared visits cannot be reached with Back and Forward either. Private
// tabs record no history and are left alone.
#include "core/session/every_tab.hpp"
#include "core/session/session.hpp"

#include <algorithm>

namespace brimtal::session {

namespace {

// Drops the entries that match, except the current one, which the current
// index follows; an index past the entries ends inside what remains. True
// when any entry went.
template <typename Doomed>
bool prune_entries(std::vector<tab::Entry>& entries, std::size_t& current, Doomed doomed)
{
    std::size_t kept = 0;
    std::size_t new_current = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != current && doomed(entries[i])) continue;
        if (i == current) new_current = kept;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    if (kept == entries.size()) return false;
    const bool had_current = current < entries.size();
    entries.resize(kept);
    current = had_current ? new_current : (entries.empty() ? 0 : entries.size() - 1);
    return true;
}

// Prunes every tab that is not private, in every window.
template <typename Doomed> bool prune_tabs(Session& session, Doomed doomed)
{
    bool changed = false;
    const auto prune = [&](tab::Tab& tab) {
        if (!tab.is_private) changed = prune_entries(tab.entries, tab.current, doomed) || changed;
    };
    std::ranges::for_each(every_tab(session), prune);
    return changed;
}

// Drops the closed tabs whose current entry matches and prunes the others.
template <typename Doomed> bool prune_closed(Session& session, Doomed doomed)
{
    const std::size_t before = session.closed.size();
    std::erase_if(session.closed, [&](const Closed& closed) {
        return closed.current < closed.entries.size() && doomed(closed.entries[closed.current]);
    });
    bool changed = session.closed.size() != before;
    for (Closed& closed : session.closed)
        changed = prune_entries(closed.entries, closed.current, doomed) || changed;
    return changed;
}

template <typename Doomed> bool prune(Session& session, Doomed doomed)
{
    const bool tabs = prune_tabs(session, doomed);
    const bool closed = prune_closed(session, doomed);
    return tabs || closed;
}

} // namespace

bool Session::forget_history()
{
    const bool tabs = prune_tabs(*this, [](const tab::Entry&) { return true; });
    const bool dropped = !closed.empty();
    closed.clear();
    if (tabs || dropped) note_change();
    return tabs || dropped;
}

bool Session::forget_history_since(std::int64_t since)
{
    const bool changed = prune(*this, [since](const tab::Entry& entry) { return entry.visit_time >= since; });
    if (changed) note_change();
    return changed;
}

bool Session::forget_addresses(std::span<const std::string> addresses)
{
    const bool changed = prune(*this, [addresses](const tab::Entry& entry) {
        return std::ranges::find(addresses, entry.address.text) != addresses.end();
    });
    if (changed) note_change();
    return changed;
}

} // namespace brimtal::session
