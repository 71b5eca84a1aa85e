/*
 * Checks what a pointer press does to the browser's chrome: the address field, the toolbar
 * buttons, the tabs, the bookmarks bar and the empty strip. A helper window draws the chrome
 * through a recording canvas, which records where each control lies, and then moves the pointer
 * and presses at a point. Presses are matched against the last recorded areas, so a test has to
 * draw again after a change that moves or adds controls. The result of a press is 1 when the
 * chrome takes it and 0 when it is left to the page or the window, and the queued outputs tell
 * what was asked for.
 */
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/browser/draw/tab_strip.hpp"
#include "interface_core/browser/draw/toolbar.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser::draw {
namespace draw_press_test {
namespace {

using model_support::out;
using testing::RecordingCanvas;
constexpr double W = 1440;

// A window with two tabs whose chrome was drawn, and the outputs of the
// press itself (pointer moves report what they point at first).
struct Window {
    RecordingCanvas canvas;
    Browser browser = Browser::create(true, 0);

    Window()
    {
        // Two rows with default values are enough here: they give a first tab to press and put the
        // new tab button after them.
        browser.set_tabs(0, std::vector<TabRow>(2));
        browser.strip.address = "abc";
        // The window's own area is set by hand, because only the chrome is drawn here and not the
        // whole window.
        browser.regions.window = Rect { 0, 0, W, 900 };
        draw();
    }
    void draw()
    {
        // The old areas go first, so that a control which is no longer drawn does not keep a place
        // that can be pressed.
        browser.regions.clear();
        draw_toolbar(browser, canvas, W);
        draw_bookmarks_bar(browser, canvas, W);
        draw_tab_strip(browser, canvas, W);
        draw_tab_overlays(browser, canvas, W, 900);
    }
    // Moves the pointer and then presses, in that order, since the press acts on the last known
    // position. A nonzero extend stands for a held Shift. The outputs are cleared between the two
    // steps, so that callers see only what the press queued.
    std::uint8_t press(double x, double y, std::uint8_t extend = 0, std::uint64_t now_ms = 1000)
    {
        browser.pointer_moved(now_ms, x, y);
        browser.outputs.clear();
        return browser.pointer_pressed(canvas, extend, now_ms);
    }
};

TEST(PointerPressed, AddressFieldStartsEditingThenPlacesTheCaret)
{
    Window window;
    // This press only opens the editor. The caret goes to the end, 3, and the anchor to 0,
    // wherever in the field the press was.
    EXPECT_EQ(window.press(600, 70), 1);
    EXPECT_TRUE(window.browser.address_field.editing);
    EXPECT_EQ(window.browser.outputs, (std::vector<Output> { out(Output::Editing { true }) }));
    // Not placed by that press: editing starts with everything selected.
    EXPECT_EQ(window.browser.address_field.address.caret, 3U);
    EXPECT_EQ(window.browser.address_field.address.anchor, 0U);

    // The area of the text is recorded only by a drawing made while editing, so this is needed
    // before x0 can be read.
    window.draw();
    const double x0 = window.browser.regions.address_text.x0;
    struct Case {
        double x;
        std::size_t caret;
    };
    // "abc" at 10 per character: exactly midway goes to the left boundary.
    for (const Case c : { Case { x0 + 15, 1 }, Case { x0 + 15.01, 2 }, Case { x0 + 4, 0 }, Case { x0 - 30, 0 },
             Case { x0 + 400, 3 } }) {
        EXPECT_EQ(window.press(c.x, 70), 1) << c.x;
        EXPECT_EQ(window.browser.address_field.address.caret, c.caret) << c.x;
        EXPECT_EQ(window.browser.address_field.address.anchor, c.caret) << c.x;
        // Editing is already on, so moving the caret is not reported again.
        EXPECT_TRUE(window.browser.outputs.empty());
    }
    // Shift extends the selection from the anchor.
    EXPECT_EQ(window.press(x0 + 21, 70, 1), 1);
    EXPECT_EQ(window.browser.address_field.address.caret, 2U);
    EXPECT_EQ(window.browser.address_field.address.anchor, 3U);

    // The scroll counts: the text starts that far left of the area.
    window.browser.address_field.address_scroll = 20;
    // One pixel into the area plus the scroll of 20 is 21 into the text, so the caret lands at 2
    // and not at 0.
    EXPECT_EQ(window.press(x0 + 1, 70), 1);
    EXPECT_EQ(window.browser.address_field.address.caret, 2U);

    // A press anywhere else ends editing.
    EXPECT_EQ(window.press(W - 100, 20), 0);
    EXPECT_FALSE(window.browser.address_field.editing);
}

TEST(PointerPressed, EmptyAddressPutsTheCaretAtZero)
{
    Window window;
    window.browser.strip.address.clear();
    window.press(600, 70);
    window.draw();
    // With no characters there is one possible place for the caret, however far right the press
    // is.
    for (const double x : { 300.0, 700.0, 1200.0 }) {
        EXPECT_EQ(window.press(x, 70), 1);
        EXPECT_EQ(window.browser.address_field.address.caret, 0U);
    }
}

TEST(PointerPressed, BackAndForwardHoldOnlyWhenAvailable)
{
    Window window;
    const pointer::StepPress before = window.browser.step_press;
    // No step is available yet. The button still takes the press, so it does not fall through to
    // the page, but no hold is started.
    EXPECT_EQ(window.press(30, 70), 1);
    EXPECT_EQ(window.browser.step_press, before);
    EXPECT_TRUE(window.browser.outputs.empty());

    window.browser.strip.flags = STRIP_CAN_GO_FORWARD;
    EXPECT_EQ(window.press(70, 70, 0, 5000), 1);
    // The hold keeps the button and the time of the press. No output is queued at this point,
    // because the press alone does not step.
    EXPECT_EQ(window.browser.step_press, (pointer::StepPress { pointer::StepButton::Forward, 5000, false }));
    EXPECT_TRUE(window.browser.outputs.empty());
}

TEST(PointerPressed, ChromeButtonsQueueTheirOutputs)
{
    Window window;
    struct Case {
        double x;
        double y;
        Output output;
    };
    const double star = W - 172 - 22;
    // The place of this button depends on the tabs before it, so it is read from the recorded
    // areas and not written as a number.
    const double new_tab = window.browser.regions.new_tab.x0 + 5;
    const Case cases[] = {
        { new_tab, 20, out(Output::NewTab {}) },
        { 110, 70, out(Output::Reload {}) },
        { 150, 70, out(Output::Home {}) },
        { star, 70, out(Output::StarPressed {}) },
        { W - 80, 70, out(Output::MuteAll { true }) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window.press(c.x, c.y), 1) << c.x;
        EXPECT_EQ(window.browser.outputs, std::vector<Output> { c.output }) << c.x;
    }
    // Every tab muted: the button unmutes.
    for (TabRow& row : window.browser.tab_strip.tabs)
        row.flags = TAB_MUTED;
    window.press(W - 80, 70);
    EXPECT_EQ(window.browser.outputs, std::vector<Output> { out(Output::MuteAll { false }) });

    // Settings opens its panel, and closes it again; the menu button opens the menu.
    EXPECT_EQ(window.press(W - 130, 70), 1);
    // The panel belongs to the browser's own state, so opening it queues nothing for the outside.
    EXPECT_TRUE(window.browser.outputs.empty());
    EXPECT_TRUE(window.browser.settings_panel.settings_open);
    EXPECT_EQ(window.press(W - 130, 70), 1);
    EXPECT_FALSE(window.browser.settings_panel.settings_open);
    EXPECT_EQ(window.press(W - 30, 70), 1);
    EXPECT_TRUE(window.browser.menus.menu_open);
}

TEST(PointerPressed, EmptyStripDragsTheWindow)
{
    Window window;
    // The press gives 0 although it queues a window drag: the chrome asks for the action but does
    // not keep the press.
    EXPECT_EQ(window.press(W - 100, 20), 0);
    EXPECT_EQ(window.browser.outputs,
        std::vector<Output> { out(Output::Window { output::WindowAction::Drag }) });

    // Without the window's own buttons their place is strip too; with them
    // each queues its action.
    EXPECT_EQ(window.press(W - 30, 20), 0);
    window.browser.own_window_buttons = true;
    // The buttons can be pressed only once their areas are recorded, so setting the flag is not
    // enough without a new drawing.
    window.draw();
    struct Case {
        double x;
        output::WindowAction action;
    };
    for (const Case c : { Case { W - 30, output::WindowAction::Close }, Case { W - 80, output::WindowAction::Maximise },
             Case { W - 130, output::WindowAction::Minimise } }) {
        EXPECT_EQ(window.press(c.x, 20), 1);
        EXPECT_EQ(window.browser.outputs, std::vector<Output> { out(Output::Window { c.action }) });
    }
}

TEST(PointerPressed, TabsAndBarGoThroughTheModel)
{
    Window window;
    EXPECT_EQ(window.press(100, 20), 1);
    EXPECT_EQ(window.browser.outputs, std::vector<Output> { out(Output::SelectTab { 0 }) });
    EXPECT_EQ(window.browser.tab_strip.tab_press.phase, pointer::TabPhase::Pressed);

    bookmarks_bar::Bar bar;
    bar.shown = true;
    bar.entries = { { 9, false, "News", {}, {} } };
    window.browser.set_bar(bar);
    // The bar had no entries when the window was first drawn, so it must be drawn again before an
    // entry can be hit.
    window.draw();
    EXPECT_EQ(window.press(20, 110), 1);
    ASSERT_EQ(window.browser.outputs.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<Output::BarRequest>(window.browser.outputs[0].value));
}

TEST(PointerPressed, FullScreenWithHiddenChromeGoesToThePage)
{
    Window window;
    // This value is optional in effect: holding 0 already counts as full screen.
    window.browser.screen.full_screen = 0;
    // The chrome is hidden: a press on the Reload button's place is the page's.
    EXPECT_EQ(window.press(110, 70), 0);
    EXPECT_TRUE(window.browser.outputs.empty());
    // Revealed, the chrome takes it; below the chrome the page does.
    window.browser.screen.shortcut_reveal = true;
    // The reveal lasts until this time, and the presses here come at 1000, well before it.
    window.browser.screen.shortcut_until = 10000;
    EXPECT_EQ(window.press(110, 70), 1);
    EXPECT_EQ(window.browser.outputs, std::vector<Output> { out(Output::Reload {}) });
    // Puts a button's area below the revealed chrome on purpose. The press there must still go to
    // the page, which shows that the chrome's height is checked before the recorded areas.
    window.browser.regions.home = Rect { 0, 100, 50, 120 };
    EXPECT_EQ(window.press(10, 110), 0);
    EXPECT_TRUE(window.browser.outputs.empty());
}

} // namespace

} // namespace draw_press_test
} // namespace interface_core::browser::draw
