/*
 * Drives the console panel at two levels: the ConsoleUi store alone, fed with batches, and a whole
 * Browser, fed with pointer, wheel and key input. Entries go from a batch into a capped ring for
 * their tab, or into a held queue while paused, and shown() gives the filtered view of the current
 * tab. The browser tests place the regions by hand, because presses are matched against the
 * rectangles of the last drawing. Messages to the outside are read with drain(), which also
 * empties the queue, so a comparison covers only what was sent since the previous drain.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace console_panel_test {
namespace {

using model_support::drain;
using model_support::out;
using C = output::CookiesRequest;
using console_panel::Tab;
using interface_types::console::ConsoleEntry;
using interface_types::console::ConsoleUpdate;
using interface_types::console::Level;
using interface_types::console::TAB_LOG;

Output cookies(auto inner)
{
    return Output { Output::CookiesRequest { { std::move(inner) } } };
}

ConsoleEntry entry(std::string text, std::uint8_t tab = TAB_LOG, Level level = Level::Information)
{
    return ConsoleEntry { std::move(text), 0, level, tab };
}

// A batch for channel 7 of entries numbered from `from`.
ConsoleUpdate batch(std::vector<ConsoleEntry> entries, std::uint32_t channel = 7, std::uint64_t from = 0)
{
    ConsoleUpdate update;
    update.channel = channel;
    for (ConsoleEntry& e : entries)
        update.entries.push_back({ from++, std::move(e) });
    return update;
}

// `count` numbered log entries "n" of the tab.
std::vector<ConsoleEntry> numbered(std::size_t count, std::uint8_t tab = TAB_LOG, std::size_t from = 0)
{
    std::vector<ConsoleEntry> entries;
    for (std::size_t i = from; i < from + count; ++i)
        entries.push_back(entry(std::to_string(i), tab));
    return entries;
}

// Gives an empty list both when the tab has no entry view and when its view is empty; a test that
// must tell the two apart asks shown() itself.
std::vector<std::string> texts(const console_panel::ConsoleUi& console)
{
    std::vector<std::string> all;
    if (const auto shown = console.shown())
        for (const ConsoleEntry& e : *shown)
            all.push_back(e.text);
    return all;
}

// The press carries no position and acts where the pointer last was, so the move has to come
// first.
void press(Browser& browser, double x, double y)
{
    browser.pointer_moved(0, x, y);
    browser.press_overlays(0, 0);
}

// The console open and drawn along the bottom of an 800-pixel window.
Browser open_console()
{
    Browser browser = Browser::create(true, 0);
    browser.regions.window = { 0, 0, 1200, 800 };
    browser.toggle_console();
    // Opening the console queues a message of its own; it is dropped here so that the tests see
    // only what their own input causes.
    drain(browser);
    console_panel::ConsoleRegions& drawn = browser.console.regions;
    drawn.panel = { 0, 540, 1200, 800 };
    // The edge straddles the panel's top at 540, four pixels to each side, so a point at 540 lies
    // in both rectangles.
    drawn.edge = { 0, 536, 1200, 544 };
    drawn.levels = { { Level::Error, { 900, 550, 960, 570 } }, { Level::Warning, { 960, 550, 1020, 570 } } };
    drawn.search = { 600, 550, 880, 570 };
    drawn.close = { 1160, 550, 1190, 570 };
    drawn.pause = { 1030, 550, 1090, 570 };
    drawn.clear_button = { 1090, 550, 1150, 570 };
    drawn.entries = { 0, 580, 1200, 800 };
    for (std::size_t tab = 0; tab < console_panel::TAB_COUNT; ++tab) {
        // Tabs are 80 wide from x = 10, so a press at 100 falls in tab 1 (90 to 170) and one at
        // 450 in tab 5 (410 to 490).
        const double x = 10 + 80.0 * static_cast<double>(tab);
        drawn.tabs.push_back({ static_cast<Tab>(tab), { x, 550, x + 80, 570 } });
    }
    return browser;
}

TEST(ConsolePanel, RingsKeepTheNewestThousand)
{
    console_panel::ConsoleUi console;
    console.tab = Tab::Log;
    console.update(batch(numbered(1000)));
    // The ring is exactly full with "0" to "999", so this one entry must push out "0" and leave
    // "1" to "1000".
    console.update(batch(numbered(1, TAB_LOG, 1000)));
    const auto all = texts(console);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front(), "1");
    EXPECT_EQ(all.back(), "1000");
    console.tab = Tab::Packets;
    EXPECT_TRUE(texts(console).empty());
    console.tab = Tab::Figures;
    // The figures tab has no entry list at all, which is told apart from an empty list.
    EXPECT_FALSE(console.shown());
}

TEST(ConsolePanel, PausedEntriesWaitAndResumeIntoCappedRings)
{
    console_panel::ConsoleUi console;
    console.tab = Tab::Log;
    console.offset = 5;
    console.update(batch(numbered(10)));
    console.set_paused(true);
    // Twenty batches of 200 fill the held queue to its limit of 4,000 with "10" to "4009". The
    // queue then refuses newer entries instead of pushing out older ones, the opposite of what a
    // ring does.
    for (std::size_t i = 0; i < 20; ++i)
        console.update(batch(numbered(200, TAB_LOG, 10 + i * 200)));
    console.update(batch({ entry("dropped") }));
    EXPECT_EQ(console.held.size(), 4000u);
    EXPECT_EQ(texts(console).size(), 10u);
    // Resuming passes the 4,000 held entries through the ring, which keeps the last thousand: 4009
    // - 999 = 3010 is the oldest left. The first ten, shown during the pause, are pushed out too,
    // and the view returns to the newest entry.
    console.set_paused(false);
    EXPECT_TRUE(console.held.empty());
    EXPECT_EQ(console.offset, 0u);
    const auto all = texts(console);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front(), "3010");
    EXPECT_EQ(all.back(), "4009");
}

TEST(ConsolePanel, AnotherChannelOrAResetStartsAfresh)
{
    console_panel::ConsoleUi console;
    ConsoleUpdate first = batch({ entry("a", 0), entry("b", 3) });
    first.figures = std::vector<interface_types::console::Figure> { { "Packets", "12" } };
    console.update(std::move(first));
    console.set_paused(true);
    console.update(batch({ entry("held") }));
    console.offset = 3;
    // The change of channel takes effect even during a pause: rings, figures and held entries of
    // channel 7 all go, and the new entry is held because the pause itself goes on.
    console.update(batch({ entry("c", 1) }, 8)); // another channel, while paused
    EXPECT_TRUE(console.rings[0].empty() && console.rings[3].empty());
    EXPECT_TRUE(console.figures.empty());
    EXPECT_EQ(console.channel, 8u);
    EXPECT_EQ(console.offset, 0u);
    ASSERT_EQ(console.held.size(), 1u);
    EXPECT_EQ(console.held[0].text, "c");

    console.set_paused(false);
    ConsoleUpdate reset = batch({ entry("d") }, 8);
    // A reset clears the rings before the batch's own entries are added, so "c" disappears while
    // "d", which came with the reset, stays.
    reset.reset = true;
    console.update(std::move(reset));
    EXPECT_TRUE(console.rings[1].empty());
    EXPECT_EQ(console.rings[3].size(), 1u);
}

TEST(ConsolePanel, TheLogTabFiltersByLevelAndSearch)
{
    console_panel::ConsoleUi console;
    console.update(batch({ entry("Disk error", 3, Level::Error), entry("slow answer", 3, Level::Warning),
        entry("fetched ÉCRAN", 3), entry("network error", 0, Level::Error) }));
    // Hidden levels act on the log tab alone: the network entry has the hidden level too and is
    // still listed on its own tab.
    console.hidden[console_panel::level_index(Level::Error)] = true;
    console.tab = Tab::Log;
    EXPECT_EQ(texts(console), (std::vector<std::string> { "slow answer", "fetched ÉCRAN" }));
    console.tab = Tab::Network;
    EXPECT_EQ(texts(console), (std::vector<std::string> { "network error" }));

    console.tab = Tab::Log;
    console.hidden = {};
    // Letter case is ignored in both directions and beyond ASCII, so "ERROR" finds "error" and
    // "écran" finds "ÉCRAN".
    console.search.set_text("ERROR");
    EXPECT_EQ(texts(console), (std::vector<std::string> { "Disk error" }));
    console.search.set_text("écran");
    EXPECT_EQ(texts(console), (std::vector<std::string> { "fetched ÉCRAN" }));
    EXPECT_EQ(console.shown()->count(), 1u);
    console.search.set_text("errors");
    EXPECT_EQ(console.shown()->count(), 0u);
    EXPECT_EQ(console_panel::level_index(Level::Information), 2u);
}

TEST(ConsolePanel, FullRingsTakeBatchesWithoutAllocating)
{
    console_panel::ConsoleUi console;
    console.tab = Tab::Log;
    // The rings must be full beforehand, so that the measured batch replaces entries instead of
    // making a ring grow.
    for (std::uint8_t tab = 0; tab < interface_types::console::ENTRY_TABS; ++tab)
        console.update(batch(numbered(1000, tab)));
    ConsoleUpdate next = batch(numbered(200, 2, 1000));
    // The texts are made too long for the small-string buffer so that copying one would allocate
    // and be counted; moving it does not. This preparation allocates, so it comes before the count
    // is taken.
    for (auto& e : next.entries)
        e.entry.text += " a text longer than the small-string buffer";
    console.search.set_text("text");
    const std::size_t before = brimtal_base::testing::allocation_count();
    console.update(std::move(next));
    const auto shown = console.shown();
    std::size_t counted = 0;
    for (const ConsoleEntry& e : *shown)
        counted += e.text.size() > 0;
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(counted, 0u); // the log tab has no "text"
    console.tab = Tab::Pages;
    // The 200 new entries leave "200" as the oldest in ring 2. It does not contain the search text
    // "text" and is still shown first, so the search does not filter this tab.
    EXPECT_EQ(&*console.shown()->begin(), &console.rings[2][0]); // references, not copies
}

TEST(ConsolePanel, HeightAndSizes)
{
    Browser browser = Browser::create(true, 0);
    // The arguments are the top and bottom of the space shared with the page. The page keeps 240,
    // so a wish for 800 between 100 and 900 gives 800 - 240 = 560, but the console does not go
    // below 120: 300 - 240 = 60 becomes 120. Without a chosen height it takes 260.
    EXPECT_EQ(browser.console_height(0, 300), 120);
    EXPECT_EQ(browser.console_height(0, 900), 260);
    browser.console.height = 800;
    EXPECT_EQ(browser.console_height(100, 900), 560);
    EXPECT_EQ(cookies_tab::size(1023), "1023 bytes");
    EXPECT_EQ(cookies_tab::size(1024), "1 KB");
    // Sizes from 1,024 bytes are rounded up to whole kilobytes, so one byte more already reads "2
    // KB".
    EXPECT_EQ(cookies_tab::size(1025), "2 KB");
    EXPECT_EQ(cookies_tab::size(0), "0 bytes");
}

TEST(ConsolePanel, ShowingTheConsoleAndItsCookiesTab)
{
    Browser browser = Browser::create(true, 0);
    browser.toggle_bookmarks();
    drain(browser);
    browser.open_console_cookies();
    // The bookmarks panel closes before the console is announced, and the cookie rows are asked
    // for last.
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::BookmarkRequest { { output::BookmarkRequest::Shown { false } } }),
            out(Output::ConsoleShown { true }), cookies(C::Shown { true }) }));
    EXPECT_EQ(browser.console.tab, Tab::Cookies);
    browser.open_console_cookies(); // already showing: nothing more
    EXPECT_TRUE(drain(browser).empty());
    // Both shortcuts toggle the console. The cookies tab stays selected while it is hidden, so
    // showing it again also asks for the rows again.
    EXPECT_TRUE(browser.key(Key::typed("i"), COMMAND | SHIFT, 0)); // hiding stops the rows
    EXPECT_TRUE(browser.key(Key::typed("i"), COMMAND | OPTION, 0));
    EXPECT_FALSE(browser.key(Key::typed("i"), COMMAND, 0));
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::ConsoleShown { false }), cookies(C::Shown { false }),
            out(Output::ConsoleShown { true }), cookies(C::Shown { true }) }));
}

TEST(ConsolePanel, PressesOnChipsTabsAndButtons)
{
    Browser browser = open_console();
    browser.console_update(batch(numbered(5)));
    browser.console.offset = 2;
    press(browser, 930, 560); // errors chip
    EXPECT_TRUE(browser.console.hidden[0]);
    EXPECT_EQ(browser.console.offset, 0u);
    press(browser, 700, 560); // search
    EXPECT_EQ(browser.focused_editor(), &browser.console.search);
    press(browser, 1060, 560); // pause
    EXPECT_TRUE(browser.console.paused);
    press(browser, 1060, 560);
    press(browser, 1120, 560); // clear
    EXPECT_TRUE(browser.console.rings[3].empty());
    // Focusing the search starts editing and a later press outside the field ends it; chips and
    // buttons send nothing else here.
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { true }), out(Output::Editing { false }) }));

    press(browser, 450, 560); // the cookies tab
    EXPECT_EQ(browser.console.tab, Tab::Cookies);
    press(browser, 100, 560); // the packets tab
    EXPECT_EQ(drain(browser), (std::vector { cookies(C::Shown { true }), cookies(C::Shown { false }) }));
    press(browser, 1175, 560);
    EXPECT_FALSE(browser.console.open);
    // The packets tab had already stopped the cookie rows, so closing reports only the console
    // itself.
    EXPECT_EQ(drain(browser), (std::vector { out(Output::ConsoleShown { false }) }));
}

TEST(ConsolePanel, CookieRowsSearchAndDeleteAll)
{
    Browser browser = open_console();
    press(browser, 450, 560);
    cookies_tab::CookiesRegions& drawn = browser.cookies_tab.cookies_regions;
    drawn.area = { 0, 580, 1200, 800 };
    drawn.search = { 10, 585, 300, 605 };
    drawn.delete_all = { 1000, 585, 1190, 605 };
    drawn.confirm = { 1000, 610, 1090, 630 };
    drawn.cancel = { 1100, 610, 1190, 630 };
    drawn.rows_area = { 0, 640, 1200, 800 };
    // A row holds its own rectangle, its delete button, an optional block button and its id. Row 5
    // has no block button, so a press at that place must send nothing.
    drawn.rows
        = { { { 0, 640, 1200, 660 }, { 1150, 640, 1190, 660 }, geometry::Rect { 1100, 640, 1140, 660 }, 4 },
              { { 0, 660, 1200, 680 }, { 1150, 660, 1190, 680 }, std::nullopt, 5 } };
    cookies_tab::Rows rows;
    rows.total = 40;
    rows.rows = { { 4, cookies_tab::ROW_CHANNEL | cookies_tab::ROW_BLOCKED, "ceefax", 2, 100, "" },
        { 5, 0, "example.org", 3, 2000, "" } };
    browser.set_cookies(rows);
    drain(browser);

    press(browser, 1170, 650); // delete row 4
    // The button sends the opposite of the row's present state: row 4 has ROW_BLOCKED set, so the
    // request carries false.
    press(browser, 1120, 650); // allow row 4 again
    press(browser, 1120, 670); // row 5 has no block button
    press(browser, 1100, 595);
    EXPECT_TRUE(browser.cookies_tab.confirm_delete_all);
    // Escape takes back the question without sending anything, so only the second round, confirmed
    // at (1050, 620), yields the single DeleteAll below.
    EXPECT_TRUE(browser.key(Key::of(Key::Kind::Escape), 0, 0));
    EXPECT_FALSE(browser.cookies_tab.confirm_delete_all);
    press(browser, 1100, 595);
    press(browser, 1050, 620);
    EXPECT_FALSE(browser.cookies_tab.confirm_delete_all);
    EXPECT_EQ(drain(browser),
        (std::vector { cookies(C::Delete { 4 }), cookies(C::Block { 4, false }), cookies(C::DeleteAll {}) }));

    press(browser, 100, 595);
    // The spaces around the text are trimmed before the request is sent, and the Tab key then
    // leaves the field.
    browser.key(Key::typed(" bbc "), 0, 0);
    browser.key(Key::of(Key::Kind::Tab), 0, 0);
    EXPECT_EQ(drain(browser),
        (std::vector {
            out(Output::Editing { true }), cookies(C::Search { "bbc", 0 }), out(Output::Editing { false }) }));

    browser.pointer_moved(0, 600, 700);
    EXPECT_TRUE(browser.scroll_by(0, 10));
    // Scrolling the list sends a new request that keeps the search text and moves its start from 0
    // to 3.
    EXPECT_EQ(drain(browser), (std::vector { cookies(C::Search { "bbc", 3 }) }));
}

TEST(ConsolePanel, TheWheelScrollsWholeEntriesAndTheEdgeResizes)
{
    Browser browser = open_console();
    browser.console.tab = Tab::Log;
    browser.console_update(batch(numbered(5)));
    browser.pointer_moved(0, 600, 700);
    // A negative distance goes back to older entries. 18 moves two entries while 17 later moves
    // only one, because a part of an entry does not count.
    EXPECT_TRUE(browser.scroll_by(0, -18));
    EXPECT_EQ(browser.console.offset, 2u);
    browser.wheel_lines(0, -10);
    EXPECT_EQ(browser.console.offset, 5u); // not beyond the shown entries
    browser.scroll_by(0, 17);
    EXPECT_EQ(browser.console.offset, 4u);

    // The point is inside the panel as well, and the edge takes precedence over what lies beneath
    // it.
    browser.pointer_moved(0, 600, 540);
    EXPECT_EQ(browser.cursor(), Cursor::RowResize);
    browser.press_overlays(0, 0);
    browser.pointer_moved(0, 600, 100);
    // During the drag the height follows the pointer without a limit, 800 - 100 = 700; the limit
    // is applied to the stored height on release.
    EXPECT_EQ(browser.console.height, 700);
    browser.pointer_released(0);
    EXPECT_EQ(browser.console.height, 560); // the page keeps 240 pixels
    EXPECT_FALSE(browser.console.console_drag);
}

TEST(ConsolePanel, TypingInTheSearchScrollsToTheNewestWithoutAllocating)
{
    Browser browser = open_console();
    browser.console.tab = Tab::Log;
    press(browser, 700, 560);
    browser.console.offset = 4;
    // The keys are built and the output queue is given room before the count is taken, so only the
    // handling of the keys is measured.
    const Key letter = Key::typed("e");
    const Key backspace = Key::of(Key::Kind::Backspace);
    browser.outputs.reserve(16);
    const std::size_t before = brimtal_base::testing::allocation_count();
    EXPECT_TRUE(browser.key(letter, 0, 0));
    EXPECT_TRUE(browser.key(backspace, 0, 0));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(browser.console.offset, 0u);
    EXPECT_TRUE(browser.key(Key::of(Key::Kind::Enter), 0, 0));
    EXPECT_FALSE(browser.console.search_focus);
}

} // namespace

} // namespace console_panel_test
} // namespace interface_core::browser
