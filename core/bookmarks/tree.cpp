// The read-only queries of the bookmark tree and the address rule.
#include "core/address/address.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/history/lower.hpp"
#include "core/settings/settings.hpp"

#include <algorithm>
#include <ranges>

namespace brimtal::bookmarks {

namespace {

// Whether a text, lowered into scratch, contains the lowered needle. ASCII
// texts are compared in place, so a search over many names allocates only
// for the few that are not ASCII.
bool lower_contains(
    std::string_view text, std::string_view needle, bool needle_is_ascii, std::string& scratch)
{
    // Both sides must be ASCII for the comparison in place; otherwise the text is lowered into
    // scratch, overwriting what the previous call left there.
    if (needle_is_ascii && history::is_ascii(text)) return history::ascii_lower_contains(text, needle);
    history::lower_into(scratch, text);
    return scratch.find(needle) != std::string::npos;
}

} // namespace

const Item* Bookmarks::item(Id id) const
{
    auto found = items.find(id);
    return found == items.end() ? nullptr : &found->second;
}

// An unknown id gives an empty span, as does an item without a child list, so walk can ask about
// bookmarks too. The span points into the stored list and must not be kept across a change to that
// list.
std::span<const Id> Bookmarks::children_of(Id folder) const
{
    auto found = children.find(folder);
    if (found == children.end()) return {};
    return found->second;
}

// Goes depth first with its own stack, a folder before its contents and siblings in their stored
// order; import and text need the parent first to map its id. With BAR and OTHER under ROOT and 5
// and 6 in BAR, the order is BAR, 5, 6, OTHER. Visited ids are not remembered, so an id must stand
// in one child list only, and a cycle reachable from ROOT would never end.
std::vector<Id> Bookmarks::walk() const
{
    std::vector<Id> order;
    order.reserve(items.size());
    std::vector<Id> stack;
    // The stack gives back the last id pushed, so a list goes on in reverse to come off in order.
    const auto push_reversed = [&stack](std::span<const Id> list) {
        for (Id id : std::views::reverse(list))
            stack.push_back(id);
    };
    push_reversed(children_of(ROOT));
    while (!stack.empty()) {
        const Id id = stack.back();
        stack.pop_back();
        order.push_back(id);
        push_reversed(children_of(id));
    }
    return order;
}

std::uint32_t Bookmarks::depth(Id id) const
{
    const Item* current = item(id);
    std::uint32_t steps = 0;
    // An item directly under ROOT has depth 0 and its children 1; an unknown id also gives 0. The
    // limit ends the loop even if parents form a cycle.
    while (current != nullptr && current->parent != ROOT && steps < DEPTH_COUNT_LIMIT) {
        ++steps;
        current = item(current->parent);
    }
    return steps;
}

std::vector<Id> Bookmarks::path(Id id) const
{
    std::vector<Id> recorded;
    const Item* current = item(id);
    while (current != nullptr) {
        // A bookmark is left out, so its path is just the folders around it, while a folder's path
        // ends with the folder itself.
        if (current->is_folder()) recorded.push_back(current->id);
        if (current->parent == ROOT || recorded.size() >= DEPTH_COUNT_LIMIT) break;
        current = item(current->parent);
    }
    std::ranges::reverse(recorded);
    return recorded;
}

std::optional<Id> Bookmarks::find(std::string_view address) const
{
    for (Id id : walk()) {
        const Item* found = item(id);
        // The comparison is exact, so the address must already be in the stored form. A folder has
        // no address and never matches; of duplicates, the first in walk order wins.
        if (found != nullptr && found->address == address) return id;
    }
    return std::nullopt;
}

std::vector<Listed> Bookmarks::listed() const
{
    std::vector<Listed> rows;
    for (Id id : walk()) {
        if (id == BAR || id == OTHER) continue;
        const Item* found = item(id);
        if (found == nullptr) continue;
        if (found->address)
            rows.push_back({ Listed::Bookmark { found->name, *found->address } });
        else
            rows.push_back({ Listed::Folder { found->name } });
    }
    return rows;
}

std::vector<Id> Bookmarks::search(std::string_view text) const
{
    const std::string needle = history::lower(text);
    const bool needle_is_ascii = history::is_ascii(needle);
    std::string scratch;
    std::vector<Id> matches;
    // Unlike listed, this does not pass over BAR and OTHER, so their names can match too.
    for (Id id : walk()) {
        const Item* found = item(id);
        if (found == nullptr) continue;
        if (lower_contains(found->name, needle, needle_is_ascii, scratch)
            || (found->address && lower_contains(*found->address, needle, needle_is_ascii, scratch)))
            matches.push_back(id);
    }
    return matches;
}

std::vector<std::pair<Id, std::uint32_t>> Bookmarks::folders() const
{
    std::vector<std::pair<Id, std::uint32_t>> result;
    for (Id id : walk()) {
        const Item* found = item(id);
        if (found != nullptr && found->is_folder()) result.emplace_back(id, depth(id));
    }
    return result;
}

std::optional<std::string> bookmark_address(std::string_view text)
{
    const std::string_view trimmed = history::trim_white_space(text);
    // A tab separates fields and a line feed ends a record in the bookmarks file, so an address
    // holding either could not be read back.
    if (trimmed.find_first_of("\t\n") != std::string_view::npos) return std::nullopt;
    // Tried before the general parser, and always returned in this one spelling. The reader drops
    // a record whose address differs from this function's result.
    if (settings::checked_address(trimmed) == "brimtal:home") return std::string("brimtal:home");
    auto parsed = address::parse(trimmed);
    if (!parsed) return std::nullopt;
    return std::move(parsed->text);
}

} // namespace brimtal::bookmarks
