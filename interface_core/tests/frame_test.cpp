// The window frame through the recording canvas: its layout values, the
// order of its layers, full screen, and the tooltip.
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace interface_core {
namespace frame_test {
namespace {

using browser::Browser;
using browser::draw::draw_browser;
using canvas::PageKey;
using geometry::Rect;
using testing::RecordingCanvas;
using theme::rgb;
namespace call = testing::call;

constexpr std::uint64_t NOW = 100'000;

Browser window_with_pages(std::size_t count)
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 4;
    for (std::size_t slot = 0; slot < count; ++slot)
        channel.slots[slot] = interface_types::channel::PageSlot { "Page", 2 };
    browser.set_channel(std::move(channel));
    browser.tab_strip.tabs = { browser::TabRow { 0, 4, 0, "Teefax", "teefax" } };
    return browser;
}

// The index of the first recorded call that matches, or the call count.
template <typename Kind, typename Match> std::size_t first_call(const RecordingCanvas& canvas, Match match)
{
    for (std::size_t i = 0; i < canvas.calls.size(); ++i)
        if (const Kind* c = std::get_if<Kind>(&canvas.calls[i]); c && match(*c)) return i;
    return canvas.calls.size();
}

std::size_t fill_at(const RecordingCanvas& canvas, Rect rect)
{
    return first_call<call::Fill>(canvas, [&](const call::Fill& f) { return f.rect == rect; });
}

TEST(Frame, LayoutValuesOfTheWindowedFrame)
{
    struct Case {
        bool bar;
        bool open; // the overview strip shows
        bool folded;
        double width;
        double t;
        double l;
        double p;
    };
    for (const Case& c : { Case { false, true, false, 1440, 106, 228 + 260, 176 },
             Case { true, true, false, 1440, 140, 488, 176 }, Case { false, true, true, 1440, 106, 488, 40 },
             Case { false, false, false, 1440, 106, 488, 0 }, Case { false, false, true, 1440, 106, 488, 0 },
             Case { false, true, false, 800, 106, 388, 176 }, Case { false, true, false, 1000, 106, 228 + 276, 176 } }) {
        Browser browser = window_with_pages(3);
        browser.bookmarks_bar.bar_shown = c.bar;
        browser.wall_map.wall_open = c.open;
        browser.wall_map.map_folded = c.folded;
        if (c.width == 1000) browser.page_list.list_width = 400; // more than leaves 480 to the page area
        RecordingCanvas canvas;
        draw_browser(browser, canvas, NOW, c.width, 900);
        const double b = 900 - 8 - c.p - (c.p > 0 ? 8 : 0);
        EXPECT_EQ(browser.content, (Rect { 8, c.t, c.width - 8, 892 })) << c.width;
        EXPECT_EQ(browser.regions.list_splitter, (Rect { c.l - 4, c.t, c.l + 12, b })) << c.width;
        // The wall lies in the page area, over the window's background.
        EXPECT_EQ(canvas.of<call::Fill>()[0], (call::Fill { { 0, 0, c.width, 900 }, 0, rgb(0x121214) }));
        EXPECT_EQ(browser.wall_map.wall.area, (Rect { c.l + 8, c.t + 48, c.width - 8, b })) << c.width;
    }
}

// The divider dragged on a drawn window: the width it leaves stays for the
// frames after the release, clamped by the whole window the frame recorded.
TEST(Frame, TheDividersWidthOutlivesItsRelease)
{
    struct Case {
        double to;    // where the divider is let go
        double width; // the list's width after the release
        double l;     // the list's right edge drawn next
    };
    // The list starts 260 wide, its grip from 484 to 500; grabbed at 490.
    for (const Case c : { Case { 690, 460, 688 }, Case { 1400, 1440 - 716, 1432 - 488 }, Case { 300, 160, 388 } }) {
        Browser browser = window_with_pages(3);
        RecordingCanvas canvas;
        draw_browser(browser, canvas, NOW, 1440, 900);
        EXPECT_EQ(browser.regions.window, (Rect { 0, 0, 1440, 900 }));
        browser.pointer_moved(NOW, 490, 400);
        EXPECT_EQ(browser.pointer_pressed(canvas, 0, NOW), 1);
        browser.pointer_moved(NOW + 10, c.to, 400);
        browser.pointer_released(NOW + 20);
        EXPECT_EQ(browser.page_list.list_width, c.width) << c.to;
        draw_browser(browser, canvas, NOW + 30, 1440, 900);
        EXPECT_EQ(browser.regions.list_splitter, (Rect { c.l - 4, 106, c.l + 12, 892 })) << c.to;
    }
}

TEST(Frame, LayersFollowInTheirOrder)
{
    Browser browser = window_with_pages(3);
    browser.bookmarks_bar.bar_shown = true;
    browser.pointer = geometry::Point { 700, 300 };
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    const std::size_t background = fill_at(canvas, Rect { 0, 0, 1440, 900 });
    const std::size_t wall = fill_at(canvas, Rect { 496, 140, 1432, 892 });
    const std::size_t header_line = fill_at(canvas, Rect { 496, 187, 1432, 188 });
    const std::size_t toolbar = fill_at(canvas, Rect { 0, 44, 1440, 98 });
    const std::size_t bar = fill_at(canvas, Rect { 0, 98, 1440, 132 });
    const std::size_t strip = fill_at(canvas, Rect { 0, 0, 1440, 44 });
    EXPECT_EQ(background, 0U);
    EXPECT_LT(background, wall);
    EXPECT_LT(wall, header_line);
    EXPECT_LT(header_line, toolbar);
    EXPECT_LT(toolbar, bar);
    EXPECT_LT(bar, strip);
    EXPECT_LT(strip, canvas.calls.size());
    // What the next press needs: the wall's tiles, the chrome's regions, the
    // pages on screen reported once, the hover taken last.
    EXPECT_EQ(browser.wall_map.wall.drawn.size(), 3U);
    EXPECT_NE(browser.regions.new_tab, Rect {});
    EXPECT_EQ(std::ranges::count_if(browser.outputs,
                  [](const browser::Output& o) {
                      return std::holds_alternative<browser::Output::Visible>(o.value);
                  }),
        1);
    browser.outputs.clear();
    RecordingCanvas again;
    draw_browser(browser, again, NOW, 1440, 900);
    EXPECT_TRUE(browser.outputs.empty());
    EXPECT_EQ(again.calls, canvas.calls);
}

TEST(Frame, TheHoverIsTakenFromThisFramesTiles)
{
    Browser browser = window_with_pages(3);
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    const Rect tile = browser.wall_map.wall.drawn[1].rect;
    browser.pointer = geometry::Point { tile.x0 + 4, tile.y0 + 4 };
    draw_browser(browser, canvas, NOW, 1440, 900);
    EXPECT_EQ(browser.wall_map.wall.hovered, (PageKey { 4, 0x101 }));
}

Browser in_full_screen()
{
    Browser browser = window_with_pages(3);
    browser.select_slot(1);
    EXPECT_TRUE(browser.toggle_full_screen(NOW));
    browser.wall_map.wall.zoom_tween = tween::Tween::resting(tween::EASE, wall::ZOOM_MS, 1.0F);
    return browser;
}

TEST(Frame, FullScreenDrawsThePageAloneWithTheHint)
{
    Browser browser = in_full_screen();
    RecordingCanvas canvas;
    canvas.pages[{ 4, 0x101 }] = rgb(0x000080);
    draw_browser(browser, canvas, NOW + 100, 1600, 900);
    EXPECT_EQ(browser.content, (Rect { 0, 0, 1600, 900 }));
    EXPECT_TRUE(browser.screen.shown_flags.hint);
    EXPECT_EQ(canvas.of<call::Fill>()[0], (call::Fill { { 0, 0, 1600, 900 }, 0, rgb(0x000080) }));
    ASSERT_TRUE(browser.wall_map.wall.page_area);
    EXPECT_EQ(browser.wall_map.wall.page_area->key, (PageKey { 4, 0x101 }));
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "Full screen: Escape to leave");
    EXPECT_EQ(texts[0].rect.x0, 22); // at the top left: the page leaves room beside it
    // No chrome: nothing drawn at the toolbar's place.
    EXPECT_EQ(fill_at(canvas, Rect { 0, 44, 1600, 98 }), canvas.calls.size());

    // After three seconds the hint is gone; a window the page fills both
    // ways never shows it.
    RecordingCanvas later;
    draw_browser(browser, later, NOW + 3000, 1600, 900);
    EXPECT_TRUE(later.of<call::Text>().empty());
    RecordingCanvas filled;
    draw_browser(browser, filled, NOW + 100, 864, 900);
    EXPECT_TRUE(filled.of<call::Text>().empty());
}

// The revealed chrome stays while the pointer moves over it: its band is
// read from the window the frame recorded.
TEST(Frame, FullScreenChromeStaysWhileThePointerIsOnIt)
{
    Browser browser = in_full_screen();
    browser.screen.revealed = true;
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW + 100, 1600, 900);
    EXPECT_EQ(browser.regions.window, (Rect { 0, 0, 1600, 900 }));
    browser.pointer_moved(NOW + 200, 800, 60);
    EXPECT_TRUE(browser.screen.revealed);
    browser.pointer_moved(NOW + 300, 800, 300);
    EXPECT_FALSE(browser.screen.revealed);
}

