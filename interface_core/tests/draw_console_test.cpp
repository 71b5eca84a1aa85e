// The developer console through the recording canvas (every character 10
// wide, every line 20 high) in a whole 1,440 x 900 frame.
#include "interface_core/browser/draw/console.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_console_test {
namespace {

using console_panel::Tab;
using interface_types::console::Level;
using testing::RecordingCanvas;
using testing::lookups::has_fill;
namespace call = testing::call;

// Every frame and press gets this same time, so nothing depends on time passing between them.
constexpr std::uint64_t NOW = 100'000;

std::vector<call::Text> texts_of(const RecordingCanvas& canvas)
{
    return canvas.of<call::Text>();
}

// A found text points into the list: never into a temporary one.
const call::Text* find_text(std::vector<call::Text>&&, std::string_view) = delete;

// Matches the whole text, so "entry 5" does not find "entry 50", and returns the first match or
// nullptr. The pointer is good only while the vector lives and is not reassigned.
const call::Text* find_text(const std::vector<call::Text>& texts, std::string_view text)
{
    const auto found = std::ranges::find(texts, std::string(text), &call::Text::text);
    return found == texts.end() ? nullptr : &*found;
}

// A browser with the console open on the tab and `count` log entries
// "entry N" at N seconds and 5 ms, levels in turn.
Browser console_on(Tab tab, std::size_t count)
{
    Browser browser = Browser::create(true, 0);
    interface_types::console::ConsoleUpdate update;
    update.channel = 3;
    // Entry 61, for example, is stamped 61 * 1000 + 5 = 61,005, shown as "61.005 s", and gets
    // level 61 % 3 = 1, a warning. All entries go to the Log tab.
    for (std::size_t i = 0; i < count; ++i)
        update.entries.push_back({ i,
            interface_types::console::ConsoleEntry { "entry " + std::to_string(i), i * 1000 + 5,
                static_cast<Level>(i % 3), interface_types::console::TAB_LOG } });
    browser.console.update(std::move(update));
    browser.console.open = true;
    browser.console.tab = tab;
    return browser;
}

TEST(DrawConsole, HeaderTabsAndButtons)
{
    Browser browser = console_on(Tab::Log, 0);
    browser.console.paused = true;
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    // A reference to the live regions: each later draw changes what it shows.
    const console_panel::ConsoleRegions& r = browser.console.regions;
    // Height 260: the panel over (8, 632, 1432, 892).
    EXPECT_EQ(r.panel, (Rect { 8, 632, 1432, 892 }));
    // The splitter is 16 high and reaches 4 pixels into the panel, whose top is at 632.
    EXPECT_EQ(browser.regions.console_splitter, (Rect { 8, 620, 1432, 636 }));
    ASSERT_EQ(r.tabs.size(), 6U);
    // Tabs are 120 wide with gaps of 6 and start 10 inside the panel, at 18, so the Log tab at
    // index 3 starts at 18 + 3 * 126 = 396.
    EXPECT_EQ(r.tabs[3].rect, (Rect { 396, 638, 516, 672 }));
    EXPECT_TRUE(has_fill(canvas, r.tabs[3].rect, ACCENT));
    EXPECT_TRUE(has_fill(canvas, r.tabs[0].rect, rgb(0x0C0C10)));
    const std::vector<call::Text> texts = texts_of(canvas);
    ASSERT_NE(find_text(texts, "Log 0"), nullptr);
    ASSERT_NE(find_text(texts, "Stats"), nullptr);
    // The buttons on the right are laid out leftwards from 1432 - 10 = 1422, with gaps of 6: Close
    // 34 wide, then Clear and Pause 84 each.
    EXPECT_EQ(r.close, (Rect { 1388, 638, 1422, 672 }));
    EXPECT_EQ(r.clear_button, (Rect { 1298, 638, 1382, 672 }));
    EXPECT_EQ(r.pause, (Rect { 1208, 638, 1292, 672 }));
    EXPECT_TRUE(has_fill(canvas, r.pause, ACCENT));
    ASSERT_NE(find_text(texts, "Resume"), nullptr);
    ASSERT_EQ(r.levels.size(), 3U);
    EXPECT_EQ(r.levels[2].rect, (Rect { 958, 638, 1044, 672 }));
    // The search field takes what is left between the third level button and Pause, less 6 on both
    // sides: 1044 + 6 to 1208 - 6.
    EXPECT_EQ(r.search, (Rect { 1050, 638, 1202, 672 }));
    ASSERT_NE(find_text(texts, "Search the log"), nullptr);
    ASSERT_NE(find_text(texts, "Nothing yet"), nullptr);

    // Stats and Cookies have neither Pause nor Clear.
    for (const Tab tab : { Tab::Figures, Tab::Cookies }) {
        // Only the regions are read after these redraws, and they must be emptied, not left over
        // from the Log frame.
        browser.console.tab = tab;
        draw_browser(browser, canvas, NOW, 1440, 900);
        EXPECT_EQ(browser.console.regions.pause, Rect {});
        EXPECT_EQ(browser.console.regions.clear_button, Rect {});
        EXPECT_TRUE(browser.console.regions.levels.empty());
    }
}

TEST(DrawConsole, LevelButtonsAndSearchWhileTheyFit)
{
    // Pause starts at r - 224; the room ends 6 before it. The third level
    // button ends at 1044; the search field would start at 1050.
    struct Case {
        double room_after; // past the third button's end plus its 6-pixel gap
        bool search;
    };
    // The smallest width that still gets a search field lies between these two: 18 is too narrow,
    // 25 is enough.
    for (const Case c : { Case { 18, false }, Case { 25, true } }) {
        Browser browser = console_on(Tab::Log, 0);
        browser.console.hidden[0] = true;
        RecordingCanvas canvas;
        // Works back from the wanted room to the panel's right edge. For 18 that is 1298: Pause
        // starts at 1298 - 224 = 1074, the room ends at 1068, and 1068 - 1050 = 18.
        const double r = 1050 + c.room_after + 230;
        // Draws the console alone, because the panel's width is chosen here and not taken from a
        // window layout.
        draw_console(browser, canvas, Rect { 8, 600, r, 892 });
        const console_panel::ConsoleRegions& regions = browser.console.regions;
        ASSERT_EQ(regions.levels.size(), 3U);
        EXPECT_EQ(regions.search != Rect {}, c.search) << c.room_after;
        // A hidden level keeps its button, in the dark fill of an unselected tab and with a grey
        // label, so it can be pressed again.
        EXPECT_TRUE(has_fill(canvas, regions.levels[0].rect, rgb(0x0C0C10)));
        const std::vector<call::Text> texts = texts_of(canvas);
        const call::Text* errors = find_text(texts, "Errors");
        ASSERT_NE(errors, nullptr);
        EXPECT_EQ(errors->colour, rgb(0x5C6068));
    }
}

TEST(DrawConsole, EntriesFillFromTheTopAndKeepTheNewestLast)
{
    // The body is 206 high at height 260: 12 rows.
    for (const std::size_t count : { std::size_t { 3 }, std::size_t { 62 } }) {
        Browser browser = console_on(Tab::Log, count);
        RecordingCanvas canvas;
        draw_browser(browser, canvas, NOW, 1440, 900);
        const std::vector<call::Text> texts = texts_of(canvas);
        const std::string newest = "entry " + std::to_string(count - 1);
        const call::Text* last = find_text(texts, newest);
        ASSERT_NE(last, nullptr);
        // With 3 entries the newest is in row 2 and the rows below stay empty. With 62 only the
        // last twelve fit, entries 50 to 61, so the newest is in row 11.
        const double row = count == 3 ? 2 : 11;
        // Text 20 high is centred on a row of 17, so it starts 1.5 above the row: row 11 gives 678
        // + 187 - 1.5 = 863.5.
        EXPECT_EQ(last->rect.y0, 678 + row * 17 + (17 - 20) / 2.0) << count;
        EXPECT_EQ(last->rect.x0, 110);
        const call::Text* first = find_text(texts, count == 3 ? "entry 0" : "entry 50");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->rect.y0, 678 + (17 - 20) / 2.0);
        // Entry 49 is the first one too old for the twelve rows; for the count of 3 it never
        // existed.
        EXPECT_EQ(find_text(texts, "entry 49"), nullptr);
        if (count == 62) {
            const call::Text* time = find_text(texts, "61.005 s");
            ASSERT_NE(time, nullptr);
            EXPECT_EQ(time->rect.x0, 18);
            EXPECT_EQ(last->colour, rgb(0xFFF022)); // entry 61 is a warning
        }
    }
}

