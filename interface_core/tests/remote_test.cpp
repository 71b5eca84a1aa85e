/*
 * Tests the on-screen remote control through the browser object: hiding, docking, floating,
 * dragging, its buttons, its tips and its menu item. Nothing is drawn here, so the tests write the
 * hit regions by hand and then send presses, keys or messages at chosen times. What the user does
 * changes remote_place and queues an Output, while a place handed to set_remote changes the state
 * without queuing one. drain takes the queued outputs, so a test that compares them first drains
 * what its setup left behind. Time is passed in as a plain number, which makes the animation steps
 * exact.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace remote_test {
namespace {

using model_support::drain;
using model_support::out;
using remote::Button;
using remote::ButtonKind;
using remote::Mode;
using remote::Place;
using S = output::SettingChange;

// Builds the output expected when the user moves or switches the remote. The mode travels as its
// underlying number, next to the position.
Output placed(Place place)
{
    return Output { Output::SettingChange { S { S::Remote { std::to_underlying(place.mode), place.x, place.y } } } };
}

// A remote drawn docked at the right of a 1440-pixel window: its handle,
// panel, title bar and a few buttons.
Browser docked_remote()
{
    Browser browser = Browser::create(true, 0);
    browser.set_remote(Place { 300, 200, Mode::Docked }, 0);
    // Stopping the dock animation by hand gives a remote at rest, so the tests that start here
    // don't depend on how far the opening has run.
    browser.remote.remote_dock.running = false;
    remote::RemoteRegions& r = browser.remote.remote_regions;
    r.handle = { 1186, 400, 1200, 472 };
    r.panel = { 1200.7, 106.2, 1432.7, 892 };
    r.title = { 1200.7, 106.2, 1432.7, 152.2 };
    // Tests pick these buttons by index, for example 8 for DockOrFloat and 9 for PutAway.
    // Inserting one in the middle would make them press something else.
    r.buttons = {
        Button { { 1212, 210, 1276, 250 }, ButtonKind::Digit, 0, 0, '1' },
        Button { { 1212, 400, 1315, 432 }, ButtonKind::PageBefore },
        Button { { 1321, 400, 1424, 432 }, ButtonKind::NextPage },
        Button { { 1212, 444, 1260, 476 }, ButtonKind::PageControl, 0, 2, 0 },
        Button { { 1212, 482, 1424, 514 }, ButtonKind::PageControl, 0, 4, 0 },
        Button { { 1212, 526, 1244, 558 }, ButtonKind::PageControl, 4, 1, 0 },
        Button { { 1250, 526, 1380, 558 }, ButtonKind::Latest },
        Button { { 1212, 564, 1276, 596 }, ButtonKind::PageControl, 1, 0, 0 },
        Button { { 1354, 120, 1384, 150 }, ButtonKind::DockOrFloat },
        Button { { 1390, 120, 1420, 150 }, ButtonKind::PutAway },
    };
    drain(browser);
    return browser;
}

// Presses the centre of the rectangle, so DockOrFloat at 1354..1384 by 120..150 is hit at (1369,
// 135). The result tells whether the remote used the press.
bool press(Browser& browser, const Button& button, std::uint64_t now = 1000)
{
    return browser.remote_press(now, (button.rect.x0 + button.rect.x1) / 2, (button.rect.y0 + button.rect.y1) / 2);
}

TEST(Remote, ToggleHidesAndDocksKeepingThePosition)
{
    Browser browser = Browser::create(true, 0);
    browser.set_remote(Place { 40, 50, Mode::Floating }, 0);
    EXPECT_TRUE(drain(browser).empty());
    browser.toggle_remote(1000);
    EXPECT_EQ(browser.remote.remote_place, (Place { 40, 50, Mode::Hidden }));
    EXPECT_EQ(drain(browser), std::vector<Output> { placed({ 40, 50, Mode::Hidden }) });
    // From Hidden the toggle goes to Docked, although the remote was floating before it was
    // hidden. The position 40, 50 is carried along unchanged.
    browser.key(Key::typed("R"), COMMAND | SHIFT, 2000);
    EXPECT_EQ(browser.remote.remote_place, (Place { 40, 50, Mode::Docked }));
    EXPECT_EQ(drain(browser), std::vector<Output> { placed({ 40, 50, Mode::Docked }) });
    // Without Shift the key reloads.
    browser.key(Key::typed("r"), COMMAND, 3000);
    EXPECT_EQ(drain(browser), std::vector<Output> { out(Output::Reload {}) });
}

TEST(Remote, TheCoreMessageChangesOnlyWhatDiffers)
{
    Browser browser = Browser::create(true, 0);
    browser.set_remote(Place { 0, 0, Mode::Docked }, 1000);
    const remote::Dock started = browser.remote.remote_dock;
    EXPECT_TRUE(started.running);
    EXPECT_EQ(started.start, 1000U);
    // Repeating the same place at 1100 must leave the animation's start at 1000. Otherwise a
    // repeated message would make the remote slide in again.
    browser.set_remote(Place { 0, 0, Mode::Docked }, 1100);
    EXPECT_EQ(browser.remote.remote_dock, started);

    // While the remote is dragged the message waits for the drop.
    browser.remote.remote_drag = remote::Drag {};
    browser.set_remote(Place { 0, 0, Mode::Hidden }, 1150);
    EXPECT_EQ(browser.remote.remote_place.mode, Mode::Docked);
    EXPECT_EQ(browser.remote.remote_dock, started);
    EXPECT_TRUE(drain(browser).empty());
}

// Docking widens the column from 0 to 240 over 200 time units along the EASE curve, so after a
// toggle at 1000 the time 1100 means progress 0.5. While it moves frame_interval returns 16, and
// at rest it returns nullopt.
TEST(Remote, DockedWidthFollowsTheAnimation)
{
    Browser browser = Browser::create(true, 0);
    EXPECT_EQ(browser.remote_docked_width(0), 0.0);
    EXPECT_EQ(browser.frame_interval(0), std::nullopt);
    browser.toggle_remote(1000);
    EXPECT_DOUBLE_EQ(browser.remote_docked_width(1000), 0.0);
    EXPECT_DOUBLE_EQ(browser.remote_docked_width(1100), 240.0 * tween::EASE.at(0.5F));
    EXPECT_DOUBLE_EQ(browser.remote_docked_width(1200), 240.0);
    EXPECT_EQ(browser.frame_interval(1100), 16U);
    // The animation ends once it has run, and the window goes idle.
    EXPECT_FALSE(browser.settle(1199));
    // The full 200 units have passed at 1200, one more than at 1199, so settle returns true and
    // clears the running flag.
    EXPECT_TRUE(browser.settle(1200));
    EXPECT_FALSE(browser.remote.remote_dock.running);
    EXPECT_EQ(browser.frame_interval(1200), std::nullopt);
    EXPECT_EQ(browser.remote_docked_width(5000), 240.0);

    // Hiding halfway starts from the width shown at that moment.
    browser.toggle_remote(2000);
    // This toggle reverses the hiding that began at 2000. At 2100 the width has shrunk to 240 * (1
    // - EASE(0.5)), and the new animation runs from there to 240 over another 200 units, so the
    // column doesn't jump.
    browser.toggle_remote(2100);
    const double halfway = 240.0 * (1.0 - tween::EASE.at(0.5F));
    EXPECT_NEAR(browser.remote_docked_width(2100), halfway, 1e-3);
    EXPECT_NEAR(browser.remote_docked_width(2200), halfway + (240.0 - halfway) * tween::EASE.at(0.5F), 1e-3);

    // Reading the width must not touch the heap. The 300 reads cover the animation up to 2300 and
    // the resting width after it.
    const std::size_t before = brimtal_base::testing::allocation_count();
    double sum = 0;
    for (std::uint64_t t = 2100; t < 2400; ++t)
        sum += browser.remote_docked_width(t);
    EXPECT_GT(sum, 0);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(Remote, DockOrFloatTakesThePanelsCorner)
{
    Browser browser = docked_remote();
    // This is a copy, so the same button can be pressed again after the mode has changed.
    const Button dock = browser.remote.remote_regions.buttons[8];
    EXPECT_TRUE(press(browser, dock));
    // The panel's corner 1200.7, 106.2 loses its fractions and becomes 1200, 106.
    EXPECT_EQ(browser.remote.remote_place, (Place { 1200, 106, Mode::Floating }));
    EXPECT_EQ(drain(browser), std::vector<Output> { placed({ 1200, 106, Mode::Floating }) });
    // The button's centre also lies inside the title bar, which drags a floating remote. The
    // button has to win, so the press docks the remote.
    EXPECT_TRUE(press(browser, dock));
    EXPECT_EQ(drain(browser), std::vector<Output> { placed({ 1200, 106, Mode::Docked }) });

    // A corner outside the allowed range is clamped on each axis: x 20000 becomes 16384 and y -5
    // becomes 0. The buttons move along so that they still lie on the panel.
    browser.remote.remote_regions.panel = { 20'000, -5, 20'232, 500 };
    browser.remote.remote_regions.buttons[8].rect = { 20'100, 10, 20'130, 40 };
    browser.remote.remote_regions.buttons[9].rect = { 20'140, 10, 20'170, 40 };
    EXPECT_TRUE(press(browser, browser.remote.remote_regions.buttons[8]));
    EXPECT_EQ(browser.remote.remote_place, (Place { 16'384, 0, Mode::Floating }));

    // Putting the remote away changes the mode and keeps the clamped position.
    EXPECT_TRUE(press(browser, browser.remote.remote_regions.buttons[9]));
    EXPECT_EQ(browser.remote.remote_place, (Place { 16'384, 0, Mode::Hidden }));
}

TEST(Remote, ButtonsActOnThePage)
{
    Browser browser = docked_remote();
    const auto& buttons = browser.remote.remote_regions.buttons;
    struct Case {
        std::size_t button;
        Output output;
    };
    // Each index refers to the list in docked_remote. Buttons 3 and 4 carry the Fastext link
    // number in their second value, 2 and 4, and that number comes out in the output.
    const Case cases[] = {
        { 3, out(Output::PageControl { { output::PageControl::Fastext { 2 } } }) },
        { 4, out(Output::PageControl { { output::PageControl::Fastext { 4 } } }) },
        { 5, out(Output::PageControl { { output::PageControl::Step { true } } }) },
        { 6, out(Output::PageControl { { output::PageControl::Latest {} } }) },
        { 7, out(Output::PageControl { { output::PageControl::Reveal {} } }) },
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(press(browser, buttons[c.button]));
        EXPECT_EQ(drain(browser), std::vector<Output> { c.output }) << c.button;
    }
    // A digit ends address editing first, then joins the typed number.
    browser.start_editing();
    drain(browser);
    EXPECT_TRUE(press(browser, buttons[0]));
    EXPECT_FALSE(browser.address_field.editing);
    EXPECT_EQ(drain(browser), std::vector<Output> { out(Output::Editing { false }) });
    EXPECT_EQ(browser.typed_number, "1");

    // Anywhere else on the panel is used; off it, the press goes on.
    EXPECT_TRUE(browser.remote_press(1000, 1300, 800));
    // The panel starts at x 1200.7, so 1300 is on it and 1100 is not. A false result lets the
    // caller offer the press to whatever lies below.
    EXPECT_FALSE(browser.remote_press(1000, 1100, 800));
    EXPECT_TRUE(drain(browser).empty());
    // The handle hides the docked remote.
    EXPECT_TRUE(browser.remote_press(1000, 1190, 430));
    EXPECT_EQ(browser.remote.remote_place.mode, Mode::Hidden);
}

TEST(Remote, AFloatingRemoteIsDraggedAndDropped)
{
    Browser browser = docked_remote();
    // The title bar of a docked remote does not drag it.
    EXPECT_TRUE(browser.remote_press(1000, 1250, 120));
    EXPECT_FALSE(browser.remote.remote_drag);
    // Floating is set through the message path, so nothing is queued and the final drain shows the
    // drop alone.
    browser.set_remote(Place { 1200, 106, Mode::Floating }, 1000);

    // press_overlays takes no position and uses the last pointer position, so the pointer must be
    // moved first. It takes hold 50 right of and 14 below the panel's corner.
    browser.pointer_moved(1000, 1250.7, 120.2);
    EXPECT_EQ(browser.press_overlays(0, 1000), Handled::Used);
    ASSERT_TRUE(browser.remote.remote_drag);
    EXPECT_TRUE(browser.pointer_moved(1010, 650.7, 320.2));
    // The grip offset stays fixed during the drag: 650.7 - 50 gives 600.7 and 320.2 - 14 gives
    // 306.2. remote_place keeps the old corner until the drop.
    EXPECT_EQ(browser.remote_position(), (geometry::Point { 600.7, 306.2 }));
    // A Remote message during the drag changes nothing.
    browser.set_remote(Place { 5, 5, Mode::Docked }, 1020);
    EXPECT_EQ(browser.remote.remote_place, (Place { 1200, 106, Mode::Floating }));

    // The drop keeps the corner the last frame drew, within the wire's range.
    browser.remote.remote_regions.panel = { 18'000.5, 320.9, 18'232.5, 800 };
    browser.pointer_released(1030);
    EXPECT_FALSE(browser.remote.remote_drag);
    // x 18000.5 is clamped to 16384 and y 320.9 is cut to 320. The corner comes from the panel's
    // region and not from the pointer.
    EXPECT_EQ(browser.remote.remote_place, (Place { 16'384, 320, Mode::Floating }));
    EXPECT_EQ(drain(browser), std::vector<Output> { placed({ 16'384, 320, Mode::Floating }) });
}

TEST(Remote, MenuItemAndTipsNameTheRemote)
{
    Browser browser = docked_remote();
    browser.remote_tips(browser.tips);
    // Gives an empty string where no tip covers the point, so a missing tip can be compared like
    // any other text.
    const auto text_at = [&](double x, double y) {
        const tips::Tip* tip = browser.tips.at(x, y);
        return tip ? tip->text : std::string();
    };
    EXPECT_EQ(text_at(1190, 430), "Put the remote control away (Ctrl+Shift+R)");
    EXPECT_EQ(text_at(1230, 460), "The page's yellow link (y, or F3)");
    EXPECT_EQ(text_at(1300, 500), "The page's Index link (i)");
    EXPECT_EQ(text_at(1230, 540), "The next sub-page (Right)");
    EXPECT_EQ(text_at(1360, 130), "Float the remote over the page");
    EXPECT_EQ(text_at(1230, 230), ""); // digits have none
    EXPECT_EQ(text_at(1250, 120), ""); // the title drags only a floating remote

    browser.set_remote(Place { 1200, 106, Mode::Floating }, 0);
    // The tips depend on the mode, so they are cleared and gathered again. Without this the docked
    // remote's tips would still be in the list.
    browser.tips.clear();
    browser.remote_tips(browser.tips);
    EXPECT_EQ(text_at(1250, 120), "Drag to move the remote");
    // This point is on the title bar too, yet the drag tip does not reach it.
    EXPECT_EQ(text_at(1330, 120), "");
    EXPECT_EQ(text_at(1360, 130), "Dock the remote at the right");
}

TEST(Remote, SubpageWords)
{
    page_controls::Controls state;
    EXPECT_EQ(remote::draw::subpage_words(state, false), "Sub-pages");
    state.subpage_count = 5;
    // chosen counts from zero, so 2 of 5 sub-pages reads as 3/5. With none chosen the count stands
    // alone before the arrow.
    state.chosen = 2;
    EXPECT_EQ(remote::draw::subpage_words(state, true), "3/5");
    state.chosen.reset();
    EXPECT_EQ(remote::draw::subpage_words(state, true), "5 ↻");
}

} // namespace

} // namespace remote_test
} // namespace interface_core::browser

namespace interface_core::browser {
namespace remote_test {
namespace {

TEST(Remote, MenuItemsOpenTheRemoteAndTheSettings)
{
    Browser browser = Browser::create(true, 0);
    browser.overlays.menu_items = { { menu::Item::RemoteControl, { 1200, 80, 1430, 100 } },
        { menu::Item::Settings, { 1200, 100, 1430, 120 } } };
    // Opens the menu and presses at the given height. The items meet at y 100, so 90 hits the
    // remote's item and 110 the settings item.
    const auto choose = [&](double y) {
        browser.menus.menu_open = true;
        browser.pointer_moved(0, 1300, y);
        return browser.press_overlays(0, 500);
    };
    EXPECT_EQ(choose(90), Handled::Used);
    EXPECT_EQ(browser.remote.remote_place.mode, remote::Mode::Docked);
    // No place was set beforehand, so the remote docks with the position 0, 0.
    EXPECT_EQ(drain(browser), std::vector<Output> { placed({ 0, 0, remote::Mode::Docked }) });
    // The settings item opens the panel, and leaves it open.
    choose(110);
    EXPECT_TRUE(browser.settings_panel.settings_open);
    // The item opens the panel and does not toggle it, so a second choice must not close it.
    choose(110);
    EXPECT_TRUE(browser.settings_panel.settings_open);
}

} // namespace

} // namespace remote_test
} // namespace interface_core::browser
