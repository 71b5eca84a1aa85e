// The library requests' entry and the history page: its search, opening,
// removing and clearing, and the page the core sends after each.
#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/try.hpp"
#include "core/address/address.hpp"
#include "core/calendar.hpp"
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/cookies_page.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/showing.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <limits>

namespace brimtal::trusted_core {

namespace {

namespace to_core = protocol::interface::to_core;
namespace panels = protocol::interface::panels;
using to_core::ToCore;
using History = to_core::HistoryRequest;

// Put before a channel's name by the same-host request, and kept as part of the search text, so
// the page reports it back as its search.
constexpr std::string_view HOST_SEARCH = "host:";
constexpr std::string_view ELLIPSIS = "\u2026";
// The ellipsis takes three bytes in UTF-8, so 512 - 3 leaves 509 bytes for the address and the
// shortened text still fits the row limit.
constexpr std::size_t CLAMPED_ADDRESS_BYTES = ROW_ADDRESS_LIMIT_BYTES - ELLIPSIS.size();

// `now - seconds`, or the smallest time when that passes it.
std::int64_t time_before(std::int64_t now, std::int64_t seconds)
{
    // The comparison is written as a sum because `now - seconds` could overflow; with `seconds` at
    // zero or more, the smallest value plus `seconds` cannot. A `now` 100 above the smallest time
    // with 900 seconds gives the smallest time.
    if (now < std::numeric_limits<std::int64_t>::min() + seconds)
        return std::numeric_limits<std::int64_t>::min();
    return now - seconds;
}

std::int64_t today(Broker* broker, Telling& telling)
{
    // Without a broker's answer this is the UTC day, so near midnight the day can differ from the
    // user's own.
    const LocalNow now = local_now(broker, telling);
    return calendar::local_day(now.seconds, now.offset);
}

std::string day_heading(std::int64_t day, std::int64_t today)
{
    // Days other than today and yesterday, later ones included, keep the plain words. The test
    // against the smallest value keeps `today - 1` from overflowing.
    std::string words = calendar::day_words(day);
    if (day == today)
        words = fmt::format("Today: {}", words);
    else if (today > std::numeric_limits<std::int64_t>::min() && day == today - 1)
        words = fmt::format("Yesterday: {}", words);
    return protocol::text::clean(words, LIBRARY_NAME_LIMIT_BYTES);
}

std::uint16_t page_part(std::string_view address)
{
    // 0 stands both for an address that does not parse and for one that names no page.
    const auto parsed = address::parse(address);
    return parsed && parsed->page ? *parsed->page : 0;
}

// Whether the text is the row's address, or its channel's (the address
// without its page): rows kept before titles stopped being addresses.
bool is_address_of(std::string_view text, std::string_view address)
{
    // An empty title is no address. Without this line it would match an address that is empty or
    // starts with '#', whose part before the '#' is empty too.
    if (text.empty()) return false;
    // With "news#3" both "news#3" and "news" match. Without a '#', `find` gives npos and `substr`
    // returns the whole address, so both tests are the same.
    return text == address || text == address.substr(0, address.find('#'));
}

// The channel's name for a row: its label, unless that is its address.
std::string row_label(const history::Row& row)
{
    // An empty title is not taken for an address and is returned as it is; the name is parsed out
    // only when the title repeats the address, and is empty when parsing fails.
    if (!is_address_of(row.channel_title, row.address)) return row.channel_title;
    const auto parsed = address::parse(row.address);
    return parsed ? parsed->name : std::string();
}

// Which of the addresses some bookmark holds: one walk of the tree for the
// whole page rather than one per row.
std::vector<bool> bookmarked(const bookmarks::Bookmarks& bookmarks, std::span<const history::Row* const> rows)
{
    // These are views into the rows, and `found` holds views into the bookmarks, so neither may
    // change before the function returns.
    std::vector<std::string_view> addresses;
    addresses.reserve(rows.size());
    for (const history::Row* row : rows)
        addresses.push_back(row->address);
    // The binary search in the walk below needs this order; the order of the rows themselves is
    // left alone.
    std::ranges::sort(addresses);
    std::vector<std::string_view> found;
    for (const bookmarks::Id id : bookmarks.walk()) {
        const bookmarks::Item* item = bookmarks.item(id);
        if (item && item->address && std::ranges::binary_search(addresses, std::string_view(*item->address)))
            found.push_back(*item->address);
    }
    // The walk yields addresses in the tree's order, so they are sorted before being searched. An
    // address bookmarked twice appears twice, which does not change the answer.
    std::ranges::sort(found);
    std::vector<bool> starred;
    starred.reserve(rows.size());
    for (const history::Row* row : rows)
        starred.push_back(std::ranges::binary_search(found, std::string_view(row->address)));
    // One mark per row in the order of `rows`, so the caller can index it by position on the page.
    return starred;
}

// Holds one overload for each kind of history request, chosen by std::visit. Each changes the
// history, the session or the page's state, and nearly all end in page(), so the window gets the
// whole page again instead of a difference.
struct HistoryArms {
    Core& core;
    // Initialised from `core`, which must therefore stay declared above it; `HistoryArms { core }`
    // relies on this default.
    LibraryState& state = core.library;