TEST(Frame, FullScreenWithAMenuOpenDrawsTheWindowedFrame)
{
    Browser browser = in_full_screen();
    browser.menus.menu_open = true;
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    EXPECT_EQ(browser.screen.full_screen, browser::WINDOWED);
    EXPECT_EQ(browser.content, (Rect { 8, 106, 1432, 892 }));
    EXPECT_EQ(canvas.of<call::Fill>()[0], (call::Fill { { 0, 0, 1440, 900 }, 0, rgb(0x121214) }));
}

TEST(Frame, FullScreenChromeAndTheKeysBanner)
{
    Browser browser = in_full_screen();
    browser.screen.revealed = true;
    browser::typing::Typing typing;
    typing.page = PageKey { 4, 0x101 };
    typing.active = true;
    browser.typing = typing;
    browser.strip.title = "teefax";
    ASSERT_TRUE(browser.typing_target());
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW + 100, 2000, 900);
    const std::size_t toolbar = fill_at(canvas, Rect { 0, 44, 2000, 98 });
    EXPECT_LT(toolbar, canvas.calls.size());
    EXPECT_LT(fill_at(canvas, Rect { 0, 0, 2000, 44 }), canvas.calls.size());
    // The banner lies in the box right of the page (which ends at 1432), drawn before the chrome.
    const std::size_t banner = first_call<call::Text>(canvas, [&](const call::Text& t) {
        return t.text.find("Keys go to") != std::string::npos && t.rect.x0 >= 1444 && t.rect.y0 < 48;
    });
    EXPECT_LT(banner, toolbar);

    // Where the room beside the page is narrower than half the page, the
    // banner goes below it; a page reaching the screen's bottom leaves no
    // room there, and no sliver of a banner is drawn over its edge.
    RecordingCanvas narrow;
    draw_browser(browser, narrow, NOW + 100, 1440, 900);
    const std::size_t narrow_toolbar = fill_at(narrow, Rect { 0, 44, 1440, 98 });
    const std::size_t beside = first_call<call::Text>(
        narrow, [&](const call::Text& t) { return t.text.find("Keys go to") != std::string::npos; });
    EXPECT_GT(beside, narrow_toolbar); // only the address field's own banner

    // A tall window: the page is 1000 wide from y 79 to 1121, the banner below it.
    RecordingCanvas tall;
    draw_browser(browser, tall, NOW + 100, 1000, 1200);
    const std::size_t below = first_call<call::Text>(tall, [&](const call::Text& t) {
        return t.text.find("Keys go to") != std::string::npos && t.rect.y0 > 1127 && t.rect.y0 < 1163;
    });
    EXPECT_LT(below, fill_at(tall, Rect { 0, 44, 1000, 98 }));
}

