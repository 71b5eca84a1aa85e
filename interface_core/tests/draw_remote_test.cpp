// The remote control through the recording canvas (every character 10 wide,
// every line 20 high): handle, panel, display, keys, and presses on them.
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/remote.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_remote_test {
namespace {

using remote::ButtonKind;
using remote::Mode;
using remote::Place;
using testing::RecordingCanvas;
namespace call = testing::call;

constexpr double W = 1440;
constexpr double H = 900;
// The y below the chrome where the page area begins. The docked panel starts here, and a floating
// one may not go higher.
constexpr double T = 106;

// Makes a browser whose remote is already at rest. Setting the mode may start the docking slide,
// so it is stopped by hand, and the outputs queued so far are dropped.
Browser with_remote(Mode mode, std::uint16_t x = 0, std::uint16_t y = 0)
{
    Browser browser = Browser::create(true, 0);
    browser.set_remote(Place { x, y, mode }, 0);
    browser.remote.remote_dock.running = false;
    browser.outputs.clear();
    return browser;
}

// A live page: the wall shows 0x1A0 zoomed and the controls are its.
void make_live(Browser& browser, std::uint16_t page, PageControls controls)
{
    browser.wall_map.wall.zoomed = true;
    browser.wall_map.wall.zoomed_key = PageKey { 0, page };
    controls.page = page;
    browser.page_controls.controls = controls;
}

// Without a colour any text with these words counts. With one, the same words in another colour do
// not.
bool has_text(const RecordingCanvas& canvas, std::string_view text, std::optional<Colour> colour = {})
{
    const auto texts = canvas.of<call::Text>();
    return std::ranges::any_of(
        texts, [&](const call::Text& t) { return t.text == text && (!colour || t.colour == *colour); });
}

// Searches the buttons recorded by the last drawing and gives null when there is none. The result
// points into that record, so it should not be kept across another drawing; copy the button
// instead.
const remote::Button* find_button(const Browser& browser, ButtonKind kind, std::uint8_t control = 0,
    std::uint8_t detail = 0)
{
    for (const remote::Button& b : browser.remote.remote_regions.buttons)
        if (b.kind == kind && b.control == control && b.detail == detail) return &b;
    return nullptr;
}

TEST(DrawRemote, DisplayReadsTypedDigitsThenTheLivePageThenDashes)
{
    struct Case {
        const char* what;
        std::string typed;
        bool live;
        const char* shown;
    };
    // The first case has both a typed digit and a live page, and the digit must win. Places not
    // yet typed are dashes, and a page number is shown by its hexadecimal digits, so 0x1A0 reads
    // 1A0.
    for (const Case& c : { Case { "a typed 1", "1", true, "P1--" }, Case { "nothing live", "", false, "P---" },
             Case { "live page", "", true, "P1A0" }, Case { "two typed", "12", false, "P12-" } }) {
        Browser browser = with_remote(Mode::Docked);
        browser.typed_number = c.typed;
        if (c.live) make_live(browser, 0x1A0, PageControls {});
        RecordingCanvas canvas;
        draw_remote(browser, canvas, 1000, T, W, H);
        EXPECT_TRUE(has_text(canvas, c.shown)) << c.what;
    }
}

TEST(DrawRemote, DockedPanelHandleTitleAndKeysAreRecorded)
{
    Browser browser = with_remote(Mode::Docked);
    RecordingCanvas canvas;
    draw_remote(browser, canvas, 1000, T, W, H);
    const remote::RemoteRegions& r = browser.remote.remote_regions;
    // The handle is 14 wide and ends where the panel starts. It is 72 high around the panel's
    // middle, (106 + 892) / 2 = 499, so it runs from 463 to 535.
    EXPECT_EQ(r.handle, (Rect { 1186, 463, 1200, 535 }));
    // The docked panel is 232 wide and keeps 8 from the window's right and bottom edges.
    EXPECT_EQ(r.panel, (Rect { 1200, T, 1432, 892 }));
    EXPECT_EQ(r.title, (Rect { 1200, T, 1432, T + 46 }));
    EXPECT_TRUE(has_text(canvas, "\u203a"));
    EXPECT_TRUE(has_text(canvas, "\u2197")); // docked: the float button
    // Ten digits, two page keys, five Fastext, three stepper, three toggles, dock and close.
    EXPECT_EQ(r.buttons.size(), 25U);
    const remote::Button* red = find_button(browser, ButtonKind::PageControl, 0, 0);
    ASSERT_NE(red, nullptr);
    // The keys have 12 free on both sides, leaving 208. Four keys with three gaps of 6 are (208 -
    // 18) / 4 = 47.5 wide.
    EXPECT_EQ(red->rect, (Rect { 1212, 438, 1259.5, 470 }));
    const remote::Button* zero = find_button(browser, ButtonKind::Digit);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->code, U'0');
    EXPECT_EQ(zero->rect.y0, T + 104 + 138);
    const auto clips = canvas.of<call::PushClip>();
    ASSERT_EQ(clips.size(), 1U);
    EXPECT_EQ(clips[0].rect, r.panel);
    // Each clip has to be taken off again, or whatever is drawn after the remote would be cut to
    // the panel.
    EXPECT_EQ(canvas.of<call::PopClip>().size(), 1U);
}

TEST(DrawRemote, ClosedShowsOnlyTheHandleThatSlidesInWhenOpened)
{
    Browser browser = with_remote(Mode::Hidden);
    RecordingCanvas canvas;
    draw_remote(browser, canvas, 1000, T, W, H);
    // Closed, the handle lies against the window's right edge, and no panel or button area is
    // recorded that could take a press.
    EXPECT_EQ(browser.remote.remote_regions.handle.x1, W);
    EXPECT_EQ(browser.remote.remote_regions.panel, Rect {});
    EXPECT_TRUE(browser.remote.remote_regions.buttons.empty());
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "\u2039");

    // Opening starts a slide at 2000. At 2100 the handle is between its two ends, and by 2200 it
    // has arrived at W - 240.
    browser.toggle_remote(2000);
    RecordingCanvas half;
    draw_remote(browser, half, 2100, T, W, H);
    EXPECT_LT(browser.remote.remote_regions.handle.x1, W);
    EXPECT_GT(browser.remote.remote_regions.handle.x1, W - 240);
    // Handle and panel move together, so they touch at each moment of the slide.
    EXPECT_EQ(browser.remote.remote_regions.panel.x0, browser.remote.remote_regions.handle.x1);
    RecordingCanvas done;
    draw_remote(browser, done, 2200, T, W, H);
    EXPECT_EQ(browser.remote.remote_regions.handle.x1, W - 240);
}

