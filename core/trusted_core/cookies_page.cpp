/*
 * Carries out one request of the cookies page, then rebuilds the page and sends it to the window.
 * The build lists the store's rows, filters, sorts and groups them, and cuts out the part to show.
 * It gives each shown row an id in page.rows, through which a later delete or block finds its
 * origin or channel. Handlers leave their words in page.status, which the build shows and, when
 * they are new, reports to the console.
 */
#include "core/trusted_core/cookies_page.hpp"

#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "core/calendar.hpp"
#include "core/history/lower.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/save_settings.hpp"
#include "interface_types/flags.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <tuple>

namespace brimtal::trusted_core {

namespace {

namespace panels = protocol::interface::panels;
using protocol::interface::to_core::CookiesRequest;

constexpr std::size_t SEARCH_LIMIT_BYTES = 256;
// Cuts only what the page shows: the console line is made from the uncut status.
constexpr std::size_t STATUS_LIMIT_BYTES = 320;
constexpr std::size_t ROW_TEXT_LIMIT_BYTES = 2048;
constexpr std::size_t DATE_LIMIT_BYTES = 32;

using interface_types::flags::ROW_BLOCKED;
using interface_types::flags::ROW_CHANNEL;

using brimtal_base::Overloaded;

// Held in 64 bits so that std::min in as_u32 compares two values of one type.
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // The test subtracts instead of adding, so it cannot overflow itself: with a one below the
    // maximum and b = 3, max - a is 1, 3 > 1 holds, and the sum stays at the maximum.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t as_u32(std::uint64_t value)
{
    // Clamped before the cast, which would otherwise wrap: 4294967296 becomes 4294967295, not 0.
    return static_cast<std::uint32_t>(std::min(value, U32_MAX));
}

// The search keeps the rows whose channel text contains it, letter case ignored.
bool matches(std::string_view channel, std::string_view lowered_search)
{
    // The search must already be lowered by the caller; only the channel's case is handled here.
    // Channels with other than ASCII text take the slower way, which builds a lowered copy.
    if (history::is_ascii(channel)) return history::ascii_lower_contains(channel, lowered_search);
    return history::lower(channel).find(lowered_search) != std::string::npos;
}

std::string date_of(std::uint64_t time, std::int32_t offset)
{
    // 0 stands for no time, as in the row of a blocked channel without cookies, and gives an empty
    // date instead of a day in 1970.
    if (time == 0) return {};
    // Capped first, so that a value above the signed range cannot turn into a negative time.
    const auto seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(time, std::numeric_limits<std::int64_t>::max()));
    return protocol::text::clean(calendar::day_words(calendar::local_day(seconds, offset)), DATE_LIMIT_BYTES);
}

// Deletes the kept cookies of the row's origin or channel.
void delete_row(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& folder, std::uint32_t id, Instant now)
{
    // The id comes from the window and may belong to a row that a newer build has dropped; then
    // nothing is deleted and the status stays as it was.
    const CookieRowKey* key = keeping.cookies_page.rows.find(id);
    if (!key) return;
    const cookies::Deletion deletion { .kind = key->channel_row ? cookies::Deletion::Kind::Channel
                                                                : cookies::Deletion::Kind::Origin,
        .text = key->text };
    // The store's cookies go first; the same deletion is then handed to kept_cookies_deleted,
    // which holds it for a file still waiting for its key and gives the words to add to the count.
    const std::uint64_t deleted = store.delete_kept(deletion);
    keeping.cookies_page.status
        = fmt::format("{} cookies deleted{}", deleted, kept_cookies_deleted(keeping, folder, deletion));
    schedule_cookie_keeping(store, keeping, telling, folder, now);
}

// Blocks or unblocks the row's channel: the cookie store, the settings'
// list and their file, and the channel's cookie notice change with it.
void block_row(Core& core, std::uint32_t id, bool block)
{
    CookieKeeping& keeping = core.cookie_keeping;
    const CookieRowKey* key = keeping.cookies_page.rows.find(id);
    // Only a channel can be blocked, so a request that names an origin row does nothing.
    if (!key || !key->channel_row) return;
    // Copied out of the row map, so the later steps do not depend on the row that key points to.
    const std::string channel = key->text;
    core.cookies.block(channel, block);
    // Built anew from the store's set after the change rather than edited, so the saved list
    // follows the store up to the list's limit.
    core.settings.cookie_block = blocked_list(core.cookies.blocked);
    save_settings(core.failed_saves, core.settings_message, core, core.settings, core.settings_folder);
    core.cookie_notices.erase(channel);
    // Only the chosen branch is evaluated, so unblocking never queues a deletion for the cookie
    // file.
    keeping.cookies_page.status = block ? fmt::format("Blocked, and its cookies deleted{}",
                                      kept_cookies_deleted(keeping, core.settings_folder,
                                          { .kind = cookies::Deletion::Kind::Channel, .text = channel }))
                                        : "Unblocked";
    schedule_cookie_keeping(core.cookies, keeping, core, core.settings_folder, core.now());
}

} // namespace