// The cookies tab at height 260: body (18, 678, 1422, 886).
Browser cookies_on(bool confirming)
{
    // The log is left empty because only the cookies tab matters here; open_console_cookies then
    // brings that tab up.
    Browser browser = console_on(Tab::Log, 0);
    browser.open_console_cookies();
    browser.cookies_tab.confirm_delete_all = confirming;
    cookies_tab::Rows rows;
    // Counted from zero: with the 50 rows pushed below, the summary reads "rows 51 to 100 of 140".
    rows.first = 50;
    rows.total = 140;
    rows.cookie_total = 12;
    // One byte more than 1,024, which the summary shows as 2 KB because sizes are rounded up.
    rows.byte_total = 1025;
    // Without ROW_CHANNEL a row is a site's heading, drawn bold and with no block button.
    rows.rows.push_back(cookies_tab::Row { 1, 0, "example.org", 3, 900, "3 channels" });
    rows.rows.push_back(cookies_tab::Row { 2, cookies_tab::ROW_CHANNEL | cookies_tab::ROW_BLOCKED,
        "news.example.org", 0, 0, "" });
    for (std::uint32_t i = 3; i <= 50; ++i)
        rows.rows.push_back(
            cookies_tab::Row { i, cookies_tab::ROW_CHANNEL, "site" + std::to_string(i) + ".example", 1, 40, "" });
    browser.cookies_tab.cookies_rows = std::move(rows);
    return browser;
}

