/*
 * Checks how a bookmark tree is written to text, read back, saved, exported, imported and built
 * from decoded entries. Each test builds its own trees, and those that need the disk use a
 * temporary folder, so the tests share only constants and helpers and can run in any order. Input
 * mostly goes through Bookmarks::read, which yields a tree together with a list of dropped lines;
 * the helpers turn both into lists of strings so that one comparison covers content, order and
 * depth. The last test joins the changing calls, the writer and the reader in a random round trip.
 */
#include "brimtal_base/try.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/bookmarks/file.hpp"
#include "update/testing/temp_folder.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace bookmarks_store_test {

namespace {

using brimtal::bookmarks::BAR;
using brimtal::bookmarks::Bookmarks;
using brimtal::bookmarks::ExportError;
using brimtal::bookmarks::Id;
using brimtal::bookmarks::Listed;
using brimtal::bookmarks::OTHER;
using brimtal::bookmarks::Refusal;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;
namespace entries = protocol::decoder::bookmarks;

// The text of a tree that holds only its two fixed folders. Fields are split by tabs: kind, id,
// parent id, name. Parent 0 stands for the root, which has no record of its own.
constexpr std::string_view DEFAULT_TEXT
    = "brimtal-bookmarks 1\nfolder\t1\t0\tBookmarks bar\nfolder\t2\t0\tOther bookmarks\n";
// Already in the normalised form, so it comes back byte for byte in the expected shapes.
constexpr std::string_view WEB = "https://example.com/";

std::string file_of(std::initializer_list<std::string_view> lines)
{
    std::string text = "brimtal-bookmarks 1\n";
    for (auto line : lines) {
        text.append(line);
        text.push_back('\n');
    }
    return text;
}

std::vector<std::string> lines_of(const brimtal::dropped::Dropped& dropped)
{
    return dropped.lines();
}

// What a person sees of a tree: its walk as names and addresses with depths.
std::vector<std::string> shape_of(const Bookmarks& tree)
{
    // A folder has no address and shows "/" in its place, so a folder at depth 1 named News reads
    // "1:News:/". Ids are left out on purpose: trees with different ids but the same content
    // compare equal.
    std::vector<std::string> shape;
    for (Id id : tree.walk()) {
        const auto* item = tree.item(id);
        shape.push_back(fmt::format("{}:{}:{}", tree.depth(id), item->name, item->address.value_or("/")));
    }
    return shape;
}

TEST(BookmarksStore, DefaultTextAndTheFormOfRecords)
{
    EXPECT_EQ(Bookmarks {}.text(), DEFAULT_TEXT);
    Bookmarks tree;
    // News is made before Bar one, yet it is written after it, because the bar and its contents
    // are walked first. So Bar one gets 3 in the file, News 4 and Inside 5, and Inside names its
    // parent by the new number 4.
    const Id folder = MUST(tree.add_folder(OTHER, "News"));
    MUST(tree.add(BAR, "Bar one", "https://bar.example/"));
    MUST(tree.add(folder, "Inside", "brimtal:home"));
    // A removed item's id is not written: the file counts from 3 in walk order.
    (void)tree.remove(MUST(tree.add(BAR, "gone", WEB)));
    EXPECT_EQ(tree.text(),
        "brimtal-bookmarks 1\n"
        "folder\t1\t0\tBookmarks bar\n"
        "bookmark\t3\t1\tBar one\thttps://bar.example/\n"
        "folder\t2\t0\tOther bookmarks\n"
        "folder\t4\t2\tNews\n"
        "bookmark\t5\t4\tInside\tbrimtal:home\n");
}

TEST(BookmarksStore, FirstLines)
{
    struct Case {
        std::string_view text;
        bool version_refused;
    };
    // The version line may end at the end of the text, at a line feed or at CR LF. Anything else
    // after the 1 is refused, be it a space or another digit, and so is a different case. Empty
    // text counts as an empty tree and not as a missing version.
    const Case cases[] = {
        { "", false },
        { "brimtal-bookmarks 1", false },
        { "brimtal-bookmarks 1\n", false },
        { "brimtal-bookmarks 1\r\n", false },
        { "brimtal-bookmarks 2\n", true },
        { "brimtal-bookmarks 1 \n", true },
        { "brimtal-bookmarks 10\n", true },
        { "Brimtal-bookmarks 1\n", true },
        { "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n", true },
    };
    for (const Case& c : cases) {
        const auto loaded = Bookmarks::read(c.text);
        // A refused file still yields a usable tree, the default one; the message is the only
        // difference from an empty file.
        EXPECT_EQ(loaded.bookmarks, Bookmarks {}) << c.text;
        if (c.version_refused)
            EXPECT_EQ(lines_of(loaded.dropped),
                std::vector<std::string> { "the bookmarks file has no version line; none read" })
                << c.text;
        else
            EXPECT_EQ(loaded.dropped.count(), 0u) << c.text;
    }
}

TEST(BookmarksStore, RecordsAcceptedAndDropped)
{
    struct Case {
        std::string line;
        bool kept;
    };
    // The longest record a tree holds: a name of 256 bytes, an address of 2048.
    const std::string longest
        = "bookmark\t3\t2\t" + std::string(256, 'n') + "\thttps://example.com/" + std::string(2048 - 20, 'a');
    const Case cases[] = {
        { "folder\t3\t1\tNews", true },
        { "folder\t+3\t+1\tNews", true },
        { "bookmark\t3\t2\tCeefax\thttps://example.com/", true },
        { "bookmark\t3\t2\tHome\tbrimtal:home", true },
        { "folder\t3\t1", false },                             // three fields
        { "folder\t3\t1\tNews\textra", false },                // five fields for a folder
        { "bookmark\t3\t2\tCeefax", false },                   // four for a bookmark
        { "Folder\t3\t1\tNews", false },                       // the word
        { "folder\t-3\t1\tNews", false },                      // a minus sign
        { "folder\t++3\t1\tNews", false },                     // two signs
        { "folder\t4294967296\t1\tNews", false },              // beyond 32 bits
        { "folder\t 3\t1\tNews", false },                      // a space in a number
        { "folder\t0\t1\tNews", false },                       // id 0
        { "folder\t1\t2\tNews", false },                       // a fixed id elsewhere
        { "folder\t3\t0\tNews", false },                       // into the root
        { "folder\t3\t9\tNews", false },                       // a parent not read yet
        { "folder\t3\t1\t", false },                           // an empty name
        { "folder\t3\t1\t News", true },                       // spaces are clean
        { "folder\t3\t1\tA\x7F", false },                      // a name cleaning changes
        { "bookmark\t3\t2\tC\thttps://EXAMPLE.com/", false },  // not the normalised address
        { "bookmark\t3\t2\tC\t https://example.com/", false }, // spaces around it
        { "bookmark\t3\t2\tC\thttps://example.com", false },   // no path
        { "bookmark\t3\t2\tC\tbrimtal:home#100", false },      // the start page with a page
        { "bookmark\t3\t2\tC\tfile:///tmp/x.t42", true },      // a recording on disk
        { longest, true },
        { longest + "a", false },
    };
    for (const Case& c : cases) {
        const auto loaded = Bookmarks::read(file_of({ c.line }));
        // Two fixed folders, plus the record if it was kept.
        EXPECT_EQ(loaded.bookmarks.items.size(), c.kept ? 3u : 2u) << c.line;
        EXPECT_EQ(lines_of(loaded.dropped),
            c.kept ? std::vector<std::string> {}
                   : std::vector<std::string> { "line 2 of the bookmarks file dropped" })
            << c.line;
    }
}

TEST(BookmarksStore, ParentsOrderAndFixedFolders)
{
    // A parent later in the file drops the record and everything below it;
    // a file id used twice is dropped; the fixed folders take new names.
    const auto loaded = Bookmarks::read("brimtal-bookmarks 1\r\n"
                                        "folder\t2\t0\tNews\r\n"
                                        "\r\n"
                                        "bookmark\t5\t4\tOrphan\thttps://example.com/\n"
                                        "folder\t4\t2\tLater\n"
                                        "folder\t3\t4\tTwice\n"
                                        "folder\t3\t1\tAgain\n"
                                        "folder\t1\t0\t\n"
                                        "folder\t2\t1\tMoved\n"
                                        "folder\t1\t0\tA\x01\n");
    EXPECT_EQ(lines_of(loaded.dropped),
        (std::vector<std::string> { "line 4 of the bookmarks file dropped",
            "line 7 of the bookmarks file dropped", "line 9 of the bookmarks file dropped",
            "line 10 of the bookmarks file dropped" }));
    const Bookmarks& tree = loaded.bookmarks;
    EXPECT_EQ(tree.item(OTHER)->name, "News");
    EXPECT_EQ(tree.item(BAR)->name, "Bookmarks bar");
    EXPECT_EQ(shape_of(tree),
        (std::vector<std::string> { "0:Bookmarks bar:/", "0:News:/", "1:Later:/", "2:Twice:/" }));
    // The two added folders used up ids 3 and 4.
    EXPECT_EQ(tree.next_id, 5u);
}

TEST(BookmarksStore, DepthLimitOfTheReader)
{
    // Folders down to depth 16 are read; nothing is read into one of depth 16.
    std::string text = "brimtal-bookmarks 1\n";
    Id parent = 1;
    // Id 3 goes into the bar at depth 0 and so lies at depth 1; in general the depth is the id
    // less 2, which puts id 18 at depth 16.
    for (Id id = 3; id <= 18; ++id) {
        text += fmt::format("folder\t{}\t{}\tF\n", id, parent);
        parent = id;
    }
    text += "bookmark\t19\t18\tB\thttps://example.com/\n";
    text += "bookmark\t20\t17\tB\thttps://example.com/\n";
    const auto loaded = Bookmarks::read(text);
    EXPECT_EQ(lines_of(loaded.dropped), std::vector<std::string> { "line 18 of the bookmarks file dropped" });
    EXPECT_EQ(loaded.bookmarks.items.size(), 2u + 16u + 1u);
}

TEST(BookmarksStore, ManyBadLinesAndTheLimits)
{
    std::string text = "brimtal-bookmarks 1\n";
    for (int i = 0; i < 70; ++i)
        text += "nonsense\n";
    const auto loaded = Bookmarks::read(text);
    EXPECT_EQ(loaded.dropped.count(), 70u);
    ASSERT_EQ(loaded.dropped.messages().size(), 64u);
    EXPECT_EQ(loaded.dropped.messages().front(), "line 2 of the bookmarks file dropped");
    EXPECT_EQ(loaded.dropped.messages().back(), "line 65 of the bookmarks file dropped");

    // More than 10002 items: the lines beyond the limit are dropped.
    std::string full = "brimtal-bookmarks 1\n";
    for (Id id = 3; id < 3 + 10'001; ++id)
        full += fmt::format("bookmark\t{}\t2\tB\thttps://example.com/\n", id);
    const auto capped = Bookmarks::read(full);
    EXPECT_EQ(capped.bookmarks.items.size(), 10'002u);
    EXPECT_EQ(
        lines_of(capped.dropped), std::vector<std::string> { "line 10002 of the bookmarks file dropped" });

    // One byte over the limit. The version line is 20 bytes long and replaces 20 line feeds, so
    // the size stays the same. The rest is blank lines, which give no messages, so the length
    // alone must cause the one expected here.
    std::string huge(brimtal::bookmarks::FILE_LIMIT_BYTES + 1, '\n');
    huge.replace(0, 20, "brimtal-bookmarks 1\n");
    EXPECT_EQ(lines_of(Bookmarks::read(huge).dropped),
        std::vector<std::string> { "the bookmarks file is longer than 25165824 bytes; none read" });
}

TEST(BookmarksStore, LoadAndSave)
{
    TempFolder folder;
    // A folder that does not exist is no error: load succeeds with the default tree and nothing
    // dropped.
    auto missing = Bookmarks::load(folder.path() / "none");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->bookmarks, Bookmarks {});
    EXPECT_EQ(missing->dropped.count(), 0u);

    Bookmarks tree;
    MUST(tree.add(BAR, "Ceefax", "https://example.com/ceefax"));
    MUST(tree.save(folder.path()));
    EXPECT_EQ(read_file(folder / "bookmarks.txt"), tree.text());
    EXPECT_FALSE(std::filesystem::exists(folder / "bookmarks.txt.new"));
    struct stat status { };
    ASSERT_EQ(::stat((folder / "bookmarks.txt").c_str(), &status), 0);
    // The mask takes off the file type bits that stat also puts in st_mode. Only the owner may
    // read or write the saved file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto loaded = Bookmarks::load(folder.path());
    ASSERT_TRUE(loaded);
    // With a single added item, walk order and creation order are the same, so whole trees can be
    // compared here and not just their shapes.
    EXPECT_EQ(loaded->bookmarks, tree);

    // Bytes that are not UTF-8 are replaced, so that record drops alone.
    write_file(folder / "bookmarks.txt", file_of({ "folder\t3\t1\tA\xFF", "folder\t4\t1\tB" }));
    loaded = Bookmarks::load(folder.path());
    ASSERT_TRUE(loaded);
    // The bad byte turns into U+FFFD before the name is checked, so the first folder is kept under
    // the changed name and the second is untouched.
    EXPECT_EQ(shape_of(loaded->bookmarks),
        (std::vector<std::string> { "0:Bookmarks bar:/", "1:A\uFFFD:/", "1:B:/", "0:Other bookmarks:/" }));

    // A folder in place of the file cannot be read.
    std::filesystem::remove(folder / "bookmarks.txt");
    // The file has to be removed first, as a directory cannot be made over it. Unlike a missing
    // file, one that exists but cannot be read makes load fail, so the caller can tell this from
    // having no bookmarks yet.
    std::filesystem::create_directory(folder / "bookmarks.txt");
    EXPECT_FALSE(Bookmarks::load(folder.path()));
    EXPECT_FALSE(tree.save(folder.path()));
}

TEST(BookmarksStore, ExportNamesOfTheDay)
{
    TempFolder folder;
    Bookmarks tree;
    MUST(tree.add(BAR, "Ceefax", "https://example.com/ceefax"));
    // The first export of a day has no number and the next one starts at 2. An earlier export is
    // never overwritten.
    const auto first = tree.export_to(folder.path(), "2026-12-14");
    const auto second = tree.export_to(folder.path(), "2026-12-14");
    const auto third = tree.export_to(folder.path(), "2026-12-14");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, folder / "bookmarks-export-2026-12-14.txt");
    EXPECT_EQ(*second, folder / "bookmarks-export-2026-12-14-2.txt");
    EXPECT_EQ(*third, folder / "bookmarks-export-2026-12-14-3.txt");
    EXPECT_EQ(read_file(*third), tree.text());

    // Together with the three exports above, this takes the plain name and the numbers 2 to 99.
    // Empty files are enough, since a name counts as taken when the file exists. Another date
    // starts afresh, as the last check shows.
    for (int n = 4; n <= 99; ++n)
        write_file(folder / fmt::format("bookmarks-export-2026-12-14-{}.txt", n), "");
    const auto refused = tree.export_to(folder.path(), "2026-12-14");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ExportError::Kind::TooManyToday);
    EXPECT_EQ(refused.error().display(folder.path()), "too many exports today");
    EXPECT_TRUE(tree.export_to(folder.path(), "2026-12-15"));
}

