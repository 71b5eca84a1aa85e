/*
 * Turns tab rows into menu titles and a chosen tag back into a choice. Both mute answers rest on
 * one test, so the title shown and the effect agree.
 */
#include "dock_menu/dock.hpp"

#include <algorithm>

namespace dock_menu {

namespace {

bool all_muted(std::span<const DockRow> rows)
{
    // all_of holds for an empty range, so the first test keeps "no tabs" from counting as all
    // muted.
    return !rows.empty() && std::ranges::all_of(rows, &DockRow::muted);
}

} // namespace

std::string row_title(const DockRow& row)
{
    std::string title;
    if (row.muted) title = MUTED_MARK;
    else if (row.sounding) title = SOUNDING_MARK;
    title += row.title;
    return title;
}

std::string_view mute_row_title(std::span<const DockRow> rows)
{
    return all_muted(rows) ? UNMUTE_ALL : MUTE_ALL;
}

std::optional<DockChoice> choice_for(std::span<const DockRow> rows, std::int64_t tag)
{
    // Tested before the range check, which would reject -1 as negative.
    if (tag == MUTE_ROW_TAG) return MuteAllChoice { !all_muted(rows) };
    if (tag < 0 || static_cast<std::uint64_t>(tag) >= rows.size()) return std::nullopt;
    return TabChoice { static_cast<std::size_t>(tag) };
}

} // namespace dock_menu
