// The developer console through the recording canvas (every character 10
// wide, every line 20 high) in a whole 1,440 x 900 frame.
#include "interface_core/browser/draw/console.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace {

using console::Level;
using console_panel::Tab;
using testing::RecordingCanvas;
namespace call = testing::call;

constexpr std::uint64_t NOW = 100'000;

std::vector<call::Text> texts_of(const RecordingCanvas& canvas)
{
    return canvas.of<call::Text>();
}

const call::Text* find_text(const std::vector<call::Text>& texts, std::string_view text)
{
    const auto found = std::ranges::find(texts, std::string(text), &call::Text::text);
    return found == texts.end() ? nullptr : &*found;
}

bool has_fill(const RecordingCanvas& canvas, Rect rect, Colour colour)
{
    return std::ranges::any_of(
        canvas.of<call::Fill>(), [&](const call::Fill& f) { return f.rect == rect && f.colour == colour; });
}

// A browser with the console open on the tab and `count` log entries
// "entry N" at N seconds and 5 ms, levels in turn.
Browser console_on(Tab tab, std::size_t count)
{
    Browser browser = Browser::create(true, 0);
    console::ConsoleUpdate update;
    update.channel = 3;
    for (std::size_t i = 0; i < count; ++i)
        update.entries.push_back({ i,
            console::ConsoleEntry { "entry " + std::to_string(i), i * 1000 + 5, static_cast<Level>(i % 3),
                console::TAB_LOG } });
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
    const console_panel::ConsoleRegions& r = browser.console.regions;
    // Height 260: the panel over (8, 632, 1432, 892).
    EXPECT_EQ(r.panel, (Rect { 8, 632, 1432, 892 }));
    EXPECT_EQ(browser.regions.console_splitter, (Rect { 8, 620, 1432, 636 }));
    ASSERT_EQ(r.tabs.size(), 6U);
    EXPECT_EQ(r.tabs[3].rect, (Rect { 396, 638, 516, 672 }));
    EXPECT_TRUE(has_fill(canvas, r.tabs[3].rect, ACCENT));
    EXPECT_TRUE(has_fill(canvas, r.tabs[0].rect, rgb(0x0C0C10)));
    const std::vector<call::Text> texts = texts_of(canvas);
    ASSERT_NE(find_text(texts, "Log 0"), nullptr);
    ASSERT_NE(find_text(texts, "Stats"), nullptr);
    EXPECT_EQ(r.close, (Rect { 1388, 638, 1422, 672 }));
    EXPECT_EQ(r.clear_button, (Rect { 1298, 638, 1382, 672 }));
    EXPECT_EQ(r.pause, (Rect { 1208, 638, 1292, 672 }));
    EXPECT_TRUE(has_fill(canvas, r.pause, ACCENT));
    ASSERT_NE(find_text(texts, "Resume"), nullptr);
    ASSERT_EQ(r.levels.size(), 3U);
    EXPECT_EQ(r.levels[2].rect, (Rect { 958, 638, 1044, 672 }));
    EXPECT_EQ(r.search, (Rect { 1050, 638, 1202, 672 }));
    ASSERT_NE(find_text(texts, "Search the log"), nullptr);
    ASSERT_NE(find_text(texts, "Nothing yet"), nullptr);

    // Stats and Cookies have neither Pause nor Clear.
    for (const Tab tab : { Tab::Figures, Tab::Cookies }) {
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
    for (const Case c : { Case { 18, false }, Case { 25, true } }) {
        Browser browser = console_on(Tab::Log, 0);
        browser.console.hidden[0] = true;
        RecordingCanvas canvas;
        const double r = 1050 + c.room_after + 230;
        draw_console(browser, canvas, Rect { 8, 600, r, 892 });
        const console_panel::ConsoleRegions& regions = browser.console.regions;
        ASSERT_EQ(regions.levels.size(), 3U);
        EXPECT_EQ(regions.search != Rect {}, c.search) << c.room_after;
        EXPECT_TRUE(has_fill(canvas, regions.levels[0].rect, rgb(0x0C0C10)));
        const call::Text* errors = find_text(texts_of(canvas), "Errors");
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
        const double row = count == 3 ? 2 : 11;
        EXPECT_EQ(last->rect.y0, 678 + row * 17 + (17 - 20) / 2.0) << count;
        EXPECT_EQ(last->rect.x0, 110);
        const call::Text* first = find_text(texts, count == 3 ? "entry 0" : "entry 50");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->rect.y0, 678 + (17 - 20) / 2.0);
        EXPECT_EQ(find_text(texts, "entry 49"), nullptr);
        if (count == 62) {
            const call::Text* time = find_text(texts, "61.005 s");
            ASSERT_NE(time, nullptr);
            EXPECT_EQ(time->rect.x0, 18);
            EXPECT_EQ(last->colour, rgb(0xFFF022)); // entry 61 is a warning
        }
    }
}

} // namespace
} // namespace interface_core::browser::draw
