// The sub-page navigator over the page drawn large, through the recording
// canvas (every character 10 wide, every line 20 high), and presses on it.
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/browser/draw/subpage_box.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_subpage_box_test {
namespace {

using testing::RecordingCanvas;
namespace call = testing::call;

// Its top right corner is at (1080, 200), and the expected places of the box are counted from
// there.
const Rect PAGE { 600, 200, 1080, 700 };

// Sets the page area by hand, as no frame lays it out here. The area holds page 0x100, so the box
// is drawn only for controls that name the same page.
Browser shown(std::optional<PageControls> controls)
{
    Browser browser = Browser::create(true, 0);
    browser.wall_map.wall.page_area = wall::PageArea { PageKey { 3, 0x100 }, PAGE };
    browser.page_controls.controls = controls;
    return browser;
}

TEST(SubpageBox, ThreeCellsInTheTopRightCorner)
{
    Browser browser = shown(PageControls { 0x100, 5, 2 });
    RecordingCanvas canvas;
    draw_subpage_box(browser, canvas);
    // 8 in from the page's top and right edges and 30 high. The width is 30 + 76 + 30 = 136, so it
    // starts at 1072 - 136 = 936.
    const Rect box { 936, 208, 1072, 238 };
    const auto fills = canvas.of<call::Fill>();
    // The body and four more fills, of which the 1-pixel line along the top is checked.
    ASSERT_EQ(fills.size(), 5U);
    EXPECT_EQ(fills[0], (call::Fill { box, 4, rgb(0x0C0C10) }));
    EXPECT_EQ(fills[1], (call::Fill { Rect { 936, 208, 1072, 209 }, 0, rgb(0x3A3C42) }));
    EXPECT_EQ(browser.page_controls.controls_drawn.before, (Rect { 936, 208, 966, 238 }));
    EXPECT_EQ(browser.page_controls.controls_drawn.latest, (Rect { 966, 208, 1042, 238 }));
    EXPECT_EQ(browser.page_controls.controls_drawn.next, (Rect { 1042, 208, 1072, 238 }));
    EXPECT_TRUE(browser.page_controls.controls_drawn.subpage_held);

    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 3U);
    EXPECT_EQ(texts[0].text, "\u2039");
    // The glyph is centred in its cell of 30 by 30: 936 + (30 - 10) / 2 = 946 and 208 + (30 - 20)
    // / 2 = 213.
    EXPECT_EQ(texts[0].rect, (Rect { 946, 213, 966, 238 }));
    // The chosen sub-page counts from 0, so 2 is shown as 3 of 5.
    EXPECT_EQ(texts[1].text, "3/5");
    EXPECT_EQ(texts[1].rect.x0, 989); // 30 wide in 966..1042
    EXPECT_EQ(texts[2].text, "\u203a");
    EXPECT_EQ(texts[2].style, (Style { .size = 15.0F, .small_caps = true }));
    EXPECT_EQ(texts[2].colour, WHITE);
}

TEST(SubpageBox, NoneChosenShowsTheCountAndTheLiveMark)
{
    // No chosen sub-page: the middle cell then shows the count alone with the mark, and
    // subpage_held is false.
    Browser browser = shown(PageControls { 0x100, 5, std::nullopt });
    RecordingCanvas canvas;
    draw_subpage_box(browser, canvas);
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 3U);
    EXPECT_EQ(texts[1].text, "5 \u21bb");
    EXPECT_FALSE(browser.page_controls.controls_drawn.subpage_held);
}

TEST(SubpageBox, NoBoxWithoutTwoSubpagesOfTheShownPage)
{
    struct Case {
        const char* what;
        std::optional<PageControls> controls;
        bool page_shown;
    };
    // Each case breaks just one condition: the count, the page's number, its presence, the
    // controls or the shown page.
    for (const Case& c : { Case { "one sub-page", PageControls { 0x100, 1, 0 }, true },
             Case { "another page's controls", PageControls { 0x101, 5, 0 }, true },
             Case { "controls of no page", PageControls { std::nullopt, 5, 0 }, true },
             Case { "no controls", std::nullopt, true }, Case { "no page shown", PageControls { 0x100, 5, 0 }, false } }) {
        Browser browser = shown(c.controls);
        if (!c.page_shown) browser.wall_map.wall.page_area.reset();
        // Leftovers of an earlier drawing. They must be gone afterwards even though nothing is
        // drawn, or a press could still meet a box that has vanished.
        browser.page_controls.controls_drawn.before = Rect { 1, 1, 5, 5 };
        browser.page_controls.controls_drawn.subpage_held = true;
        RecordingCanvas canvas;
        draw_subpage_box(browser, canvas);
        EXPECT_TRUE(canvas.calls.empty()) << c.what;
        EXPECT_EQ(browser.page_controls.controls_drawn, ControlsDrawn {}) << c.what;
    }
}

TEST(SubpageBox, PressesStepAndReturnToTheLiveSubpages)
{
    RecordingCanvas canvas;
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 3;
    channel.slots[0] = interface_types::channel::PageSlot { "Index", 2 };
    browser.set_channel(std::move(channel));
    browser.show(3, 0x100, 0);
    // Names the page just shown, 0x100, so that the frame draws the box over it.
    browser.page_controls.controls = PageControls { 0x100, 5, 2 };
    draw_browser(browser, canvas, 10'000, 1440, 900);
    // The frame has to lay out the page area itself here; the next line reads it and needs it to
    // be there.
    ASSERT_TRUE(browser.wall_map.wall.page_area);
    const Rect page = browser.wall_map.wall.page_area->rect;
    // 144 is the box's width of 136 and its inset of 8. From the page's right edge the cells run
    // 144 to 114, 114 to 38 and 38 to 8.
    EXPECT_EQ(browser.page_controls.controls_drawn.before,
        (Rect { page.x1 - 144, page.y0 + 8, page.x1 - 114, page.y0 + 38 }));

    using P = output::PageControl;
    struct Case {
        double x;
        P control;
    };
    // One press inside each cell, at 130, 80 and 20 from the right edge: a step back, a return to
    // the live sub-pages, a step forward. The test draws once and presses three times on that
    // drawing.
    for (const Case& c : { Case { page.x1 - 130, { P::Step { false } } }, Case { page.x1 - 80, { P::Latest {} } },
             Case { page.x1 - 20, { P::Step { true } } } }) {
        browser.pointer_moved(10'000, c.x, page.y0 + 20);
        // Drops what the move put out, so that the comparison sees the press alone, which must
        // give exactly one output.
        browser.outputs.clear();
        browser.pointer_pressed(canvas, 0, 10'000);
        const std::vector<Output> expected { Output { Output::PageControl { c.control } } };
        EXPECT_EQ(browser.outputs, expected) << c.x;
    }
}

} // namespace

} // namespace draw_subpage_box_test
} // namespace interface_core::browser::draw
