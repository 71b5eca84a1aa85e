/*
 * Keeps the active window's tabs directly in Session's own fields and the other windows parked in
 * a list, so switching windows is an exchange of fields. An address is parsed first, then becomes
 * an entry in a tab together with a channel record made by record_for. A step to a page not yet
 * listed is marked as awaited, and later steps go through take_back_awaited before they add an
 * entry. Closing copies a tab's entries into the closed list, from which reopening builds new
 * tabs. Most edits end in note_change, which tells whoever saves the session that there is
 * something new to write.
 */
#include "core/session/session.hpp"

#include "core/start_page.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace brimtal::session {

namespace {

constexpr std::size_t STRIP_ADDRESS_LIMIT_BYTES = 2048;
constexpr std::size_t STRIP_NAME_LIMIT_BYTES = 256;
constexpr std::string_view NO_TAB = "no tab is open";
constexpr std::string_view NO_ROOM_FOR_WINDOW = "No room for another window";
constexpr std::string_view NOTHING_CLOSED = "No closed tab to reopen";

std::string too_many_tabs()
{
    return fmt::format("At most {} tabs are open at once", MAX_TABS);
}

std::string too_many_windows()
{
    return fmt::format("At most {} windows are open at once", MAX_WINDOWS);
}

// The current entry, just made, waits for its page when the channel has
// not listed that page.
void note_awaited(tab::Tab& tab)
{
    const tab::Entry* entry = tab.current_entry();
    // Reads both the current entry and the record's page list, so callers assign the record and
    // push the entry before calling this. An entry that names no page has nothing to wait for.
    if (entry == nullptr || !entry->address.page || tab.record.has_page(*entry->address.page)) return;
    tab.awaited = tab::AwaitedStep { tab.current, entry->address };
}

// Opening the address the current entry shows reloads the tab; any other
// place is a step. A file address's text is the same for every page of the
// recording (the page is held beside it), so the page decides too: the
// recording opened at its start, or at another page, from an entry that
// names a page is a step like any other, which takes back a step still
// awaited instead of reloading it and so keeping its wait.
bool is_current_place(const tab::Tab& tab, const address::Address& address)
{
    const tab::Entry* entry = tab.current_entry();
    return entry != nullptr && entry->address.text == address.text && entry->address.page == address.page
        && entry->address.subpage == address.subpage;
}

// The active index after the tab at `removed` left a strip of `count` tabs.
std::size_t active_after_removal(std::size_t active, std::size_t removed, std::size_t count)
{
    // The strip's last tab has no right neighbour, and a removal to the left shifts the active tab
    // down; both cases give active - 1. With 4 tabs and tab 2 active, removing 0 gives 1. Removing
    // 2 itself keeps 2, where the former tab 3 now stands.
    if (active + 1 >= count || removed < active) return active == 0 ? 0 : active - 1;
    return active;
}

} // namespace

// After 4294967295 the counter goes on at 1. Zero has to stay unused because Closed::window takes
// 0 to mean a tab closed alone.
std::uint32_t hand_out(std::uint32_t& counter)
{
    const std::uint32_t value = counter;
    counter = value == std::numeric_limits<std::uint32_t>::max() ? 1 : value + 1;
    return value;
}

std::size_t Session::tab_count() const
{
    // MAX_TABS bounds the tabs of all windows together, so the parked ones count too.
    std::size_t count = tabs.size();
    for (const windows::Window& parked : windows)
        count += parked.tabs.size();
    return count;
}

tab::Tab* Session::active_tab()
{
    return active < tabs.size() ? &tabs[active] : nullptr;
}

const tab::Tab* Session::active_tab() const
{
    return active < tabs.size() ? &tabs[active] : nullptr;
}

// Each call spends a new channel number, even for an address that is already shown. A reload or a
// move to another channel therefore gives the tab a new number, and a number held from before no
// longer matches it.
tab::ChannelRecord Session::record_for(const address::Address& address)
{
    return tab::ChannelRecord::open(hand_out(next_channel), address, bookmarks, source_reader);
}

