// The loop turn on a clock the test drives: redraws paced by the window's
// state, the loop's sleep, and the active window kept.
#include "app_fixture.hpp"

namespace brimtal_interface::testing {
namespace turn_test {
namespace {

using incoming::Incoming;

class LoopTurn : public AppFixture {
protected:
    // A turn at the time; whether the active window asked for a redraw.
    bool turn_at(std::uint64_t ms)
    {
        clock_ms = ms;
        app->active->window->redraw_requested = false;
        app->about_to_wait(*loop);
        return app->active->window->redraw_requested;
    }

    std::optional<std::uint64_t> sleeps_until() const
    {
        if (!loop->deadline()) return std::nullopt;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*loop->deadline() - app->start).count());
    }
};

TEST_F(LoopTurn, ACoreChangeIsDrawn100MsAfterTheLastRedraw)
{
    open_first_window();
    clock_ms = 1000;
    app->redraw(*loop);
    EXPECT_EQ(app->active->last_redraw, 1000U);
    EXPECT_FALSE(turn_at(1010));
    EXPECT_FALSE(sleeps_until()); // drawn and at rest

    clock_ms = 1030;
    Incoming::Strip strip;
    strip.title = "changed";
    event(Incoming { strip });
    EXPECT_TRUE(app->active->dirty);
    EXPECT_FALSE(turn_at(1030));
    EXPECT_EQ(sleeps_until(), 1100U);
    EXPECT_FALSE(turn_at(1099));
    EXPECT_TRUE(turn_at(1100));

    clock_ms = 1100;
    app->redraw(*loop);
    EXPECT_FALSE(turn_at(1200));
    EXPECT_FALSE(sleeps_until());
}

// The frames that draw a window's start set the pace; its first page
// picture, coming just after one of them, is drawn at once all the same.
// Every later picture waits for the pace.
TEST_F(LoopTurn, AWindowsFirstPictureIsDrawnAtOnceAndLaterOnesArePaced)
{
    open_first_window();
    const interface_core::canvas::PageKey key { 1, 0x100 };
    clock_ms = 1000;
    app->redraw(*loop);
    Incoming::Strip strip;
    strip.title = "Teefax";
    event(Incoming { strip });
    EXPECT_TRUE(turn_at(1100));
    app->redraw(*loop);

    clock_ms = 1110;
    app->active->window->redraw_requested = false;
    event(page_image(key, 1, encoded(dots_with_row(0))));
    EXPECT_TRUE(app->active->window->redraw_requested);
    app->redraw(*loop);
    EXPECT_EQ(app->active->last_redraw, 1110U);

    clock_ms = 1120;
    app->active->window->redraw_requested = false;
    event(page_image(key, 2, encoded(dots_with_row(1))));
    EXPECT_FALSE(app->active->window->redraw_requested);
    EXPECT_FALSE(turn_at(1120));
    EXPECT_EQ(sleeps_until(), 1210U);

    // A second window's first picture is its own.
    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    event(Incoming { Incoming::WindowNumber { 2 } });
    ASSERT_TRUE(app->switch_window(2));
    clock_ms = 1130;
    app->redraw(*loop);
    app->active->window->redraw_requested = false;
    event(page_image(key, 1, encoded(dots_with_row(0))));
    EXPECT_TRUE(app->active->window->redraw_requested);
}

TEST_F(LoopTurn, WhileAPageTakesKeysChangesAreDrawnAfter16Ms)
{
    open_first_window();
    typing_on_page_100();
    clock_ms = 2000;
    app->redraw(*loop);
    app->active->dirty = true;
    EXPECT_FALSE(turn_at(2010));
    EXPECT_EQ(sleeps_until(), 2016U);
    EXPECT_TRUE(turn_at(2016));
}

TEST_F(LoopTurn, ModelTimersWakeTheLoop)
{
    open_first_window();
    clock_ms = 500;
    app->redraw(*loop);
    // A page that arrived shows its glow until it ages out: the model asks
    // for frames and settles the arrival later.
    auto& browser = app->active->browser;
    browser.arrivals.push_back({ 0, 500 });
    EXPECT_FALSE(turn_at(501));
    const auto first = sleeps_until();
    ASSERT_TRUE(first);
    EXPECT_GT(*first, 500U);
    EXPECT_TRUE(turn_at(5000)); // settled: the arrival aged out and the window is redrawn
    EXPECT_TRUE(browser.arrivals.empty());
}

TEST_F(LoopTurn, TheWindowActiveBeforeIsActiveAfter)
{
    open_first_window();
    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    event(Incoming { Incoming::OpenWindow { 3, std::nullopt } });
    ASSERT_TRUE(app->switch_window(2));
    // Window 3 is dirty and due: it is visited and asked to redraw too.
    app->parked.at(3)->dirty = true;
    app->parked.at(3)->window->redraw_requested = false;
    clock_ms = 10'000;
    app->about_to_wait(*loop);
    EXPECT_EQ(app->active_number, 2U);
    EXPECT_TRUE(app->parked.at(3)->window->redraw_requested);
}

} // namespace

} // namespace turn_test
} // namespace brimtal_interface::testing