    Done page() const
    {
        // Sends nothing while no search is set, so the arms can call it without asking whether the
        // page is shown.
        return send_history_page(state, core.history, core.session, core.broker.get(), core);
    }
    void save() const { save_history(core.history, core.settings_folder, core.failed_saves, core); }
    // After history left the back and forward lists, the strip's Back and
    // Forward may have changed.
    Done session_pruned(bool changed) const
    {
        if (!changed) return {};
        return core.send_to_window(ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) });
    }

    Done operator()(const History::Shown& shown) const
    {
        // An unset search is what marks the page as hidden. The row numbers are dropped with it,
        // so a late request naming one of them finds no row.
        if (!shown.shown) {
            state.history_search.reset();
            state.history_rows.clear();
            state.closed_rows.clear();
            return {};
        }
        // An empty string, unlike an unset one, means the page is shown with no search text.
        state.history_search = std::string();
        state.history_first = 0;
        state.history_status.clear();
        // Runs before page() so that rows too old to keep are gone from the first page sent.
        daily_expiry(
            core.history, state, core.settings_folder, core.failed_saves, core, today(core.broker.get(), core));
        return page();
    }
    Done operator()(const History::Search& search) const
    {
        state.history_search = protocol::text::clean(search.text, LIBRARY_NAME_LIMIT_BYTES);
        // Taken as it comes, even past the end: send_history_page limits it to the number of
        // matches.
        state.history_first = search.first_row;
        return page();
    }
    Done operator()(const History::Open& open) const
    {
        const HistoryKey* row = state.history_rows.find(open.row);
        // A row number that is no longer known is answered with the current page, which gives the
        // interface valid numbers again.
        if (!row) return page();
        // Copied out of the row map, so the address does not depend on the row staying there while
        // the tab is opened.
        const std::string address = row->second;
        return open_from_library(core, address, open.new_tab);
    }
    Done operator()(const History::Remove& remove) const
    {
        const std::vector<history::Key> keys = chosen_visits(state.history_rows, remove.rows);
        std::vector<std::string> removed = core.history.remove(keys);
        // Counted before the list is moved away and its duplicates merged: one address removed
        // from two days counts as 2 here but is at most one entry in `gone`.
        const std::size_t count = removed.size();
        // Must follow the removal, since it asks the history what is left. An address still kept
        // for another day stays in the tabs' back and forward lists.
        const std::vector<std::string> gone = addresses_gone(core.history, std::move(removed));
        if (!gone.empty()) TRY(session_pruned(core.session.forget_addresses(gone)));
        save();
        state.history_status = fmt::format("{} removed from history", count);
        return page();
    }
    Done operator()(const History::SameHost& same) const
    {
        // When the row is unknown or its address does not parse, the search stays as it was and
        // the same page is sent again.
        if (const HistoryKey* row = state.history_rows.find(same.row))
            if (const auto parsed = address::parse(row->second)) {
                // A channel named "news" gives the search "host:news", replacing any earlier
                // search text.
                state.history_search = protocol::text::clean(
                    fmt::format("{}{}", HOST_SEARCH, parsed->name), LIBRARY_NAME_LIMIT_BYTES);
                // The old position belonged to another list of matches, so the new search starts
                // at its first row.
                state.history_first = 0;
            }
        return page();
    }
    Done operator()(const History::Unstar& unstar) const
    {
        const HistoryKey* row = state.history_rows.find(unstar.row);
        if (!row) return page();
        bookmarks::Bookmarks& bookmarks = core.session.bookmarks;
        std::size_t removals = 0;
        // Ends when no bookmark of the address is left, and also when one
        // found cannot be removed, so it never spins.
        while (const std::optional<bookmarks::Id> found = bookmarks.find(row->second)) {
            if (!bookmarks.remove(*found)) break;
            ++removals;
        }
        state.history_status = removals == 1 ? "Bookmark removed" : "Bookmarks removed";
        // Comes after all the removals, so it is called once for the request however many
        // bookmarks went.
        TRY(bookmarks_changed(core));
        return page();
    }
    Done operator()(const History::Clear& clear) const
    {
        // No value means all time, which takes the branch that needs no clock.
        const std::optional<std::int64_t> seconds = range_seconds(clear_range(clear.range));
        std::size_t count = 0;
        bool changed = false;
        if (!seconds) {
            count = core.history.clear(history::ClearSpan::everything());
            changed = core.session.forget_history();
        } else {
            // Worked out once and used for both the history and the session, so the two forget
            // from the same moment. With a clock at 1,000,000 and the last hour, it is 996,400.
            const std::int64_t since = time_before(local_now(core.broker.get(), core).seconds, *seconds);
            count = core.history.clear(history::ClearSpan::since_time(since));
            changed = core.session.forget_history_since(since);
        }
        TRY(session_pruned(changed));
        save();
        state.history_status = fmt::format("History cleared: {} removed", count);
        return page();
    }
    Done operator()(const History::ClearCookies& clear) const
    {
        const std::optional<std::int64_t> seconds = range_seconds(clear_range(clear.range));
        // 0 stands for all time. The limit below also gives 0 when the range reaches back before
        // 1970, as the cast must not be handed a negative time.
        cookies::Time since = 0;
        if (seconds)
            since = static_cast<cookies::Time>(
                std::max<std::int64_t>(0, time_before(local_now(core.broker.get(), core).seconds, *seconds)));
        // The upper end is the largest time, so cookies stamped later than the present clock are
        // included.
        const std::uint64_t count
            = core.cookies.delete_created(since, std::numeric_limits<cookies::Time>::max());
        // The kept cookies of the same time go too: all of them with their
        // file at once, those of a shorter time when the file is opened.
        std::string kept;
        // Tests the time and not the range, so a shorter range that was limited to 0 also deletes
        // everything.
        if (since == 0) {
            if (auto removed = all_kept_cookies_deleted(core.cookies, core.cookie_keeping, core, core.settings_folder);
                !removed)
                kept = fmt::format("; the kept ones could not be deleted: {}", removed.error());
        } else {
            kept = kept_cookies_deleted(core.cookie_keeping, core.settings_folder,
                { .kind = cookies::Deletion::Kind::Created,
                    .from = since,
                    .to = static_cast<cookies::Time>(calendar::utc_now()) + 1 });
        }
        schedule_cookie_keeping(core.cookies, core.cookie_keeping, core, core.settings_folder, core.now());
        // `kept` is empty or a ready-made ending for this line; a failure with the kept cookies is
        // shown to the user here and does not end the request.
        state.history_status = fmt::format("Cookies cleared: {} removed{}", count, kept);
        TRY(send_cookies_page(
            core.cookies, core.cookie_keeping, core.settings_folder, core, core.broker.get()));
        return page();
    }
    Done operator()(const History::Reopen& reopen) const
    {
        std::optional<std::uint32_t> closed;
        if (reopen.row) {
            const std::uint32_t* id = state.closed_rows.find(*reopen.row);
            // An unknown row must stop here: going on with `closed` unset would ask the session to
            // reopen a tab without naming one.
            if (!id) return page();
            closed = *id;
        }
        // The active tab is shown only if something was reopened; the page is sent either way,
        // with its list of closed tabs rebuilt.
        if (core.session.reopen_closed(closed)) TRY(show_active_tab(core));
        return page();
    }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<HistoryArms, decltype(to_core::HistoryRequest::value)>);