TEST(DrawCookies, SummaryRowsAndWholeRowsOnly)
{
    Browser browser = cookies_on(false);
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    const cookies_tab::CookiesRegions& r = browser.cookies_tab.cookies_regions;
    const std::vector<call::Text> texts = texts_of(canvas);
    // The row range comes from the page's position and its number of rows, not from the six rows
    // that fit on screen.
    ASSERT_NE(find_text(texts, "12 cookies, 2 KB \u00B7 rows 51 to 100 of 140"), nullptr);
    EXPECT_EQ(r.search, (Rect { 18, 678, 338, 706 }));
    EXPECT_EQ(r.delete_all, (Rect { 1272, 678, 1422, 706 }));
    EXPECT_TRUE(has_fill(canvas, r.delete_all, rgb(0x0C0C10)));
    // Rows from 714 to 886: six whole rows of 26 (the seventh would end at 896).
    ASSERT_EQ(r.rows.size(), 6U);
    // The list starts 8 below the top line, 706 + 8 = 714. Later rows follow every 26.
    EXPECT_EQ(r.rows[0].rect, (Rect { 18, 714, 1422, 740 }));
    EXPECT_EQ(r.rows[0].block, std::nullopt); // the heading row
    const call::Text* heading = find_text(texts, "example.org");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->rect.x0, 18);
    EXPECT_TRUE(heading->style.bold);
    // The button is inset 2 above and below in the row from 740 to 766 and ends 40 before the
    // row's right edge.
    EXPECT_EQ(r.rows[1].block, (Rect { 1292, 742, 1382, 764 }));
    EXPECT_TRUE(has_fill(canvas, *r.rows[1].block, ACCENT));
    ASSERT_NE(find_text(texts, "Unblock"), nullptr);
    ASSERT_NE(find_text(texts, "blocked"), nullptr);
    // Site 9 is at index 8 of the page, past the six rows that fit.
    EXPECT_EQ(find_text(texts, "site9.example"), nullptr);
}

TEST(DrawCookies, ConfirmationMovesTheListDown)
{
    Browser browser = cookies_on(true);
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    const cookies_tab::CookiesRegions& r = browser.cookies_tab.cookies_regions;
    EXPECT_TRUE(has_fill(canvas, r.delete_all, ACCENT));
    const std::vector<call::Text> texts = texts_of(canvas);
    ASSERT_NE(find_text(texts, "Delete every cookie? Channels will sign you out."), nullptr);
    EXPECT_EQ(r.confirm, (Rect { 1114, 714, 1264, 742 }));
    EXPECT_EQ(r.cancel, (Rect { 1272, 714, 1422, 742 }));
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows[0].rect.y0, 750);

    // Only the rows and the search are changed; the totals stay. The message therefore follows
    // from the missing rows together with a search, not from a total of zero.
    browser.cookies_tab.cookies_rows->rows.clear();
    browser.cookies_tab.cookies_rows->search = "zzz";
    draw_browser(browser, canvas, NOW, 1440, 900);
    const std::vector<call::Text> emptied = texts_of(canvas);
    ASSERT_NE(find_text(emptied, "No site matches"), nullptr);
    browser.console.tab = Tab::Log;
    draw_browser(browser, canvas, NOW, 1440, 900);
    // Drawing another tab must empty these regions, so that a press on the log cannot meet a
    // cookie button from an earlier frame.
    EXPECT_EQ(browser.cookies_tab.cookies_regions, cookies_tab::CookiesRegions {});
}

