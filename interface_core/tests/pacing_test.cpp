/*
 * Drives a Browser model by hand to check how it paces redrawing and how full screen behaves. The
 * time in milliseconds is passed into the calls that need it, so both sides of a limit can be
 * tried exactly. frame_interval answers how long the next frame may wait, or nothing when the
 * model is at rest; settle then carries out what has fallen due and tells whether anything
 * changed. Tests often write the model's fields directly to reach a state.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace pacing_test {
namespace {

using model_support::drain;
using model_support::out;
using K = Key::Kind;
using interface_types::channel::Channel;

// Channel 1 with pages 100 to 104 and 200 listed, nothing zoomed.
Browser with_pages()
{
    Browser browser = model_support::on_channel_1({ 0, 1, 2, 3, 4, 100 });
    browser.wall_map.wall.max_width = 900;
    browser.wall_map.wall.width = 200;
    browser.wall_map.wall_open = true; // the overview strip shows arrivals and updates
    return browser;
}

TEST(Pacing, IntervalsByWhatMoves)
{
    Browser browser = with_pages();
    EXPECT_EQ(browser.frame_interval(10'000), std::nullopt);

    browser.wall_map.wall.zoom(1, 0x100, 10'000);
    EXPECT_EQ(browser.frame_interval(10'100), 16u);
    EXPECT_EQ(browser.frame_interval(20'000), std::nullopt); // the tween has ended

    // An arrival is paced for 900 ms. At 20,900 it asks for no more frames though it is still in
    // the list; the first settle from then on removes it and returns true, the next finds nothing.
    browser.add_page(1, 0x105, "new", 20'000);
    EXPECT_EQ(browser.frame_interval(20'899), 100u);
    EXPECT_EQ(browser.frame_interval(20'900), std::nullopt);
    EXPECT_FALSE(browser.settle(20'899));
    EXPECT_TRUE(browser.settle(20'900));
    EXPECT_FALSE(browser.settle(20'900));
    EXPECT_TRUE(browser.arrivals.empty());

    // One update feeds three displays that end at different ages, and the fastest still running
    // sets the pace. The glows need 100 ms steps and the label one a second; at 60 s the stamp is
    // spent and settle drops it.
    browser.page_updated(1, 0x102, 30'000); // the shown magazine
    EXPECT_EQ(browser.frame_interval(31'000), 100u); // the map glows
    EXPECT_EQ(browser.frame_interval(32'000), 100u); // the list glows
    EXPECT_EQ(browser.frame_interval(60'000), 1000u); // the label counts
    EXPECT_EQ(browser.frame_interval(90'000), std::nullopt);
    EXPECT_TRUE(browser.settle(90'000));
    EXPECT_TRUE(browser.updates.empty());

    // With the list and the label out of play, the map's own limit can be seen: still glowing at
    // 1,000 ms, done by 1,200.
    browser.page_updated(1, 0x200, 100'000); // another magazine: only the map glows
    EXPECT_EQ(browser.frame_interval(101'000), 100u);
    EXPECT_EQ(browser.frame_interval(101'200), std::nullopt);
    // The stamp still glows at 101,000, so folding the map, and then hiding it, each account alone
    // for the empty answer.
    browser.wall_map.map_folded = true;
    EXPECT_EQ(browser.frame_interval(101'000), std::nullopt);
    browser.wall_map.map_folded = false;
    browser.wall_map.wall_open = false; // hidden: no map to glow
    EXPECT_EQ(browser.frame_interval(101'000), std::nullopt);
    browser.wall_map.wall_open = true;

    TypingState typing;
    typing.page = { 1, 0x100 };
    typing.active = true;
    typing.caret_visible = true;
    browser.set_typing(typing, 102'000);
    EXPECT_EQ(browser.frame_interval(102'000), 530u);
    typing.caret_visible = false;
    browser.set_typing(typing, 102'000);
    EXPECT_EQ(browser.frame_interval(102'000), std::nullopt);
}

TEST(Pacing, ADeadlineDoesNotHoldBackTheFasterPaces)
{
    Browser browser = with_pages();
    browser.tips.hovered = tips::Tip { { 0, 0, 10, 10 }, "tip" };
    browser.tips.hovered_since = 1000;
    EXPECT_EQ(browser.frame_interval(1100), 400u);
    browser.add_page(1, 0x105, "new", 1100);
    EXPECT_EQ(browser.frame_interval(1100), 100u); // not the tooltip's 400
    EXPECT_EQ(browser.frame_interval(1450), 50u);  // the tooltip comes sooner
    // settle has not run, so the tip is still owed, and the wait must not come out as 1,500 minus
    // 1,600.
    EXPECT_EQ(browser.frame_interval(1600), 1u);   // a deadline passed waits 1 ms

    EXPECT_FALSE(browser.settle(1499));
    EXPECT_TRUE(browser.settle(1500));
    EXPECT_TRUE(browser.tips.shown);
    EXPECT_EQ(browser.frame_interval(1500), 100u);
}

TEST(Pacing, BackHeldAsksForItsListOnce)
{
    Browser browser = with_pages();
    // Back counts as held 500 ms after it went down. The test never releases it, so the single
    // output and the empty interval at 1,600 show that the model remembers having asked.
    browser.step_press = StepPress { pointer::StepButton::Back, 1000, false };
    EXPECT_EQ(browser.frame_interval(1100), 400u);
    EXPECT_FALSE(browser.settle(1499));
    EXPECT_TRUE(browser.outputs.empty());
    EXPECT_TRUE(browser.settle(1500));
    EXPECT_FALSE(browser.settle(1600));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::StepList { false }) }));
    EXPECT_EQ(browser.frame_interval(1600), std::nullopt);
}

TEST(Pacing, RestingOnTheTabsOpensTheListOfAllTabs)
{
    Browser browser = with_pages();
    browser.tab_strip.overflow = true;
    browser.tab_strip.tab_rest = RestTimer { true, 1000 };
    EXPECT_EQ(browser.frame_interval(1000), 300u);
    EXPECT_FALSE(browser.settle(1299));
    EXPECT_FALSE(browser.tab_strip.all_tabs_open);
    EXPECT_TRUE(browser.settle(1300));
    EXPECT_TRUE(browser.tab_strip.all_tabs_open);
    EXPECT_FALSE(browser.tab_strip.tab_rest.running);

    // Just closed by its button: resting does not open it again.
    browser.tab_strip.all_tabs_open = false;
    browser.tab_strip.all_tabs_was_open = true;
    browser.tab_strip.tab_rest = RestTimer { true, 2000 };
    // The timer runs, yet it sets no deadline, and settle opens nothing long after the 300 ms. The
    // two must agree, or frames would be asked for with nothing to do.
    EXPECT_EQ(browser.frame_interval(2000), std::nullopt);
    EXPECT_FALSE(browser.settle(3000));
}

TEST(FullScreen, EnteringNeedsAPage)
{
    Browser browser = with_pages();
    // Nothing is selected and no thumbnail has been drawn, so there is no page to show; the
    // refusal leaves the mode and the outputs untouched.
    EXPECT_FALSE(browser.toggle_full_screen(0));
    EXPECT_EQ(browser.screen.full_screen, WINDOWED);
    EXPECT_TRUE(browser.outputs.empty());

    browser.select_slot(2);
    browser.start_editing();
    // Clearing here throws away whatever selecting and editing queued, so the later drain holds
    // just what entering full screen sent.
    browser.outputs.clear();
    browser.suggestions = Suggestions {};
    browser.menus.menu_open = true;
    EXPECT_TRUE(browser.toggle_full_screen(5000));
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x102 }));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { false }) }));
    EXPECT_EQ(browser.screen.full_screen, 0);
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_FALSE(browser.suggestions);
    EXPECT_EQ(browser.screen.entered_at, 5000u);
    EXPECT_EQ(browser.screen.last_move_at, 5000u);

    EXPECT_TRUE(browser.toggle_full_screen(6000));
    EXPECT_EQ(browser.screen.full_screen, WINDOWED);
    EXPECT_EQ(browser.screen.entered_at, 0u);

    // With the bookmarks bar shown, and onto the first drawn thumbnail.
    Browser other = with_pages();
    other.bookmarks_bar.bar_shown = true;
    // Both rectangles are equal and 104 comes first in the list, yet 103 is zoomed: the pick does
    // not follow the list's order.
    other.wall_map.wall.drawn = { { {}, { 1, 0x104 } }, { {}, { 1, 0x103 } } };
    EXPECT_TRUE(other.toggle_full_screen(0));
    EXPECT_EQ(other.screen.full_screen, 1);
    EXPECT_EQ(other.wall_map.wall.zoomed_page(), (PageKey { 1, 0x103 }));
}

TEST(FullScreen, HintPointerAndChrome)
{
    Browser browser = with_pages();
    browser.select_slot(0);
    ASSERT_TRUE(browser.toggle_full_screen(10'000));
    // The flags are hint, pointer hidden and chrome, in that order. Entering at 10,000 starts both
    // clocks: the hint lasts 3 s, and the pointer hides after 2 s without a move.
    EXPECT_EQ(browser.full_screen_shows(12'999), (FullScreenShows { true, true, false }));
    EXPECT_EQ(browser.full_screen_shows(11'999), (FullScreenShows { true, false, false }));
    EXPECT_EQ(browser.full_screen_shows(13'000).hint, false);
    EXPECT_EQ(browser.frame_interval(11'000), 1000u); // the pointer hides at 12,000
    EXPECT_EQ(browser.frame_interval(12'500), 500u);  // then the hint ends at 13,000

    EXPECT_TRUE(browser.settle(12'000));
    EXPECT_EQ(browser.screen.shown_flags, (FullScreenShows { true, true, false }));
    EXPECT_FALSE(browser.settle(12'001));

    // Ctrl+T reveals the chrome for 3 s and goes on.
    EXPECT_TRUE(browser.key(Key::typed("t"), COMMAND, 20'000));
    // Revealed chrome keeps the pointer in view: it is still shown 2,999 ms after the key,
    // although 2 s without a move would hide it, and it hides again when the reveal ends.
    EXPECT_EQ(browser.full_screen_shows(22'999), (FullScreenShows { false, false, true }));
    EXPECT_TRUE(browser.full_screen_shows(23'000).pointer_hidden);
    EXPECT_EQ(browser.frame_interval(21'000), 2000u);
    browser.settle(23'000);
    EXPECT_FALSE(browser.screen.shortcut_reveal);

    // Resting at the top edge reveals it after 500 ms.
    browser.screen.edge_armed = true;
    browser.screen.edge_since = 30'000;
    EXPECT_EQ(browser.frame_interval(30'100), 400u);
    browser.settle(30'499);
    EXPECT_FALSE(browser.screen.revealed);
    EXPECT_TRUE(browser.settle(30'500));
    EXPECT_TRUE(browser.full_screen_shows(30'500).chrome);

    browser.leave_full_screen();
    EXPECT_EQ(browser.screen.full_screen, WINDOWED);
    EXPECT_FALSE(browser.screen.revealed);
    EXPECT_EQ(browser.full_screen_shows(30'500), FullScreenShows {});
    EXPECT_EQ(browser.frame_interval(30'500), std::nullopt);
}

TEST(FullScreen, TheWindowComesBackWhenTheViewChanges)
{
    Browser browser = with_pages();
    EXPECT_FALSE(browser.full_screen_needs_window());
    browser.select_slot(0);
    ASSERT_TRUE(browser.toggle_full_screen(0));
    EXPECT_FALSE(browser.full_screen_needs_window());

    // The answer follows the present state and is not latched: taking the prompt away takes the
    // need away too.
    browser.set_prompt(Prompt { 3, "Leave?", 0 }, 10);
    EXPECT_TRUE(browser.full_screen_needs_window());
    browser.set_prompt(std::nullopt, 20);
    EXPECT_FALSE(browser.full_screen_needs_window());

    browser.bookmarks_bar.bar_shown = true;
    EXPECT_TRUE(browser.full_screen_needs_window());
    browser.bookmarks_bar.bar_shown = false;

    Channel same = browser.channel;
    browser.set_channel(same);
    EXPECT_FALSE(browser.full_screen_needs_window());
    Channel other = Channel::empty();
    other.number = 2;
    browser.set_channel(std::move(other));
    EXPECT_TRUE(browser.full_screen_needs_window());
}

TEST(FullScreen, EscapeLeavesIt)
{
    Browser browser = with_pages();
    browser.select_slot(0);
    ASSERT_TRUE(browser.toggle_full_screen(0));
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 100));
    EXPECT_EQ(browser.screen.full_screen, WINDOWED);
    EXPECT_TRUE(browser.wall_map.wall.zoomed); // a second Escape unzooms
}

TEST(FullScreen, DoublePresses)
{
    struct Case {
        std::uint64_t second_ms;
        double dx;
        double dy;
        bool doubled;
    };
    // The time limit is inclusive: 500 ms doubles, 501 does not. A move of 4 units passes and 5
    // does not; 3 by 2.5 passes although its parts add up to 5.5, so they are not simply summed.
    for (const Case c : { Case { 500, 0, 4, true }, Case { 500, 3, 2.5, true }, Case { 501, 0, 0, false },
             Case { 100, 5, 0, false }, Case { 100, 3, 4.1, false } }) {
        Browser browser = with_pages();
        EXPECT_FALSE(browser.double_press(1000, 100, 100));
        EXPECT_EQ(browser.double_press(1000 + c.second_ms, 100 + c.dx, 100 + c.dy), c.doubled)
            << c.second_ms << " " << c.dx << " " << c.dy;
        // A finished double press is forgotten, so a third press cannot double with it; a press
        // that fails to double leaves one remembered.
        EXPECT_EQ(browser.screen.last_press.has_value(), !c.doubled);
    }

    // A press on a link is no double press and forgets the one before.
    Browser browser = with_pages();
    // Cells are 12 by 20 here, so the run covers row 0 from x 0 to 60, and the press at 10, 10
    // lands on it. Without that press, the one at 200 would double the one at 0, being 200 ms
    // later on the same spot.
    browser.wall_map.wall.page_area = wall::PageArea { { 1, 0x100 }, { 0, 0, 480, 500 } };
    browser.frame_version(1, 0x100, 2);
    links::PageLinks links;
    links.version = 2;
    links.runs = { { 0, 0, 1, 0, 0, 5 } };
    browser.set_links(1, 0x100, std::move(links));
    EXPECT_FALSE(browser.double_press(0, 100, 100));
    EXPECT_FALSE(browser.double_press(100, 10, 10));
    EXPECT_FALSE(browser.screen.last_press);
    EXPECT_FALSE(browser.double_press(200, 100, 100));
    EXPECT_TRUE(browser.double_press(300, 100, 100));
}

TEST(Pacing, QuietCallsAllocateNothing)
{
    Browser browser = Browser::create(true, 0);
    browser.wall_map.wall_open = true;
    for (std::uint16_t slot = 0; slot < 800; ++slot) {
        browser.add_page(0, interface_types::channel::page_number(slot), "page", 1000);
        browser.page_updated(0, interface_types::channel::page_number(slot), 1000);
    }
    ASSERT_EQ(browser.arrivals.size(), 800u);
    // The count is read after the setup, which may allocate. By 2,000 the arrivals are past their
    // 900 ms and go, while the updates, 1 s old, keep the map glowing at 100 ms.
    const std::size_t before = brimtal_base::testing::allocation_count();
    EXPECT_EQ(browser.frame_interval(1500), 100u);
    EXPECT_FALSE(browser.settle(1500));
    EXPECT_TRUE(browser.settle(2000)); // drops the arrivals in place
    EXPECT_EQ(browser.frame_interval(2000), 100u);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace pacing_test
} // namespace interface_core::browser