// Both refusals come before any field is touched. The tab is built completely aside and appended
// last, and it is private when either the caller or the window asks for it.
std::expected<void, std::string> Session::open_tab(std::string_view text, bool private_tab)
{
    if (tab_count() >= MAX_TABS) return std::unexpected(too_many_tabs());
    auto parsed = address::parse(text);
    if (!parsed) return std::unexpected(parsed.error().display());
    tab::Tab opened;
    opened.is_private = private_tab || is_private;
    // The record is made while the parsed address is still whole, since the next statement moves
    // it into the entry.
    opened.record = record_for(*parsed);
    opened.entries.push_back(
        { .address = std::move(*parsed), .title = {}, .visit_time = now, .followed = false });
    note_awaited(opened);
    tabs.push_back(std::move(opened));
    active = tabs.size() - 1;
    note_change();
    return {};
}

// Taking back the awaited step first keeps a page the user never saw out of the Back list. With
// entries [A, A page 5] and page 5 awaited, a step to B leaves [A, B]. The new record must be in
// place before note_awaited, which asks it for the page.
std::expected<void, std::string> Session::navigate(
    const address::Address& address, bool followed, tab::VisitKind visit_kind)
{
    tab::Tab* shown = active_tab();
    if (shown == nullptr) return std::unexpected(std::string(NO_TAB));
    (void)take_back_awaited(*shown);
    shown->record = record_for(address);
    shown->push({ .address = address, .title = {}, .visit_time = now, .followed = followed });
    note_awaited(*shown);
    shown->visit_kind = visit_kind;
    // The channel was only just given its record, unlike in go_to_page, where the channel stays
    // and the visit is ready at once.
    shown->visit_ready = false;
    shown->reloaded = false;
    note_change();
    return {};
}

std::expected<void, std::string> Session::open_text(std::string_view text, bool typed)
{
    auto parsed = address::parse(text);
    if (!parsed) return std::unexpected(parsed.error().display());
    const tab::Tab* shown = active_tab();
    if (shown == nullptr) return std::unexpected(std::string(NO_TAB));
    if (is_current_place(*shown, *parsed)) {
        reload();
        return {};
    }
    return navigate(*parsed, false, typed ? tab::VisitKind::Typed : tab::VisitKind::Ordinary);
}

// Same path as open_text for an address that is already parsed, but the new entry is marked as
// followed.
std::expected<void, std::string> Session::open(const address::Address& address)
{
    const tab::Tab* shown = active_tab();
    if (shown == nullptr) return std::unexpected(std::string(NO_TAB));
    if (is_current_place(*shown, address)) {
        reload();
        return {};
    }
    return navigate(address, true, tab::VisitKind::Ordinary);
}

std::expected<void, std::string> Session::open_from_start_page(std::string_view text)
{
    auto parsed = address::parse(text);
    if (!parsed) return std::unexpected(parsed.error().display());
    tab::Tab* shown = active_tab();
    if (shown == nullptr) return std::unexpected(std::string(NO_TAB));
    if (shown->current < shown->entries.size()) {
        tab::Entry& entry = shown->entries[shown->current];
        // The entry being left is given the home address before the step, so Back later leads to
        // brimtal:home. This waits until the text has parsed, so a refused address leaves the
        // entry as it was.
        if (entry.address.is_start_page()) {
            auto home = address::parse("brimtal:home");
            if (home) entry.address = std::move(*home);
        }
    }
    return navigate(*parsed, false, tab::VisitKind::Ordinary);
}

// Only the record and the visit fields are renewed: the entries, their order and the awaited step
// stay. Nothing is pushed, so the Forward list survives a reload.
bool Session::reload()
{
    tab::Tab* shown = active_tab();
    if (shown == nullptr || shown->current >= shown->entries.size()) return false;
    tab::Entry& entry = shown->entries[shown->current];
    shown->record = record_for(entry.address);
    entry.visit_time = now;
    shown->visit_kind = tab::VisitKind::Ordinary;
    shown->reloaded = true;
    note_change();
    return true;
}

