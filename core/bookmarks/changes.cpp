// The changes the user asks for. Every check comes before the first write,
// so a refused change leaves the tree exactly as it was.
#include "core/bookmarks/bookmarks.hpp"
#include "core/history/lower.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace brimtal::bookmarks {

namespace {

// Stands in when the name asked for is blank or cleans to nothing.
constexpr std::string_view NEW_FOLDER_NAME = "New folder";

// How many levels of items lie below an item, counting every level: 0 for a
// bookmark and an empty folder, 1 for a folder of bookmarks or of empty
// folders, and so on. The lists are looked up through children_of, so the
// same rule serves the tree and a removed part of it. Counting stops past
// DEPTH_COUNT_LIMIT, which is already more than any move may take.
template <typename ChildrenOf> std::uint32_t height_below(Id top, ChildrenOf children_of)
{
    // An explicit stack of (id, level) pairs replaces recursion, and the largest level seen is the
    // answer.
    std::uint32_t height = 0;
    std::vector<std::pair<Id, std::uint32_t>> stack { { top, 0 } };
    while (!stack.empty()) {
        const auto [id, level] = stack.back();
        stack.pop_back();
        height = std::max(height, level);
        // Items at this level are counted but not opened, so the walk ends even if the lists form
        // a loop.
        if (level >= DEPTH_COUNT_LIMIT) continue;
        for (Id child : children_of(id))
            stack.emplace_back(child, level + 1);
    }
    return height;
}

// The position of the id in the list, or nothing.
std::optional<std::size_t> position_of(const std::vector<Id>& list, Id id)
{
    auto found = std::ranges::find(list, id);
    if (found == list.end()) return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

// A place past the end means the end, so callers need not know the list's length.
void insert_at(std::vector<Id>& list, std::size_t place, Id id)
{
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(place, list.size())), id);
}

} // namespace

std::string message(Refusal refusal)
{
    switch (refusal) {
    case Refusal::TooManyItems:
        return fmt::format("At most {} bookmarks and folders are kept", MAX_USER_ITEMS);
    case Refusal::NoSuchFolder:
        return "No such folder";
    case Refusal::TooDeep:
        return fmt::format("Folders are at most {} deep", MAX_DEPTH);
    case Refusal::NotAnAddress:
        return "Not an address that can be opened";
    case Refusal::NoSuchBookmark:
        return "No such bookmark";
    case Refusal::FixedFolder:
        return "That folder stays where it is";
    case Refusal::InsideItself:
        return "A folder cannot go inside itself";
    case Refusal::NothingToPutBack:
        return "There is nothing to put back";
    case Refusal::FolderGone:
        return "It cannot be put back: its folder is gone";
    case Refusal::TooManyToRestore:
        return fmt::format("There are at most {} bookmarks", MAX_USER_ITEMS);
    case Refusal::TooDeepToRestore:
        return fmt::format("It cannot be put back: folders are at most {} deep", MAX_DEPTH);
    }
    // Reaching this is undefined behaviour, so a new Refusal needs its own case above.
    std::unreachable();
}

// White space alone counts as no name. The result is empty only if the fallback cleans to nothing
// too.
std::string fitted_name(std::string_view name, std::string_view fallback)
{
    std::string fitted = protocol::text::clean(history::trim_white_space(name), NAME_LIMIT_BYTES);
    if (fitted.empty()) fitted = protocol::text::clean(fallback, NAME_LIMIT_BYTES);
    return fitted;
}

// The check shared by add_folder() and add(). A bookmark given as the parent is refused as
// NoSuchFolder, just like an unknown id.
std::optional<Refusal> Bookmarks::target_refusal(Id parent) const
{
    const Item* folder = item(parent);
    if (folder == nullptr || !folder->is_folder()) return Refusal::NoSuchFolder;
    // The new item would lie one level lower: a folder at depth 15 may still take items, one at 16
    // may not.
    if (depth(parent) >= MAX_DEPTH) return Refusal::TooDeep;
    return std::nullopt;
}

Id Bookmarks::take_id()
{
    const Id id = next_id;
    // The counter stops at the largest Id instead of wrapping to 0, which is ROOT. Removing an
    // item does not lower it.
    if (next_id != std::numeric_limits<Id>::max()) ++next_id;
    return id;
}