TEST(BookmarksStore, IsBookmarksFile)
{
    const auto check = [](std::string_view text) {
        return brimtal::bookmarks::file::is_bookmarks_file(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // What follows the version line decides: the end of the data, a line feed or CR LF will do. A
    // carriage return alone will not, even at the end, nor will another digit.
    EXPECT_TRUE(check("brimtal-bookmarks 1"));
    EXPECT_TRUE(check(DEFAULT_TEXT));
    EXPECT_TRUE(check("brimtal-bookmarks 1\r\nfolder"));
    EXPECT_FALSE(check("brimtal-bookmarks 1\r"));
    EXPECT_FALSE(check("brimtal-bookmarks 1\rfolder"));
    EXPECT_FALSE(check("brimtal-bookmarks 12\n"));
    EXPECT_FALSE(check("brimtal-bookmarks"));
    EXPECT_FALSE(check("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n"));
}

TEST(BookmarksStore, FromEntries)
{
    // The blank name becomes "New folder". The local file and the script address are skipped,
    // although read accepts a file address. The first EndFolder closes the folder and the two
    // surplus ones do nothing, so Top lands directly in Other bookmarks, with its address
    // normalised.
    const std::vector<entries::BookmarkEntry> list {
        entries::Folder { "  " },
        entries::Bookmark { "In blank", "https://a.example/" },
        entries::Bookmark { "Local", "file:///home/user/x.t42" },
        entries::Bookmark { "Bad", "javascript:alert(1)" },
        entries::EndFolder {},
        entries::EndFolder {},
        entries::EndFolder {},
        entries::Bookmark { "Top", "HTTPS://B.EXAMPLE" },
    };
    const auto made = Bookmarks::from_entries(list);
    EXPECT_EQ(made.skipped, 2u);
    EXPECT_EQ(shape_of(made.bookmarks),
        (std::vector<std::string> { "0:Bookmarks bar:/", "0:Other bookmarks:/", "1:New folder:/",
            "2:In blank:https://a.example/", "1:Top:https://b.example/" }));

    // Folders deeper than the limit pour their contents into the deepest one.
    std::vector<entries::BookmarkEntry> deep;
    // F0 lies at depth 1 and F15 at 16, so F16 is the one that does not fit. The folders are never
    // closed; a list may end with some still open.
    for (int i = 0; i < 17; ++i)
        deep.push_back(entries::Folder { fmt::format("F{}", i) });
    deep.push_back(entries::Bookmark { "Deep", WEB.data() });
    const auto poured = Bookmarks::from_entries(deep);
    EXPECT_EQ(poured.skipped, 1u + 1u); // the folder and the bookmark that would be at depth 17
    EXPECT_EQ(poured.bookmarks.items.size(), 2u + 16u);
}

TEST(BookmarksStore, Import)
{
    Bookmarks other;
    MUST(other.add(BAR, "On the bar", WEB));
    const Id folder = MUST(other.add_folder(OTHER, "Folder"));
    MUST(other.add(folder, "Inside", "https://example.org/"));
    other.children[OTHER].push_back(9999); // an id with no item is passed over

    Bookmarks tree;
    MUST(tree.add(OTHER, "Mine", WEB));
    (void)MUST(tree.import(Bookmarks {})); // an empty import still makes its folder
    const auto count = tree.import(other);
    ASSERT_TRUE(count);
    // Counts On the bar, Folder and Inside, but not the new "Imported" folder that holds them.
    EXPECT_EQ(*count, 3u);
    // A second import makes a second "Imported" folder beside the first. The contents of both
    // fixed folders go into it side by side, one level deeper, without the fixed folders
    // themselves.
    EXPECT_EQ(shape_of(tree),
        (std::vector<std::string> { "0:Bookmarks bar:/", "0:Other bookmarks:/", "1:Mine:https://example.com/",
            "1:Imported:/", "1:Imported:/", "2:On the bar:https://example.com/", "2:Folder:/",
            "3:Inside:https://example.org/" }));

    // The limit is checked before anything changes.
    Bookmarks full;
    // Stops with room for one more item. The "Imported" folder alone would still fit, so an import
    // that began before checking the total would show up in the comparison with the copy.
    while (full.items.size() < 10'001)
        MUST(full.add(OTHER, "b", WEB));
    const Bookmarks before = full;
    const auto refused = full.import(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Refusal::TooManyItems);
    EXPECT_EQ(full, before);

    // Items that would lie deeper than 16 are left out with all inside them:
    // "Imported" puts everything one level deeper than it was.
    Bookmarks chain;
    Id parent = BAR;
    // The folders lie at depths 1 to 16 and would move to 2 to 17, so the innermost is left out.
    // The other 15 and the bookmark "fits" make the expected count.
    for (int level = 0; level < 16; ++level)
        parent = MUST(chain.add_folder(parent, "d"));
    MUST(chain.add(BAR, "fits", WEB));
    Bookmarks into;
    EXPECT_EQ(MUST(into.import(chain)), 15u + 1u);
    std::uint32_t deepest = 0;
    for (const auto& [id, item] : into.items)
        deepest = std::max(deepest, into.depth(id));
    EXPECT_EQ(deepest, 16u);
}

// Random trees made by the changes read back from their text with the same
// walk of names and addresses, and ids 3, 4, 5 ... in walk order.
TEST(BookmarksStore, TextReadsBackTheSameTree)
{
    // A new seed for each run; it is printed, and repeated in the failure messages, so that a
    // failing run can be traced to its tree.
    const std::uint64_t seed = std::random_device {}();
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    // atoi gives 0 for text that is not a number, and then no round runs.
    const int rounds = env != nullptr ? std::atoi(env) : 30;
    std::printf("bookmarks text round trip: seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    // Picks an index from 0 to n - 1, so n must be at least 1. A walk meets this because the fixed
    // folders are in it.
    const auto pick
        = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // The mix includes names that need cleaning and an empty one, and below it an address that
    // needs normalising. The numbers given to pick in the switch must match the lengths of these
    // two arrays.
    const std::string_view names[] = { "News", "  Straße ", "a\tb", "日本語", "x\u200By", "" };
    const std::string_view addresses[]
        = { "https://example.com/", "HTTP://A.B/c#101", "brimtal:home", "file:///srv/a b.t42" };

    for (int round = 0; round < rounds; ++round) {
        Bookmarks tree;
        for (int step = 0; step < 200; ++step) {
            // Walked again at each step, because the step before may have removed or moved items.
            // The id picked can be a bookmark or a fixed folder, so refusals are expected and the
            // results are ignored.
            const std::vector<Id> ids = tree.walk();
            const Id any = ids[pick(ids.size())];
            switch (pick(6)) {
            case 0:
                (void)tree.add_folder(any, names[pick(6)]);
                break;
            case 1:
            // Shares its branch with case 1, which makes adding a bookmark twice as likely as any
            // other change.
            case 2:
                (void)tree.add(any, names[pick(6)], addresses[pick(4)]);
                break;
            case 3:
                (void)tree.remove(any);
                break;
            case 4:
                (void)tree.move_to(any, ids[pick(ids.size())], pick(5));
                break;
            case 5:
                tree.sort(any);
                break;
            }
        }
        const auto loaded = Bookmarks::read(tree.text());
        ASSERT_EQ(loaded.dropped.count(), 0u) << "seed " << seed << " round " << round;
        ASSERT_EQ(shape_of(loaded.bookmarks), shape_of(tree)) << "seed " << seed << " round " << round;
        const std::vector<Id> walked = loaded.bookmarks.walk();
        std::vector<Id> expected_ids;
        Id next = 3;
        // The fixed folders keep their ids and the others count up. With two items in the bar and
        // one in the other folder, the walk must be 1, 3, 4, 2, 5.
        for (Id id : walked)
            expected_ids.push_back(id == BAR || id == OTHER ? id : next++);
        ASSERT_EQ(walked, expected_ids) << "seed " << seed << " round " << round;
        // The ids in the changed tree may have gaps or be out of order, but both trees are
        // numbered afresh when written, so the texts must be identical.
        ASSERT_EQ(loaded.bookmarks.text(), tree.text());
    }
}

} // namespace

} // namespace bookmarks_store_test