// Stays on the same channel, so the record and its number are kept. Returns a copy of the new
// entry, or nothing when no step was made. Example: an entry without a page, with left 100 and
// page 200, becomes page 100 and is followed by a new entry for page 200.
std::optional<tab::Entry> Session::go_to_page(std::uint16_t page, std::optional<std::uint16_t> left)
{
    tab::Tab* shown = active_tab();
    if (shown == nullptr || shown->current_entry() == nullptr) return std::nullopt;
    // The page of the current entry again is no step.
    if (shown->current_entry()->address.page == page) return std::nullopt;
    // A step from a page still to come takes the place of the step that
    // led to it.
    (void)take_back_awaited(*shown);
    // Fetched again after the take-back, which may have erased an entry and changed which one is
    // current.
    tab::Entry* entry = shown->current_entry();
    // An entry that names no page (a channel as it was opened) takes the
    // page that was shown when the user left it, so that Back shows it again.
    if (left && !entry->address.page)
        if (auto named = entry->address.with_page(*left)) {
            entry->address = std::move(*named);
            entry->title.clear();
            note_change();
        }
    auto moved = entry->address.with_page(page);
    // A file address carries its page beside its text, which stays the
    // same for every page of the recording.
    if (!moved || (moved->text == entry->address.text && moved->page == entry->address.page))
        return std::nullopt;
    tab::Entry next { .address = std::move(*moved), .title = {}, .visit_time = now, .followed = true };
    shown->push(next);
    note_awaited(*shown);
    shown->visit_kind = tab::VisitKind::Ordinary;
    shown->visit_ready = true;
    shown->reloaded = false;
    note_change();
    return next;
}

// Steps are cut to the room there is, which also keeps the unsigned subtraction from wrapping.
// From entry 2 of 6, ten steps forward end at 5 and ten steps back end at 0. Within one channel
// the record is kept and the result carries the page to show; otherwise a new record replaces it.
Moved Session::go(bool forward, std::size_t steps)
{
    tab::Tab* shown = active_tab();
    if (shown == nullptr || shown->current >= shown->entries.size() || steps == 0)
        return { Moved::Nothing {} };
    const std::size_t from = shown->current;
    const std::size_t last = shown->entries.size() - 1;
    const std::size_t target = forward ? from + std::min(steps, last - from) : from - std::min(steps, from);
    if (target == from) return { Moved::Nothing {} };
    const bool same_channel = shown->entries[target].address.same_channel(shown->entries[from].address);
    shown->current = target;
    tab::Entry& entry = shown->entries[target];
    if (!same_channel) shown->record = record_for(entry.address);
    entry.visit_time = now;
    shown->visit_kind = tab::VisitKind::Ordinary;
    shown->visit_ready = same_channel;
    shown->reloaded = false;
    note_change();
    if (same_channel) return { Moved::WithinChannel { entry.address.page } };
    return { Moved::OtherChannel {} };
}

// The page must match as well, so a late report about some other page does not remove the step now
// awaited.
bool Session::take_back_step(std::uint16_t page)
{
    tab::Tab* shown = active_tab();
    if (shown == nullptr || !shown->awaits_current() || shown->awaited->address.page != page) return false;
    return take_back_awaited(*shown);
}

void Session::page_seen(std::uint16_t page)
{
    tab::Tab* shown = active_tab();
    if (shown != nullptr && shown->awaits_current() && shown->awaited->address.page == page) shown->awaited.reset();
}

