// The library pages' requests: the history page, visits recorded into the
// history, the Back and Forward menus, the address suggestions and new
// private tabs. Each request is answered with one whole message describing
// the page; a failed write to the interface is the request's error.
#pragma once

#include "core/trusted_core/core.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/interface/to_core.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimtal::trusted_core {

// The time ranges the history page clears.
enum class ClearRange : std::uint8_t {
    LastQuarterHour, // 900 s
    LastHour,        // 3600 s
    LastDay,         // 86400 s
    LastWeek,        // 604800 s
    LastFourWeeks,   // 2419200 s
    All,
};

// The range the interface asked for.
[[nodiscard]] ClearRange clear_range(protocol::interface::to_core::ClearRange range);
// The range's length; nothing for everything.
[[nodiscard]] std::optional<std::int64_t> range_seconds(ClearRange range);

// A count for a 32-bit field: the field's largest value when it does not fit.
[[nodiscard]] constexpr std::uint32_t saturated_u32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Texts in library rows: names, titles, labels and search texts; status lines;
// addresses (through clamp_address); typed text handed back.
inline constexpr std::size_t LIBRARY_NAME_LIMIT_BYTES = 256;
inline constexpr std::size_t LIBRARY_STATUS_LIMIT_BYTES = 320;
inline constexpr std::size_t ROW_ADDRESS_LIMIT_BYTES = 512;
inline constexpr std::size_t TYPED_LIMIT_BYTES = 2048;
// A page of the history shows this many rows at most.
inline constexpr std::size_t HISTORY_PAGE_ROWS = 100;
// The Back and Forward menus list this many steps near the current entry.
inline constexpr std::size_t NEAR_STEPS = 12;
// The address field is offered this many suggestions at most.
inline constexpr std::size_t MAX_SUGGESTIONS = 8;

// Seconds since 1970 and the UTC offset in seconds.
struct LocalNow {
    std::int64_t seconds = 0;
    std::int32_t offset = 0;
};

// The local time from the broker; UTC (offset 0) without one, or when it
// refuses, which is told through `telling` when it gives a reason (a
// request can bring that about again and again).
[[nodiscard]] LocalNow local_now(Broker* broker, Telling& telling);
// The address cleaned; past 512 bytes cut on a whole character to 509
// bytes and "…" appended.
[[nodiscard]] std::string clamp_address(std::string_view text);

// Every library request: the history page, the Back and Forward menus,
// suggestions and private tabs. The bookmark, star and bar requests are
// handed to the bookmark pages (bookmark_pages.hpp).
using LibraryRequest = std::variant<protocol::interface::to_core::ToCore::HistoryRequest,
    protocol::interface::to_core::ToCore::BookmarkRequest, protocol::interface::to_core::ToCore::StarRequest,
    protocol::interface::to_core::ToCore::BarRequest, protocol::interface::to_core::ToCore::AddressTyped,
    protocol::interface::to_core::ToCore::OpenSuggestion, protocol::interface::to_core::ToCore::StepList,
    protocol::interface::to_core::ToCore::GoSteps, protocol::interface::to_core::ToCore::NewPrivateTab>;
[[nodiscard]] Done on_library_request(Core& core, LibraryRequest&& message);

// The history page as it stands, when it is shown, to the window: the
// history's rows matching the search with their days told from today's
// local date (asked of the broker), marked when the session's bookmarks
// hold them, and the session's closed tabs; its rows are numbered anew in
// `state`.
[[nodiscard]] Done send_history_page(LibraryState& state, const history::History& history,
    const session::Session& session, Broker* broker, Telling& telling);
// Rewrites history.txt when the settings folder is known; a failure is
// reported (once while saves of it keep failing: `failed_saves`) and the
// history in memory stays.
void save_history(history::History& history, const std::optional<std::filesystem::path>& folder,
    std::set<KeptFile>& failed_saves, Telling& telling);
// Expires old history once per local day (the last one kept in `state`);
// saved (save_history) when rows went.
void daily_expiry(history::History& history, LibraryState& state,
    const std::optional<std::filesystem::path>& folder, std::set<KeptFile>& failed_saves, Telling& telling,
    std::int64_t today);
// Opens an address chosen on a library page, in the active tab or a new
// one, and shows the active tab; a refusal is logged.
[[nodiscard]] Done open_from_library(Core& core, std::string_view address, bool new_tab);

// The history keys the known row ids stand for.
[[nodiscard]] std::vector<history::Key> chosen_visits(
    const RowMap<HistoryKey>& rows, std::span<const std::uint32_t> ids);
// The removed addresses found nowhere in the history any more, once each.
[[nodiscard]] std::vector<std::string> addresses_gone(
    const history::History& history, std::vector<std::string> removed);
// The recently closed tabs, newest first, each with a new row id.
[[nodiscard]] std::vector<protocol::interface::panels::ClosedRow> closed_tab_rows(
    const session::Session& session, RowMap<std::uint32_t>& rows);

// Turns the pending visit of the active window's tab into a history row
// and refreshes the history page.
[[nodiscard]] Done record_visit(Core& core, std::size_t tab_index);
// The visits of the active window's tabs that became ready.
[[nodiscard]] Done record_ready_visits(Core& core);

// One row of the Back or Forward menu; none past what the menu can carry.
[[nodiscard]] std::optional<protocol::interface::panels::StepRow> step_row(
    const session::tab::Entry& entry, std::size_t steps);
// The Back (or, `forward`, the Forward) menu of the session's active tab.
[[nodiscard]] Done send_step_list(Telling& telling, const session::Session& session, bool forward);
[[nodiscard]] Done go_steps(Core& core, bool forward, std::size_t steps);

// The suggestions for a typed address text, from the bookmarks and the
// history; `ids` is given the row id of each.
[[nodiscard]] Done address_typed(RowMap<std::string>& ids, Telling& telling,
    const bookmarks::Bookmarks& bookmarks, const history::History& history, std::string_view text);
[[nodiscard]] Done open_suggestion(Core& core, std::uint32_t row, bool new_tab);
[[nodiscard]] Done new_private_tab(Core& core);

} // namespace brimtal::trusted_core
