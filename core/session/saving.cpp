// The session in its saved form and back: what "session.txt" keeps of the
// windows, tabs and closed tabs, and how the next start reopens them.
#include "core/session/session.hpp"

#include "protocol/text.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <utility>

namespace brimtal::session {

namespace {

// Titles are kept as the session file takes them.
constexpr std::size_t SAVED_TITLE_LIMIT_BYTES = restore::MAX_TITLE_BYTES;

// Copies the entries into their saved form. The index counts the full list, so no entry may be
// left out before trimmed sees them all. A visit time of -5 is saved as 0.
restore::Tab saved_tab(std::span<const tab::Entry> entries, std::size_t current, bool muted)
{
    std::vector<restore::Entry> saved;
    saved.reserve(entries.size());
    for (const tab::Entry& entry : entries)
        saved.push_back({
            .address = entry.address.text,
            .title = protocol::text::clean(entry.title, SAVED_TITLE_LIMIT_BYTES),
            .number = std::max<std::int64_t>(entry.visit_time, 0),
            .flag = entry.followed,
        });
    return restore::Tab::trimmed(std::move(saved), current, muted);
}

// One window's tabs that are not private, its active index counted among
// them; a window of private tabs only is saved with none.
restore::Window saved_window(std::span<const tab::Tab> tabs, std::size_t active,
    const std::optional<interface_types::session::WindowGeometry>& geometry)
{
    restore::Window window { .tabs = {}, .active = 0, .geometry = geometry };
    std::size_t at_or_before_active = 0;
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        const tab::Tab& tab = tabs[index];
        if (tab.is_private) continue;
        window.tabs.push_back(saved_tab(tab.entries, tab.current, tab.muted));
        // Counts the kept tabs up to the active one. With tabs public, private, public and the
        // third active, the count is 2 and the saved index 1. With the private one active, the
        // count is 1 and the index 0, the nearest kept tab before it.
        if (index <= active) ++at_or_before_active;
    }
    window.active = at_or_before_active > 0 ? at_or_before_active - 1 : 0;
    return window;
}

void say_not_restored(std::string_view why)
{
    fmt::print(stderr, "brimtal: a tab of the last session is not restored: {}\n", why);
}

} // namespace

// Pairs each window with its number, sorts by number and then drops the numbers, so the current
// window takes its place among the parked ones: parked 1 and 3 with current 2 are saved as 1, 2,
// 3. Which window was current is not kept.
restore::Saved Session::saved() const
{
    std::vector<std::pair<std::uint32_t, restore::Window>> numbered;
    numbered.reserve(windows.size() + 1);
    for (const windows::Window& parked : windows)
        numbered.emplace_back(parked.number, saved_window(parked.tabs, parked.active, parked.geometry));
    numbered.emplace_back(window, saved_window(tabs, active, geometry));
    std::ranges::stable_sort(numbered, {}, &std::pair<std::uint32_t, restore::Window>::first);

    restore::Saved out;
    out.windows.reserve(numbered.size());
    for (auto& [number, saved] : numbered)
        out.windows.push_back(std::move(saved));
    out.closed.reserve(closed.size());
    for (const Closed& record : closed) {
        restore::Tab tab = saved_tab(record.entries, record.current, record.muted);
        tab.closed_window = record.window;
        out.closed.push_back(std::move(tab));
    }
    return out;
}

// All or nothing: one address that does not parse refuses the whole list. Leaving out just that
// entry would shift the later ones, and the saved current index could point at the wrong entry.
std::expected<std::vector<tab::Entry>, std::string> restore_entries(std::span<const restore::Entry> saved)
{
    std::vector<tab::Entry> entries;
    entries.reserve(saved.size());
    for (const restore::Entry& entry : saved) {
        auto address = address::parse(entry.address);
        if (!address) return std::unexpected(address.error().display());
        entries.push_back({
            .address = std::move(*address),
            .title = protocol::text::clean(entry.title, SAVED_TITLE_LIMIT_BYTES),
            .visit_time = entry.number,
            .followed = entry.flag,
        });
    }
    return entries;
}