// Example: [page 100, page 500 awaited] becomes [page 100] with entry 0 current. When the awaited
// entry is the first, or follows another channel, there is nothing to fall back on, so it stays
// and only loses its page and title.
bool Session::take_back_awaited(tab::Tab& tab)
{
    if (!tab.awaits_current()) return false;
    // Cleared before the list changes, because the mark names its entry by index.
    tab.awaited.reset();
    const std::size_t at = tab.current;
    tab::Entry& entry = tab.entries[at];
    if (at > 0 && tab.entries[at - 1].address.same_channel(entry.address)) {
        tab.entries.erase(tab.entries.begin() + static_cast<std::ptrdiff_t>(at));
        tab.current = at - 1;
    } else {
        entry.address = entry.address.without_page();
        entry.title.clear();
    }
    // Back where the user was: no visit to record.
    tab.visit_kind = tab::VisitKind::Recorded;
    tab.visit_ready = false;
    tab.reloaded = false;
    note_change();
    return true;
}

std::vector<std::pair<std::size_t, std::size_t>> Session::step_list(bool forward) const
{
    std::vector<std::pair<std::size_t, std::size_t>> list;
    const tab::Tab* shown = active_tab();
    if (shown == nullptr || shown->current >= shown->entries.size()) return list;
    const std::size_t current = shown->current;
    const std::size_t room = forward ? shown->entries.size() - 1 - current : current;
    // Besides giving an empty menu for short lists, this keeps current - STEP_LIST_START from
    // going below zero.
    if (room < STEP_LIST_START) return list;
    std::size_t at = forward ? current + STEP_LIST_START : current - STEP_LIST_START;
    for (std::size_t step = 0; step < STEP_LIST_STEPS; ++step) {
        // Tab::step passes over runs of one name, so the distances may have gaps. Going back from
        // entry 20, the walk starts at 8; if entry 7 has the same name as 8 and entry 6 another,
        // the first item is (6, 14).
        auto next = shown->step(at, forward);
        if (!next) break;
        at = *next;
        list.emplace_back(at, forward ? at - current : current - at);
    }
    return list;
}

// The index must be in range; close_tab and take_tab check it first. The count is taken before the
// erase because active_after_removal works with the old size.
void Session::remove_tab_at(std::size_t index)
{
    const std::size_t count = tabs.size();
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    active = tabs.empty() ? 0 : active_after_removal(active, index, count);
    note_change();
}

// The tab is moved out before its slot is erased, so its entries can still be copied to the closed
// list. The window stays even when this was its last tab. The channel number is returned for the
// caller to act on.
std::optional<std::uint32_t> Session::close_tab(std::size_t index)
{
    if (index >= tabs.size()) return std::nullopt;
    tab::Tab closing = std::move(tabs[index]);
    remove_tab_at(index);
    keep_closed(closing, 0);
    return closing.record.number;
}

// `to` is the index the tab has afterwards, and the active index follows the same tab rather than
// the same place. With A B C D and C active, moving 0 to 3 gives B C D A and active goes from 2 to
// 1; moving 3 to 0 gives D A B C and active becomes 3.
bool Session::place_tab(std::size_t from, std::size_t to)
{
    if (from == to || from >= tabs.size() || to >= tabs.size()) return false;
    tab::Tab moved = std::move(tabs[from]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(from));
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    if (active == from)
        active = to;
    else if (from < active && active <= to)
        --active;
    else if (to <= active && active < from)
        ++active;
    note_change();
    return true;
}

// Unlike close_tab, this leaves no closed record: the tab goes to the caller whole, with its
// channel number, and can be handed to insert_tab.
std::optional<tab::Tab> Session::take_tab(std::size_t index)
{
    if (index >= tabs.size()) return std::nullopt;
    tab::Tab taken = std::move(tabs[index]);
    remove_tab_at(index);
    return taken;
}

void Session::insert_tab(tab::Tab tab, std::size_t place)
{
    // A place past the end means the end.
    const std::size_t at = std::min(place, tabs.size());
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(tab));
    active = at;
    note_change();
}