std::vector<std::string> blocked_list(const std::set<std::string, std::less<>>& blocked)
{
    std::vector<std::string> list;
    list.reserve(std::min(blocked.size(), MAX_BLOCKED_CHANNELS));
    for (const std::string& channel : blocked) {
        // Tested before the push, so the list ends at exactly the limit: of 1001 blocked channels
        // the last in the set's order is left out.
        if (list.size() == MAX_BLOCKED_CHANNELS) break;
        list.push_back(channel);
    }
    return list;
}

std::vector<GatheredCookies> listed_rows(
    std::span<const cookies::Listed> listed, const std::set<std::string, std::less<>>& blocked)
{
    std::vector<GatheredCookies> rows;
    rows.reserve(listed.size());
    // Holds views of the keys in listed, which outlives the call, to tell which blocked channels
    // already have a row.
    std::set<std::string_view> gathered;
    for (const cookies::Listed& row : listed) {
        rows.push_back({ .origin = row.origin,
            .channel = row.key,
            .cookies = row.cookies,
            .bytes = row.bytes,
            .time = row.last_used,
            .blocked = blocked.contains(row.key) });
        gathered.insert(row.key);
    }
    for (const std::string& channel : blocked) {
        if (gathered.contains(channel)) continue;
        const std::optional<cookies::Channel> parsed = cookies::Channel::of(channel);
        // Without a parsed channel there is no origin to group under, so a blocked text that does
        // not parse gets no row.
        if (!parsed) continue;
        rows.push_back({ .origin = std::string(parsed->origin()), .channel = channel, .blocked = true });
    }
    return rows;
}

// Expects rows of one origin side by side; an origin that came back later would get a second
// origin row. Channels x (2 cookies) and y (3) of origin A, then z (1) of B, give five rows: A
// with 5, x, y, B with 1, z.
std::vector<GroupedCookies> group_cookie_rows(std::span<const GatheredCookies> rows)
{
    std::vector<GroupedCookies> grouped;
    grouped.reserve(rows.size() + rows.size() / 2 + 1);
    for (std::size_t start = 0; start < rows.size();) {
        const std::string& origin = rows[start].origin;
        std::size_t end = start;
        // The blocked flag stays false here even when all the origin's channels are blocked; only
        // channel rows carry it.
        GroupedCookies origin_row { .key = { .channel_row = false, .text = origin }, .text = origin };
        // The first pass always takes the row at start, so end moves past it and the outer loop
        // ends.
        for (; end < rows.size() && rows[end].origin == origin; ++end) {
            origin_row.cookies = saturating_add(origin_row.cookies, rows[end].cookies);
            origin_row.bytes = saturating_add(origin_row.bytes, rows[end].bytes);
            origin_row.time = std::max(origin_row.time, rows[end].time);
        }
        grouped.push_back(std::move(origin_row));
        for (const GatheredCookies& row : rows.subspan(start, end - start)) {
            std::string_view shown = row.channel;
            // Shortens only the shown text; the key keeps the whole channel, which deleting and
            // blocking need.
            if (shown.starts_with(origin)) shown.remove_prefix(origin.size());
            grouped.push_back({ .key = { .channel_row = true, .text = row.channel },
                .text = std::string(shown),
                .cookies = row.cookies,
                .bytes = row.bytes,
                .time = row.time,
                .blocked = row.blocked });
        }
        start = end;
    }
    return grouped;
}