// Passes each request on to its routine, giving some of them only the parts of the core they need.
// The overloads take rvalues so that a request's contents can be moved onwards.
struct LibraryArms {
    Core& core;

    Done operator()(ToCore::HistoryRequest&& request) const
    {
        // History requests carry a variant of their own, so they are dispatched a second time; the
        // arms hold only references and are cheap to build for each request.
        return std::visit(HistoryArms { core }, request.request.value);
    }
    Done operator()(ToCore::BookmarkRequest&& request) const
    {
        return on_bookmark_request(core, std::move(request.request));
    }
    Done operator()(ToCore::StarRequest&& request) const { return on_star_request(core, std::move(request.request)); }
    Done operator()(ToCore::BarRequest&& request) const { return on_bar_request(core, request.request); }
    Done operator()(ToCore::AddressTyped&& typed) const
    {
        return address_typed(
            core.library.suggestions, core, core.session.bookmarks, core.history, typed.text);
    }
    Done operator()(ToCore::OpenSuggestion&& open) const
    {
        return open_suggestion(core, open.suggestion, open.new_tab);
    }
    Done operator()(ToCore::StepList&& list) const
    {
        return send_step_list(core, core.session, list.forward);
    }
    Done operator()(ToCore::GoSteps&& go) const { return go_steps(core, go.forward, go.steps); }
    Done operator()(ToCore::NewPrivateTab&&) const { return new_private_tab(core); }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<LibraryArms, LibraryRequest>);

} // namespace

