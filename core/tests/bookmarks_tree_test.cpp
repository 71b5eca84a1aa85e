/*
 * Drives the bookmark tree through its queries and changes and compares the resulting lists,
 * depths and refusals with exact values. The change tests share one pattern: build a tree, copy
 * it, make calls that must be refused, then compare the tree with the copy, so a refusal that
 * alters anything fails. States that the normal calls forbid or reach slowly are written straight
 * into the tree's items, children and next_id, which have to be kept in step by hand. Last, random
 * sequences of changes run against a checker that holds the tree to its structural rules after
 * each step.
 */
#include "brimtal_base/try.hpp"
#include "core/bookmarks/bookmarks.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace bookmarks_tree_test {

namespace {

using brimtal::bookmarks::BAR;
using brimtal::bookmarks::bookmark_address;
using brimtal::bookmarks::Bookmarks;
using brimtal::bookmarks::Id;
using brimtal::bookmarks::Listed;
using brimtal::bookmarks::message;
using brimtal::bookmarks::OTHER;
using brimtal::bookmarks::Refusal;
using brimtal::bookmarks::Removed;

// Already in the form in which addresses are kept, so it can be stored directly as well as passed
// to add.
constexpr std::string_view WEB = "https://example.com/";

// A chain of folders in "Bookmarks bar"; the last has the given depth.
Id chain_to_depth(Bookmarks& tree, std::uint32_t depth)
{
    Id folder = BAR;
    // The bar itself has depth 0, so depth 0 returns BAR and depth 15 makes fifteen folders. They
    // all share one name, as names need not be unique.
    for (std::uint32_t level = 1; level <= depth; ++level)
        folder = MUST(tree.add_folder(folder, "level"));
    return folder;
}

// Copies the children into a vector, so that a test can compare the order with a literal list.
std::vector<Id> list_of(const Bookmarks& tree, Id folder)
{
    const auto list = tree.children_of(folder);
    return { list.begin(), list.end() };
}

// Takes the refusal out of a result that must have failed. Reading error() from a result that
// holds a value is undefined, so an unexpected success returns a filler refusal; the expectation
// above it has failed the test by then, even where the filler is the refusal asked for.
template <typename T> Refusal refusal_of(const std::expected<T, Refusal>& result)
{
    EXPECT_FALSE(result.has_value());
    return result ? Refusal::NothingToPutBack : result.error();
}

// Fills the tree up to its limit of items with bookmarks in "Other bookmarks".
void fill(Bookmarks& tree)
{
    // BAR and OTHER are items too and count towards the limit. Writing directly skips the checks
    // of add, so each round must do all three parts itself: advance next_id, store the item, and
    // list it under its parent.
    while (tree.items.size() < brimtal::bookmarks::MAX_ITEMS) {
        const Id id = tree.next_id++;
        tree.items.emplace(id, brimtal::bookmarks::Item { "b", std::string(WEB), id, OTHER });
        tree.children[OTHER].push_back(id);
    }
}

TEST(BookmarksTree, DefaultTreeQueries)
{
    const Bookmarks tree = Bookmarks::default_tree();
    EXPECT_EQ(tree.walk(), (std::vector<Id> { 1, 2 }));
    EXPECT_TRUE(tree.listed().empty());
    // Each pair is a folder's id and its depth; the two fixed folders are at depth 0.
    EXPECT_EQ(tree.folders(), (std::vector<std::pair<Id, std::uint32_t>> { { 1, 0 }, { 2, 0 } }));
    EXPECT_EQ(tree.search(""), (std::vector<Id> { 1, 2 }));
    EXPECT_EQ(tree.search("BOOK"), (std::vector<Id> { 1, 2 }));
    EXPECT_EQ(tree.search("bAr"), (std::vector<Id> { 1 }));
    EXPECT_EQ(tree.item(1)->name, "Bookmarks bar");
    EXPECT_EQ(tree.item(2)->name, "Other bookmarks");
    EXPECT_EQ(tree.item(3), nullptr);
    EXPECT_EQ(tree.next_id, 3u);
    // Unknown ids give empty or zero answers instead of failing. A depth of 0 therefore does not
    // tell a top folder from an id that is not in the tree.
    EXPECT_TRUE(tree.children_of(7).empty());
    EXPECT_EQ(tree.depth(1), 0u);
    EXPECT_EQ(tree.depth(99), 0u);
    EXPECT_TRUE(tree.path(99).empty());
    EXPECT_EQ(tree.path(2), (std::vector<Id> { 2 }));
}

TEST(BookmarksTree, DepthPathFindListedSearch)
{
    Bookmarks tree;
    const Id folder = MUST(tree.add_folder(BAR, "News"));
    const Id inside = MUST(tree.add(folder, "Ceefax", "https://example.com/ceefax"));
    const Id other = MUST(tree.add(OTHER, "Straße", "https://example.org/"));
    const Id twin = MUST(tree.add(OTHER, "Twin", "https://example.com/ceefax"));
    EXPECT_EQ(tree.depth(inside), 2u);
    EXPECT_EQ(tree.depth(folder), 1u);
    // A bookmark's path ends at the folder that holds it, while a folder's path includes the
    // folder itself. Both paths here are the same, though the depths are 2 and 1.
    EXPECT_EQ(tree.path(inside), (std::vector<Id> { 1, folder }));
    EXPECT_EQ(tree.path(folder), (std::vector<Id> { 1, folder }));
    EXPECT_EQ(tree.walk(), (std::vector<Id> { 1, folder, inside, 2, other, twin }));

    // Exact texts only; the first in walk order wins.
    EXPECT_EQ(tree.find("https://example.com/ceefax"), inside);
    // The search text is not normalised: a host in capitals does not find the address kept in
    // small letters.
    EXPECT_FALSE(tree.find("https://EXAMPLE.com/ceefax"));
    EXPECT_FALSE(tree.find("News"));

    // The listing is flat, in walk order, and leaves out the two fixed folders.
    EXPECT_EQ(tree.listed(),
        (std::vector<Listed> { { Listed::Folder { "News" } },
            { Listed::Bookmark { "Ceefax", "https://example.com/ceefax" } },
            { Listed::Bookmark { "Straße", "https://example.org/" } },
            { Listed::Bookmark { "Twin", "https://example.com/ceefax" } } }));

    // Names first, then addresses; full case mapping on both sides.
    EXPECT_EQ(tree.search("CEEFAX"), (std::vector<Id> { inside, twin }));
    // Ignoring case does not turn ß into ss, so this finds nothing, while the capital ẞ of the
    // next search matches ß.
    EXPECT_EQ(tree.search("STRASSE"), std::vector<Id> {});
    EXPECT_EQ(tree.search("STRAẞE"), (std::vector<Id> { other }));
    EXPECT_EQ(tree.search("example.org"), (std::vector<Id> { other }));
    EXPECT_EQ(
        tree.folders(), (std::vector<std::pair<Id, std::uint32_t>> { { 1, 0 }, { folder, 1 }, { 2, 0 } }));
}

TEST(BookmarksTree, DepthAndPathStopAtSeventeen)
{
    // A stored tree deeper than any change makes: 20 folders in a row.
    Bookmarks tree;
    Id parent = BAR;
    // Written directly because add_folder refuses anything below depth 16.
    for (int level = 0; level < 20; ++level) {
        const Id id = tree.next_id++;
        tree.items.emplace(id, brimtal::bookmarks::Item { "deep", std::nullopt, id, parent });
        tree.children[parent].push_back(id);
        // Indexing creates the empty list that a folder has even without children; a bookmark has
        // none.
        tree.children[id];
        parent = id;
    }
    // The true depth is 20, but counting stops at 17, one past the deepest allowed, which is
    // enough to tell that an item is too deep. The path is cut to 17 entries as well and still
    // ends with the folder asked for.
    EXPECT_EQ(tree.depth(parent), 17u);
    EXPECT_EQ(tree.path(parent).size(), 17u);
    EXPECT_EQ(tree.path(parent).back(), parent);
}

TEST(BookmarksTree, BookmarkAddress)
{
    struct Case {
        std::string_view typed;
        std::optional<std::string_view> kept;
    };
    // An empty kept means refused. Outer blanks go, Unicode ones included, but a tab or line break
    // inside refuses the address. Scheme and host become small letters while the path keeps its
    // case, and the part after # stays on a web address but is dropped from brimtal:home.
    const Case cases[] = {
        { "  HTTPS://EXAMPLE.COM  ", "https://example.com/" },
        { "\u00A0http://Example.com/Path#101\u2003", "http://example.com/Path#101" },
        { "BRIMTAL:HOME#100", "brimtal:home" },
        { "brimtal:home", "brimtal:home" },
        { "https://example.com/a\tb", std::nullopt },
        { "https://example.com/a\nb", std::nullopt },
        { "ftp://example.com/", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
    };
    for (const Case& c : cases) {
        auto kept = bookmark_address(c.typed);
        // The kept address is only viewed, not copied, to give both sides one type; kept lives
        // until the comparison is done.
        EXPECT_EQ(kept ? std::optional<std::string_view>(*kept) : std::nullopt, c.kept) << c.typed;
    }
}

TEST(BookmarksChanges, MessagesReadAsTheUserSeesThem)
{
    // Adding and putting back have separate refusals for the same limits, with different texts.
    // The limits are spelled out in the texts, so this table must follow when they change.
    const std::pair<Refusal, std::string_view> table[] = {
        { Refusal::TooManyItems, "At most 10000 bookmarks and folders are kept" },
        { Refusal::NoSuchFolder, "No such folder" },
        { Refusal::TooDeep, "Folders are at most 16 deep" },
        { Refusal::NotAnAddress, "Not an address that can be opened" },
        { Refusal::NoSuchBookmark, "No such bookmark" },
        { Refusal::FixedFolder, "That folder stays where it is" },
        { Refusal::InsideItself, "A folder cannot go inside itself" },
        { Refusal::NothingToPutBack, "There is nothing to put back" },
        { Refusal::FolderGone, "It cannot be put back: its folder is gone" },
        { Refusal::TooManyToRestore, "There are at most 10000 bookmarks" },
        { Refusal::TooDeepToRestore, "It cannot be put back: folders are at most 16 deep" },
    };
    for (const auto& [refusal, text] : table)
        EXPECT_EQ(message(refusal), text);
}

TEST(BookmarksChanges, AddNamesAndChecks)
{
    Bookmarks tree;
    const Id bookmark = MUST(tree.add(BAR, " \t ", "  HTTPS://EXAMPLE.COM "));
    // A blank name is replaced by the address as kept, not as typed.
    EXPECT_EQ(tree.item(bookmark)->name, "https://example.com/");
    EXPECT_EQ(tree.item(bookmark)->address, "https://example.com/");
    // The ideographic space counts as blank, so the folder gets the default name.
    EXPECT_EQ(tree.item(MUST(tree.add_folder(BAR, "\u3000")))->name, "New folder");
    // The zero-width space is removed from inside the name, not only from its ends.
    EXPECT_EQ(tree.item(MUST(tree.add_folder(BAR, "  A\u200Bb  ")))->name, "Ab");
    const std::string long_name(300, 'x');
    // A name that is too long is cut to 256 bytes, not refused.
    EXPECT_EQ(tree.item(MUST(tree.add_folder(BAR, long_name)))->name.size(), 256u);

    const Bookmarks before = tree;
    EXPECT_EQ(refusal_of(tree.add(bookmark, "x", WEB)), Refusal::NoSuchFolder);
    EXPECT_EQ(refusal_of(tree.add(999, "x", WEB)), Refusal::NoSuchFolder);
    EXPECT_EQ(refusal_of(tree.add_folder(bookmark, "x")), Refusal::NoSuchFolder);
    // No item has id 0, so nothing can be added beside the two fixed folders.
    EXPECT_EQ(refusal_of(tree.add_folder(0, "x")), Refusal::NoSuchFolder);
    // The address is looked at before the folder.
    EXPECT_EQ(refusal_of(tree.add(bookmark, "x", "not an address")), Refusal::NotAnAddress);
    EXPECT_EQ(tree, before);
}

TEST(BookmarksChanges, ItemLimit)
{
    Bookmarks tree;
    fill(tree);
    const Bookmarks before = tree;
    EXPECT_EQ(refusal_of(tree.add(BAR, "x", WEB)), Refusal::TooManyItems);
    EXPECT_EQ(refusal_of(tree.add_folder(BAR, "x")), Refusal::TooManyItems);
    // The address is checked before the item limit too, so a full tree still reports the bad
    // address.
    EXPECT_EQ(refusal_of(tree.add(BAR, "x", "bad address")), Refusal::NotAnAddress);
    EXPECT_EQ(tree, before);
}

TEST(BookmarksChanges, NestingLimit)
{
    Bookmarks tree;
    const Id fifteen = chain_to_depth(tree, 15);
    const Id sixteen = MUST(tree.add_folder(fifteen, "deepest"));
    EXPECT_EQ(tree.depth(sixteen), 16u);
    // A bookmark counts as a level: in a folder of depth 15 it lies at 16, the last depth allowed.
    // In the folder of depth 16 it would lie at 17, which is refused below.
    MUST(tree.add(fifteen, "ok", WEB));
    const Bookmarks before = tree;
    EXPECT_EQ(refusal_of(tree.add_folder(sixteen, "x")), Refusal::TooDeep);
    EXPECT_EQ(refusal_of(tree.add(sixteen, "x", WEB)), Refusal::TooDeep);
    EXPECT_EQ(tree, before);
}

TEST(BookmarksChanges, Edit)
{
    Bookmarks tree;
    const Id folder = MUST(tree.add_folder(BAR, "F"));
    const Id bookmark = MUST(tree.add(folder, "B", "https://example.com/b"));

    // A folder ignores the address text, and keeps its name when given none.
    MUST(tree.edit(folder, "  ", "not an address"));
    EXPECT_EQ(tree.item(folder)->name, "F");
    EXPECT_FALSE(tree.item(folder)->address);
    // The fixed folders cannot be moved or removed, but they can be renamed.
    MUST(tree.edit(BAR, "Bar", ""));
    EXPECT_EQ(tree.item(BAR)->name, "Bar");

    // A blank address keeps the bookmark's; a blank name takes the address.
    MUST(tree.edit(bookmark, "", " "));
    EXPECT_EQ(tree.item(bookmark)->name, "https://example.com/b");
    EXPECT_EQ(tree.item(bookmark)->address, "https://example.com/b");
    MUST(tree.edit(bookmark, "New", " HTTP://EXAMPLE.ORG"));
    EXPECT_EQ(tree.item(bookmark)->name, "New");
    EXPECT_EQ(tree.item(bookmark)->address, "http://example.org/");

    const Bookmarks before = tree;
    // A refused address stops the whole edit: the new name is not taken either, as the comparison
    // with the copy shows.
    EXPECT_EQ(refusal_of(tree.edit(bookmark, "x", "ftp://x/")), Refusal::NotAnAddress);
    EXPECT_EQ(refusal_of(tree.edit(999, "x", "")), Refusal::NoSuchBookmark);
    EXPECT_EQ(tree, before);
    EXPECT_EQ(tree.item(bookmark)->parent, folder);
}

TEST(BookmarksChanges, SortPutsFoldersFirstAndIgnoresCase)
{
    Bookmarks tree;
    const Id b_lower = MUST(tree.add(OTHER, "beta", WEB));
    const Id folder_z = MUST(tree.add_folder(OTHER, "Zoo"));
    const Id a_upper = MUST(tree.add(OTHER, "Alpha", WEB));
    const Id b_upper = MUST(tree.add(OTHER, "BETA", WEB));
    const Id folder_a = MUST(tree.add_folder(OTHER, "apples"));
    const Id a_short = MUST(tree.add(OTHER, "alp", WEB));
    tree.children[OTHER].insert(tree.children[OTHER].begin() + 2, 4242); // an id with no item
    tree.sort(OTHER);
    // The id without an item moves from index 2 to the front. Folders follow by name, then
    // bookmarks, "alp" before the longer "Alpha". "beta" and "BETA" are equal without case and
    // keep the order in which they were added.
    EXPECT_EQ(list_of(tree, OTHER),
        (std::vector<Id> { 4242, folder_a, folder_z, a_short, a_upper, b_lower, b_upper }));
    const Bookmarks before = tree;
    // Sorting a bookmark or an unknown id does nothing and reports nothing.
    tree.sort(a_upper);
    tree.sort(777);
    EXPECT_EQ(tree, before);
}

TEST(BookmarksChanges, RemoveAndRestore)
{
    Bookmarks tree;
    const Id first = MUST(tree.add(OTHER, "first", WEB));
    const Id folder = MUST(tree.add_folder(OTHER, "F"));
    const Id sub = MUST(tree.add_folder(folder, "S"));
    const Id leaf = MUST(tree.add(sub, "leaf", WEB));
    const Id last = MUST(tree.add(OTHER, "last", WEB));
    const Bookmarks whole = tree;

    EXPECT_FALSE(tree.remove(BAR));
    EXPECT_FALSE(tree.remove(OTHER));
    EXPECT_FALSE(tree.remove(999));
    EXPECT_EQ(tree, whole);

    auto removed = tree.remove(folder);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, "F");
    // The list was first, folder, last, so the folder's place is index 1. The removed value
    // carries the whole subtree of three items, with the removed folder first.
    EXPECT_EQ(removed->place, 1u);
    ASSERT_EQ(removed->items.size(), 3u);
    EXPECT_EQ(removed->items[0].id, folder);
    EXPECT_EQ(tree.walk(), (std::vector<Id> { 1, 2, first, last }));
    EXPECT_FALSE(tree.item(leaf));
    // The counter does not go back on removal, so a new item cannot take an id that a removed
    // value still holds.
    EXPECT_EQ(tree.next_id, whole.next_id);

    MUST(tree.restore(std::move(*removed)));
    EXPECT_EQ(tree, whole);

    // A bookmark goes back to its index, or to the end of a shorter list.
    auto last_removed = tree.remove(last);
    // Each value remembers its own index at removal: 2 for last, 0 for first. Once the folder is
    // out as well, the list is only one long, so index 2 becomes the end.
    auto first_removed = tree.remove(first);
    ASSERT_TRUE(last_removed && first_removed);
    MUST(tree.restore(std::move(*first_removed)));
    EXPECT_EQ(list_of(tree, OTHER), (std::vector<Id> { first, folder }));
    auto folder_removed = tree.remove(folder);
    MUST(tree.restore(std::move(*last_removed)));
    EXPECT_EQ(list_of(tree, OTHER), (std::vector<Id> { first, last }));

    // The same value twice (a copy kept by mistake) puts nothing back twice.
    Removed copy = *folder_removed;
    MUST(tree.restore(std::move(*folder_removed)));
    const Bookmarks restored = tree;
    EXPECT_EQ(refusal_of(tree.restore(std::move(copy))), Refusal::NothingToPutBack);
    EXPECT_EQ(refusal_of(tree.restore(Removed {})), Refusal::NothingToPutBack);
    EXPECT_EQ(tree, restored);
}

TEST(BookmarksChanges, RestoreRefusals)
{
    Bookmarks tree;
    const Id parent = MUST(tree.add_folder(BAR, "P"));
    const Id child = MUST(tree.add_folder(parent, "C"));
    // The child goes first so that it gets a value of its own; removing the parent first would
    // take the child along.
    auto child_removed = tree.remove(child);
    auto parent_removed = tree.remove(parent);
    ASSERT_TRUE(child_removed && parent_removed);
    const Bookmarks before = tree;
    EXPECT_EQ(refusal_of(tree.restore(std::move(*child_removed))), Refusal::FolderGone);
    EXPECT_EQ(tree, before);

    // Too many: the tree filled up while the value waited.
    Bookmarks full;
    const Id kept = MUST(full.add(BAR, "k", WEB));
    auto kept_removed = full.remove(kept);
    fill(full);
    const Bookmarks full_before = full;
    EXPECT_EQ(refusal_of(full.restore(std::move(*kept_removed))), Refusal::TooManyToRestore);
    EXPECT_EQ(full, full_before);
}

TEST(BookmarksChanges, MoveTo)
{
    Bookmarks tree;
    std::vector<Id> ids;
    for (const char* name : { "a", "b", "c", "d", "e" })
        ids.push_back(MUST(tree.add(OTHER, name, WEB)));
    // Within its own folder: index 0 to place 3 ends at index 2.
    MUST(tree.move_to(ids[0], OTHER, 3));
    // The place counts gaps in the list as it stood before the move: 3 is the gap before d, and
    // taking a out from index 0 shifts that gap to 2.
    EXPECT_EQ(list_of(tree, OTHER), (std::vector<Id> { ids[1], ids[2], ids[0], ids[3], ids[4] }));
    // Beyond the end appends; into another folder.
    MUST(tree.move_to(ids[1], OTHER, 99));
    EXPECT_EQ(list_of(tree, OTHER).back(), ids[1]);
    MUST(tree.move_to(ids[2], BAR, 0));
    EXPECT_EQ(tree.item(ids[2])->parent, BAR);
    EXPECT_EQ(list_of(tree, BAR), (std::vector<Id> { ids[2] }));

    const Id outer = MUST(tree.add_folder(BAR, "outer"));
    const Id inner = MUST(tree.add_folder(outer, "inner"));
    const Bookmarks before = tree;
    // Moving a folder below itself would cut the whole branch off from the fixed folders, so no
    // walk would reach it.
    EXPECT_EQ(refusal_of(tree.move_to(outer, inner, 0)), Refusal::InsideItself);
    EXPECT_EQ(refusal_of(tree.move_to(outer, outer, 0)), Refusal::InsideItself);
    EXPECT_EQ(refusal_of(tree.move_to(BAR, OTHER, 0)), Refusal::FixedFolder);
    EXPECT_EQ(refusal_of(tree.move_to(OTHER, BAR, 0)), Refusal::FixedFolder);
    EXPECT_EQ(refusal_of(tree.move_to(999, BAR, 0)), Refusal::NoSuchBookmark);
    // The target here is a bookmark, which cannot hold anything.
    EXPECT_EQ(refusal_of(tree.move_to(inner, ids[3], 0)), Refusal::NoSuchFolder);
    EXPECT_EQ(refusal_of(tree.move_to(inner, 0, 0)), Refusal::NoSuchFolder);
    EXPECT_EQ(tree, before);
}

// Every level below a moved or restored folder counts, bookmarks too, so
// nothing ever ends deeper than a folder of depth 16 may hold.
TEST(BookmarksChanges, HeightCountsEveryLevel)
{
    Bookmarks tree;
    const Id fifteen = chain_to_depth(tree, 15);
    const Id fourteen = tree.item(fifteen)->parent;
    const Id with_bookmark = MUST(tree.add_folder(OTHER, "holds one"));
    MUST(tree.add(with_bookmark, "b", WEB));
    const Id empty = MUST(tree.add_folder(OTHER, "empty"));
    const Id loose = MUST(tree.add(OTHER, "loose", WEB));

    const Bookmarks before = tree;
    // The folder would lie at depth 16 and its bookmark at 17. One level higher, in fourteen, they
    // lie at 15 and 16 and the move succeeds below; the empty folder and the loose bookmark have
    // no level under them and fit at 16.
    EXPECT_EQ(refusal_of(tree.move_to(with_bookmark, fifteen, 0)), Refusal::TooDeep);
    EXPECT_EQ(tree, before);
    MUST(tree.move_to(empty, fifteen, 0));
    MUST(tree.move_to(loose, fifteen, 0));
    MUST(tree.move_to(with_bookmark, fourteen, 0));
    EXPECT_EQ(tree.depth(tree.children_of(with_bookmark)[0]), 16u);
    // Nothing may go into the folder of depth 16.
    EXPECT_EQ(refusal_of(tree.move_to(loose, empty, 0)), Refusal::TooDeep);

    // Putting back: a folder holding a bookmark into depth 15, and a
    // bookmark into depth 16 (its folder was filled after the removal).
    Bookmarks back;
    const Id deep = chain_to_depth(back, 15);
    const Id holder = MUST(back.add_folder(deep, "holder"));
    auto held = back.remove(holder);
    // Copied before the removed value is altered, so the second case starts from its own tree with
    // room left in the depth 15 folder.
    Bookmarks with_parent = back;
    // The holder was removed empty, and a bookmark is now added by hand. Items and the holder's
    // child list must both name it, and the id lies far above those in use so that it clashes with
    // none. Restored, the holder would be at 16 and the bookmark at 17.
    held->items.push_back({ "b", std::string(WEB), 5000, holder });
    held->children[0].second.push_back(5000);
    const Bookmarks back_before = back;
    EXPECT_EQ(refusal_of(back.restore(std::move(*held))), Refusal::TooDeepToRestore);
    EXPECT_EQ(back, back_before);

    const Id sixteen = MUST(with_parent.add_folder(deep, "sixteen"));
    Removed bookmark_into_sixteen;
    // The parent stored in the item names the folder it goes back to.
    bookmark_into_sixteen.items.push_back({ "b", std::string(WEB), 6000, sixteen });
    const Bookmarks parent_before = with_parent;
    EXPECT_EQ(refusal_of(with_parent.restore(std::move(bookmark_into_sixteen))), Refusal::TooDeepToRestore);
    EXPECT_EQ(with_parent, parent_before);
}

// Checks the rules of the tree: every item reachable once, in its parent's
// list, no deeper than 16, folders with lists and bookmarks without.
void expect_sound(const Bookmarks& tree, std::uint64_t seed, int step)
{
    const std::vector<Id> walked = tree.walk();
    const std::set<Id> distinct(walked.begin(), walked.end());
    // An item listed twice would appear twice in the walk. With no repeats, equal counts then show
    // that every stored item is reached.
    ASSERT_EQ(distinct.size(), walked.size()) << "seed " << seed << " step " << step;
    ASSERT_EQ(walked.size(), tree.items.size()) << "seed " << seed << " step " << step;
    for (const auto& [id, item] : tree.items) {
        ASSERT_EQ(item.id, id);
        ASSERT_TRUE(distinct.contains(id)) << "seed " << seed << " step " << step;
        ASSERT_LE(tree.depth(id), 16u) << "seed " << seed << " step " << step;
        // The two fixed folders are in no parent's list, so the checks on parents do not apply to
        // them.
        if (id == BAR || id == OTHER) continue;
        const auto list = tree.children_of(item.parent);
        ASSERT_EQ(std::ranges::count(list, id), 1) << "seed " << seed << " step " << step;
        ASSERT_EQ(tree.children.contains(id), item.is_folder());
    }
}

TEST(BookmarksChanges, RandomSequencesKeepTheTreeSound)
{
    const std::uint64_t seed = std::random_device {}();
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const int rounds = env != nullptr ? std::atoi(env) : 40;
    // The seed differs on every run, so it is printed to let a failing sequence be repeated.
    std::printf("bookmark changes: seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    // Gives a number from 0 to n - 1. n must not be 0, since n - 1 would wrap around; the list of
    // ids always holds the two fixed folders, and kept is tested for being empty first.
    const auto pick
        = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::string_view addresses[]
        = { "https://example.com/", "bad address", " HTTP://A.B/c ", "brimtal:home#1" };

    for (int round = 0; round < rounds; ++round) {
        // A random tree: a chain of folders, up to the deepest allowed,
        // with a bookmark at each level.
        Bookmarks tree;
        Id chain = pick(2) == 0 ? BAR : OTHER;
        // Gives 0 to 16 levels. The bookmark goes in before the next folder is made, so it is
        // added at depth 15 or less in the chain and the MUST holds; the last folder gets no
        // bookmark, as at depth 16 it could not hold one.
        for (std::size_t level = pick(17); level > 0; --level) {
            MUST(tree.add(chain, "b", addresses[0]));
            chain = MUST(tree.add_folder(chain, "f"));
        }
        std::vector<Removed> kept;
        for (int step = 0; step < 300; ++step) {
            // Walked anew at each step, since the step before may have added or removed items.
            const std::vector<Id> ids = tree.walk();
            // Mostly known ids, sometimes the root or an unknown one.
            const auto any_id = [&]() -> Id {
                const std::size_t roll = pick(20);
                if (roll == 0) return 0;
                // Lies above every id given out so far.
                if (roll == 1) return tree.next_id + 5;
                return ids[pick(ids.size())];
            };
            const Bookmarks before = tree;
            bool refused = false;
            switch (pick(8)) {
            case 0:
                refused = !tree.add_folder(any_id(), "f").has_value();
                break;
            case 1:
            case 2:
                refused = !tree.add(any_id(), "b", addresses[pick(4)]).has_value();
                break;
            case 3:
                refused = !tree.edit(any_id(), "e", addresses[pick(4)]).has_value();
                break;
            case 4:
                // Sorting reports no refusal, so only the soundness check below judges it.
                tree.sort(any_id());
                break;
            case 5:
                if (auto removed = tree.remove(any_id()))
                    kept.push_back(std::move(*removed));
                else
                    refused = true;
                break;
            case 6:
                refused = !tree.move_to(any_id(), any_id(), pick(6)).has_value();
                break;
            case 7:
                if (!kept.empty()) {
                    const std::size_t which = pick(kept.size());
                    Removed taken = std::move(kept[which]);
                    // Taken out of the list before the attempt, so a value that is refused is
                    // dropped and not tried again.
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(which));
                    refused = !tree.restore(std::move(taken)).has_value();
                }
                break;
            }
            if (refused) {
                ASSERT_EQ(tree, before) << "seed " << seed << " step " << step;
            }
            expect_sound(tree, seed, step);
            // A failed ASSERT in expect_sound leaves only that function, so the test has to stop
            // here itself or it would go on with a broken tree.
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace

} // namespace bookmarks_tree_test
