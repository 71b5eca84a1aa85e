// The cookies page of a window: the kept cookies grouped by origin and by
// channel, with their number, size and last use, searched, deleted, and
// channels blocked or unblocked. The page holds no data of its own: every
// request is answered with the whole page.
#pragma once

#include "confine/broker/client.hpp"
#include "core/cookies/store.hpp"
#include "core/trusted_core/library_state.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/interface/to_core.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

struct Core;
struct CookieKeeping;
class Telling;

// Rows the page shows at most, from its first row on.
inline constexpr std::size_t MAX_COOKIE_PAGE_ROWS = 100;
// The blocked channels the settings keep at most.
inline constexpr std::size_t MAX_BLOCKED_CHANNELS = 1000;

// What a row of the last build stands for: an origin, or one channel.
struct CookieRowKey {
    bool channel_row = false;
    std::string text; // the origin text or the channel text

    friend bool operator==(const CookieRowKey&, const CookieRowKey&) = default;
};

// The row ids of the page, going on increasing across builds.
using CookieRows = RowMap<CookieRowKey>;

// The page's state in the core.
struct CookiesPage {
    bool shown = false;
    std::string search {}; // at most 256 bytes
    std::uint32_t first = 0;
    std::string status {};
    CookieRows rows {};
    // The last words the page showed that are on standard error and in the
    // console: the page may show them cut, so each is told whole once.
    std::string told {};
};

// One channel's cookies before grouping.
struct GatheredCookies {
    std::string origin;
    std::string channel;
    std::uint64_t cookies = 0;
    std::uint64_t bytes = 0;
    std::uint64_t time = 0; // seconds since 1970, 0 for none
    bool blocked = false;

    friend bool operator==(const GatheredCookies&, const GatheredCookies&) = default;
};

// One row of the page before it takes an id: an origin row sums its channels.
struct GroupedCookies {
    CookieRowKey key;
    std::string text; // an origin, or a channel text without its origin in front
    std::uint64_t cookies = 0;
    std::uint64_t bytes = 0;
    std::uint64_t time = 0; // the latest of the row's channels
    bool blocked = false;

    friend bool operator==(const GroupedCookies&, const GroupedCookies&) = default;
};

// Handles one request of the page; fails only when the interface cannot be
// written to. It takes the core: blocking a channel changes the cookie
// store and its keeping, the settings and their file, and the channel's
// cookie notice.
[[nodiscard]] std::expected<void, std::string> on_cookies_request(
    Core& core, protocol::interface::to_core::CookiesRequest&& request);
// Sends the whole page while it is shown (`keeping` holds the page, its
// row ids and what it says of the kept cookies, whose file is in `folder`);
// the launcher, through `broker` (none in tests), gives the local time its
// dates are in.
[[nodiscard]] std::expected<void, std::string> send_cookies_page(const cookies::Store& store,
    CookieKeeping& keeping, const std::optional<std::filesystem::path>& folder, Telling& telling,
    confine::broker::client::Broker* broker);

// The store's rows with their blocked flags, then each blocked channel
// without cookies, so that it can still be unblocked.
[[nodiscard]] std::vector<GatheredCookies> listed_rows(
    std::span<const cookies::Listed> listed, const std::set<std::string, std::less<>>& blocked);
// Sorted rows to page rows: each run of one origin becomes its origin row
// followed by one row per channel.
[[nodiscard]] std::vector<GroupedCookies> group_cookie_rows(std::span<const GatheredCookies> rows);
// The settings' list of blocked channels: at most 1000, in the set's order.
[[nodiscard]] std::vector<std::string> blocked_list(const std::set<std::string, std::less<>>& blocked);

} // namespace brimtal::trusted_core