// What waits for the secret store is a line under the top line: the list
// starts 36 px lower, below it and the confirmation; with no rows it stands
// in place of "No cookies are kept", never of "No site matches".
TEST(DrawCookies, TheLineOfWhatWaitsComesUnderTheTopLine)
{
    const std::string waiting = "The kept cookies wait for the secret store, and Delete all removes them now";
    Browser browser = cookies_on(true);
    browser.cookies_tab.cookies_rows->waiting = waiting;
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    const cookies_tab::CookiesRegions& r = browser.cookies_tab.cookies_regions;
    // Not const, because the loop below refills it. The pointer held in line is not valid after
    // that, so the loop looks the text up anew.
    std::vector<call::Text> texts = texts_of(canvas);
    const call::Text* line = find_text(texts, waiting);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->rect.x0, 18);
    EXPECT_GE(line->rect.y0, 714);
    EXPECT_LE(line->rect.y1, 742);
    // Both lines are present here, each moving what follows by 36: the confirmation goes from 714
    // to 750 and the list from 750 to 786.
    EXPECT_EQ(r.confirm, (Rect { 1114, 750, 1264, 778 }));
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows[0].rect.y0, 786);

    // The second of each pair is the message expected beside the waiting line, empty when there
    // should be none.
    for (const auto& [search, empty] : { std::pair { "", "" }, std::pair { "zzz", "No site matches" } }) {
        browser.cookies_tab.cookies_rows->rows.clear();
        browser.cookies_tab.cookies_rows->search = search;
        draw_browser(browser, canvas, NOW, 1440, 900);
        texts = texts_of(canvas);
        EXPECT_NE(find_text(texts, waiting), nullptr) << search;
        EXPECT_EQ(find_text(texts, "No cookies are kept"), nullptr) << search;
        EXPECT_EQ(find_text(texts, "No site matches") != nullptr, !std::string_view(empty).empty()) << search;
    }
}

// Presses meet what the last frame drew.
TEST(DrawCookies, PressesOnWhatWasDrawn)
{
    using C = output::CookiesRequest;
    // Wraps a request in the layers of an Output, so that it can be compared with what the browser
    // pushed.
    const auto cookies = [](auto request) { return Output { Output::CookiesRequest { { std::move(request) } } }; };
    Browser browser = cookies_on(false);
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    // Presses the middle of a rectangle and returns only what the press pushed: outputs of the
    // move are cleared first, and the exchange leaves the list empty for the next press.
    const auto press = [&](Rect rect) {
        browser.pointer_moved(0, (rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
        browser.outputs.clear();
        browser.pointer_pressed(canvas, 0, NOW);
        return std::exchange(browser.outputs, {});
    };
    // Row 2 is the channel with id 3, which is not blocked, so its button asks for blocking with
    // true. Only channel rows have a block rectangle to dereference.
    EXPECT_EQ(press(*browser.cookies_tab.cookies_regions.rows[2].block),
        std::vector { cookies(C::Block { 3, true }) });
    (void)press(browser.cookies_tab.cookies_regions.search);
    EXPECT_TRUE(browser.cookies_tab.cookie_search_focus);
    browser.outputs.clear();
    // The keys go to the search field because the press above gave it the focus.
    browser.key(Key::typed("b"), 0, NOW);
    browser.key(Key::of(Key::Kind::Tab), 0, NOW);
    const std::vector<Output> typed = std::exchange(browser.outputs, {});
    // Looks for the request among the outputs instead of comparing the whole list, so other
    // outputs from the two keys do not matter.
    EXPECT_NE(std::ranges::find(typed, cookies(C::Search { "b", 0 })), typed.end());

    // The "Errors" chip hides errors and scrolls back to the newest entry.
    browser.console.tab = Tab::Log;
    browser.console.offset = 4;
    // A frame of the Log tab has to come before the press: the cookies tab leaves the level
    // regions empty, and levels[0] would not exist.
    draw_browser(browser, canvas, NOW, 1440, 900);
    (void)press(browser.console.regions.levels[0].rect);
    EXPECT_TRUE(browser.console.hidden[0]);
    EXPECT_EQ(browser.console.offset, 0U);
}

} // namespace

} // namespace draw_console_test
} // namespace interface_core::browser::draw