TEST(DrawRemote, FloatingPanelStaysInsideTheWindow)
{
    struct Case {
        const char* what;
        std::uint16_t x, y;
        double height;
        Rect panel;
    };
    // The panel is 232 x 502 when there is room. The right limit is 1440 - 8 - 232 = 1200, and the
    // lowest start is 892 - 502 = 390. In the window 400 high only 106 to 392 is left, so the
    // panel is cut to 286.
    for (const Case& c : {
             Case { "past the right edge", 5000, 200, 900, Rect { 1200, 200, 1432, 702 } },
             Case { "short window", 100, 0, 400, Rect { 100, T, 332, 392 } },
             Case { "past the bottom", 100, 800, 900, Rect { 100, 390, 332, 892 } },
             Case { "left of the edge", 0, 300, 900, Rect { 8, 300, 240, 802 } },
         }) {
        Browser browser = with_remote(Mode::Floating, c.x, c.y);
        RecordingCanvas canvas;
        draw_remote(browser, canvas, 1000, T, W, c.height);
        EXPECT_EQ(browser.remote.remote_regions.panel, c.panel) << c.what;
        // A floating remote has no handle, and the area of one must not be left behind.
        EXPECT_EQ(browser.remote.remote_regions.handle, Rect {}) << c.what;
        EXPECT_TRUE(has_text(canvas, "\u21e5")) << c.what;
    }
    // Being dragged, it follows the pointer.
    Browser browser = with_remote(Mode::Floating, 100, 200);
    // The last two numbers are the corner during the drag. They take the place of the stored 100
    // and 200, which stay unchanged until then.
    browser.remote.remote_drag = remote::Drag { 5, 5, true, 300, 250 };
    RecordingCanvas canvas;
    draw_remote(browser, canvas, 1000, T, W, H);
    EXPECT_EQ(browser.remote.remote_regions.panel.x0, 300);
    EXPECT_EQ(browser.remote.remote_regions.panel.y0, 250);
}