// Parks the active window's fields and starts an empty window in their place; the caller adds its
// tabs. The limit is on parked windows, one less than MAX_WINDOWS, since the active one is not in
// the list.
std::expected<std::uint32_t, std::string> Session::new_window(bool private_window)
{
    if (windows.size() >= MAX_PARKED_WINDOWS) return std::unexpected(too_many_windows());
    windows.push_back({ .tabs = std::move(tabs),
        .active = active,
        .geometry = geometry,
        .number = window,
        .is_private = is_private });
    // A moved-from vector has no promised content, so it is emptied explicitly.
    tabs.clear();
    active = 0;
    geometry.reset();
    window = hand_out(next_window);
    is_private = private_window;
    note_change();
    return window;
}

// Fills the chosen window's gap with the last parked one, then parks the active window at the
// back. With 1 active and [2, 3, 4] parked, selecting 2 leaves [4, 3, 1]. The order of the list
// therefore says nothing about window numbers.
bool Session::select_window(std::uint32_t number)
{
    if (number == window) return true;
    auto found = std::ranges::find(windows, number, &windows::Window::number);
    if (found == windows.end()) return false;
    windows::Window chosen = std::move(*found);
    // Skipped when the chosen window is the last one, which would otherwise be moved onto itself.
    if (found != windows.end() - 1) *found = std::move(windows.back());
    windows.pop_back();
    windows.push_back({ .tabs = std::move(tabs),
        .active = active,
        .geometry = geometry,
        .number = window,
        .is_private = is_private });
    tabs = std::move(chosen.tabs);
    active = chosen.active;
    geometry = chosen.geometry;
    window = chosen.number;
    is_private = chosen.is_private;
    return true;
}

// The last remaining window is not closed, and nothing is returned for it. The numbers returned
// cover private tabs too, though keep_closed makes no record of those.
std::optional<std::vector<std::uint32_t>> Session::close_window()
{
    if (windows.empty()) return std::nullopt;
    std::vector<std::uint32_t> channels;
    for (const tab::Tab& closing : tabs) {
        channels.push_back(closing.record.number);
        // The shared window number is what lets reopen_closed bring these tabs back together, so
        // it is read before the next window's number replaces it.
        keep_closed(closing, window);
    }
    // new_window and select_window park the window they leave at the back, so that is the one
    // taken up here.
    windows::Window next = std::move(windows.back());
    windows.pop_back();
    tabs = std::move(next.tabs);
    active = next.active;
    geometry = next.geometry;
    window = next.number;
    is_private = next.is_private;
    note_change();
    return channels;
}

std::vector<std::uint32_t> Session::window_numbers() const
{
    std::vector<std::uint32_t> numbers { window };
    for (const windows::Window& parked : windows)
        numbers.push_back(parked.number);
    // Parked order changes with each switch, so sorting gives callers a stable list.
    std::ranges::sort(numbers);
    return numbers;
}

// Copies the entries but not the channel record, so a reopened tab needs a new one. Private tabs
// leave no trace here.
void Session::keep_closed(const tab::Tab& closing, std::uint32_t window_number)
{
    if (closing.is_private) return;
    const tab::Entry* entry = closing.current_entry();
    closed.push_front({
        .entries = closing.entries,
        .title = entry != nullptr ? protocol::text::clean(entry->address.name, CLOSED_TITLE_LIMIT_BYTES)
                                  : std::string {},
        .current = closing.current,
        .id = hand_out(next_closed_id),
        .muted = closing.muted,
        .window = window_number,
    });
    // New records go in at the front, so the oldest drop off the back. Closing a window of 30
    // ordinary tabs keeps the last 25 of them.
    while (closed.size() > MAX_CLOSED)
        closed.pop_back();
    note_change();
}

// Does not check the tab limit; reopen_closed does so before each call. Privacy comes from the
// window it opens in, and the current index is cut to the entries there are.
void Session::reopen_tab(const Closed& record)
{
    tab::Tab reopened;
    reopened.entries = record.entries;
    reopened.current = record.entries.empty() ? 0 : std::min(record.current, record.entries.size() - 1);
    reopened.muted = record.muted;
    reopened.is_private = is_private;
    if (const tab::Entry* entry = reopened.current_entry()) reopened.record = record_for(entry->address);
    tabs.push_back(std::move(reopened));
    active = tabs.size() - 1;
    note_change();
}