TEST(Frame, ATwoLineTooltipNearTheBottomSitsAboveItsAnchor)
{
    RecordingCanvas canvas;
    const browser::tips::Tip tip { Rect { 100, 860, 200, 890 }, "First line\nsecond" };
    browser::draw::draw_tooltip(canvas, tip, geometry::Point { 1430, 870 }, 1440, 900);
    const auto fills = canvas.of<call::Fill>();
    ASSERT_FALSE(fills.empty());
    const Rect box = fills[0].rect;
    EXPECT_EQ(box.y1 - box.y0, 46);
    EXPECT_EQ(box.x1 - box.x0, 100 + 14);
    EXPECT_EQ(box.x0, 1440 - 4 - 114); // held inside the window
    EXPECT_EQ(box.y0, 860 - 4 - 46);
    EXPECT_EQ(fills[0].colour, rgb(0x0C0C10));
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0].colour, rgb(0xFFFFFF));
    EXPECT_EQ(texts[1].colour, rgb(0xA8ABB3));
    EXPECT_EQ(texts[0].rect.x0, box.x0 + 7);
    EXPECT_EQ(texts[0].rect.y0, box.y0 + 3);  // centred in a band of 26
    EXPECT_EQ(texts[1].rect.y0, box.y0 + 26); // centred in a band of 20

    // Below the pointer elsewhere, and never left of 4.
    RecordingCanvas high;
    browser::draw::draw_tooltip(high, tip, geometry::Point { 10, 100 }, 1440, 900);
    EXPECT_EQ(high.of<call::Fill>()[0].rect, (Rect { 4, 122, 118, 168 }));
}

TEST(Frame, TheTooltipPassDrawsTheShownTipAndDropsAStaleOne)
{
    Browser browser = window_with_pages(3);
    RecordingCanvas first;
    draw_browser(browser, first, NOW, 1440, 900);
    const Rect smaller = browser.wall_map.wall.smaller;
    browser.pointer = geometry::Point { smaller.x0 + 2, smaller.y0 + 2 };
    browser.tips_hover(NOW, browser.pointer->x, browser.pointer->y);
    ASSERT_TRUE(browser.tips.hovered);
    browser.tips.shown = true;
    RecordingCanvas shown;
    draw_browser(browser, shown, NOW, 1440, 900);
    EXPECT_TRUE(std::ranges::any_of(shown.of<call::Text>(),
        [](const call::Text& t) { return t.text == "Smaller pages: more on the wall"; }));

    // The hovered tip's text no longer matches what is drawn: dropped.
    browser.tips.hovered->text = "Something else";
    RecordingCanvas stale;
    draw_browser(browser, stale, NOW, 1440, 900);
    EXPECT_FALSE(browser.tips.hovered);
    EXPECT_FALSE(browser.tips.shown);

    // With the main menu open the list is empty.
    browser.menus.menu_open = true;
    RecordingCanvas menu;
    draw_browser(browser, menu, NOW, 1440, 900);
    EXPECT_EQ(browser.tips.size(), 0U);
}

} // namespace

} // namespace frame_test
} // namespace interface_core