TEST(DrawRemote, MissingLinksStayDarkInTheirFramesAndOneSubpageDimsTheStepper)
{
    Browser browser = with_remote(Mode::Docked);
    // The 1 is the number of sub-pages. In 0b00101 the bits 0 and 2 are set, so the first and
    // third coloured keys have a link, while the second, the fourth and Index have none. The 0x04
    // turns on the toggle with number 2.
    make_live(browser, 0x100, PageControls { std::nullopt, 1, std::nullopt, 0b00101, 0x04, 0 });
    RecordingCanvas canvas;
    draw_remote(browser, canvas, 1000, T, W, H);
    const auto fills = canvas.of<call::Fill>();
    // The radius of 6 tells a key's body from the frame pieces drawn around the same place. The
    // colour returned at the end is one that no check expects, so a missing body makes the test
    // fail.
    const auto body_of = [&](Rect rect) {
        for (const call::Fill& f : fills)
            if (f.rect == rect && f.radius == 6) return f.colour;
        return rgb(0x123456);
    };
    const double fw = 47.5;
    EXPECT_EQ(body_of(Rect { 1212, 438, 1212 + fw, 470 }), rgb(0xFF2222));
    // The pitch is 47.5 + 6 = 53.5, so the green key starts at 1265.5. It has no link and its body
    // stays dark, but the frame still tells which key it is.
    EXPECT_EQ(body_of(Rect { 1212 + fw + 6, 438, 1212 + 2 * fw + 6, 470 }), rgb(0x0C0C10));
    EXPECT_EQ(body_of(Rect { 1212 + 2 * (fw + 6), 438, 1212 + 3 * fw + 12, 470 }), rgb(0xFFF022));
    // The green key's 2-px frame in green.
    EXPECT_TRUE(std::ranges::any_of(fills, [&](const call::Fill& f) {
        return f.rect == Rect { 1212 + fw + 6, 438, 1212 + 2 * fw + 6, 440 } && f.colour == rgb(0x22E822);
    }));
    EXPECT_TRUE(has_text(canvas, "Index", rgb(0x5C6068)));
    EXPECT_TRUE(has_text(canvas, "Sub-pages", rgb(0x5C6068)));
    // The docked handle shows the opposite arrow, so this one can only be the stepper's. With a
    // single sub-page there is nowhere to step.
    EXPECT_TRUE(has_text(canvas, "\u2039", rgb(0x5C6068)));
    // Hold is on: its key is accented; reveal and mix are not.
    const remote::Button* hold = find_button(browser, ButtonKind::PageControl, 2, 0);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(body_of(hold->rect), rgb(0x1A3CFF));
    EXPECT_EQ(body_of(find_button(browser, ButtonKind::PageControl, 1, 0)->rect), rgb(0x0C0C10));
    EXPECT_TRUE(has_text(canvas, "Hold", WHITE));
}

TEST(DrawRemote, EightRotatingSubpagesLightTheStepperAndIndex)
{
    Browser browser = with_remote(Mode::Docked);
    make_live(browser, 0x100, PageControls { std::nullopt, 8, std::nullopt, 0b11111, 0, 0 });
    RecordingCanvas canvas;
    draw_remote(browser, canvas, 1000, T, W, H);
    // The count is followed by the turning arrow, and with more than one sub-page the stepper is
    // lit.
    EXPECT_TRUE(has_text(canvas, "8 \u21bb", WHITE));
    EXPECT_TRUE(has_text(canvas, "Index", WHITE));
    EXPECT_TRUE(has_text(canvas, "\u203a", WHITE));

    // The same controls for another page than the zoomed one: nothing lit.
    browser.wall_map.wall.zoomed_key = PageKey { 0, 0x200 };
    RecordingCanvas other;
    draw_remote(browser, other, 1000, T, W, H);
    EXPECT_TRUE(has_text(other, "P---"));
    EXPECT_TRUE(has_text(other, "Index", rgb(0x5C6068)));
}

// Presses through the whole window and the pointer.
struct Window {
    Browser browser = with_remote(Mode::Docked);
    RecordingCanvas canvas;

    void draw(std::uint64_t now = 1000) { draw_browser(browser, canvas, now, W, H); }
    // Presses the middle of an area. The rectangle is taken as a copy, so it stays valid even if
    // the press changes the recorded areas. Outputs of the pointer move are dropped before the
    // press.
    std::uint8_t press_on(Rect rect, std::uint64_t now = 1000)
    {
        const double x = (rect.x0 + rect.x1) / 2;
        const double y = (rect.y0 + rect.y1) / 2;
        browser.pointer_moved(now, x, y);
        browser.outputs.clear();
        return browser.pointer_pressed(canvas, 0, now);
    }
};

TEST(DrawRemote, PressesActOnWhatWasDrawn)
{
    Window window;
    make_live(window.browser, 0x100, PageControls { std::nullopt, 8, std::nullopt, 0b11111, 0, 0 });
    window.draw();
    // The button is copied out of the record, because the areas may change after the press.
    const remote::Button red = *find_button(window.browser, ButtonKind::PageControl, 0, 0);
    window.press_on(red.rect);
    ASSERT_EQ(window.browser.outputs.size(), 1U);
    EXPECT_EQ(window.browser.outputs[0], (Output { Output::PageControl { { output::PageControl::Fastext { 0 } } } }));

    // The dock button floats the remote at its corner.
    const remote::Button dock = *find_button(window.browser, ButtonKind::DockOrFloat);
    window.press_on(dock.rect);
    ASSERT_EQ(window.browser.outputs.size(), 1U);
    // The corner sent is that of the docked panel, 1200 and 106, so the remote starts to float
    // exactly where it was docked.
    EXPECT_EQ(window.browser.outputs[0],
        (Output { Output::SettingChange { { output::SettingChange::Remote { 2, 1200, 106 } } } }));
}

} // namespace

} // namespace draw_remote_test
} // namespace interface_core::browser::draw
