// Bookmarks from elsewhere: the entries a decoder read from another
// browser's bookmark file, and the copying of a whole tree into a new
// folder "Imported".
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "core/address/address.hpp"
#include "core/bookmarks/bookmarks.hpp"

#include <limits>
#include <map>

namespace brimtal::bookmarks {

namespace {

constexpr std::string_view IMPORTED_NAME = "Imported";

using brimtal_base::Overloaded;

// Another browser's bookmark may point at a local file only through a
// trick: such entries are never taken.
bool is_file_address(std::string_view address)
{
    // An address that does not parse is not refused here; add decides about it.
    auto parsed = address::parse(address);
    return parsed && parsed->path.has_value();
}

} // namespace

FromEntries Bookmarks::from_entries(std::span<const protocol::decoder::bookmarks::BookmarkEntry> entries)
{
    using namespace protocol::decoder::bookmarks;
    FromEntries result;
    Bookmarks& tree = result.bookmarks;
    // The folders now open, innermost last. OTHER is never popped, so back() has an element
    // throughout.
    std::vector<Id> open { OTHER };
    for (const BookmarkEntry& entry : entries) {
        std::visit(Overloaded {
                       [&](const Folder& folder) {
                           auto made = tree.add_folder(open.back(), folder.name);
                           if (!made) ++result.skipped;
                           // A refused folder still needs an element for its EndFolder to pop.
                           // Repeating the parent keeps the nesting right, { OTHER } becoming {
                           // OTHER, OTHER } and then { OTHER } again, and the refused folder's
                           // contents land in that parent.
                           open.push_back(made ? *made : open.back());
                       },
                       [&](const EndFolder&) {
                           if (open.size() > 1) open.pop_back();
                       },
                       [&](const Bookmark& bookmark) {
                           if (is_file_address(bookmark.address)
                               || !tree.add(open.back(), bookmark.name, bookmark.address))
                               ++result.skipped;
                       },
                   },
            entry);
    }
    return result;
}

std::expected<std::size_t, Refusal> Bookmarks::import(const Bookmarks& other)
{
    // Both counts include BAR and OTHER. The other tree's two are not copied but one new folder is
    // made, so a sum of MAX_ITEMS + 1 ends at exactly MAX_ITEMS. Checking first means that no
    // half-copied tree is left behind.
    if (items.size() + other.items.size() >= MAX_ITEMS + 2) return std::unexpected(Refusal::TooManyItems);
    const Id imported = TRY(add_folder(OTHER, IMPORTED_NAME));
    std::map<Id, Id> mapped { { BAR, imported }, { OTHER, imported } };
    for (Id id : other.walk()) {
        if (id == BAR || id == OTHER) continue;
        const Item* copied = other.item(id);
        if (copied == nullptr) continue;
        auto parent = mapped.find(copied->parent);
        // walk gives a folder before its contents, so skipping a folder that would lie too deep
        // leaves it out of mapped, and everything below it is skipped as well.
        if (parent == mapped.end() || depth(parent->second) > MAX_DEPTH - 1) continue;
        const Id new_id = take_id();
        items.insert_or_assign(new_id, Item { copied->name, copied->address, new_id, parent->second });
        if (copied->is_folder()) children.insert_or_assign(new_id, std::vector<Id> {});
        children[parent->second].push_back(new_id);
        mapped.insert_or_assign(id, new_id);
    }
    // Leaves out the two entries mapped started with; the new folder itself is not counted either.
    return mapped.size() - 2;
}

} // namespace brimtal::bookmarks