std::expected<Id, Refusal> Bookmarks::add_folder(Id parent, std::string_view name)
{
    // The count includes the two fixed folders, hence MAX_ITEMS and not MAX_USER_ITEMS. No id is
    // used up until every check has passed.
    if (items.size() >= MAX_ITEMS) return std::unexpected(Refusal::TooManyItems);
    if (auto refusal = target_refusal(parent)) return std::unexpected(*refusal);
    const Id id = take_id();
    items.insert_or_assign(id, Item { fitted_name(name, NEW_FOLDER_NAME), std::nullopt, id, parent });
    // A folder gets a list of its own even while empty; add() makes none for a bookmark.
    children.insert_or_assign(id, std::vector<Id> {});
    children[parent].push_back(id);
    return id;
}

std::expected<Id, Refusal> Bookmarks::add(Id parent, std::string_view name, std::string_view address)
{
    // The address is judged first, so a bad one is reported as such even when the tree is full.
    auto accepted = bookmark_address(address);
    if (!accepted) return std::unexpected(Refusal::NotAnAddress);
    if (items.size() >= MAX_ITEMS) return std::unexpected(Refusal::TooManyItems);
    if (auto refusal = target_refusal(parent)) return std::unexpected(*refusal);
    const Id id = take_id();
    // Worked out before the next line moves `accepted` away, since a blank name falls back to the
    // address.
    std::string fitted = fitted_name(name, *accepted);
    items.insert_or_assign(id, Item { std::move(fitted), std::move(accepted), id, parent });
    children[parent].push_back(id);
    return id;
}

std::expected<void, Refusal> Bookmarks::edit(Id id, std::string_view name, std::string_view address)
{
    auto found = items.find(id);
    if (found == items.end()) return std::unexpected(Refusal::NoSuchBookmark);
    Item& edited = found->second;
    // The new address is built in a copy, so a refusal leaves the item untouched. A blank address
    // keeps the old one, and for a folder the argument is ignored.
    std::optional<std::string> new_address = edited.address;
    if (!edited.is_folder() && !history::trim_white_space(address).empty()) {
        new_address = bookmark_address(address);
        if (!new_address) return std::unexpected(Refusal::NotAnAddress);
    }
    // A blank name becomes the address for a bookmark, while a folder keeps the name it has.
    edited.name
        = fitted_name(name, new_address ? std::string_view(*new_address) : std::string_view(edited.name));
    edited.address = std::move(new_address);
    return {};
}

// Sorts this one list and leaves the folders inside it as they are. An unknown folder is ignored.
void Bookmarks::sort(Id folder)
{
    auto found = children.find(folder);
    if (found == children.end() || found->second.size() < 2) return;
    // The key of each id: a missing item first, then folders, then
    // bookmarks, each by its lowered name byte by byte.
    struct Keyed {
        // False sorts before true, which is what puts missing items ahead of present ones and
        // folders ahead of bookmarks.
        bool present;
        bool bookmark;
        std::string lowered;
        Id id;
    };
    // Each name is lowered once here rather than at every comparison.
    std::vector<Keyed> keyed;
    keyed.reserve(found->second.size());
    for (Id id : found->second) {
        const Item* listed = item(id);
        if (listed == nullptr)
            keyed.push_back({ false, false, {}, id });
        else
            keyed.push_back({ true, !listed->is_folder(), history::lower(listed->name), id });
    }
    // The sort is stable, so names that differ only in case, such as "News" and "news", keep their
    // present order.
    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
        return std::tie(a.present, a.bookmark, a.lowered) < std::tie(b.present, b.bookmark, b.lowered);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        found->second[i] = keyed[i].id;
}

// The item must also stand in its parent's list; otherwise nothing is removed, as there would be
// no place to record.
std::optional<Removed> Bookmarks::remove(Id id)
{
    if (id == BAR || id == OTHER) return std::nullopt;
    const Item* removed_item = item(id);
    if (removed_item == nullptr) return std::nullopt;
    const Id parent = removed_item->parent;
    auto parent_list = children.find(parent);
    if (parent_list == children.end()) return std::nullopt;
    const auto place = position_of(parent_list->second, id);
    if (!place) return std::nullopt;

    Removed removed;
    // Name and parent are copied now because the loop below moves the item out and leaves
    // `removed_item` dangling.
    removed.name = removed_item->name;
    removed.place = *place;
    parent_list->second.erase(parent_list->second.begin() + static_cast<std::ptrdiff_t>(*place));
    // A queue that grows while it is read, which puts the removed item first, as restore()
    // expects. With 5 holding 6 and 7, and 6 holding 8, the order is 5, 6, 7, 8.
    std::vector<Id> pending { id };
    for (std::size_t next = 0; next < pending.size(); ++next) {
        // Copied by value and reached by index, because the insert below may move the queue's
        // storage.
        const Id taken = pending[next];
        if (auto held = items.extract(taken)) removed.items.push_back(std::move(held.mapped()));
        if (auto list = children.extract(taken)) {
            // The children are queued before the list itself is moved into the record.
            pending.insert(pending.end(), list.mapped().begin(), list.mapped().end());
            removed.children.emplace_back(taken, std::move(list.mapped()));
        }
    }
    return removed;
}

