#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/size.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/theme.hpp"
#include "interface_core/tween.hpp"
#include "interface_core/wall.hpp"
#include "interface_types/channel.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string_view>

namespace interface_core {
namespace wall_test {
namespace {

using canvas::PageKey;
using geometry::Rect;
using interface_types::channel::Channel;

TEST(Tween, CurvesKeepTheirEnds)
{
    EXPECT_FLOAT_EQ(tween::EASE.at(0.0F), 0.0F);
    EXPECT_FLOAT_EQ(tween::EASE.at(1.0F), 1.0F);
    EXPECT_FLOAT_EQ(tween::EASE_OUT.at(0.0F), 0.0F);
    EXPECT_NEAR(tween::EASE_OUT.at(1.0F), 1.0F, 1e-6F);
    // Control points on the diagonal make the identity.
    const tween::Curve linear { 0.3F, 0.3F, 0.7F, 0.7F };
    for (const float x : { 0.0F, 0.1F, 0.25F, 0.5F, 0.9F, 1.0F })
        EXPECT_NEAR(linear.at(x), x, 1e-5F) << x;
    // The ease rises fast: well past half way at a quarter of the time.
    EXPECT_GT(tween::EASE.at(0.25F), 0.5F);
}

TEST(Tween, RunsAndRetargetsSmoothly)
{
    tween::Tween tween = tween::Tween::resting(tween::EASE_OUT, 100, 10.0F);
    EXPECT_FALSE(tween.running(0));
    tween.set(1000, 20.0F);
    EXPECT_TRUE(tween.running(1050));
    EXPECT_FALSE(tween.running(1100));
    EXPECT_FLOAT_EQ(tween.value(1000), 10.0F);
    EXPECT_FLOAT_EQ(tween.value(5000), 20.0F);
    EXPECT_FLOAT_EQ(tween.value(0), 10.0F); // a time before the start is the start
    const float midway = tween.value(1050);
    const tween::Tween before = tween;
    tween.set(1050, 20.0F); // the same target changes nothing
    EXPECT_EQ(tween, before);
    tween.set(1050, 0.0F);
    EXPECT_FLOAT_EQ(tween.value(1050), midway);
    EXPECT_EQ(tween.start, 1050u);
}

TEST(Size, WidthsAndTheSlider)
{
    EXPECT_EQ(size::max_width_for_window(1000), 900.0F);
    EXPECT_EQ(size::max_width_for_window(2000), 960.0F);
    EXPECT_EQ(size::max_width_for_window(50), 80.0F);
    EXPECT_EQ(size::fraction_of_width(80, 900), 0.0F);
    EXPECT_FLOAT_EQ(size::fraction_of_width(900, 900), 1.0F);
    EXPECT_FLOAT_EQ(size::width_at_fraction(0, 900), 80.0F);
    EXPECT_FLOAT_EQ(size::width_at_fraction(1, 900), 900.0F);
    const float width = size::width_at_fraction(0.6F, 900);
    EXPECT_NEAR(size::fraction_of_width(width, 900), 0.6F, 1e-5F);
    // Before the first drawing the largest width is 0: it counts as 80.
    EXPECT_EQ(size::clamp_width(300, 0), 80.0F);
    EXPECT_EQ(size::fraction_of_width(300, 0), 0.0F);
}

TEST(Theme, MixClampsItsAmount)
{
    const theme::Colour a = theme::rgb(0x102030);
    const theme::Colour b = theme::rgb(0xF0E0D0);
    EXPECT_EQ(theme::mix(a, b, 2.0), b);
    EXPECT_EQ(theme::mix(a, b, -1.0), a);
    EXPECT_EQ(
        theme::mix(theme::rgb(0x000000), theme::rgb(0x030303), 0.5), theme::rgb(0x020202)); // 1.5 rounds up
}

TEST(Channel, CountsByBank)
{
    Channel channel = Channel::empty();
    channel.slots[0] = { "a", 2 };
    channel.slots[99] = { "b", 1 };
    channel.slots[100] = { "c", 2 };
    EXPECT_EQ(channel.bank_count(0), 2u);
    EXPECT_EQ(channel.bank_count(1), 1u);
    EXPECT_EQ(channel.bank_count(8), 0u);
    EXPECT_EQ(channel.counts(), (Channel::Counts { 3, 2 }));
    channel.slots.resize(150);
    EXPECT_EQ(channel.bank_count(1), 0u); // the bank runs past the slots
}

// A wall as the drawing code leaves it: five thumbnails in a row.
wall::Wall drawn_wall()
{
    wall::Wall wall;
    wall.max_width = 900;
    wall.width = 200;
    wall.area = { 0, 0, 1000, 800 };
    for (std::uint16_t i = 0; i < 5; ++i) {
        const PageKey key { 1, static_cast<std::uint16_t>(0x100 + i) };
        wall.pages.push_back(key);
        wall.drawn.push_back({ Rect { i * 100.0, 0, i * 100.0 + 90, 90 }, key });
    }
    wall.size_track = { 100, 700, 300, 710 };
    wall.smaller = { 80, 700, 95, 710 };
    wall.larger = { 305, 700, 320, 710 };
    wall.unzoom_area = { 0, 0, 50, 50 };
    return wall;
}

TEST(Wall, StepsBeforeTheFirstDrawingStayAtTheSmallestWidth)
{
    wall::Wall wall;
    wall.step(1, 0);
    wall.step(-1, 0);
    EXPECT_EQ(wall.width, 80.0F);
    EXPECT_FALSE(wall.zoomed); // nothing drawn: nothing to zoom onto
}

TEST(Wall, TheSliderAndItsButtons)
{
    wall::Wall wall = drawn_wall();
    EXPECT_TRUE(wall.pointer_pressed(0, 100, 705));
    EXPECT_TRUE(wall.dragging);
    EXPECT_FLOAT_EQ(wall.width, 80.0F);
    EXPECT_FALSE(wall.zoomed);
    EXPECT_TRUE(wall.pointer_pressed(0, 299.999, 705));
    EXPECT_NEAR(wall.width, 900.0F, 0.1F);
    EXPECT_FALSE(wall.pointer_pressed(0, 500, 500));
}

TEST(Wall, LargerAtTheLargestWidthZoomsTheFocusOrTheFirstThumbnail)
{
    wall::Wall wall = drawn_wall();
    wall.width = 900;
    wall.focus_key = PageKey { 1, 0x103 };
    EXPECT_TRUE(wall.pointer_pressed(0, 310, 705));
    EXPECT_EQ(wall.zoomed_page(), (PageKey { 1, 0x103 }));
    EXPECT_FALSE(wall.saved_width);

    wall::Wall other = drawn_wall();
    other.width = 900;
    other.focus_key = PageKey { 1, 0x199 }; // not among the pages
    other.step(1, 0);
    EXPECT_EQ(other.zoomed_page(), (PageKey { 1, 0x100 }));
    // Smaller while zoomed returns to the grid without restoring a width.
    other.saved_width = 300;
    EXPECT_TRUE(other.pointer_pressed(0, 90, 705));
    EXPECT_FALSE(other.zoomed);
    EXPECT_FALSE(other.saved_width);
    EXPECT_LT(other.width, 900.0F);
}

TEST(Wall, ZoomSavesTheWidthAndUnzoomRestoresIt)
{
    wall::Wall wall = drawn_wall();
    wall.zoom(1, 0x102, 0);
    EXPECT_EQ(wall.width, 900.0F);
    EXPECT_EQ(wall.saved_width, 200.0F);
    EXPECT_TRUE(wall.zoom_tween.running(100));
    EXPECT_TRUE(wall.unzoom(50));
    EXPECT_EQ(wall.width, 200.0F);
    EXPECT_FALSE(wall.unzoom(60));
    // The key stays set after unzooming, so hovering stays off.
    EXPECT_FALSE(wall.hover(100, 10, 10));
    wall.leave_magazine();
    EXPECT_TRUE(wall.hover(100, 10, 10));
}

// A window on a channel of pages 100 to 104 and 200 to 202.
browser::Browser window_on_a_channel(std::uint32_t number, bool with_102 = true)
{
    browser::Browser browser = browser::Browser::create(true, 0);
    Channel channel = Channel::empty();
    channel.number = number;
    for (const std::size_t slot : { 0, 1, 2, 3, 4, 100, 101, 102 })
        if (with_102 || slot != 2) channel.slots[slot] = { "page", 2 };
    browser.set_channel(std::move(channel));
    return browser;
}

// Draws the window as its shell does, at 1440 x 900.
void draw(browser::Browser& browser, std::uint64_t now)
{
    testing::RecordingCanvas canvas;
    browser::draw::draw_browser(browser, canvas, now, 1440, 900);
}

// The widest thumbnail the last frame drew.
double widest_drawn(const wall::Wall& wall)
{
    double widest = 0;
    for (const wall::Drawn& drawn : wall.drawn)
        widest = std::max(widest, drawn.rect.x1 - drawn.rect.x0);
    return widest;
}

// Every way a zoom is given up leaves the wall as the user's own return to
// the grid does: a zoom onto a pressed page gives back the width the wall
// had before it, and a zoom that the size control made by reaching the
// largest width leaves that width. Never does one leave the largest width
// after a press's zoom, where the grid would draw one page taller than the
// view and the keys of a zoomed page would act on nothing. A page zoomed
// afterwards is a zoomed page again, with its close button, and is left by
// unzoom to the width the wall had before either zoom.
TEST(Wall, AZoomGivenUpLeavesTheWidthTheUserHad)
{
    using browser::Browser;
    using browser::Key;
    constexpr std::uint64_t LATER = 10'000; // every tween at rest
    struct Way {
        std::string_view name;
        std::function<void(Browser&, std::uint64_t)> give_up;
    };
    const std::vector<Way> ways {
        { "unzoom (Escape)",
            [](Browser& b, std::uint64_t now) { EXPECT_TRUE(b.key(Key::of(Key::Kind::Escape), 0, now)); } },
        { "a new channel (a reload, another recording)",
            [](Browser& b, std::uint64_t) {
                Browser fresh = window_on_a_channel(2);
                b.set_channel(std::move(fresh.channel));
            } },
        { "a magazine change by a typed number",
            [](Browser& b, std::uint64_t now) {
                for (const char* digit : { "2", "0", "0" })
                    EXPECT_TRUE(b.key(Key::typed(digit), 0, now));
                EXPECT_EQ(b.page_list.list_bank, 1U);
            } },
        { "the zoomed page left the list",
            [](Browser& b, std::uint64_t) {
                Browser fresh = window_on_a_channel(1, false);
                b.set_channel(std::move(fresh.channel));
            } },
    };
    enum class Zoom : std::uint8_t { Pressed, Largest };
    for (const Zoom zoom : { Zoom::Pressed, Zoom::Largest }) {
        // The width each way leaves: the one unzoom leaves.
        std::optional<float> unzoomed;
        for (const Way& way : ways) {
            SCOPED_TRACE(
                ::testing::Message() << way.name << (zoom == Zoom::Pressed ? ", pressed" : ", largest"));
            Browser browser = window_on_a_channel(1);
            std::uint64_t now = LATER;
            draw(browser, now);
            wall::Wall& wall = browser.wall_map.wall;
            const float before = wall.width;
            ASSERT_LT(before, wall.max_width);
            if (zoom == Zoom::Pressed) {
                const auto tile = std::ranges::find(wall.drawn, PageKey { 1, 0x102 }, &wall::Drawn::key);
                ASSERT_NE(tile, wall.drawn.end());
                const Rect r = tile->rect;
                browser.pointer_moved(now, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
                testing::RecordingCanvas canvas;
                (void)browser.pointer_pressed(canvas, 0, now);
            } else {
                // The page chosen in the side list is the one the size
                // control zooms onto.
                browser.select_slot(2);
                draw(browser, now);
                while (!wall.zoomed && wall.width < wall.max_width)
                    EXPECT_TRUE(browser.key(Key::of(Key::Kind::Right), 0, now));
            }
            ASSERT_EQ(wall.zoomed_page(), (PageKey { 1, 0x102 }));
            now += LATER;
            draw(browser, now);
            ASSERT_TRUE(wall.page_area);
            EXPECT_EQ(wall.width, wall.max_width);

            now += LATER;
            way.give_up(browser, now);
            now += LATER;
            draw(browser, now);
            EXPECT_FALSE(wall.zoomed);
            EXPECT_FALSE(wall.page_area);
            EXPECT_FALSE(wall.saved_width);
            if (!unzoomed) unzoomed = wall.width;
            EXPECT_EQ(wall.width, *unzoomed);
            EXPECT_EQ(wall.width_tween.value(now), wall.width);
            if (zoom == Zoom::Pressed) {
                EXPECT_EQ(wall.width, before);
                EXPECT_LT(widest_drawn(wall), wall.max_width);
                EXPECT_GE(wall.visible().size(), 2U) << "the grid shows several pages";
            }

            // A page of the channel shown now is zoomed, its close button
            // drawn; unzoom returns to the width before.
            const std::uint32_t channel = browser.channel.number;
            browser.show(channel, 0x101, now);
            now += LATER;
            draw(browser, now);
            ASSERT_TRUE(wall.page_area);
            EXPECT_EQ(wall.page_area->key, (PageKey { channel, 0x101 }));
            EXPECT_NE(wall.unzoom_area, Rect {});
            EXPECT_TRUE(wall.unzoom(now));
            EXPECT_EQ(wall.width, *unzoomed);
        }
    }
}

// Draws the window as its shell does at this size.
void draw_at(browser::Browser& browser, std::uint64_t now, double width, double height)
{
    testing::RecordingCanvas canvas;
    browser::draw::draw_browser(browser, canvas, now, width, height);
}

// The size track's end gives the largest width, exactly, and so zooms the
// page chosen into the page view, whose keys act: a press anywhere on the
// knob's width at the end, the end's edge itself included (the knob drawn
// at the largest width covers it). A press further from the end is a grid
// width below the largest. In a window of 1,280 by 760 (a 1,280 by 800
// desktop's work area) and in the test's 1,440 by 900.
TEST(Wall, TheTracksEndGivesTheLargestWidthAndZooms)
{
    constexpr std::uint64_t LATER = 10'000;
    struct Case {
        double short_of_end;
        bool largest;
    };
    const Case cases[] = { { 0, true }, { 1, true }, { 5, true }, { 9, true }, { 9.9, true }, { 11, false },
        { 11.5, false }, { 30, false } };
    for (const auto& [width, height] : { std::pair { 1280.0, 760.0 }, std::pair { 1440.0, 900.0 } })
        for (const Case& c : cases) {
            SCOPED_TRACE(
                ::testing::Message() << width << " x " << height << ", " << c.short_of_end << " short");
            browser::Browser browser = window_on_a_channel(1);
            browser.select_slot(2);
            draw_at(browser, LATER, width, height);
            wall::Wall& wall = browser.wall_map.wall;
            const Rect track = wall.size_track;
            ASSERT_GT(track.x1 - track.x0, 100);
            browser.pointer_moved(LATER, track.x1 - c.short_of_end, (track.y0 + track.y1) / 2);
            testing::RecordingCanvas canvas;
            EXPECT_TRUE(browser.pointer_pressed(canvas, 0, LATER));
            (void)browser.pointer_released(LATER);
            EXPECT_EQ(wall.zoomed, c.largest);
            if (c.largest) {
                EXPECT_EQ(wall.width, wall.max_width);
                EXPECT_EQ(wall.zoomed_page(), (PageKey { 1, 0x102 })) << "the page chosen in the side list";
                EXPECT_FALSE(wall.saved_width);
                draw_at(browser, 2 * LATER, width, height);
                EXPECT_TRUE(wall.page_area) << "no page view";
                EXPECT_NE(wall.unzoom_area, Rect {});
                // Its keys act: the page's controls are the zoomed page's.
                interface_types::controls::Controls controls;
                controls.page = 0x102;
                browser.page_controls.controls = controls;
                EXPECT_TRUE(browser.fastext_key(1));
            } else {
                EXPECT_LT(wall.width, wall.max_width);
                draw_at(browser, 2 * LATER, width, height);
                EXPECT_FALSE(wall.page_area);
            }
        }
}

// A drag along the track that ends on the knob's width at the end, or past
// the end, zooms as a press there does; one that ends further from the end
// is a grid width.
TEST(Wall, ADragPastTheTracksEndZooms)
{
    constexpr std::uint64_t LATER = 10'000;
    struct Case {
        double past_end; // below 0: short of it
        bool largest;
    };
    for (const Case& c : { Case { -11, false }, Case { -5, true }, Case { 0, true }, Case { 1, true },
             Case { 40, true }, Case { 400, true } }) {
        SCOPED_TRACE(c.past_end);
        browser::Browser browser = window_on_a_channel(1);
        draw_at(browser, LATER, 1280, 760);
        wall::Wall& wall = browser.wall_map.wall;
        const Rect track = wall.size_track;
        const double y = (track.y0 + track.y1) / 2;
        browser.pointer_moved(LATER, (track.x0 + track.x1) / 2, y);
        testing::RecordingCanvas canvas;
        EXPECT_TRUE(browser.pointer_pressed(canvas, 0, LATER));
        EXPECT_FALSE(wall.zoomed);
        browser.pointer_moved(LATER + 10, track.x1 - 20, y);
        EXPECT_FALSE(wall.zoomed);
        EXPECT_LT(wall.width, wall.max_width);
        browser.pointer_moved(LATER + 20, track.x1 + c.past_end, y + 30); // the drag holds off the track
        (void)browser.pointer_released(LATER + 30);
        EXPECT_EQ(wall.zoomed, c.largest);
        EXPECT_EQ(wall.width == wall.max_width, c.largest);
        draw_at(browser, 2 * LATER, 1280, 760);
        EXPECT_EQ(wall.page_area.has_value(), c.largest);
    }
}

TEST(Wall, SteppingAndTheWheel)
{
    wall::Wall wall = drawn_wall();
    wall.zoom(1, 0x103, 0);
    EXPECT_EQ(wall.step_zoom(1, 0), (PageKey { 1, 0x104 }));
    EXPECT_EQ(wall.slide.from, 1.0F);
    EXPECT_FALSE(wall.step_zoom(1, 10)); // past the last page
    EXPECT_EQ(wall.zoomed_page(), (PageKey { 1, 0x104 }));

    wall.zoom(1, 0x100, 1000);
    EXPECT_EQ(wall.wheel_pages(1000, 19), (wall::WheelStep { false, PageKey { 1, 0x100 } }));
    wall.wheel_rest = 0;
    EXPECT_EQ(wall.wheel_pages(1000, 45), (wall::WheelStep { true, PageKey { 1, 0x102 } }));
    EXPECT_EQ(wall.wheel_rest, 0.0);
    // Against the end the rest is dropped.
    wall.zoom(1, 0x104, 2000);
    EXPECT_FALSE(wall.wheel_pages(2000, 30).changed);
    EXPECT_EQ(wall.wheel_rest, 0.0);
    EXPECT_FALSE(wall.wheel_pages(2000, std::numeric_limits<double>::quiet_NaN()).changed);
    EXPECT_EQ(wall.wheel_rest, 0.0);
}

TEST(Wall, HoverFollowsTheLastThumbnailUnderThePointer)
{
    wall::Wall wall = drawn_wall();
    wall.drawn.push_back({ Rect { 50, 0, 150, 90 }, PageKey { 1, 0x150 } }); // drawn over two others
    EXPECT_TRUE(wall.hover(0, 60, 10));
    EXPECT_EQ(wall.hovered, (PageKey { 1, 0x150 }));
    EXPECT_FALSE(wall.hover(10, 70, 20)); // the same thumbnail
    EXPECT_TRUE(wall.hover(75, 210, 10));
    EXPECT_EQ(wall.fading, (PageKey { 1, 0x150 }));
    EXPECT_EQ(wall.hovered, (PageKey { 1, 0x102 }));
    EXPECT_FLOAT_EQ(wall.hover_out.from, tween::EASE_OUT.at(0.5F)); // the glow fades from where it was
    EXPECT_TRUE(wall.hover(100, 295, 50));                          // the gap: nothing hovered
    EXPECT_FALSE(wall.hovered);
    EXPECT_FALSE(wall.hover(110, 2000, 50)); // outside the wall
}

TEST(Wall, VisibleIsSortedWithoutDuplicates)
{
    wall::Wall wall = drawn_wall();
    wall.drawn.push_back(wall.drawn.front());
    std::ranges::reverse(wall.drawn);
    EXPECT_EQ(wall.visible(), wall.pages);
}

} // namespace

} // namespace wall_test
} // namespace interface_core
