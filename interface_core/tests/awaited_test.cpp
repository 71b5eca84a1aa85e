// A page shown before it has come: the page open stays under a card that
// says the page is awaited, or that it will not come, until it comes or
// another page is opened.
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace awaited_test {
namespace {

using interface_types::channel::Channel;
using testing::RecordingCanvas;
namespace call = testing::call;

constexpr std::uint64_t LATER = 10'000;

// A channel of pages 100 to 104 with page 102 open in the page view.
Browser on_page_102()
{
    Browser browser = model_support::on_channel_1({ 0, 1, 2, 3, 4 });
    browser.show(1, 0x102, 0);
    return browser;
}

struct Drawn {
    std::vector<call::Text> texts;
    std::vector<call::Dim> dims;
    std::optional<wall::PageArea> page;
};

Drawn draw(Browser& browser, std::uint64_t now = LATER)
{
    RecordingCanvas canvas;
    draw_browser(browser, canvas, now, 1440, 900);
    return { canvas.of<call::Text>(), canvas.of<call::Dim>(), browser.wall_map.wall.page_area };
}

const call::Text* find_text(const std::vector<call::Text>& texts, std::string_view text)
{
    const auto found = std::ranges::find(texts, std::string(text), &call::Text::text);
    return found == texts.end() ? nullptr : &*found;
}

// The card's words in the middle of the page drawn large, over the wall
// dimmed; page 102 stays drawn large, its links at hand.
void expect_card(Browser& browser, std::string_view words)
{
    const Drawn drawn = draw(browser);
    const call::Text* text = find_text(drawn.texts, words);
    ASSERT_NE(text, nullptr) << words;
    ASSERT_TRUE(drawn.page.has_value());
    EXPECT_EQ(drawn.page->key, (PageKey { 1, 0x102 }));
    const Rect page = drawn.page->rect;
    EXPECT_GT(text->rect.x0, page.x0);
    EXPECT_LT(text->rect.y0, (page.y0 + page.y1) / 2);
    EXPECT_GT(text->rect.y0 + 20, (page.y0 + page.y1) / 2);
    EXPECT_TRUE(std::ranges::any_of(drawn.dims, [&](const call::Dim& d) {
        return d.rect == browser.wall_map.wall.area && d.amount == AWAITED_DIM;
    }));
    EXPECT_EQ(browser.opened(), (PageKey { 1, 0x102 }));
}

bool any_card(const Drawn& drawn)
{
    return std::ranges::any_of(drawn.texts, [](const call::Text& t) {
        return t.text.starts_with("Waiting for page ") || t.text.ends_with(" is not in this channel");
    });
}

TEST(Awaited, APageOnItsWayIsAwaitedOverThePageOpenUntilItComes)
{
    Browser browser = on_page_102();
    EXPECT_FALSE(any_card(draw(browser)));

    browser.show(1, 0x150, LATER);
    EXPECT_EQ(browser.awaited(), (PageKey { 1, 0x150 }));
    expect_card(browser, "Waiting for page 150");
    // Word of another page, or of another channel, changes nothing.
    browser.page_absent(1, 0x151);
    browser.page_absent(2, 0x150);
    expect_card(browser, "Waiting for page 150");
    browser.page_absent(1, 0x150);
    expect_card(browser, "Page 150 is not in this channel");
    // A step to the same page again waits again.
    browser.show(1, 0x150, LATER);
    expect_card(browser, "Waiting for page 150");

    // It comes: it is drawn large at once, with no card.
    browser.add_page(1, 0x150, "late", LATER);
    EXPECT_FALSE(browser.awaited());
    const Drawn drawn = draw(browser, 2 * LATER);
    EXPECT_FALSE(any_card(drawn));
    ASSERT_TRUE(drawn.page.has_value());
    EXPECT_EQ(drawn.page->key, (PageKey { 1, 0x150 }));
}

TEST(Awaited, AnotherPageOpenedEndsTheWait)
{
    // A step to a page that is there.
    Browser stepped = on_page_102();
    stepped.show(1, 0x150, LATER);
    stepped.show(1, 0x104, LATER);
    EXPECT_FALSE(stepped.awaited());
    EXPECT_FALSE(any_card(draw(stepped, 2 * LATER)));

    // Another page opened in the wall (the next page, as Down opens it).
    Browser walked = on_page_102();
    walked.show(1, 0x150, LATER);
    (void)draw(walked);
    walked.move_selection(true, LATER);
    EXPECT_EQ(walked.opened(), (PageKey { 1, 0x103 }));
    EXPECT_FALSE(walked.awaited());
    EXPECT_FALSE(any_card(draw(walked, 2 * LATER)));

    // A page of another channel: the new channel's view waits for nothing.
    Browser other = on_page_102();
    other.show(1, 0x150, LATER);
    Channel channel = Channel::empty();
    channel.number = 2;
    other.set_channel(std::move(channel));
    EXPECT_FALSE(other.awaited());
}

// A step of the user's, with the regions of the view drawn before it.
struct Step {
    std::string_view name;
    std::function<void(Browser&, RecordingCanvas&)> take;
    bool tells_core = true;
    bool holds = false;
    // A step the core takes itself: the view stays, card and all, until
    // the core's answer (its strip) comes.
    bool core_answers = false;
};

void press_at(Browser& browser, RecordingCanvas& canvas, Rect r)
{
    browser.pointer_moved(LATER, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    (void)browser.pointer_pressed(canvas, 0, LATER);
}

std::function<void(Browser&, RecordingCanvas&)> key_step(Key k, std::uint32_t modifiers = 0)
{
    return [k = std::move(k), modifiers](Browser& browser, RecordingCanvas&) {
        EXPECT_TRUE(browser.key(k, modifiers, LATER));
    };
}

// The steps that leave the view, and the few that leave it as it was.
std::vector<Step> steps_from_a_wait()
{
    return {
        { "Escape", key_step(Key::of(Key::Kind::Escape)) },
        { "Ctrl+Escape", key_step(Key::of(Key::Kind::Escape), COMMAND) },
        { "the wall's grid button",
            [](Browser& b, RecordingCanvas& c) { press_at(b, c, b.wall_map.wall.unzoom_area); } },
        { "a magazine tab", [](Browser& b, RecordingCanvas& c) { press_at(b, c, b.regions.magazines.at(2)); } },
        { "Down, to the next page", key_step(Key::of(Key::Kind::Down)) },
        { "a row of the side list",
            [](Browser& b, RecordingCanvas& c) {
                const auto row = std::ranges::find(b.regions.page_rows, 4U, &regions::PageRow::slot);
                ASSERT_NE(row, b.regions.page_rows.end());
                press_at(b, c, row->rect);
            } },
        { "page 104 typed",
            [](Browser& b, RecordingCanvas&) {
                for (const char* digit : { "1", "0", "4" })
                    EXPECT_TRUE(b.key(Key::typed(digit), 0, LATER));
            } },
        { "Back (Alt+Left)", key_step(Key::of(Key::Kind::Left), OPTION), false, false, true },
        { "Forward (Alt+Right)", key_step(Key::of(Key::Kind::Right), OPTION), false, false, true },
        { "another tab (Ctrl+2)", key_step(Key::typed("2"), COMMAND) },
        { "a new tab (Ctrl+T)", key_step(Key::typed("t"), COMMAND) },
        { "the tab shown chosen again (Ctrl+1)", key_step(Key::typed("1"), COMMAND), false, true },
        { "Right, a larger wall", key_step(Key::of(Key::Kind::Right)), false, true },
    };
}

// Each step from a wait for page 150 of the channel, begun in the view
// that `begin` leaves: the card goes or stays, the core is told or not,
// and the page, when it comes, pulls no view that left it.
void expect_steps(const std::function<Browser()>& begin, std::uint32_t channel, std::span<const Step> steps)
{
    using model_support::drain;
    using model_support::out;
    for (const Step& c : steps) {
        SCOPED_TRACE(c.name);
        Browser browser = begin();
        browser.set_tabs(0, std::vector<TabRow>(2));
        browser.strip.flags = STRIP_CAN_GO_BACK | STRIP_CAN_GO_FORWARD;
        RecordingCanvas canvas;
        draw_browser(browser, canvas, LATER, 1440, 900);
        browser.show(channel, 0x150, LATER);
        ASSERT_TRUE(browser.awaited().has_value());
        (void)drain(browser);

        c.take(browser, canvas);
        browser.check_wait();
        const std::vector<Output> outputs = drain(browser);
        const Output end = out(Output::EndWait { { channel, 0x150 } });
        const auto ended = std::ranges::find(outputs, end);
        EXPECT_EQ(std::ranges::count(outputs, end), c.tells_core ? 1 : 0);
        // Told before the step itself goes out, while the core's tab is the one that waited.
        EXPECT_TRUE(ended == outputs.end() || ended == outputs.begin());
        EXPECT_EQ(browser.awaited().has_value(), c.holds);
        EXPECT_EQ(any_card(draw(browser, 2 * LATER)), c.holds || c.core_answers);
        const std::optional<PageKey> open = browser.opened();
        (void)drain(browser);

        browser.add_page(channel, 0x150, "late", 2 * LATER);
        EXPECT_EQ(browser.channel.slots[50].title, "late");
        EXPECT_EQ(browser.channel.slots[50].status, 2);
        if (c.holds) {
            EXPECT_EQ(browser.opened(), (PageKey { channel, 0x150 }));
            continue;
        }
        EXPECT_EQ(browser.opened(), open) << "pulled away to the page that came";
        EXPECT_TRUE(drain(browser).empty());
        if (c.core_answers) {
            // Until the core's answer the view is the one the step left,
            // under the Back and Forward buttons it had; the answer's strip
            // brings the step's buttons and the view beneath the card.
            EXPECT_TRUE(any_card(draw(browser, 3 * LATER))) << "the view went before the core's answer";
            browser.check_wait();
            EXPECT_EQ(std::ranges::count(drain(browser), end), 0);
            Strip answer = browser.strip;
            answer.flags = STRIP_CAN_GO_BACK;
            browser.set_strip(std::move(answer));
        }
        EXPECT_FALSE(any_card(draw(browser, 3 * LATER)));
        EXPECT_EQ(browser.opened(), open);
    }
}

// Any step away from a page still to come ends the wait: the card goes,
// the core is told where it must take back the step that led there (Back
// and Forward are steps the core takes itself: their card goes with the
// core's answer, which brings the buttons of the step), and the page, when
// it comes, only updates the lists. A step that leaves the view as it was
// keeps the wait.
TEST(Awaited, AStepAwayEndsTheWaitAndThePageOnlyUpdatesTheListsWhenItComes)
{
    expect_steps(on_page_102, 1, steps_from_a_wait());
}

// A wait in a channel opened anew, as Back or Forward onto an entry whose
// page has not come opens it: no page is drawn large, and the wait is one
// like any other. Escape ends it, and so does every step that leaves the
// wall as it was; those that find nothing to leave keep it.
TEST(Awaited, AWaitInAChannelOpenedAnewIsEndedByEveryStepAway)
{
    const auto reopened = [] {
        Browser browser = on_page_102();
        Channel channel = Channel::empty();
        channel.number = 3;
        for (const std::size_t slot : { 0, 1, 2, 3, 4 })
            channel.slots[slot] = { "page", 2 };
        browser.set_channel(std::move(channel));
        return browser;
    };
    std::vector<Step> steps = steps_from_a_wait();
    for (Step& step : steps)
        // With no page drawn large, the grid is where the view is already.
        if (step.name == "Ctrl+Escape" || step.name == "the wall's grid button") {
            step.tells_core = false;
            step.holds = true;
            if (step.name == "Ctrl+Escape")
                step.take = [](Browser& b, RecordingCanvas&) {
                    EXPECT_FALSE(b.key(Key::of(Key::Kind::Escape), COMMAND, LATER));
                };
        }
    expect_steps(reopened, 3, steps);
}

// In full screen the card lies over the page alone.
TEST(Awaited, FullScreenShowsTheCardOverThePage)
{
    Browser browser = on_page_102();
    (void)draw(browser);
    browser.show(1, 0x150, LATER);
    ASSERT_TRUE(browser.toggle_full_screen(LATER));
    RecordingCanvas canvas;
    draw_browser(browser, canvas, LATER, 1440, 900);
    EXPECT_NE(find_text(canvas.of<call::Text>(), "Waiting for page 150"), nullptr);
}

} // namespace
} // namespace awaited_test
} // namespace interface_core::browser::draw