std::expected<void, Refusal> Bookmarks::move_to(Id id, Id target, std::size_t place)
{
    if (id == BAR || id == OTHER) return std::unexpected(Refusal::FixedFolder);
    const Item* moved = item(id);
    if (moved == nullptr) return std::unexpected(Refusal::NoSuchBookmark);
    const Item* folder = item(target);
    if (folder == nullptr || !folder->is_folder()) return std::unexpected(Refusal::NoSuchFolder);
    // The path of a folder ends with the folder itself, so this also catches a move of a folder
    // into itself.
    const std::vector<Id> target_path = path(target);
    if (std::ranges::find(target_path, id) != target_path.end())
        return std::unexpected(Refusal::InsideItself);
    const std::uint32_t height = height_below(id, [this](Id of) { return children_of(of); });
    // The deepest item inside counts, not just the moved one. A folder of bookmarks (height 1)
    // fits into a target at depth 14, as 14 + 1 + 1 = 16, but not at depth 15.
    if (depth(target) + 1 + height > MAX_DEPTH) return std::unexpected(Refusal::TooDeep);

    const Id old_parent = moved->parent;
    auto old_list = children.find(old_parent);
    if (old_list != children.end()) {
        if (auto at = position_of(old_list->second, id)) {
            old_list->second.erase(old_list->second.begin() + static_cast<std::ptrdiff_t>(*at));
            // `place` counts positions before the move, and taking the item out shifts those
            // behind it. In a, b, c, d, moving a to place 2 lowers it to 1 and gives b, a, c, d.
            if (old_parent == target && *at < place) --place;
        }
    }
    items.at(id).parent = target;
    insert_at(children[target], place, id);
    return {};
}

std::expected<void, Refusal> Bookmarks::restore(Removed&& removed)
{
    // The contents are taken at once, so the caller's value is used up even when the restore is
    // refused.
    Removed taken = std::move(removed);
    if (taken.items.empty()) return std::unexpected(Refusal::NothingToPutBack);
    const Item& first = taken.items.front();
    // A copy of a value that was put back already has nothing left to give.
    if (items.contains(first.id)) return std::unexpected(Refusal::NothingToPutBack);
    const Item* folder = item(first.parent);
    if (folder == nullptr || !folder->is_folder()) return std::unexpected(Refusal::FolderGone);
    // Both counts are needed, since items may have been added after the removal.
    if (items.size() + taken.items.size() > MAX_ITEMS) return std::unexpected(Refusal::TooManyToRestore);
    // The removed part is not in the tree yet, so its height is measured through its own lists.
    // These spans view `taken.children` and are used only before those lists are moved.
    std::map<Id, std::span<const Id>> lists;
    for (const auto& [id, list] : taken.children)
        lists.try_emplace(id, list);
    const std::uint32_t height = height_below(first.id, [&lists](Id of) -> std::span<const Id> {
        auto found = lists.find(of);
        return found == lists.end() ? std::span<const Id> {} : found->second;
    });
    if (depth(first.parent) + 1 + height > MAX_DEPTH) return std::unexpected(Refusal::TooDeepToRestore);

    // Read out before the loop below moves the item that `first` refers to.
    const Id first_id = first.id;
    const Id into = first.parent;
    for (Item& back : taken.items)
        items.insert_or_assign(back.id, std::move(back));
    for (auto& [id, list] : taken.children)
        children.insert_or_assign(id, std::move(list));
    // The old index is used even if the folder has changed since; when the list is now shorter,
    // the item goes to its end.
    insert_at(children[into], taken.place, first_id);
    return {};
}

} // namespace brimtal::bookmarks