ClearRange clear_range(to_core::ClearRange range)
{
    // There is no default case, so a compiler can warn when a new range is left out.
    switch (range) {
    case to_core::ClearRange::Last15Minutes:
        return ClearRange::LastQuarterHour;
    case to_core::ClearRange::LastHour:
        return ClearRange::LastHour;
    case to_core::ClearRange::Last24Hours:
        return ClearRange::LastDay;
    case to_core::ClearRange::Last7Days:
        return ClearRange::LastWeek;
    case to_core::ClearRange::Last28Days:
        return ClearRange::LastFourWeeks;
    case to_core::ClearRange::AllTime:
        return ClearRange::All;
    }
    // Reaching this is undefined behaviour, so `range` must hold one of the named values before it
    // gets here.
    std::unreachable();
}

std::optional<std::int64_t> range_seconds(ClearRange range)
{
    switch (range) {
    case ClearRange::LastQuarterHour:
        return 900;
    case ClearRange::LastHour:
        return 3'600;
    case ClearRange::LastDay:
        return 86'400;
    case ClearRange::LastWeek:
        return 604'800;
    case ClearRange::LastFourWeeks:
        // 28 days of 86,400 seconds; a change here must be matched in the comments of the
        // ClearRange enum.
        return 2'419'200;
    case ClearRange::All:
        return std::nullopt;
    }
    std::unreachable();
}

LocalNow local_now(Broker* broker, Telling& telling)
{
    if (broker) {
        auto answer = broker->local_time();
        if (answer) {
            // The broker's seconds are limited before the cast; a value above the signed maximum
            // would otherwise turn negative.
            const auto seconds = static_cast<std::int64_t>(
                std::min<std::uint64_t>(answer->seconds, std::numeric_limits<std::int64_t>::max()));
            return { seconds, answer->offset_seconds };
        }
        // A refusal without a reason falls back to UTC silently.
        if (!answer.error().empty())
            telling.report_limited(Refusal::LocalTimeUnknown, std::nullopt, ConsoleLevel::Warning,
                fmt::format("the local time is not known, so history uses UTC: {}", answer.error()));
    }
    return { calendar::utc_now(), 0 };
}

std::string clamp_address(std::string_view text)
{
    // Cleaned without a limit first, so the length compared is that of the cleaned text: 512 bytes
    // pass unchanged, while 513 are cut and end in the ellipsis.
    std::string cleaned = protocol::text::clean(text, std::numeric_limits<std::size_t>::max());
    if (cleaned.size() <= ROW_ADDRESS_LIMIT_BYTES) return cleaned;
    std::string clamped = protocol::text::clean(cleaned, CLAMPED_ADDRESS_BYTES);
    clamped.append(ELLIPSIS);
    return clamped;
}

Done on_library_request(Core& core, LibraryRequest&& message)
{
    // The message is moved because the arms accept only rvalues.
    return std::visit(LibraryArms { core }, std::move(message));
}

void save_history(history::History& history, const std::optional<std::filesystem::path>& folder,
    std::set<KeptFile>& failed_saves, Telling& telling)
{
    // Without a folder nothing is tried, so neither a failure nor a success is noted.
    if (!folder) return;
    if (auto saved = history.save(*folder); !saved) {
        save_failed(failed_saves, telling, KeptFile::History,
            fmt::format("history could not be written in {}: {}", folder->string(),
                saved.error().display(history::FILE_NAME)));
        return;
    }
    // Noted on each success, which ends a run of failures so that the next one can be reported
    // again.
    save_succeeded(failed_saves, telling, KeptFile::History);
}

void daily_expiry(history::History& history, LibraryState& state,
    const std::optional<std::filesystem::path>& folder, std::set<KeptFile>& failed_saves, Telling& telling,
    std::int64_t day)
{
    if (state.expired_day == day) return;
    // Set before the expiry, so the day counts as done even when no row goes or the save fails.
    // The test is for equality: after day 20000, both 20001 and a clock set back to 19999 run it
    // again.
    state.expired_day = day;
    if (history.expire(day)) save_history(history, folder, failed_saves, telling);
}

