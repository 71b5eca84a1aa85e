// The bookmark views through the core's dispatch: the manager page and its
// requests, the star and its dialog, the bookmarks bar, and importing and
// exporting, against a broker that tells the local time and reads the
// files the tests wrote. Another browser's bookmark files are read by the
// real decoder.
#include "core/calendar.hpp"
#include "core/tests/channels_support.hpp"
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/library.hpp"

#include <brimtal_base/testing/testdata.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace bookmark_pages_test {

namespace {

using namespace channels_testing;
using core_testing::all_of;
using brimtal::trusted_core::on_interface;
using brimtal::trusted_core::RequestOutcome;
using protocol::interface::to_core::ToCore;
namespace to_core = protocol::interface::to_core;
namespace panels = protocol::interface::panels;
namespace tab = brimtal::session::tab;
namespace bm = brimtal::bookmarks;
namespace tc = brimtal::trusted_core;
using Manager = to_core::BookmarkRequest;
using StarReq = to_core::StarRequest;
using BarReq = to_core::BarRequest;

// 29 February 2000, a Tuesday, at noon.
constexpr std::int64_t TODAY = 11'016;
// The strip's flag for a bookmarked page.
constexpr std::uint8_t STRIP_BOOKMARKED = 0x08;
// Noon of that day in seconds since 1970. The broker and the session both tell this time, which is
// why the export test can expect file names with 2000-02-29 in them.
constexpr std::int64_t NOON = TODAY * brimtal::calendar::SECONDS_PER_DAY + 12 * 3600;

// A tab with a single entry at `address`, its visit already recorded under `record_address`. The
// tests pass the channel without its page part as the record's address. `address` must be one that
// parses, as the result is used unchecked.
tab::Tab tab_at(std::uint32_t channel, std::string_view address, std::string_view record_address)
{
    tab::Tab made = tab_of(channel);
    made.entries
        = { tab::Entry { .address = *brimtal::address::parse(address), .title = {}, .visit_time = 0, .followed = false } };
    made.current = 0;
    made.visit_kind = tab::VisitKind::Recorded;
    made.record.address = std::string(record_address);
    return made;
}

// Reduces the rows to their names, in the order sent, so that a whole list can be compared at
// once.
std::vector<std::string> names(const std::vector<panels::ItemRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.name);
    return out;
}

// The same for folder rows, with the depth in front: "1:News" is a folder directly below a top
// folder, whose own depth is 0.
std::vector<std::string> names(const std::vector<panels::FolderRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(fmt::format("{}:{}", row.depth, row.name));
    return out;
}

// Runs each test against a core of its own. A test calls make(), plants bookmarks through tree(),
// sends requests with ask() or its short forms, and reads the answers with page() or last().
// Reading takes the waiting messages away, so each look sees only what was sent since the one
// before. Rows are addressed by the numbers in a sent page, and the tests fetch these by name from
// the newest one.
class BookmarkPages : public ChannelsTest {
protected:
    // The base is set up first, because the lines after it use its broker link and its folder.
    void SetUp() override
    {
        ChannelsTest::SetUp();
        // Answers two kinds of request here and passes the others on to the base's test broker.
        // The local time is fixed at NOON. A source is read from disk when its path is a regular
        // file and refused otherwise, so a missing file reaches the core as a refusal and not as
        // empty bytes.
        broker_link.serve([this](const Request& request) -> Answer {
            if (std::holds_alternative<Request::LocalTime>(request.value))
                return { Reply { Reply::Time { static_cast<std::uint64_t>(NOON), 0 } }, {} };
            if (const auto* read = std::get_if<Request::ReadSource>(&request.value)) {
                std::error_code error;
                if (!std::filesystem::is_regular_file(read->path, error))
                    return { Reply { Reply::Refused { "no such file" } }, {} };
                const std::string text = read_text(read->path);
                return { Reply { Reply::Source { std::vector<std::uint8_t>(text.begin(), text.end()) } }, {} };
            }
            return (*test_broker)(request);
        });
        // The folder is made here, but a core learns of it only in make().
        settings = folder + "/settings";
        std::filesystem::create_directory(settings);
    }

