#include "interface_core/browser/draw/tab_strip.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser::draw {
namespace draw_tab_strip_test {
namespace {

using testing::RecordingCanvas;
namespace call = testing::call;

static_assert(tab_colours(0) == TabColours { rgb(0x2244FF), rgb(0xFFFFFF) });
// The colours repeat after eight: 9 gives the second pair and 255 = 31 x 8 + 7 the eighth. These
// checks run at compile time, so a changed table stops the build.
static_assert(tab_colours(8) == tab_colours(0) && tab_colours(16) == tab_colours(0));
static_assert(tab_colours(9) == TabColours { rgb(0x22E822), rgb(0x000000) });
static_assert(tab_colours(255) == TabColours { rgb(0xFF8C1A), rgb(0x000000) });

// Tab i has the title "Tab i", the channel i + 1 and the colour i. The channel is therefore one
// more than the index, which matters where a test names a channel that sounds.
Browser with_tabs(std::size_t count, std::uint8_t active = 0)
{
    Browser browser = Browser::create(true, 0);
    std::vector<TabRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows[i].title = "Tab " + std::to_string(i);
        rows[i].channel = static_cast<std::uint32_t>(i + 1);
        rows[i].colour = static_cast<std::uint8_t>(i);
    }
    browser.set_tabs(active, std::move(rows));
    return browser;
}

// The indexes of the tabs in the order their regions were recorded; hidden tabs are missing from
// it.
std::vector<std::size_t> drawn_tabs(const Browser& browser)
{
    std::vector<std::size_t> tabs;
    for (const regions::TabRegion& region : browser.regions.tabs)
        tabs.push_back(region.tab);
    return tabs;
}

TEST(DrawTabStrip, AllTabsFitExactlyOrOverflow)
{
    // Five tabs need 5 x 234 - 4 = 1166 pixels of room: the window's width
    // less 8 on each side and 46 for the New tab button.
    {
        RecordingCanvas canvas;
        Browser browser = with_tabs(5);
        // 1228 - 16 - 46 = 1166, exactly the room that five tabs need; the next case takes one
        // pixel away.
        draw_tab_strip(browser, canvas, 1228);
        EXPECT_EQ(drawn_tabs(browser), (std::vector<std::size_t> { 0, 1, 2, 3, 4 }));
        EXPECT_FALSE(browser.tab_strip.overflow);
        EXPECT_EQ(browser.regions.all_tabs_button, Rect {});
        // The last tab ends at 8 + 1166 = 1174. A gap of 8 and the button's 38 make up the 46 and
        // end 8 before the window's edge.
        EXPECT_EQ(browser.regions.new_tab, (Rect { 1182, 9, 1220, 40 }));
        EXPECT_EQ(browser.regions.strip, (Rect { 0, 0, 1228, 44 }));
        EXPECT_EQ(browser.regions.tabs[1].rect, (Rect { 242, 9, 472, 44 }));
    }
    {
        RecordingCanvas canvas;
        // The active tab is the last one and would not fit by order, so it takes the fourth place
        // instead of tab 3.
        Browser browser = with_tabs(5, 4);
        draw_tab_strip(browser, canvas, 1227);
        // floor((1165 - 40) / 234) = 4 tabs, the active one among them.
        EXPECT_EQ(drawn_tabs(browser), (std::vector<std::size_t> { 0, 1, 2, 4 }));
        EXPECT_TRUE(browser.tab_strip.overflow);
        // Follows the four places: 8 + 4 x 234 = 944, and 40 wide. The tabs area ends 4 after it,
        // and the New tab button starts another 4 on.
        EXPECT_EQ(browser.regions.all_tabs_button, (Rect { 944, 9, 984, 40 }));
        EXPECT_EQ(browser.regions.tabs_area, (Rect { 8, 0, 988, 44 }));
        EXPECT_EQ(browser.regions.new_tab, (Rect { 992, 9, 1030, 40 }));
        const auto texts = canvas.of<call::Text>();
        // The number of hidden tabs, 5 - 4. Its 20 pixels are centred in the button's 40, hence
        // 954.
        const auto plus = std::ranges::find_if(texts, [](const call::Text& t) { return t.text == "+1"; });
        ASSERT_NE(plus, texts.end());
        EXPECT_EQ(plus->rect.x0, 954);
        EXPECT_EQ(plus->style, SMALL_12);
    }
    {
        // Always at least one tab, however narrow.
        RecordingCanvas canvas;
        // The room is 200 - 62 - 40 = 98, less than one tab, so the count of 0 is raised to 1 and
        // the place goes to the active tab.
        Browser browser = with_tabs(3, 2);
        draw_tab_strip(browser, canvas, 200);
        EXPECT_EQ(drawn_tabs(browser), (std::vector<std::size_t> { 2 }));
    }
}

TEST(DrawTabStrip, NoTabsLeavesTheNewTabButtonAtTheLeft)
{
    for (const double w : { 1440.0, 100.0 }) {
        RecordingCanvas canvas;
        Browser browser = with_tabs(0);
        draw_tab_strip(browser, canvas, w);
        EXPECT_TRUE(browser.regions.tabs.empty());
        EXPECT_EQ(browser.regions.all_tabs_button, Rect {});
        // With no tabs the area ends where it starts, at 8, and the button keeps its distance of 4
        // from it at either width.
        EXPECT_EQ(browser.regions.new_tab, (Rect { 12, 9, 50, 40 }));
        EXPECT_EQ(canvas.of<call::Text>().back().text, "+");
    }
}

TEST(DrawTabStrip, WindowButtonsOnlyWhenTheWindowDrawsThem)
{
    RecordingCanvas canvas;
    Browser browser = with_tabs(1);
    // The inset moves the tabs right: 8 + 72 = 80.
    browser.strip_inset = 72;
    draw_tab_strip(browser, canvas, 1440);
    EXPECT_EQ(browser.regions.close, Rect {});
    EXPECT_EQ(browser.regions.minimise, Rect {});
    EXPECT_EQ(browser.regions.tabs[0].rect.x0, 80);

    canvas.calls.clear();
    // Without this, tabs[0] could still be the tab of the first drawing; clearing the calls
    // likewise makes the fill indexes below count from the second.
    browser.regions.clear();
    browser.own_window_buttons = true;
    browser.strip_inset = 0;
    draw_tab_strip(browser, canvas, 1440);
    // The buttons are 44 wide and 50 apart, counted back from 1440 - 8 = 1432.
    EXPECT_EQ(browser.regions.close, (Rect { 1388, 6, 1432, 38 }));
    EXPECT_EQ(browser.regions.maximise, (Rect { 1338, 6, 1382, 38 }));
    EXPECT_EQ(browser.regions.minimise, (Rect { 1288, 6, 1332, 38 }));
    EXPECT_EQ(browser.regions.tabs[0].rect.x0, 8);
    const auto fills = canvas.of<call::Fill>();
    // Another fill comes before the buttons, which puts minimise at 1 and close at 3.
    EXPECT_EQ(fills[1], (call::Fill { browser.regions.minimise, 0, rgb(0x22E822) }));
    EXPECT_EQ(fills[3], (call::Fill { browser.regions.close, 0, rgb(0xFF2222) }));
}

TEST(DrawTab, ActiveMutedAndPrivateTabs)
{
    Browser browser = with_tabs(3, 1);
    browser.tab_strip.tabs[0].flags = TAB_MUTED;
    browser.tab_strip.tabs[1].flags = TAB_PRIVATE;
    // Channel 2 belongs to tab 1. Tab 0, on channel 1, stays silent and gets its speaker from
    // being muted alone.
    browser.set_sounding({ 2 });
    {
        // A muted tab whose channel is silent: crossed speaker, title clipped 24 earlier.
        RecordingCanvas canvas;
        const regions::TabRegion region = draw_tab(browser, canvas, 0, Rect { 8, 0, 238, 44 });
        // The sound region is 24 wide and ends where the close region of 26 starts, 4 before the
        // tab's right edge. An inactive tab's top is moved down to 9, an active one's to 6.
        EXPECT_EQ(region, (regions::TabRegion { Rect { 184, 9, 208, 44 }, 0, Rect { 8, 9, 238, 44 },
                              Rect { 208, 9, 234, 44 } }));
        EXPECT_EQ(canvas.of<call::PushClip>().front().rect, (Rect { 8, 9, 184, 44 }));
        EXPECT_EQ(canvas.of<call::Fill>().front(), (call::Fill { Rect { 8, 9, 238, 44 }, 0, rgb(0x2244FF) }));
        EXPECT_EQ(canvas.of<call::Polygon>().size(), 3U); // cone and cross
        const auto texts = canvas.of<call::Text>();
        // The title starts 14 in and is centred in the height of 35: 9 + (35 - 20) / 2 = 16.5.
        EXPECT_EQ(texts[0], (call::Text { Rect { 22, 16.5, 184, 44 }, "Tab 0", TAB_TITLE_STYLE, WHITE }));
        EXPECT_EQ(texts[1].text, "\u00d7");
        EXPECT_EQ(texts[1].rect.x0, 216);
    }
    {
        // The active, sounding, private tab: its white frame reaches 3 pixels below the strip.
        RecordingCanvas canvas;
        const regions::TabRegion region = draw_tab(browser, canvas, 1, Rect { 242, 0, 472, 44 });
        EXPECT_EQ(region.rect, (Rect { 242, 6, 472, 44 }));
        ASSERT_TRUE(region.sound.has_value());
        const auto fills = canvas.of<call::Fill>();
        EXPECT_EQ(fills[0].colour, rgb(0x22E822));
        EXPECT_EQ(fills[2], (call::Fill { Rect { 242, 45, 472, 47 }, 0, WHITE }));
        EXPECT_EQ(fills[3], (call::Fill { Rect { 242, 6, 244, 47 }, 0, WHITE }));
        // The private mark is a dot of 10, 14 in from the left and centred in 6 to 44. The title
        // follows 8 after it, at 274 instead of 256.
        EXPECT_EQ(fills[5], (call::Fill { Rect { 256, 20, 266, 30 }, 5, rgb(0xB06CFF) }));
        EXPECT_EQ(canvas.of<call::Text>()[0].rect.x0, 274);
        EXPECT_EQ(canvas.of<call::Text>()[0].colour, BLACK);
    }
    {
        RecordingCanvas canvas;
        // There are only three tabs, so index 7 names none: nothing is drawn and the region has no
        // sound or close part.
        const regions::TabRegion region = draw_tab(browser, canvas, 7, Rect { 0, 0, 230, 44 });
        EXPECT_EQ(region, (regions::TabRegion { std::nullopt, 7, Rect { 0, 9, 230, 44 }, Rect {} }));
        EXPECT_TRUE(canvas.calls.empty());
    }
}

TEST(DrawTabOverlays, OverflowPanelBelowTheStrip)
{
    // right - left = 600: two columns of hidden tabs.
    RecordingCanvas canvas;
    Browser browser = with_tabs(7);
    browser.tab_strip.all_tabs_open = true;
    // (616 - 62 - 40) / 234 leaves room for two tabs, so five are hidden. The regions are kept for
    // the overlays, which add to them.
    draw_tab_strip(browser, canvas, 616);
    ASSERT_EQ(drawn_tabs(browser), (std::vector<std::size_t> { 0, 1 }));
    EXPECT_EQ(canvas.of<call::Fill>().front().colour, rgb(0x2A2D35));
    canvas.calls.clear();
    draw_tab_overlays(browser, canvas, 616, 900);
    // Five tabs in two columns make three rows, 39 apart from 48. The last row ends at 161, and
    // the panel 4 below it.
    EXPECT_EQ(browser.regions.all_tabs_list, (Rect { 0, 43, 616, 165 }));
    // One dim over everything below the panel, then four bands of 3 pixels that grow weaker
    // downwards as the panel's shadow.
    const std::vector<call::Dim> shadow { { Rect { 0, 165, 616, 900 }, 0.55F }, { Rect { 0, 165, 616, 168 }, 0.5F },
        { Rect { 0, 168, 616, 171 }, 0.35F }, { Rect { 0, 171, 616, 174 }, 0.2F }, { Rect { 0, 174, 616, 177 }, 0.1F } };
    EXPECT_EQ(canvas.of<call::Dim>(), shadow);
    const auto fills = canvas.of<call::Fill>();
    EXPECT_EQ(fills[0], (call::Fill { Rect { 0, 43, 616, 165 }, 0, rgb(0x2A2D35) }));
    EXPECT_EQ(fills[1], (call::Fill { Rect { 0, 163, 616, 165 }, 0, ACCENT }));
    EXPECT_EQ(drawn_tabs(browser), (std::vector<std::size_t> { 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(browser.regions.tabs[2].rect, (Rect { 8, 48, 238, 83 }));
    EXPECT_EQ(browser.regions.tabs[3].rect, (Rect { 242, 48, 472, 83 }));
    EXPECT_EQ(browser.regions.tabs[6].rect, (Rect { 8, 126, 238, 161 }));

    // The second pass takes the first's hand-over: alone it draws nothing.
    canvas.calls.clear();
    draw_tab_overlays(browser, canvas, 616, 900);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_EQ(browser.regions.all_tabs_list, Rect {});
}

TEST(DrawTabOverlays, DraggedTabAndDropMarker)
{
    Browser browser = with_tabs(3);
    // Draws the strip first, for the tabs' places, then sets the drag and keeps only the calls of
    // the overlays. The pointer is (30, 5) away from where the press began.
    const auto frame = [&](std::size_t from, std::size_t to) {
        RecordingCanvas canvas;
        browser.regions.clear();
        draw_tab_strip(browser, canvas, 1440);
        browser.tab_strip.tab_press
            = pointer::TabPress { from, Point { 100, 20 }, to, pointer::TabPhase::Dragging };
        browser.pointer = Point { 130, 25 };
        canvas.calls.clear();
        draw_tab_overlays(browser, canvas, 1440, 900);
        return canvas;
    };
    {
        const RecordingCanvas canvas = frame(0, 2);
        // Moving to a later place puts the marker after the tab there: 3 wide around 706 + 2 =
        // 708.
        const auto fills = canvas.of<call::Fill>();
        // The place's right edge + 2: tab 2 spans 476..706.
        EXPECT_EQ(fills[0], (call::Fill { Rect { 706.5, 9, 709.5, 44 }, 0, WHITE }));
        // The lifted tab: its rectangle (8, 6, 238, 44) moved by the pointer
        // and raised by 6, the active tab's top 6 below that.
        EXPECT_EQ(fills[1].rect, (Rect { 38, 11, 268, 49 }));
        EXPECT_EQ(browser.regions.tabs.size(), 3U); // not recorded
    }
    {
        const RecordingCanvas canvas = frame(1, 1);
        // A tab over its own place has the marker before it, around 242 - 2 = 240.
        EXPECT_EQ(canvas.of<call::Fill>()[0].rect, (Rect { 238.5, 9, 241.5, 44 }));
    }
    {
        // Place 3 lies past the last tab, index 2: neither the marker nor the lifted tab is drawn.
        const RecordingCanvas canvas = frame(1, 3);
        EXPECT_TRUE(canvas.calls.empty());
    }
}

} // namespace

} // namespace draw_tab_strip_test
} // namespace interface_core::browser::draw
