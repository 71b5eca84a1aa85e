// Suggestions under the address field while the user types, opening one of
// them, and new private tabs.
#include "brimtal_base/try.hpp"
#include "core/history/lower.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/showing.hpp"
#include "core/trusted_core/updates.hpp"
#include "interface_types/flags.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace brimtal::trusted_core {

namespace {

namespace panels = protocol::interface::panels;

constexpr std::string_view START_PAGE = "brimtal:home";
constexpr std::uint8_t BOOKMARK_ROW = interface_types::flags::SUGGESTION_BOOKMARKED;
constexpr std::uint8_t VISITED_ROW = 0;

// Adds a row unless the answer is full or already has the address.
void offer(std::vector<panels::SuggestionRow>& rows, RowMap<std::string>& ids, std::string_view address,
    std::string_view name, std::uint8_t flags)
{
    // Checked before ids.add, so a row that is turned away never takes a number that
    // open_suggestion could find.
    if (rows.size() >= MAX_SUGGESTIONS) return;
    const auto same = [address](const auto& entry) { return entry.second == address; };
    // Compares the full stored addresses, not the clamped ones that are shown: two long addresses
    // that look alike once clamped still get a row each.
    if (std::ranges::any_of(ids.rows, same)) return;
    rows.push_back({ .number = ids.add(std::string(address)),
        .address = clamp_address(address),
        .title = protocol::text::clean(name, LIBRARY_NAME_LIMIT_BYTES),
        .link_flags = flags });
}

} // namespace

Done address_typed(RowMap<std::string>& ids, Telling& telling, const bookmarks::Bookmarks& bookmarks,
    const history::History& history, std::string_view text)
{
    // The last answer's rows must go first: offer looks for duplicates in ids, so an address left
    // from the previous keystroke would be dropped from this answer.
    ids.clear();
    const std::string_view trimmed = history::trim_white_space(text);
    panels::Suggestions answer;
    // Blank text still gets an answer, with no rows, which replaces the earlier one.
    if (!trimmed.empty()) {
        // Bookmarks come before history, so an address in both keeps the bookmark's name and flag.
        for (const bookmarks::Id id : bookmarks.search(trimmed)) {
            if (answer.rows.size() >= MAX_SUGGESTIONS) break;
            const bookmarks::Item* item = bookmarks.item(id);
            if (item && item->address) offer(answer.rows, ids, *item->address, item->name, BOOKMARK_ROW);
        }
        // Asks for a full list even when bookmarks took some places, since offer drops duplicates
        // and whatever exceeds the limit.
        for (const history::Row& row : history.suggest(trimmed, MAX_SUGGESTIONS))
            offer(answer.rows, ids, row.address, row.title, VISITED_ROW);
    }
    if (const std::optional<std::string> completion = history.completion(trimmed))
        answer.completion = protocol::text::clean(*completion, TYPED_LIMIT_BYTES);
    answer.query = protocol::text::clean(text, TYPED_LIMIT_BYTES);
    return telling.to_window(ToInterface { std::move(answer) });
}

Done open_suggestion(Core& core, std::uint32_t row, bool new_tab)
{
    // A number that is no longer in the list opens nothing and is no error.
    const std::string* address = core.library.suggestions.find(row);
    if (!address) return {};
    // Copied because the pointer leads into the map that the next line clears.
    const std::string chosen = *address;
    core.library.suggestions.clear();
    return open_from_library(core, chosen, new_tab);
}

Done new_private_tab(Core& core)
{
    const std::string& home = core.settings.home;
    auto opened = core.session.open_tab(home, true);
    if (opened) return show_active_tab(core);
    // Reported before the second attempt overwrites the error.
    core.report_limited(
        Refusal::AddressRefused, std::nullopt, ConsoleLevel::Warning, fmt::format("{}: {}", home, opened.error()));
    opened = core.session.open_tab(START_PAGE, true);
    if (opened) return show_active_tab(core);
    return notice(core, Refusal::TooManyTabs, opened.error());
}

} // namespace brimtal::trusted_core