std::optional<std::vector<tab::Entry>> restore_closed_entries(const restore::Tab& saved)
{
    auto entries = restore_entries(saved.entries);
    if (!entries) {
        say_not_restored(entries.error());
        return std::nullopt;
    }
    // Turns away an empty list too, as 0 >= 0, so the caller may index the entries with the saved
    // current.
    if (saved.current >= entries->size()) return std::nullopt;
    return std::move(*entries);
}

// Leaves the file unread: its path waits in pending_source_path until read_pending_source is
// called.
tab::ChannelRecord file_channel_record(std::uint32_t number, const tab::Entry& entry)
{
    tab::ChannelRecord record
        = tab::ChannelRecord::make(number, entry.address.name, trusted_core::LocalSource {}, std::nullopt, std::nullopt);
    if (entry.address.path) record.pending_source_path = entry.address.path->string();
    return record;
}

// Appends the saved tabs to the current window. Skipped tabs shift the later ones, so the active
// index is taken from where a tab landed: with three saved, the third active and the second
// refused, an empty window ends with active 1. If the active tab itself was not restored, the
// first restored one takes over; if none was, active stays as it is.
void Session::restore_tabs(const restore::Window& saved)
{
    std::optional<std::size_t> saved_active;
    std::optional<std::size_t> first_restored;
    for (std::size_t index = 0; index < saved.tabs.size() && tab_count() < MAX_TABS; ++index) {
        const restore::Tab& saved_tab = saved.tabs[index];
        auto entries = restore_entries(saved_tab.entries);
        if (!entries) {
            say_not_restored(entries.error());
            continue;
        }
        if (saved_tab.current >= entries->size()) continue;
        tab::Tab restored;
        restored.entries = std::move(*entries);
        restored.current = static_cast<std::size_t>(saved_tab.current);
        restored.muted = saved_tab.muted;
        const tab::Entry& current = restored.entries[restored.current];
        const std::uint32_t number = hand_out(next_channel);
        restored.record = current.address.path ? file_channel_record(number, current)
                                               : tab::ChannelRecord::open(number, current.address, bookmarks, source_reader);
        tabs.push_back(std::move(restored));
        if (!first_restored) first_restored = tabs.size() - 1;
        if (index == saved.active) saved_active = tabs.size() - 1;
    }
    if (saved_active)
        active = *saved_active;
    else if (first_restored)
        active = *first_restored;
}

std::size_t Session::restore(const restore::Saved& saved)
{
    const std::size_t before = tab_count();
    const std::uint32_t started_in = window;
    for (std::size_t index = 0; index < saved.windows.size(); ++index) {
        const restore::Window& saved_window = saved.windows[index];
        if (index == 0) {
            if (!geometry) geometry = saved_window.geometry;
            restore_tabs(saved_window);
            continue;
        }
        // The limit is tested first, so no window is opened that could take no tab. The new window
        // has to be the current one after this call, since the lines below fill the session's own
        // geometry and tabs.
        if (tab_count() >= MAX_TABS || !new_window(false)) break;
        geometry = saved_window.geometry;
        restore_tabs(saved_window);
        // Happens for a window saved with private tabs only, or when each of its tabs was refused.
        if (tabs.empty()) (void)close_window();
    }
    (void)select_window(started_in);

    for (const restore::Tab& saved_tab : saved.closed) {
        // Records are added in saved order, the most recently closed first, so the limit leaves
        // out the oldest.
        if (closed.size() >= MAX_CLOSED) break;
        auto entries = restore_closed_entries(saved_tab);
        if (!entries) continue;
        const std::size_t current = static_cast<std::size_t>(saved_tab.current);
        // Made before the entries are moved into the new record; afterwards the list could no
        // longer be read.
        std::string title = protocol::text::clean((*entries)[current].address.name, CLOSED_TITLE_LIMIT_BYTES);
        closed.push_back({
            .entries = std::move(*entries),
            .title = std::move(title),
            .current = current,
            .id = hand_out(next_closed_id),
            .muted = saved_tab.muted,
            .window = saved_tab.closed_window,
        });
    }
    note_change();
    const std::size_t after = tab_count();
    // Closed tabs are not counted. The comparison keeps the unsigned difference from wrapping.
    return after > before ? after - before : 0;
}

} // namespace brimtal::session
