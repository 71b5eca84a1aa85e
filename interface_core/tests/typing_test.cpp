/*
 * Exercises a Browser whose zoomed page accepts typing: keys, text, pastes, compositions, wheel
 * and buttons go in through the terminal calls and come out as numbered events in browser.outputs.
 * The tests start from typing_page(), which leaves that queue empty, and read it back through
 * inputs() or drain(), which empty it again. A check on what was sent therefore covers the calls
 * since the previous read. Other checks follow state kept between calls: echoes awaiting
 * confirmation, the reported hover, the held button and the start of the caret's blink.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace typing_test {
namespace {

using model_support::drain;
using K = Key::Kind;
using Event = output::Intent;
using brimtal_input::event::KeyAction;
using brimtal_input::event::MouseAction;

// The pointer at pixel (30, 45), in cell (2, 2) of the typing page.
const interface_types::intent::Pointer AT_2_2 { 2, 2, brimtal_input::event::Pixel { 30, 45 }, 0 };

// The terminal inputs only, in order.
std::vector<Output::TerminalInput> inputs(Browser& browser)
{
    // Draining takes the outputs out of the browser, so a second call returns what was sent since
    // the first. Outputs of other kinds are dropped along the way, and a test that needs them has
    // to call drain itself.
    std::vector<Output::TerminalInput> found;
    for (Output& output : drain(browser))
        if (auto* input = std::get_if<Output::TerminalInput>(&output.value)) found.push_back(std::move(*input));
    return found;
}

TypingState typing_on(PageKey page, std::uint8_t room = 3, std::uint8_t flags = typing::ECHO)
{
    // This is the state a page reports about itself. Active and a visible caret are both set here
    // because the tests below turn each one off in turn to see what it disables.
    TypingState state;
    state.page = page;
    state.active = true;
    state.caret_visible = true;
    state.caret = { 5, 2, room, flags };
    return state;
}

// Channel 1 with pages 100 to 104, page 100 zoomed and drawn large over 480
// by 500 pixels (one pixel a page pixel), typing on it with echo room 3.
Browser typing_page()
{
    Browser browser = model_support::on_channel_1({ 0, 1, 2, 3, 4 });
    browser.wall_map.wall.max_width = 900;
    browser.wall_map.wall.zoom(1, 0x100, 0);
    // The area is set by hand because nothing is drawn in these tests. At 480 by 500 a cell is 12
    // wide and 20 high, so pixel (30, 45) falls in column 30 / 12 = 2 and row 45 / 20 = 2.
    browser.wall_map.wall.page_area = wall::PageArea { { 1, 0x100 }, { 0, 0, 480, 500 } };
    browser.set_typing(typing_on({ 1, 0x100 }), 0);
    // Whatever the set-up queued is thrown away, so that the tests can count outputs from zero.
    browser.outputs.clear();
    return browser;
}

TEST(Typing, TargetOnlyWhileThePageInViewMayType)
{
    Browser browser = typing_page();
    EXPECT_EQ(browser.typing_target(), (PageKey { 1, 0x100 }));
    EXPECT_TRUE(browser.composes_for_channel());

    // Each obstacle is put in place on its own and then lifted, so a failure points at one
    // condition: editing, the focus of the page list, an open menu, and the page in view.
    browser.start_editing();
    EXPECT_FALSE(browser.typing_target());
    browser.stop_editing();
    browser.page_list.list_focus = 1;
    EXPECT_FALSE(browser.typing_target());
    browser.page_list.list_focus = 2;
    browser.menus.menu_open = true;
    EXPECT_FALSE(browser.composes_for_channel());
    browser.menus.menu_open = false;
    browser.wall_map.wall.unzoom(0);
    EXPECT_FALSE(browser.typing_target()); // nothing selected: another page in view
    browser.page_list.selected = 0;
    // Zoom is not required: selecting slot 0 brings the same page into view. This also shows that
    // a list_focus of 2 does not stand in the way, since it is still set from above.
    EXPECT_EQ(browser.typing_target(), (PageKey { 1, 0x100 }));

    TypingState off = typing_on({ 1, 0x100 });
    off.active = false;
    browser.set_typing(off, 0);
    EXPECT_FALSE(browser.typing_target());
    // An inactive page refuses the text through the return value and queues nothing, so the caller
    // can tell that the input was not taken.
    EXPECT_FALSE(browser.terminal_text("x", 0));
    EXPECT_TRUE(inputs(browser).empty());
}

TEST(Typing, KeyTextIsCutToACharacterBoundaryAndKeptOnlyWhenPrintable)
{
    Browser browser = typing_page();
    // 31 ASCII bytes then a two-byte character: 33 bytes, cut back to 31.
    const std::string long_text = std::string(31, 'a') + "\xC3\xA9" + std::string(7, 'b');
    ASSERT_EQ(long_text.size(), 40u);
    // The two-byte character takes bytes 32 and 33, so a plain cut after 32 bytes would keep its
    // first half. The text has to end at 31 instead.
    browser.terminal_key(0, 0, 'a', 1, long_text, 'a', 0);
    browser.terminal_key(0, 0, 'a', 0x04, "a", 'a', 0);    // another modifier than Shift
    browser.terminal_key(2, 0, 'a', 0, "a", 'a', 0);       // a release
    browser.terminal_key(0, 0, 'a', 0, "a\x01", 'a', 0);   // a control character
    browser.terminal_key(0, 3, 9, 0, std::nullopt, std::nullopt, 0);
    const auto sent = inputs(browser);
    // Five calls give five events, numbered from 1 without a gap. Text that may not be sent is
    // removed from its event, but the key press or release itself still goes out.
    ASSERT_EQ(sent.size(), 5u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].event_number, i + 1);
        EXPECT_EQ(sent[i].page, (PageKey { 1, 0x100 }));
    }
    EXPECT_EQ(std::get<Event::Key>(sent[0].intent.value).text, std::string(31, 'a'));
    EXPECT_EQ(std::get<Event::Key>(sent[0].intent.value).modifiers, 1);
    // Events 1 to 3 are the ones with the other modifier, the release and the control character.
    // Their text is dropped whole, even the printable "a" in front of the control character.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(std::get<Event::Key>(sent[i].intent.value).text, std::nullopt) << i;
    EXPECT_EQ(std::get<Event::Key>(sent[4].intent.value),
        (Event::Key { KeyAction::Press, true, 9, 0, std::nullopt, std::nullopt }));
}

TEST(Typing, EchoesFillTheRoomAndLeaveWhenConfirmedOrOld)
{
    Browser browser = typing_page();
    // Four keys are typed into a room of three, so the fourth gets no echo although its event is
    // still sent and numbered.
    for (const char* c : { "a", "b", "c", "d" })
        browser.terminal_key(0, 0, static_cast<std::uint32_t>(c[0]), 0, c, std::nullopt, 100);
    ASSERT_EQ(browser.echoes.size(), 3u);
    // An echo holds the time it was typed, the number of its event and the character. The third
    // key at time 100 gives 100, 3 and 'c'.
    EXPECT_EQ(browser.echoes[2], (TypingEcho { 100, 3, U'c' }));

    // Backspace takes the newest echo back.
    EXPECT_TRUE(browser.terminal_key(0, 1, typing::BACKSPACE_CODE, 0, std::nullopt, std::nullopt, 100));
    EXPECT_EQ(browser.echoes.size(), 2u);

    TypingState answer = typing_on({ 1, 0x100 });
    // Confirmation goes by event number: applied = 1 removes the echo of event 1. The echo of
    // event 2 stays, as the page has not answered for it yet.
    answer.applied = 1;
    browser.set_typing(answer, 200);
    ASSERT_EQ(browser.echoes.size(), 1u);
    EXPECT_EQ(browser.echoes[0].sequence, 2u);

    // Age counts from the key press at 100, and the answer at 200 does not renew it. At 2099 the
    // echo is 1999 ms old and stays; at 2100 it goes, and settle returns true for the change.
    EXPECT_FALSE(browser.settle(2099));
    EXPECT_TRUE(browser.settle(2100)); // 2000 ms old
    EXPECT_TRUE(browser.echoes.empty());

    Browser masked = typing_page();
    masked.set_typing(typing_on({ 1, 0x100 }, 3, typing::ECHO | typing::MASKED), 0);
    EXPECT_TRUE(masked.terminal_text("pin\x07", 0));
    ASSERT_EQ(masked.echoes.size(), 3u);
    // Masking changes what is shown and not what is sent: the echoes are stars while the event
    // carries "pin". The control character at the end gives neither an echo nor a byte of text.
    EXPECT_EQ(masked.echoes[0].character, U'*');
    EXPECT_EQ(std::get<Event::Text>(inputs(masked).back().intent.value).text, "pin");

    // Hiding the caret drops every echo.
    TypingState hidden = typing_on({ 1, 0x100 });
    hidden.caret_visible = false;
    masked.set_typing(hidden, 0);
    EXPECT_TRUE(masked.echoes.empty());
}

TEST(Typing, PastesAndCompositionsAreCutWithoutSplittingACharacter)
{
    Browser browser = typing_page();
    // The first 4000 bytes would end after one byte of the three-byte character, so the cut moves
    // back to 3999.
    std::string paste(3999, 'x');
    paste += "\xE2\x82\xAC"; // three bytes across the 4000th
    paste += std::string(998, 'y');
    ASSERT_EQ(paste.size(), 5000u);
    EXPECT_TRUE(browser.terminal_paste(paste));
    EXPECT_FALSE(browser.terminal_paste(""));
    // Here 255 letters and a two-byte character make 257 bytes, and a cut at 256 would split the
    // pair. The position 1000 lies past the text and is brought down to the length that remains,
    // 255.
    std::string compose(255, 'z');
    compose += "\xC3\xA9";
    EXPECT_TRUE(browser.terminal_compose(1000, compose));
    const auto sent = inputs(browser);
    // The two events are the long paste and the composition. The empty paste returned false and
    // left nothing in the queue.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<Event::Paste>(sent[0].intent.value).text, std::string(3999, 'x'));
    EXPECT_EQ(std::get<Event::Compose>(sent[1].intent.value), (Event::Compose { 255, std::string(255, 'z') }));
    EXPECT_TRUE(browser.echoes.empty()); // pastes are not echoed

    // The control character is dropped, and the four-byte character after 3998 letters would reach
    // byte 4002. It is left out whole, so the letters alone remain.
    std::string text(3998, 'x');
    text += "\x01\xF0\x9F\x98\x80";
    EXPECT_TRUE(browser.terminal_text(text, 0));
    EXPECT_EQ(std::get<Event::Text>(inputs(browser)[0].intent.value).text, std::string(3998, 'x'));
    // Once the control characters are removed nothing is left, and an empty text is not sent.
    EXPECT_FALSE(browser.terminal_text("\x01\x02", 0));
}

TEST(Typing, WheelAndButtonsOnTheCells)
{
    Browser browser = typing_page();
    browser.pointer = geometry::Point { 30, 45 }; // pixel (30, 45), cell column 2, row 2
    // One unit of wheel is 120 steps: 0.004 gives 0.48, which rounds to 0, while 0.5 and -1 below
    // give 60 and -120.
    EXPECT_FALSE(browser.terminal_wheel(0, 0, 0.004)); // rounds to no step
    EXPECT_TRUE(browser.terminal_wheel(0, 0.5, -1));
    EXPECT_FALSE(browser.terminal_button(true)); // no press was sent
    EXPECT_TRUE(browser.terminal_button(false));
    // The argument is true for a release. A release goes out once for a press that was sent, so
    // the page does not see a button come up that it never saw go down.
    EXPECT_TRUE(browser.terminal_button(true));
    EXPECT_FALSE(browser.terminal_button(true));
    const auto sent = inputs(browser);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::get<Event::Wheel>(sent[0].intent.value), (Event::Wheel { 60, -120, AT_2_2 }));
    EXPECT_EQ(std::get<Event::Mouse>(sent[1].intent.value), (Event::Mouse { MouseAction::Press, 0, AT_2_2 }));
    EXPECT_EQ(std::get<Event::Mouse>(sent[2].intent.value), (Event::Mouse { MouseAction::Release, 0, AT_2_2 }));

    // Huge and undefined amounts saturate or send nothing.
    EXPECT_TRUE(browser.terminal_wheel(0, 1e300, std::nan("")));
    EXPECT_EQ(std::get<Event::Wheel>(inputs(browser)[0].intent.value).dx, INT32_MAX);

    // With Ctrl held the page takes no pointer: the wheel scrolls instead.
    browser.command_held = true;
    EXPECT_FALSE(browser.terminal_wheel(0, 0, 1));
    EXPECT_FALSE(browser.terminal_button(false));
    browser.command_held = false;

    // Off the page's cells nothing is sent.
    browser.pointer = geometry::Point { 479, 499.5 };
    EXPECT_TRUE(browser.on_typing_page());
    browser.pointer = geometry::Point { 480, 10 };
    EXPECT_FALSE(browser.on_typing_page());
    EXPECT_FALSE(browser.terminal_button(false));
    // The refused calls since the last read queued nothing, not even an event without a pointer.
    EXPECT_TRUE(browser.outputs.empty());

    // Typing turned off forgets the held button.
    browser.pointer = geometry::Point { 30, 45 };
    browser.terminal_button(false);
    browser.set_typing(std::nullopt, 0);
    EXPECT_FALSE(browser.button_down);
}

TEST(Typing, ControlsOfTheTypingPageAreReportedAsHovered)
{
    Browser browser = typing_page();
    browser.frame_version(1, 0x100, 4);
    links::PageLinks links;
    links.version = 4;
    // The second control covers rows 5 and 6, so the pointer at row 6 tests a hit below a
    // control's first row.
    links.controls = { { 2, 0, 10, 1 }, { 5, 0, 10, 2 } }; // row, column, width, height
    links.runs = { { 0, 0, 1, 8, 0, 4 } };
    browser.set_links(1, 0x100, std::move(links));
    browser.outputs.clear();

    browser.pointer = geometry::Point { 24, 45 }; // row 2, column 2: the first control
    browser.update_pointing();
    EXPECT_EQ(browser.link_cursor(), 1);
    browser.pointer = geometry::Point { 24, 125 }; // row 6: the second
    browser.update_pointing();
    browser.pointer = geometry::Point { 300, 300 }; // none
    browser.update_pointing();
    EXPECT_EQ(browser.link_cursor(), std::nullopt);
    const auto sent = inputs(browser);
    ASSERT_EQ(sent.size(), 4u);
    // The first field is true when the pointer leaves. The position is the control's own corner
    // and not the pointer's cell, so row 6 is reported as row 5. Moving between controls sends the
    // leave before the enter.
    EXPECT_EQ(std::get<Event::Hover>(sent[0].intent.value), (Event::Hover { false, 0, 2 }));
    EXPECT_EQ(std::get<Event::Hover>(sent[1].intent.value), (Event::Hover { true, 0, 2 }));
    EXPECT_EQ(std::get<Event::Hover>(sent[2].intent.value), (Event::Hover { false, 0, 5 }));
    EXPECT_EQ(std::get<Event::Hover>(sent[3].intent.value), (Event::Hover { true, 0, 5 }));
    EXPECT_FALSE(browser.hover_reported);

    // On the typing page the press area is the control, not the link run.
    browser.pointer = geometry::Point { 24, 165 }; // row 8: the run, no control
    EXPECT_EQ(browser.area_hit(), std::nullopt);
    browser.pointer = geometry::Point { 24, 45 };
    EXPECT_EQ(browser.area_hit(), (links::Area { 2, 0, 10, 1 }));
}

TEST(Typing, ShowPageSelectsTheSlotAndTheBlinkRestarts)
{
    Browser browser = typing_page();
    TypingState state = typing_on({ 1, 0x103 });
    state.show_page = true;
    browser.set_typing(state, 50);
    // Page 0x103 stands in slot 3 of the five pages, which run from 0x100 in slot 0.
    EXPECT_EQ(browser.page_list.selected, 3u);
    EXPECT_EQ(browser.blink_origin, 0u); // the caret showed before and did not move
    state.caret.column = 9;
    browser.set_typing(state, 70);
    // The blink starts again at the time of the move, here 70.
    EXPECT_EQ(browser.blink_origin, 70u);
    state.page = { 2, 0x104 }; // another channel: not selected
    browser.set_typing(state, 80);
    EXPECT_EQ(browser.page_list.selected, 3u);
}

PageControls controls_of(std::uint16_t page, std::uint8_t subpages)
{
    PageControls controls;
    controls.page = page;
    controls.subpage_count = subpages;
    return controls;
}

TEST(PageControls, KeysAndFastextForTheZoomedPage)
{
    Browser browser = typing_page();
    // With typing off the page is zoomed but is no typing target, which leaves its own controls to
    // be tested.
    browser.set_typing(std::nullopt, 0);
    browser.page_controls.controls = controls_of(0x200, 3);
    EXPECT_FALSE(browser.fastext_key(1)); // the controls belong to another page
    EXPECT_TRUE(browser.key(Key::of(K::Right), 0, 0)); // steps the wall instead
    // The key was handled, but it moved the wall locally and asked nothing of the page.
    EXPECT_TRUE(browser.outputs.empty());

    browser.page_controls.controls = controls_of(0x100, 2);
    EXPECT_TRUE(browser.fastext_key(1));
    EXPECT_TRUE(browser.key(Key::of(K::Right), 0, 0));
    EXPECT_TRUE(browser.key(Key::of(K::Left), 0, 0));
    EXPECT_TRUE(browser.key(Key::typed("?"), 0, 0));
    EXPECT_TRUE(browser.key(Key::typed("H"), SHIFT, 0));
    EXPECT_TRUE(browser.key(Key::typed("i"), 0, 0));
    // Comparing the whole queue checks the order too and shows that no key sent a second request.
    // The letter "i" comes out as Fastext 4.
    EXPECT_EQ(drain(browser), (std::vector<Output> {
        Output { Output::PageControl { { output::PageControl::Fastext { 1 } } } },
        Output { Output::PageControl { { output::PageControl::Step { true } } } },
        Output { Output::PageControl { { output::PageControl::Step { false } } } },
        Output { Output::PageControl { { output::PageControl::Reveal {} } } },
        Output { Output::PageControl { { output::PageControl::Hold {} } } },
        Output { Output::PageControl { { output::PageControl::Fastext { 4 } } } },
    }));

    // One sub-page: Left and Right step the wall's sizes.
    browser.page_controls.controls->subpage_count = 1;
    // Returning false leaves the key to the wall, as seen above where Right was still handled
    // without matching controls.
    EXPECT_FALSE(browser.control_key(Key::of(K::Right)));

    browser.page_controls.controls_drawn.latest = { 1, 2, 3, 4 };
    browser.controls_forget();
    EXPECT_EQ(browser.page_controls.controls_drawn, ControlsDrawn {});
}

TEST(Typing, AKeyAllocatesOnlyItsOutput)
{
    Browser browser = typing_page();
    // Room for the queue is made before the count is taken; otherwise growing the vector would be
    // counted against the keys.
    browser.outputs.reserve(16);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 8; ++i)
        browser.terminal_key(0, 0, 'a', 0, "a", 'a', static_cast<std::uint64_t>(i));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before); // short texts live in the output itself
    EXPECT_EQ(browser.outputs.size(), 8u);
}

} // namespace

} // namespace typing_test
} // namespace interface_core::browser