// Without an id the newest record is taken. A record closed alone returns to the active window,
// while one closed with its window brings back every record bearing that window's number, in a new
// window.
std::expected<void, std::string> Session::reopen_closed(std::optional<std::uint32_t> id)
{
    auto found = id ? std::ranges::find(closed, *id, &Closed::id) : closed.begin();
    if (found == closed.end()) return std::unexpected(std::string(NOTHING_CLOSED));
    if (found->window == 0) {
        if (tab_count() >= MAX_TABS) return std::unexpected(too_many_tabs());
        // Moved out first, because erasing destroys the element that `found` points to.
        const Closed record = std::move(*found);
        closed.erase(found);
        reopen_tab(record);
        return {};
    }
    // Both limits are checked before any record leaves the list, so a refusal loses nothing.
    if (tab_count() >= MAX_TABS || windows.size() >= MAX_PARKED_WINDOWS)
        return std::unexpected(std::string(NO_ROOM_FOR_WINDOW));
    const std::uint32_t closed_window = found->window;
    std::vector<Closed> records;
    for (auto it = closed.begin(); it != closed.end();) {
        if (it->window != closed_window) {
            ++it;
            continue;
        }
        records.push_back(std::move(*it));
        it = closed.erase(it);
    }
    // Tabs A B C were put in front one by one and so lie as C B A; reversing restores the strip
    // order.
    std::ranges::reverse(records);
    note_change();
    if (!new_window(false)) return std::unexpected(std::string(NO_ROOM_FOR_WINDOW));
    for (const Closed& record : records) {
        if (tab_count() >= MAX_TABS) break;
        reopen_tab(record);
    }
    // Each reopen_tab made its own tab active, so the first is chosen again at the end.
    active = 0;
    return {};
}

// The channel number must be the active tab's present one, so a request from a channel since
// replaced by a reload gets nothing.
std::optional<std::string> Session::start_page_bookmark(std::uint32_t channel, std::uint16_t page) const
{
    const tab::Tab* shown = active_tab();
    if (shown == nullptr || shown->record.number != channel) return std::nullopt;
    const tab::Entry* entry = shown->current_entry();
    if (entry == nullptr || !entry->address.is_start_page()) return std::nullopt;
    return start_page::bookmark_at(page, bookmarks.listed());
}

// With no current entry the default Strip is returned, with empty texts and all flags false. A
// problem in opening the channel takes precedence over the notice about missing pages.
Strip Session::strip() const
{
    const tab::Tab* shown = active_tab();
    const tab::Entry* entry = shown != nullptr ? shown->current_entry() : nullptr;
    if (entry == nullptr) return {};
    return {
        .address = protocol::text::clean(entry->address.text, STRIP_ADDRESS_LIMIT_BYTES),
        .name = protocol::text::clean(entry->address.name, STRIP_NAME_LIMIT_BYTES),
        // A tab whose channel could not open says why while it is shown,
        // and one whose recording gave no page says so.
        .notice = shown->record.problem
            ? protocol::text::clean(*shown->record.problem, protocol::interface::to_interface::MAX_NOTICE_BYTES)
            : shown->record.source.read_without_pages ? std::string(trusted_core::READ_WITHOUT_PAGES)
                                                      : std::string(),
        .secure = entry->address.secure,
        .bookmarked = bookmarks.find(entry->address.text).has_value(),
        .can_go_back = shown->current > 0,
        .can_go_forward = shown->current + 1 < shown->entries.size(),
        .local_file = entry->address.path.has_value(),
        .start_page = entry->address.is_start_page(),
        .is_private = shown->is_private,
        .certificate_problem = shown->record.certificate_problem,
    };
}

} // namespace brimtal::session