Done open_from_library(Core& core, std::string_view address, bool new_tab)
{
    const auto opened
        = new_tab ? core.session.open_tab(address, false) : core.session.open_text(address, false);
    // A refusal does not end the request: it is reported, and the active tab is shown as it
    // stands.
    if (!opened)
        core.report_limited(Refusal::AddressRefused, std::nullopt, ConsoleLevel::Warning,
            fmt::format("{}: {}", address, opened.error()));
    return show_active_tab(core);
}

std::vector<history::Key> chosen_visits(const RowMap<HistoryKey>& rows, std::span<const std::uint32_t> ids)
{
    std::vector<history::Key> keys;
    keys.reserve(ids.size());
    // Unknown ids are skipped, so there can be fewer keys than ids; the order of the ids is kept.
    for (const std::uint32_t id : ids)
        if (const HistoryKey* key = rows.find(id)) keys.push_back(*key);
    return keys;
}

std::vector<std::string> addresses_gone(const history::History& history, std::vector<std::string> removed)
{
    // Sorting brings equal addresses together, which `unique` needs to find them all. From b, a, b
    // it leaves a, b, and if the history still has b, only a is returned.
    std::ranges::sort(removed);
    const auto [first, last] = std::ranges::unique(removed);
    removed.erase(first, last);
    std::erase_if(removed, [&](const std::string& address) { return history.has_address(address); });
    return removed;
}

std::vector<panels::ClosedRow> closed_tab_rows(const session::Session& session, RowMap<std::uint32_t>& rows)
{
    std::vector<panels::ClosedRow> closed;
    const std::size_t count = std::min(session.closed.size(), session::MAX_CLOSED);
    closed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const session::Closed& tab = session.closed[i];
        // The row number leads to the tab's own id, not to its place in the list, so it still
        // names the same tab after the list has shifted.
        closed.push_back({ .number = rows.add(tab.id),
            .title = protocol::text::clean(tab.title, LIBRARY_NAME_LIMIT_BYTES) });
    }
    return closed;
}

Done send_history_page(LibraryState& state, const history::History& history, const session::Session& session,
    Broker* broker, Telling& telling)
{
    if (!state.history_search) return {};
    const std::int64_t now_day = today(broker, telling);
    // Both maps are emptied before any row is added, so they hold only rows of the page being
    // built and numbers of an earlier page are not looked up in old entries.
    state.history_rows.clear();
    state.closed_rows.clear();

    // The matches point into the history, which must not change until the page has been built.
    const std::vector<const history::Row*> matches = history.query(*state.history_search);
    // With 250 matches, a first row of 200 shows rows 200 to 249, and one of 900 becomes 250 and
    // shows none. The subtraction on the next line cannot go below zero because of this limit.
    const std::size_t first
        = static_cast<std::size_t>(std::min<std::uint64_t>(state.history_first, matches.size()));
    const std::size_t end = first + std::min(HISTORY_PAGE_ROWS, matches.size() - first);

    panels::History page;
    page.search = *state.history_search;
    page.first = saturated_u32(first);
    page.total = saturated_u32(matches.size());
    page.notice = protocol::text::clean(state.history_status, LIBRARY_STATUS_LIMIT_BYTES);
    page.rows.reserve(end - first);
    // Only the rows on this page are checked for bookmarks, so `starred` counts from `first` and
    // is read with `i - first`.
    const std::span<const history::Row* const> shown_rows(matches.data() + first, end - first);
    const std::vector<bool> starred = bookmarked(session.bookmarks, shown_rows);
    for (std::size_t i = first; i < end; ++i) {
        const history::Row& row = *matches[i];
        panels::HistoryRow shown {
            .number = state.history_rows.add(HistoryKey { row.day, row.address }),
            .day = std::nullopt,
            .time
            = protocol::text::clean(calendar::time_words(row.time, row.offset), LIBRARY_NAME_LIMIT_BYTES),
            .title = protocol::text::clean(row_label(row), LIBRARY_NAME_LIMIT_BYTES),
            .page = page_part(row.address),
            .second = is_address_of(row.title, row.address)
                ? std::string()
                : protocol::text::clean(row.title, LIBRARY_NAME_LIMIT_BYTES),
            .address = clamp_address(row.address),
            .starred = starred[i - first],
        };
        // A heading is set where the day differs from the row above, and on the page's first row
        // even in the middle of a day. Testing `i == first` first also keeps `i - 1` from being
        // used at 0.
        if (i == first || matches[i - 1]->day != row.day) shown.day = day_heading(row.day, now_day);
        page.rows.push_back(std::move(shown));
    }
    page.closed = closed_tab_rows(session, state.closed_rows);
    return telling.to_window(ToInterface { std::move(page) });
}

} // namespace brimtal::trusted_core