std::expected<void, std::string> send_cookies_page(const cookies::Store& store, CookieKeeping& keeping,
    const std::optional<std::filesystem::path>& folder, Telling& telling, Broker* broker)
{
    CookiesPage& page = keeping.cookies_page;
    // While hidden, nothing is built or sent, and the row ids and told words stay as they are.
    if (!page.shown) return {};
    const std::int32_t offset = local_now(broker, telling).offset;

    const std::vector<cookies::Listed> listed = store.listed();
    // Summed before the search is applied, so both totals cover the whole jar, whereas the
    // message's row total counts only the rows left after it.
    std::uint64_t cookie_total = 0;
    std::uint64_t byte_total = 0;
    for (const cookies::Listed& row : listed) {
        cookie_total = saturating_add(cookie_total, row.cookies);
        byte_total = saturating_add(byte_total, row.bytes);
    }

    std::vector<GatheredCookies> gathered = listed_rows(listed, store.blocked);
    if (!page.search.empty()) {
        const std::string lowered = history::lower(page.search);
        // Filtering comes before grouping, so an origin row sums just its matching channels, and
        // an origin without a match disappears.
        std::erase_if(gathered, [&](const GatheredCookies& row) { return !matches(row.channel, lowered); });
    }
    // Brings the rows of one origin together for group_cookie_rows; the blocked channels without
    // cookies were appended at the end and would otherwise stand apart from their origin.
    std::ranges::stable_sort(gathered, {}, [](const GatheredCookies& row) {
        return std::tie(row.origin, row.channel, row.cookies, row.bytes, row.time, row.blocked);
    });
    const std::vector<GroupedCookies> grouped = group_cookie_rows(gathered);

    // Ids of the previous build stop resolving here; only the rows added below can be named by the
    // next request.
    page.rows.clear();
    // Clamped so that the subtraction below cannot wrap and the subspan stays in range. Of 230
    // rows, first 200 shows 30; if a search leaves 120, first becomes 120 and the page is empty.
    const std::size_t first = std::min<std::size_t>(page.first, grouped.size());
    const std::size_t count = std::min(grouped.size() - first, MAX_COOKIE_PAGE_ROWS);
    panels::Cookies message {
        .search = page.search,
        .first = static_cast<std::uint32_t>(first),
        .total = as_u32(grouped.size()),
        .rows = {},
        .cookie_total = as_u32(cookie_total),
        .byte_total = byte_total,
        .notice = {},
        .waiting = {},
    };
    message.rows.reserve(count);
    for (const GroupedCookies& row : std::span(grouped).subspan(first, count))
        message.rows.push_back({
            .number = page.rows.add(row.key),
            .flags = static_cast<std::uint8_t>((row.key.channel_row ? ROW_CHANNEL : 0) | (row.blocked ? ROW_BLOCKED : 0)),
            .site = protocol::text::clean(row.text, ROW_TEXT_LIMIT_BYTES),
            .cookies = as_u32(row.cookies),
            .bytes = row.bytes,
            .status = date_of(row.time, offset),
        });
    // Newest first: the page's own words, then those of kept cookies
    // deleted while the cookie file was closed, then the cookie notice.
    const std::optional<std::string> deletions = kept_deletions_words(keeping);
    // A view into the page's status, the local deletions or the cookie notice; each must stay
    // alive and unchanged until the last use below.
    std::string_view status = page.status;
    if (status.empty() && deletions) status = *deletions;
    if (status.empty() && keeping.cookie_notice) status = *keeping.cookie_notice;
    message.notice = protocol::text::clean(status, STATUS_LIMIT_BYTES);
    // The cookie notice was told when it was set. A line begins in lower
    // case, as the core's lines do.
    if (!status.empty() && status != page.told && status != keeping.cookie_notice) {
        // A copy, so that lowering the first letter changes the console line and not the page's
        // words; the check above ensures there is a first letter.
        std::string line(status);
        if (line[0] >= 'A' && line[0] <= 'Z') line[0] = static_cast<char>(line[0] - 'A' + 'a');
        telling.report_limited(Refusal::CookiesPageLine, std::nullopt, ConsoleLevel::Information, line);
    }
    // Set on each build, so a rebuild for a new search does not tell the same words twice. An
    // empty status is stored too, after which the same words count as new.
    page.told = std::string(status);
    message.waiting = protocol::text::clean(
        awaited_words(store, keeping, folder, static_cast<cookies::Time>(calendar::utc_now())),
        STATUS_LIMIT_BYTES);
    return telling.to_window(ToInterface { std::move(message) });
}

std::expected<void, std::string> on_cookies_request(Core& core, CookiesRequest&& request)
{
    CookiesPage& page = core.cookie_keeping.cookies_page;
    std::visit(
        Overloaded {
            [&](CookiesRequest::Shown& shown) {
                page.shown = shown.shown;
                // Cleared on showing and on hiding alike, so a reopened page does not begin with
                // the words of an earlier action.
                page.status.clear();
            },
            [&](CookiesRequest::Search& search) {
                page.search = protocol::text::clean(search.text, SEARCH_LIMIT_BYTES);
                // Stored unchecked, as the number of matching rows is known only in the build,
                // which clamps it.
                page.first = search.first_row;
            },
            [&](CookiesRequest::Delete& remove) {
                delete_row(core.cookies, core.cookie_keeping, core, core.settings_folder, remove.row, core.now());
            },
            [&](CookiesRequest::Block& block) { block_row(core, block.row, block.blocked); },
            [&](CookiesRequest::DeleteAll&) {
                core.cookies.delete_all();
                auto removed = all_kept_cookies_deleted(core.cookies, core.cookie_keeping, core, core.settings_folder);
                page.status = removed ? std::string("Every cookie deleted")
                                      : fmt::format("The kept cookies could not be deleted: {}", removed.error());
                // A failure was told as it happened.
                if (!removed) page.told = page.status;
                schedule_cookie_keeping(core.cookies, core.cookie_keeping, core, core.settings_folder, core.now());
            },
        },
        request.value);
    // Runs after every kind of request, so the window gets the new status and fresh row ids even
    // when the row asked for was not found.
    return send_cookies_page(
        core.cookies, core.cookie_keeping, core.settings_folder, core, core.broker.get());
}

} // namespace brimtal::trusted_core