    // Builds the core and gives it the test's settings folder and time. Calling it again within a
    // test starts over with a new core and an empty bookmark tree, so ids and row numbers from
    // before must not be used after it. New channels count from 100, clear of the number 1 that
    // the tests give their own tabs.
    Core& make(std::vector<tab::Tab> tabs = {}, bool with_broker = true)
    {
        make_core(std::move(tabs), {}, with_broker);
        core->session.next_channel = 100;
        core->session.now = NOON;
        core->settings_folder = settings;
        return *core;
    }
    // Sends one message through the dispatch and expects it to be handled without an error. A
    // failed ASSERT leaves only this helper: the test is marked as failed but runs on.
    template <typename M> void ask(M message)
    {
        const RequestOutcome outcome = on_interface(*core, ToCore { std::move(message) });
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
    }
    // This and the next two wrap one arm of a request in its outer message, so that a test names
    // only the arm.
    template <typename A> void manager(A arm) { ask(ToCore::BookmarkRequest { Manager { std::move(arm) } }); }
    template <typename A> void star(A arm) { ask(ToCore::StarRequest { StarReq { std::move(arm) } }); }
    template <typename A> void bar(A arm) { ask(ToCore::BarRequest { BarReq { std::move(arm) } }); }

    // The last manager page sent since the last look.
    panels::Bookmarks page()
    {
        // Takes all waiting messages, also those of other kinds, which are then gone.
        const auto pages = all_of<panels::Bookmarks>(interface_messages());
        EXPECT_FALSE(pages.empty());
        // After a failure an empty page is returned, since back() on an empty list would be
        // undefined.
        return pages.empty() ? panels::Bookmarks {} : pages.back();
    }
    // Runs the request first and reads the page after it, as one expression. This serves where
    // fresh row numbers are needed in the middle of another call.
    template <typename F> panels::Bookmarks page_after(F asked)
    {
        asked();
        return page();
    }
    // The last message of one kind, or an empty one with a failure noted. As it empties the queue,
    // a test that needs two kinds from one answer must keep interface_messages() itself and pick
    // from that with all_of.
    template <typename M> M last()
    {
        const auto sent = all_of<M>(interface_messages());
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? M {} : sent.back();
    }
    // The number of the first item row with this name. If there is none the test fails, and 0 is
    // returned so that the caller can go on.
    std::uint32_t item_row(const panels::Bookmarks& shown, std::string_view name)
    {
        for (const auto& row : shown.items)
            if (row.name == name) return row.number;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    // Looks only at the folder rows the page carries, so a folder outside the current window of
    // rows is not found.
    std::uint32_t folder_row(const panels::Bookmarks& shown, std::string_view name)
    {
        for (const auto& row : shown.folders)
            if (row.name == name) return row.number;
        ADD_FAILURE() << "no folder " << name;
        return 0;
    }
    // The tree of the current core, for planting and inspecting bookmarks directly, past the
    // dispatch and its requests.
    bm::Bookmarks& tree() { return core->session.bookmarks; }
    // Writes in binary mode, so that the size on disk is the size of the text, which the size
    // limit cases depend on. The stream is a temporary and closes at the end of its statement, so
    // the file is complete before the path is returned.
    std::string write_file(std::string_view name, std::string_view text)
    {
        const std::string path = folder + "/" + std::string(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The manager's status after importing the file.
    std::string imported(const std::string& path)
    {
        // The notice is the one shown straight after the request. For another browser's file that
        // is only the message that reading has begun; the result comes with a later event.
        manager(Manager::Import { path });
        return page().notice;
    }

    // Where the core saves bookmarks and settings, and where exports go.
    std::string settings;
};

TEST_F(BookmarkPages, TheManagerBrowsesFoldersAndSearchesWithPaths)
{
    make();
    const bm::Id news = *tree().add_folder(bm::BAR, "News");
    (void)*tree().add(news, "Ceefax", "https://ceefax.example/");
    (void)*tree().add(bm::OTHER, "Teefax", "https://teefax.example/#100");
    (void)interface_messages();

    // The manager opens on the bookmarks bar. The folder list covers the whole tree, while the
    // items are only the direct children of the shown folder.
    manager(Manager::Shown { true });
    panels::Bookmarks shown = page();
    EXPECT_EQ(names(shown.path), (std::vector<std::string> { "0:Bookmarks bar" }));
    EXPECT_EQ(names(shown.folders), (std::vector<std::string> { "0:Bookmarks bar", "1:News", "0:Other bookmarks" }));
    EXPECT_EQ(names(shown.items), (std::vector<std::string> { "News" }));
    EXPECT_TRUE(shown.items[0].folder);
    EXPECT_EQ(shown.items[0].address, "");
    // The two top folders and News.
    EXPECT_EQ(shown.folder_total, 3u);
    EXPECT_EQ(shown.item_total, 1u);
    // The page was saved on the way.
    EXPECT_TRUE(std::filesystem::exists(settings + "/bookmarks.txt"));

    // A bookmark row is no folder to enter.
    const std::uint32_t teefax_row = [&] {
        // Teefax lies outside the shown folder, so a search is what puts it on the page and gives
        // it a row number.
        manager(Manager::Search { "teefax" });
        return item_row(page(), "Teefax");
    }();
    // The request is answered with a page, but search and shown folder stay as they were.
    manager(Manager::OpenFolder { teefax_row });
    shown = page();
    EXPECT_EQ(shown.search, "teefax");
    EXPECT_EQ(names(shown.path), (std::vector<std::string> { "0:Bookmarks bar" }));

    // A search shows each result with its folders' path.
    manager(Manager::Search { "fax" });
    shown = page();
    // "fax" is found in Ceefax and in Teefax, which lie in different folders; the one under the
    // bar comes first.
    ASSERT_EQ(shown.items.size(), 2u);
    EXPECT_EQ(shown.items[0].path, "Bookmarks bar / News");
    EXPECT_EQ(shown.items[0].address, "https://ceefax.example/");
    EXPECT_EQ(shown.items[1].path, "Other bookmarks");

    // Entering a folder empties the search; its children come without paths.
    manager(Manager::OpenFolder { folder_row(shown, "News") });
    shown = page();
    EXPECT_EQ(shown.search, "");
    EXPECT_EQ(names(shown.path), (std::vector<std::string> { "0:Bookmarks bar", "1:News" }));
    ASSERT_EQ(names(shown.items), (std::vector<std::string> { "Ceefax" }));
    EXPECT_EQ(shown.items[0].path, "");

    // New items go into the shown folder; a hidden page adds to "Other bookmarks".
    manager(Manager::Add { "Added", "https://added.example/" });
    EXPECT_EQ(names(page().items), (std::vector<std::string> { "Ceefax", "Added" }));
    // Hiding the page sends no last page either, so the queue must be empty at once.
    manager(Manager::Shown { false });
    EXPECT_TRUE(all_of<panels::Bookmarks>(interface_messages()).empty());
    manager(Manager::AddFolder { "Later" });
    EXPECT_TRUE(all_of<panels::Bookmarks>(interface_messages()).empty());
    // With the page hidden nothing is sent to look at, so the tree itself is asked; the new folder
    // is the last child.
    const auto other = tree().children_of(bm::OTHER);
    EXPECT_EQ(tree().item(other.back())->name, "Later");
}

TEST_F(BookmarkPages, RefusalsBecomeTheStatusAndStaleRowsDoNothing)
{
    make();
    (void)*tree().add(bm::BAR, "B", "https://b.example/");
    (void)*tree().add(bm::BAR, "A", "https://a.example/");
    manager(Manager::Shown { true });
    panels::Bookmarks shown = page();
    // Kept on purpose beyond the next pages, to be used further down as an outdated number.
    const std::uint32_t b = item_row(shown, "B");

    // The edit is refused as a whole: because the address is bad, the new name B2 is not taken
    // either.
    manager(Manager::Edit { b, "B2", "not an address" });
    shown = page();
    EXPECT_EQ(shown.notice, "Not an address that can be opened");
    EXPECT_EQ(names(shown.items), (std::vector<std::string> { "B", "A" }));

    // The row is looked up again in the newest page, since `b` belongs to an earlier one.
    manager(Manager::Edit { item_row(shown, "B"), "Bee", "https://bee.example/" });
    shown = page();
    EXPECT_EQ(names(shown.items), (std::vector<std::string> { "Bee", "A" }));
    EXPECT_EQ(shown.items[0].address, "https://bee.example/");

    // The row ids of an older page name nothing now.
    manager(Manager::Remove { b });
    EXPECT_EQ(names(page().items), (std::vector<std::string> { "Bee", "A" }));

    // A folder cannot go inside itself.
    shown = page_after([&] { manager(Manager::Window { 0, 0 }); });
    // Both rows are top folders: the bar is asked to go under Other bookmarks, and the refusal
    // comes back as the page's notice.
    manager(Manager::Move { folder_row(shown, "Bookmarks bar"), folder_row(shown, "Other bookmarks"), 0 });
    shown = page();
    EXPECT_EQ(shown.notice, "That folder stays where it is");

    manager(Manager::Move { item_row(shown, "A"), folder_row(shown, "Other bookmarks"), 0xFFFFFFFF });
    EXPECT_EQ(names(page().items), (std::vector<std::string> { "Bee" }));
    // Added as Cee and then Ay behind Bee, so the order Ay, Bee, Cee can only come from the sort.
    manager(Manager::Add { "Cee", "https://c.example/" });
    manager(Manager::Add { "Ay", "https://ay.example/" });
    manager(Manager::Sort {});
    EXPECT_EQ(names(page().items), (std::vector<std::string> { "Ay", "Bee", "Cee" }));

    // Opening a row opens its address and sends no page.
    (void)interface_messages();
    // The inner call asks for a page and reads it, which also empties the queue. What the next
    // line finds can therefore only have been sent by Open.
    manager(Manager::Open { item_row(page_after([&] { manager(Manager::Window { 0, 0 }); }), "Cee"), true });
    EXPECT_TRUE(all_of<panels::Bookmarks>(interface_messages()).empty());
    ASSERT_NE(core->session.active_tab(), nullptr);
    EXPECT_EQ(core->session.active_tab()->current_entry()->address.text, "https://c.example/");
}

TEST_F(BookmarkPages, RemovingTwiceAndUndoingOnceRestoresTheSecondOnly)
{
    make();
    (void)*tree().add(bm::BAR, "One", "https://one.example/");
    (void)*tree().add(bm::BAR, "Two", "https://two.example/");
    manager(Manager::Shown { true });
    panels::Bookmarks shown = page();
    // Only one removal can be undone at a time. Removing Two takes the place of the removal of
    // One, so the first Restore brings back Two and the second finds nothing left to restore.
    manager(Manager::Remove { item_row(shown, "One") });
    shown = page();
    EXPECT_EQ(shown.undo_notice, "Removed One");
    manager(Manager::Remove { item_row(shown, "Two") });
    EXPECT_EQ(page().undo_notice, "Removed Two");
    manager(Manager::Restore {});
    shown = page();
    EXPECT_EQ(names(shown.items), (std::vector<std::string> { "Two" }));
    EXPECT_EQ(shown.undo_notice, "");
    manager(Manager::Restore {});
    // One stays gone, and Two is not put back a second time.
    EXPECT_EQ(names(page().items), (std::vector<std::string> { "Two" }));
}

TEST_F(BookmarkPages, ADeletedShownFolderGivesFolderOne)
{
    make();
    const bm::Id news = *tree().add_folder(bm::OTHER, "News");
    (void)*tree().add(news, "Inside", "https://page.example/#100");
    manager(Manager::Shown { true });
    manager(Manager::OpenFolder { folder_row(page(), "News") });
    panels::Bookmarks shown = page();
    EXPECT_EQ(names(shown.path), (std::vector<std::string> { "0:Other bookmarks", "1:News" }));

    // The folder removed is the one being shown. The manager then falls back to the bookmarks bar,
    // although News lay under Other bookmarks.
    manager(Manager::Remove { folder_row(shown, "News") });
    shown = page();
    EXPECT_EQ(names(shown.path), (std::vector<std::string> { "0:Bookmarks bar" }));
    EXPECT_EQ(shown.undo_notice, "Removed News");
    // Put back, it holds its bookmark again.
    manager(Manager::Restore {});
    manager(Manager::OpenFolder { folder_row(page(), "News") });
    EXPECT_EQ(names(page().items), (std::vector<std::string> { "Inside" }));
}

TEST_F(BookmarkPages, PagesOfAHundredRowsAndFirstRowsBeyondTheEnd)
{
    make();
    // More than one page of each kind: 250 items in the bar, and 150 folders that make 152 with
    // the two top ones.
    for (int i = 0; i < 250; ++i)
        (void)*tree().add(bm::BAR, fmt::format("b{:03}", i), fmt::format("https://{}.example/", i));
    for (int i = 0; i < 150; ++i)
        (void)*tree().add_folder(bm::OTHER, fmt::format("f{:03}", i));
    manager(Manager::Shown { true });
    panels::Bookmarks shown = page();
    EXPECT_EQ(shown.items.size(), 100u);
    EXPECT_EQ(shown.item_total, 250u);
    EXPECT_EQ(shown.folders.size(), 100u);
    EXPECT_EQ(shown.folder_total, 152u);

    // The two numbers are the first folder row and the first item row. Rows 0 and 1 are the top
    // folders, so row 120 is f118, and 152 - 120 leaves 32 folders. From item 200 on, 250 - 200
    // leaves 50 items, beginning with b200.
    manager(Manager::Window { 120, 200 });
    shown = page();
    EXPECT_EQ(shown.first_folder, 120u);
    EXPECT_EQ(shown.folders.size(), 32u);
    EXPECT_EQ(shown.folders.front().name, "f118");
    EXPECT_EQ(shown.first_item, 200u);
    EXPECT_EQ(names(shown.items).front(), "b200");
    EXPECT_EQ(shown.items.size(), 50u);

    // First rows beyond the end are brought back to the totals, 250 and 152, and give empty lists,
    // not a refusal.
    manager(Manager::Window { 0xFFFFFFFF, 0xFFFFFFFF });
    shown = page();
    EXPECT_EQ(shown.first_item, 250u);
    EXPECT_TRUE(shown.items.empty());
    EXPECT_EQ(shown.first_folder, 152u);
    EXPECT_TRUE(shown.folders.empty());
    // The path is there whatever the windows.
    EXPECT_EQ(names(shown.path), (std::vector<std::string> { "0:Bookmarks bar" }));
}

TEST_F(BookmarkPages, AFailedSaveIsSaidAndTheChangeKept)
{
    make();
    // The settings path is pointed at what the next line makes a plain file, so no bookmarks file
    // can be created below it and the save must fail.
    core->settings_folder = folder + "/not-a-folder";
    write_file("not-a-folder", "a file");
    manager(Manager::Shown { true });
    manager(Manager::Add { "Kept", "https://kept.example/" });
    // The notice reports the failure, yet the new bookmark is still in the list: the change in
    // memory is not rolled back.
    const panels::Bookmarks shown = page();
    EXPECT_EQ(shown.notice, "The bookmarks could not be saved");
    EXPECT_EQ(names(shown.items), (std::vector<std::string> { "Kept" }));
    const auto logged = lines();
    // Only the start of the logged line is compared; what follows the colon is the reason for the
    // failure, which the test leaves open.
    const auto said = std::ranges::find_if(logged, [&](const auto& line) {
        return line.second.starts_with("the bookmarks could not be written in " + folder + "/not-a-folder: ");
    });
    ASSERT_NE(said, logged.end());
    EXPECT_EQ(said->first, brimtal::console::Level::Error);
}

TEST_F(BookmarkPages, TheStarBookmarksThePageOrOpensItsBookmark)
{
    tab::Tab titled = tab_at(1, "https://page.example/#100", "https://page.example/");
    titled.record.titles[0] = "Index";
    make({ std::move(titled) });

    ask(ToCore::StarPressed {});
    // Kept as one batch, because both the dialog and the strip are read from it.
    auto messages = interface_messages();
    auto stars = all_of<panels::Star>(messages);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_TRUE(stars[0].shown);
    EXPECT_TRUE(stars[0].page);
    // The suggested name is made of the channel's name, the page number and the page's title.
    EXPECT_EQ(stars[0].name, "page.example 100 Index");
    EXPECT_TRUE((all_of<ToInterface::Strip>(messages).back().flags & STRIP_BOOKMARKED));
    // The bookmark exists as soon as the star is pressed, before anything is confirmed in the
    // dialog, and goes into Other bookmarks by default.
    ASSERT_EQ(tree().children_of(bm::OTHER).size(), 1u);
    // The dialog selects the bookmark's folder.
    const auto other = std::ranges::find(stars[0].folders, "Other bookmarks", &panels::FolderRow::name);
    ASSERT_NE(other, stars[0].folders.end());
    EXPECT_EQ(stars[0].folder, other->number);

    // Pressed again, it opens the dialog and adds nothing.
    star(StarReq::Done {});
    EXPECT_FALSE(last<panels::Star>().shown);
    ask(ToCore::StarPressed {});
    EXPECT_TRUE(last<panels::Star>().shown);
    EXPECT_EQ(tree().children_of(bm::OTHER).size(), 1u);

    // Without a title the name is the channel's name alone, never its address.
    make({ tab_at(1, "https://plain.example/#101", "https://plain.example/") });
    ask(ToCore::StarPressed {});
    EXPECT_EQ(last<panels::Star>().name, "plain.example");

    // Widened to the whole channel, the address loses its page part.
    star(StarReq::WholeChannel {});
    const panels::Star widened = last<panels::Star>();
    EXPECT_FALSE(widened.page);
    // The bookmark is changed in place: the folder's first child is now the widened one, and its
    // address ends at the channel's path.
    const bm::Id id = tree().children_of(bm::OTHER).front();
    EXPECT_EQ(tree().item(id)->address, "https://plain.example/");

    // Removed, the bookmark goes and the dialog closes.
    star(StarReq::Remove {});
    EXPECT_FALSE(last<panels::Star>().shown);
    EXPECT_TRUE(tree().children_of(bm::OTHER).empty());
    // A request with no dialog open only closes it again.
    star(StarReq::Save { "Name", 1 });
    const panels::Star closed = last<panels::Star>();
    EXPECT_FALSE(closed.shown);
    EXPECT_TRUE(closed.folders.empty());
}

TEST_F(BookmarkPages, TheChosenFolderTakesTheNextStarUntilItIsGone)
{
    make({ tab_at(1, "https://page.example/#100", "https://page.example/") });
    // The folder is planted before the star is pressed, so that the dialog's folder list offers
    // it.
    const bm::Id chosen = *tree().add_folder(bm::BAR, "Chosen");
    ask(ToCore::StarPressed {});
    const panels::Star opened = last<panels::Star>();
    const auto row = std::ranges::find(opened.folders, "Chosen", &panels::FolderRow::name);
    ASSERT_NE(row, opened.folders.end());
    EXPECT_EQ(row->depth, 1u);
    // Saving renames the bookmark and moves it into the chosen folder, which is remembered for the
    // next star.
    star(StarReq::Save { "Renamed", row->number });
    const panels::Star saved = last<panels::Star>();
    EXPECT_EQ(saved.name, "Renamed");
    // The number is compared with the Chosen row of the new message, not with the number sent,
    // since each message is read with its own rows.
    EXPECT_EQ(saved.folder, std::ranges::find(saved.folders, "Chosen", &panels::FolderRow::name)->number);
    star(StarReq::Done {});

    // The tab's entry is changed in place, so the star sees a page that has no bookmark yet and
    // adds one.
    core->session.active_tab()->entries[0].address = *brimtal::address::parse("https://page.example/#101");
    ask(ToCore::StarPressed {});
    // The moved bookmark and the new one, which went straight into the remembered folder.
    EXPECT_EQ(tree().children_of(chosen).size(), 2u);
    star(StarReq::Done {});

    (void)tree().remove(chosen);
    core->session.active_tab()->entries[0].address = *brimtal::address::parse("https://page.example/#102");
    ask(ToCore::StarPressed {});
    // With the chosen folder removed, the star goes back to Other bookmarks. The first bookmark
    // had been moved out of there, so only the new one counts.
    EXPECT_EQ(tree().children_of(bm::OTHER).size(), 1u);
}

TEST_F(BookmarkPages, TheBarShowsFolderOneAndOneMenu)
{
    make({ tab_at(1, "https://page.example/", "https://page.example/") });
    // Added before the 120 bookmarks, so the menu is entry 0 of the bar and bar0 is entry 1. Both
    // lists are longer than the 100 rows that one message carries.
    const bm::Id menu = *tree().add_folder(bm::BAR, "Menu");
    for (int i = 0; i < 120; ++i) {
        (void)*tree().add(bm::BAR, fmt::format("bar{}", i), fmt::format("https://bar{}.example/", i));
        (void)*tree().add(menu, fmt::format("menu{}", i), fmt::format("https://menu{}.example/", i));
    }
    // Off: nothing, whatever menu was open.
    core->library.bar_open_folder = menu;
    bar(BarReq::Folder { std::nullopt });
    // Set again by hand, so that the bar is sent while it is off and a menu is still marked as
    // open; neither entries nor a menu may appear.
    core->library.bar_open_folder = menu;
    ASSERT_TRUE(tc::send_bar(core->library, core->session.bookmarks, core->settings, *core).has_value());
    panels::Bar shown = last<panels::Bar>();
    EXPECT_FALSE(shown.shown);
    EXPECT_TRUE(shown.entries.empty());
    EXPECT_FALSE(shown.open);

    bar(BarReq::Shown { true });
    // Turning the bar on is a setting: it changes in memory, and something must have been written
    // to the settings folder.
    EXPECT_TRUE(core->settings.bar);
    EXPECT_TRUE(std::filesystem::exists(settings + "/settings.txt") || !std::filesystem::is_empty(settings));
    shown = last<panels::Bar>();
    EXPECT_TRUE(shown.shown);
    ASSERT_EQ(shown.entries.size(), 100u);
    EXPECT_EQ(shown.entries[0].name, "Menu");
    EXPECT_TRUE(shown.entries[0].folder);
    EXPECT_EQ(shown.entries[1].address, "https://bar0.example/");

    // The menu is opened by the number of its row in the bar message just read. Its own entries
    // are cut at 100 as well.
    bar(BarReq::Folder { shown.entries[0].number });
    shown = last<panels::Bar>();
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.open->entries.size(), 100u);
    EXPECT_EQ(shown.open->entries[0].name, "menu0");

    // Opening a menu row closes the menu and opens the address.
    bar(BarReq::Open { shown.open->entries[3].number, false });
    EXPECT_FALSE(last<panels::Bar>().open);
    EXPECT_EQ(core->session.active_tab()->current_entry()->address.text, "https://menu3.example/");

    // An unknown row closes the menu.
    bar(BarReq::Folder { 0 });
    EXPECT_FALSE(last<panels::Bar>().open);
}

TEST_F(BookmarkPages, ExportsAreNumberedAndImportedBack)
{
    make();
    const bm::Id news = *tree().add_folder(bm::BAR, "News");
    (void)*tree().add(news, "Ceefax", "https://ceefax.example/#100");
    (void)*tree().add(bm::OTHER, "Teefax", "https://teefax.example/");
    manager(Manager::Shown { true });
    // The date in the name is the broker's local day. A second export on the same day gets "-2"
    // and does not overwrite the first.
    manager(Manager::Export {});
    EXPECT_EQ(page().notice, "Exported to " + settings + "/bookmarks-export-2000-02-29.txt");
    manager(Manager::Export {});
    EXPECT_EQ(page().notice, "Exported to " + settings + "/bookmarks-export-2000-02-29-2.txt");

    // Folders count as imported too: News, Ceefax and Teefax make 3. They go into a new folder,
    // Imported, which is the last child of Other bookmarks.
    EXPECT_EQ(imported(settings + "/bookmarks-export-2000-02-29.txt"), "3 imported into Imported");
    const bm::Id into = tree().children_of(bm::OTHER).back();
    EXPECT_EQ(tree().item(into)->name, "Imported");
    std::vector<std::string> copied;
    // Gathers what lies below Imported, at whatever depth. In a path, place 0 is the top folder
    // and place 1 the folder under it. The size is tested first because a top folder's path has no
    // place 1, and the last test leaves out Imported itself. The original News is passed over, as
    // its path runs through the bar.
    for (const bm::Id id : tree().walk())
        if (tree().path(id).size() > 1 && tree().path(id)[1] == into && id != into)
            copied.push_back(tree().item(id)->name);
    EXPECT_EQ(copied, (std::vector<std::string> { "News", "Ceefax", "Teefax" }));

    // Lines that are not bookmarks are counted.
    std::string text = read_text(settings + "/bookmarks-export-2000-02-29.txt");
    // The three good lines are still imported; the added one is only counted in the notice.
    text += "not a bookmark line\n";
    EXPECT_EQ(imported(write_file("with-junk.txt", text)),
        "3 imported into Imported; 1 lines of the file were not bookmarks");

    // Without a settings folder there is nowhere to write, and the export is turned down with a
    // notice.
    core->settings_folder.reset();
    manager(Manager::Export {});
    EXPECT_EQ(page().notice, "There is no folder for the settings to export into");
}

TEST_F(BookmarkPages, ImportRefusalsNameWhatIsWrong)
{
    make();
    manager(Manager::Shown { true });
    // Counted before the cases and compared after them, so that an import which adds something and
    // still reports a refusal is caught.
    const std::size_t items = tree().items.size();
    // The files are written while this table is built. A file of exactly FILE_LIMIT_BYTES passes
    // the size check and is refused for its content; one byte more and the size is the reason. For
    // the missing file the broker's own words are not shown, only the general notice.
    const struct {
        std::string path;
        std::string_view status;
    } cases[] = {
        { folder + "/missing.txt", "Not imported: not a bookmarks file this browser can read" },
        { write_file("plain.txt", "just some text\nand more\n"),
            "No bookmarks in that file: it is not one this browser wrote" },
        { write_file("exact.txt", std::string(bm::FILE_LIMIT_BYTES, 'x')),
            "No bookmarks in that file: it is not one this browser wrote" },
        { write_file("over.txt", std::string(bm::FILE_LIMIT_BYTES + 1, 'x')), "That file is too large to be bookmarks" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(imported(c.path), c.status) << c.path;
    EXPECT_EQ(tree().items.size(), items);

    // A core without a broker cannot have the file read at all, so a file that does exist gives
    // the same notice as a missing one.
    make({}, false);
    manager(Manager::Shown { true });
    EXPECT_EQ(imported(write_file("any.txt", "x")), "Not imported: not a bookmarks file this browser can read");
}

TEST_F(BookmarkPages, AChannelRecordingIsNoBookmarkFile)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    make();
    manager(Manager::Shown { true });
    // A copy of the whole tree, so that the comparison at the end covers names, places and folders
    // and not only a count.
    const bm::Bookmarks before = tree();
    EXPECT_EQ(imported(brimtal_base::testing::testdata_path("ts/tsduck-test108-rai-it.ts")),
        "No bookmarks in that file: it is not one this browser wrote");
    EXPECT_EQ(tree(), before);
}

TEST_F(BookmarkPages, AnotherBrowsersFileIsReadByTheDecoder)
{
    test_broker->use_real_decoder();
    make();
    manager(Manager::Shown { true });
    // Starts with a byte order mark, which must not keep the file from being recognised. It holds
    // a folder with an entity in its name, two channel links, a script link and a link without an
    // address.
    const std::string file = write_file("exported.html",
        "\xEF\xBB\xBF<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
        "  <DT><H3 ADD_DATE=\"1\">News &amp; weather</H3>\n  <DL><p>\n"
        "    <DT><A HREF=\"https://ceefax.example/#100\" ADD_DATE=\"1\">Ceefax</A>\n"
        "    <DT><A HREF=\"javascript:void(0)\">A bookmarklet</A>\n"
        "  </DL><p>\n"
        "  <DT><A HREF=\"https://teefax.example/\">Teefax</A>\n"
        "  <DT><A>No address</A>\n"
        "</DL><p>\n");
    // The request only starts the reading. The outcome arrives as a BookmarksRead event, so the
    // events have to be handled before the next page is looked at.
    EXPECT_EQ(imported(file), "Reading another browser's bookmarks\u2026");
    ASSERT_TRUE(handle_until<tc::event::BookmarksRead>());
    panels::Bookmarks shown = page();
    // The 3 are the folder, Ceefax and Teefax; the 2 left out are the script link and the one
    // without an address.
    EXPECT_EQ(shown.notice, "3 imported into Imported; 2, left out, not channel addresses or too deep");
    manager(Manager::Search { "fax" });
    shown = page();
    ASSERT_EQ(names(shown.items), (std::vector<std::string> { "Ceefax", "Teefax" }));
    // The file's own folder is kept below Imported, and "&amp;" in its name has become "&".
    EXPECT_EQ(shown.items[0].path, "Other bookmarks / Imported / News & weather");

    // The marker is recognised in lower case and without a byte order mark too. The only link is
    // an ftp address, which cannot be opened, so nothing is left to import and the notice says so.
    EXPECT_EQ(imported(write_file("nothing.html",
                  "<!doctype netscape-bookmark-file-1>\n<DL><p><DT><A HREF=\"ftp://files.example/\">F</A></DL>\n")),
        "Reading another browser's bookmarks\u2026");
    ASSERT_TRUE(handle_until<tc::event::BookmarksRead>());
    EXPECT_EQ(page().notice, "No bookmarks in that file that this browser can open");
}

TEST_F(BookmarkPages, AReadingErrorIsTheStatus)
{
    make();
    manager(Manager::Shown { true });
    const std::size_t items = tree().items.size();
    // The failure is handed straight to the function that takes the reader's result, so no reader
    // has to run. Its text is shown after "Not imported: " and the tree stays as it was.
    ASSERT_TRUE(tc::on_bookmarks_read(*core, std::unexpected(std::string("the bookmark reader took too long"))));
    EXPECT_EQ(page().notice, "Not imported: the bookmark reader took too long");
    EXPECT_EQ(tree().items.size(), items);
}

TEST_F(BookmarkPages, UnstarringFromHistorySavesAndSendsTheViews)
{
    make({ tab_at(1, "https://page.example/#100", "https://page.example/") });
    (void)*tree().add(bm::BAR, "Page", "https://page.example/#100");
    (void)core->history.record({ .address = "https://page.example/#100",
                                   .channel_title = "Channel",
                                   .title = "A page",
                                   .typed = true,
                                   .reload = false },
        NOON - 60, 0);
    // The history has to be shown first: only the rows of a sent page have numbers, and the
    // request to remove the star needs one. The visit and the bookmark share one address, which
    // ties this row to the bookmark.
    ask(ToCore::HistoryRequest { to_core::HistoryRequest { to_core::HistoryRequest::Shown { true } } });
    const auto history = all_of<panels::History>(interface_messages());
    ASSERT_FALSE(history.empty());
    ASSERT_EQ(history.back().rows.size(), 1u);
    ask(ToCore::HistoryRequest { to_core::HistoryRequest { to_core::HistoryRequest::Unstar { history.back().rows[0].number } } });
    // One batch is kept, as the strip, the bar and the history are all expected in answer to the
    // one request.
    const auto messages = interface_messages();
    EXPECT_FALSE((all_of<ToInterface::Strip>(messages).back().flags & STRIP_BOOKMARKED));
    EXPECT_FALSE(all_of<panels::Bar>(messages).empty());
    // The visit itself stays in the history; only its star is gone.
    EXPECT_FALSE(all_of<panels::History>(messages).back().rows[0].starred);
    // The saved file is read back to see that the removal reached the disk and not just the views.
    // On failure its content is printed.
    const std::string saved = read_text(settings + "/bookmarks.txt");
    EXPECT_EQ(saved.find("page.example"), std::string::npos) << saved;
}

} // namespace

} // namespace bookmark_pages_test
