/*
 * Checks the browser model without a window: core messages, keys and pointer presses go in, and
 * the public state and the queued outputs are compared with expected values. Outputs gather in
 * browser.outputs until drain takes them or a test clears them, and their order is part of what is
 * checked. Times are passed in as plain numbers, so nothing waits for a clock. Pages are stored by
 * slot, 0 to 799, but named by numbers whose hexadecimal digits read as decimal: slot 12 is page
 * 0x112 and slot 799 is 0x899.
 */
#include "interface_core/browser/browser.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace interface_core::browser {
namespace browser_test {
namespace {

using model_support::drain;
using model_support::out;
using K = Key::Kind;
using interface_types::channel::Channel;

Browser linux_browser()
{
    return Browser::create(true, 0);
}

// The tabs are default rows, since the tests need only their count and the active index. That
// index is narrowed to eight bits, so it has to stay below 256.
Browser with_tabs(std::size_t count, std::size_t active)
{
    Browser browser = linux_browser();
    browser.set_tabs(static_cast<std::uint8_t>(active), std::vector<TabRow>(count));
    return browser;
}

TEST(Browser, StartsWithAnEmptyQueue)
{
    Browser browser = linux_browser();
    EXPECT_TRUE(drain(browser).empty());
    EXPECT_TRUE(drain(browser).empty());
    EXPECT_EQ(browser.channel, Channel::empty());
    // Focus 2 means that neither side list has the keys; 0 is the list of banks and 1 the list of
    // pages.
    EXPECT_EQ(browser.page_list.list_focus, 2);
    EXPECT_EQ(browser.screen.full_screen, WINDOWED);
    EXPECT_TRUE(browser.ctrl_shortcuts);
}

TEST(Browser, RegionsClearKeepsTheStorageAndZeroesTheRectangles)
{
    Browser browser = linux_browser();
    EXPECT_EQ(browser.regions, regions::Regions {});
    browser.regions.tabs.resize(10);
    browser.regions.page_rows.push_back({ { 1, 2, 3, 4 }, 5 });
    browser.regions.star = { 1, 1, 9, 9 };
    browser.regions.console_splitter = { 0, 0, 5, 5 };
    // Read before the clear, so that the comparison below shows the storage was kept for the next
    // use.
    const std::size_t capacity = browser.regions.tabs.capacity();
    browser.regions.clear();
    EXPECT_EQ(browser.regions, regions::Regions {});
    EXPECT_EQ(browser.regions.tabs.capacity(), capacity);
    // A zeroed rectangle must not contain even its own corner, or a control that was cleared would
    // still be hit at the point 0, 0.
    EXPECT_FALSE(geometry::contains(browser.regions.star, { 0, 0 }));
}

// ---- core messages ----

TEST(CoreMessages, AddPageOfAHexadecimalPageChangesNothing)
{
    Browser browser = linux_browser();
    const Browser before = linux_browser();
    // The middle digit is A, so the number names no decimal page and has no slot to write to.
    browser.add_page(0, 0x1A0, "hex", 5);
    EXPECT_EQ(browser.channel, before.channel);
    EXPECT_TRUE(browser.arrivals.empty());
    // The browser holds channel 0, so a page for channel 9 is dropped although its number is
    // valid.
    browser.add_page(9, 0x100, "other channel", 5);
    EXPECT_EQ(browser.channel, before.channel);
}

TEST(CoreMessages, ArrivalsStopAt800ButTitlesAreStored)
{
    Browser browser = linux_browser();
    // Arrivals are recorded only while the wall is open, so without this the list would stay
    // empty.
    browser.wall_map.wall_open = true;
    for (std::uint16_t slot = 0; slot < 800; ++slot)
        browser.add_page(0, interface_types::channel::page_number(slot), "t", 10);
    EXPECT_EQ(browser.arrivals.size(), 800u);
    // A page that was listed (status 1) arrives once more: no room for it.
    browser.channel.slots[5].status = 1;
    browser.add_page(0, 0x105, "later title", 11);
    // The list is full at 800, one entry for each slot, but the title and status are stored
    // whether or not the arrival is.
    EXPECT_EQ(browser.arrivals.size(), 800u);
    EXPECT_EQ(browser.channel.slots[5].title, "later title");
    EXPECT_EQ(browser.channel.slots[5].status, 2);
    // A received page that arrives again is no new arrival.
    browser.arrivals.clear();
    // The list was just emptied, so it is the page's status 2 and not the limit that keeps this
    // arrival out.
    browser.add_page(0, 0x100, "again", 12);
    EXPECT_TRUE(browser.arrivals.empty());
}

TEST(CoreMessages, ArrivalsAreRecordedOnlyWhileTheOverviewShowsThem)
{
    // The columns are wall open, map folded and arrival recorded; only an open wall with an
    // unfolded map records.
    for (const auto& [open, folded, recorded] :
        { std::tuple { false, false, false }, std::tuple { true, true, false }, std::tuple { true, false, true } }) {
        Browser browser = linux_browser();
        browser.wall_map.wall_open = open;
        browser.wall_map.map_folded = folded;
        browser.add_page(0, 0x100, "title", 10);
        EXPECT_EQ(browser.arrivals.size(), recorded ? 1u : 0u) << open << folded;
        // The page itself is marked as received in all three cases, so only the arrival depends on
        // what is shown.
        EXPECT_EQ(browser.channel.slots[0].status, 2);
    }
}

TEST(CoreMessages, TwoUpdatesOfAPageLeaveOneEntry)
{
    Browser browser = linux_browser();
    browser.page_updated(0, 0x150, 100);
    browser.page_updated(0, 0x151, 150);
    browser.page_updated(0, 0x150, 200);
    ASSERT_EQ(browser.updates.size(), 2u);
    // The second update of page 0x150 removes its older entry and goes to the back, as slot 50 at
    // time 200. The list so stays in order of time with one entry for a page.
    EXPECT_EQ(browser.updates.back(), (Stamp { 50, 200 }));
}

TEST(CoreMessages, ANewChannelIdClearsTheViewState)
{
    Browser browser = linux_browser();
    browser.page_list.selected = 3;
    browser.wall_map.wall.zoom(0, 0x103, 0);
    browser.page_list.list_bank = 4;
    browser.frame_version(0, 0x100, 7);
    // This channel has the same number as the current one, so its contents replace the old ones
    // while the selection and the zoom stay.
    Channel same = Channel::empty();
    same.slots[0] = { "title", 1 };
    browser.set_channel(same);
    EXPECT_EQ(browser.page_list.selected, 3u);
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 0, 0x103 }));
    EXPECT_EQ(browser.channel.slots[0].title, "title");
    Channel other = Channel::empty();
    other.number = 2;
    // A different number drops the selection, zoom, bank and frame versions, because they refer to
    // pages of the channel that is gone.
    browser.set_channel(other);
    EXPECT_FALSE(browser.page_list.selected);
    EXPECT_FALSE(browser.wall_map.wall.zoomed);
    EXPECT_FALSE(browser.wall_map.wall.zoomed_key);
    EXPECT_EQ(browser.page_list.list_bank, 0);
    EXPECT_TRUE(browser.frame_versions.empty());
}

TEST(CoreMessages, VisibleIsReportedOncePerChangeAndAllocatesNothingWhenSame)
{
    Browser browser = linux_browser();
    // The drawn pages are out of order and 0x101 comes twice; the report has them sorted and once
    // each, 0x100 then 0x101. A comparison with the last report then does not depend on drawing
    // order.
    browser.wall_map.wall.drawn = { { {}, { 0, 0x101 } }, { {}, { 0, 0x100 } }, { {}, { 0, 0x101 } } };
    browser.report_visible();
    browser.report_visible();
    ASSERT_EQ(browser.outputs.size(), 1u);
    EXPECT_EQ(browser.outputs[0], out(Output::Visible { { { 0, 0x100 }, { 0, 0x101 } } }));
    // The page under the pointer on the map counts as visible too: slot 799 is page 0x899, which
    // sorts last.
    browser.wall_map.map_hover = 799;
    browser.report_visible();
    ASSERT_EQ(browser.outputs.size(), 2u);
    EXPECT_EQ(std::get<Output::Visible>(browser.outputs[1].value).pages.back(), (PageKey { 0, 0x899 }));
    browser.frame_version(0, 0x100, 3); // a page image held for the first time takes its map node
    const std::size_t before = brimtal_base::testing::allocation_count();
    browser.report_visible();
    browser.add_page(0, 0x100, "", 1);
    // This is the first update in this browser, and it too must not allocate, so the list of
    // updates has to own its storage already.
    browser.page_updated(0, 0x100, 2);
    browser.page_updated(0, 0x100, 3);
    browser.frame_version(0, 0x100, 4);
    browser.frame_version(0, 0x100, 5);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0u);
    EXPECT_EQ(browser.outputs.size(), 2u);
}

// ---- keys ----

TEST(Keys, OneKeyThatEndsEditingAndOpensAnAddressPushesEditingFirst)
{
    Browser browser = linux_browser();
    // The third value is the address that editing starts from, and the fourth is the notice. The
    // first holds the flags.
    browser.set_strip({ 0, "", "https://old.example", "", NO_CERTIFICATE_PROBLEM });
    // Starting to edit selects the whole address, which is why the next typed text replaces it
    // instead of being added.
    EXPECT_TRUE(browser.key(Key::typed("l"), COMMAND, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { true }) }));
    EXPECT_EQ(browser.address_field.address.text, "https://old.example");
    EXPECT_TRUE(browser.key(Key::typed("new"), 0, 0)); // replaces the selected text
    EXPECT_EQ(drain(browser), (std::vector { out(Output::AddressTyped { "new" }) }));
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 0));
    // Editing ends before the address is opened, so whoever reads the queue in order leaves the
    // editing state first.
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { false }), out(Output::OpenAddress { "new" }) }));
    EXPECT_FALSE(browser.address_field.editing);
}

// A typed text the core refuses comes back into the field, selected, with
// the refusal under it until the text changes; a strip that opened it, or
// one that only carries a notice, leaves the field alone.
TEST(Keys, ARefusedTypedTextStaysInTheFieldToBeCorrected)
{
    Browser browser = linux_browser();
    browser.set_strip({ 0, "", "https://old.example", "", NO_CERTIFICATE_PROBLEM });
    // Runs one whole edit from the shortcut to Enter and drops its outputs, so the checks that
    // follow see only what the strips cause.
    const auto type_and_enter = [&](std::string_view text) {
        EXPECT_TRUE(browser.key(Key::typed("l"), COMMAND, 0));
        EXPECT_TRUE(browser.key(Key::typed(text), 0, 0));
        EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 0));
        (void)drain(browser);
    };
    type_and_enter("  not an address ");
    // A notice that refuses nothing typed (a save that failed) is not it.
    browser.set_strip({ 0, "", "https://old.example", "History could not be saved", NO_CERTIFICATE_PROBLEM });
    // Without the refused flag the field stays closed, but the typed text is still remembered, as
    // the next strip brings it back.
    EXPECT_FALSE(browser.address_field.editing);
    const std::string refusal = "Addresses cannot contain spaces or hidden characters";
    browser.set_strip({ STRIP_TYPED_REFUSED, "", "https://old.example", refusal, NO_CERTIFICATE_PROBLEM });
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { true }) }));
    EXPECT_TRUE(browser.address_field.editing);
    EXPECT_EQ(browser.address_field.address.text, "not an address");
    // The text that returns is the trimmed one, 14 characters long, and all of it is selected so
    // that typing replaces it.
    EXPECT_EQ(browser.address_field.address.selection(), (std::pair<std::size_t, std::size_t> { 0, 14 }));
    EXPECT_EQ(browser.address_field.refusal, refusal);
    // The same strip again (the notice lives on) changes nothing more.
    browser.set_strip({ STRIP_TYPED_REFUSED, "", "https://old.example", refusal, NO_CERTIFICATE_PROBLEM });
    // If a repeated strip filled the field again, it would undo corrections made while the notice
    // is still up.
    EXPECT_TRUE(drain(browser).empty());
    // Correcting it hides the refusal.
    EXPECT_TRUE(browser.key(Key::of(K::End), 0, 0));
    // End only moves the caret; the refusal goes with the first change of the text, the Backspace
    // below.
    EXPECT_TRUE(browser.address_field.refusal == refusal);
    EXPECT_TRUE(browser.key(Key::of(K::Backspace), 0, 0));
    EXPECT_TRUE(browser.address_field.refusal.empty());
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    (void)drain(browser);

    // An address that opens: its strip moves on, and a later refusal of
    // something else does not bring the text back.
    type_and_enter("new.example");
    // The address has changed and nothing was refused, so the remembered text is forgotten. The
    // refusal that follows then finds nothing to put back.
    browser.set_strip({ 0, "", "https://new.example/", "", NO_CERTIFICATE_PROBLEM });
    browser.set_strip({ STRIP_TYPED_REFUSED, "", "https://new.example/", refusal, NO_CERTIFICATE_PROBLEM });
    EXPECT_FALSE(browser.address_field.editing);
    EXPECT_TRUE(drain(browser).empty());
}

TEST(Keys, CommandShortcutsWithThreeTabs)
{
    Browser browser = with_tabs(3, 1);
    // 9 chooses the last tab however many there are, here index 2, while the other digit below
    // counts from the first.
    EXPECT_TRUE(browser.key(Key::typed("9"), COMMAND, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::SelectTab { 2 }) }));
    // There is no fifth tab, so nothing is sent, yet the key counts as used.
    EXPECT_TRUE(browser.key(Key::typed("5"), COMMAND, 0));
    EXPECT_TRUE(drain(browser).empty());
    EXPECT_TRUE(browser.key(Key::typed("w"), COMMAND, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::CloseTab { 1 }) }));
    EXPECT_TRUE(browser.key(Key::typed("W"), COMMAND | SHIFT, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Window { output::WindowAction::Close }) }));
    // With no history to go through, the key is not merely without effect but left unused. The
    // flags set below change both.
    EXPECT_FALSE(browser.key(Key::typed("["), COMMAND, 0));
    EXPECT_FALSE(browser.key(Key::typed("]"), COMMAND, 0));
    browser.set_strip({ STRIP_CAN_GO_BACK | STRIP_CAN_GO_FORWARD, "", "", "", NO_CERTIFICATE_PROBLEM });
    EXPECT_TRUE(browser.key(Key::typed("["), COMMAND, 0));
    EXPECT_TRUE(browser.key(Key::typed("]"), COMMAND, 0));
    EXPECT_TRUE(browser.key(Key::typed("t"), COMMAND, 0));
    EXPECT_TRUE(browser.key(Key::typed("N"), COMMAND | SHIFT, 0));
    EXPECT_TRUE(browser.key(Key::typed("n"), COMMAND, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Back {}), out(Output::Forward {}), out(Output::NewTab {}),
                                  out(Output::NewPrivateTab {}), out(Output::NewWindow { false }) }));
    // The application's quit and the window's minimise, whose items have no menu bar here.
    EXPECT_TRUE(browser.key(Key::typed("q"), COMMAND, 0));
    EXPECT_TRUE(browser.key(Key::typed("m"), COMMAND, 0));
    EXPECT_EQ(drain(browser),
        (std::vector { out(Output::Quit {}), out(Output::Window { output::WindowAction::Minimise }) }));
    // Shift turns the quit shortcut into an unused key, and so does a text of two letters, as the
    // last check shows.
    EXPECT_FALSE(browser.key(Key::typed("Q"), COMMAND | SHIFT, 0));
    EXPECT_FALSE(browser.key(Key::typed("g"), COMMAND, 0));
    EXPECT_FALSE(browser.key(Key::typed("ab"), COMMAND, 0));
}

// Alt+Left and Alt+Right are Back and Forward where Ctrl plays Command;
// they never resize the wall, possible or not.
TEST(Keys, AltArrowsGoBackAndForward)
{
    Browser browser = linux_browser();
    // A width other than zero, so that a resize by the arrows would show in the last check.
    browser.wall_map.wall.width = 320;
    EXPECT_FALSE(browser.key(Key::of(K::Left), OPTION, 0));
    browser.set_strip({ STRIP_CAN_GO_BACK | STRIP_CAN_GO_FORWARD, "", "", "", NO_CERTIFICATE_PROBLEM });
    EXPECT_TRUE(browser.key(Key::of(K::Left), OPTION, 0));
    EXPECT_TRUE(browser.key(Key::of(K::Right), OPTION, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Back {}), out(Output::Forward {}) }));
    EXPECT_EQ(browser.wall_map.wall.width, 320);
}

TEST(Keys, CommandOptionArrowsWrapAroundTheTabs)
{
    Browser browser = with_tabs(3, 0);
    EXPECT_TRUE(browser.key(Key::of(K::Left), COMMAND | OPTION, 0));
    // SelectTab is only a request and does not move the active tab, so the test sets it. From 2
    // the step right wraps to 0, as the step left from 0 wrapped to 2.
    browser.tab_strip.active_tab = 2;
    EXPECT_TRUE(browser.key(Key::of(K::Right), COMMAND | OPTION, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::SelectTab { 2 }), out(Output::SelectTab { 0 }) }));
    Browser none = linux_browser();
    // With no tabs there is nothing to wrap around, but the key is still used.
    EXPECT_TRUE(none.key(Key::of(K::Left), COMMAND | OPTION, 0));
    EXPECT_TRUE(none.outputs.empty());
}

TEST(Keys, TypedPageNumbers)
{
    Browser browser = linux_browser();
    browser.channel.slots[0] = { "Index", 1 };
    // The third digit completes the number: 100 is slot 0, which is selected, and the collected
    // digits are cleared for the next number.
    for (const char* c : { "1", "0", "0" }) EXPECT_TRUE(browser.key(Key::typed(c), 0, 0));
    EXPECT_EQ(browser.page_list.selected, 0u);
    EXPECT_TRUE(browser.typed_number.empty());
    browser.page_list.selected.reset();
    // Three keys with a letter among them name no page. Nothing is selected and the collected text
    // is empty again, so a bad entry does not spoil the next one.
    for (const char* c : { "1", "G", "0" }) EXPECT_TRUE(browser.key(Key::typed(c), 0, 0));
    EXPECT_FALSE(browser.page_list.selected);
    EXPECT_TRUE(browser.typed_number.empty());
    // A page without a title is not selected; "+" before two digits reads too short.
    for (const char* c : { "2", "0", "0" }) browser.key(Key::typed(c), 0, 0);
    EXPECT_FALSE(browser.page_list.selected);
    EXPECT_TRUE(browser.outputs.empty());
    // The first decimal digit of the text is taken, and the result is its character code, '7', not
    // the value 7.
    EXPECT_EQ(key_digit("ab7c9"), std::optional<std::uint32_t>('7'));
    EXPECT_FALSE(key_digit("abc"));
}

TEST(Keys, EscapeClosesTheMenuFirst)
{
    Browser browser = linux_browser();
    browser.menus.menu_open = true;
    // The menu and the zoom are both open, so each Escape has one layer to undo: first the menu,
    // then the zoom. The third finds nothing and is not used.
    browser.wall_map.wall.zoom(0, 0x104, 0);
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_TRUE(browser.wall_map.wall.zoomed);
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_FALSE(browser.wall_map.wall.zoomed);
    EXPECT_FALSE(browser.key(Key::of(K::Escape), 0, 0));
}

// The window's menu key opens the main menu with its first item chosen;
// the arrows walk its items, wrapping, and every key stays with the menu
// while it is open: Down does not move the page list behind it.
TEST(Keys, TheMenuKeyAndTheArrowsWalkTheMainMenu)
{
    Browser browser = linux_browser();
    browser.channel.slots[0] = { "Index", 1 };
    browser.channel.slots[1] = { "News", 1 };
    browser.page_list.selected = 0;
    browser.menu_key();
    EXPECT_TRUE(browser.menus.menu_open);
    EXPECT_EQ(browser.menus.menu_focus, 0u);
    EXPECT_TRUE(browser.key(Key::of(K::Up), 0, 0));
    // Up from the first item wraps to the last, and Down from there comes back to 0.
    EXPECT_EQ(browser.menus.menu_focus, menu::ITEM_COUNT - 1);
    EXPECT_TRUE(browser.key(Key::of(K::Down), 0, 0));
    EXPECT_EQ(browser.menus.menu_focus, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(browser.key(Key::of(K::Down), 0, 0));
    EXPECT_EQ(browser.menus.menu_focus, 3u);
    EXPECT_TRUE(browser.key(Key::of(K::End), 0, 0));
    EXPECT_EQ(browser.menus.menu_focus, menu::ITEM_COUNT - 1);
    EXPECT_TRUE(browser.key(Key::of(K::Home), 0, 0));
    EXPECT_EQ(browser.menus.menu_focus, 0u);
    // These digits would select page 101, which has a title, if they got past the menu; the
    // selection is checked to be still slot 0.
    for (const char* typed : { "1", "0", "1" })
        EXPECT_TRUE(browser.key(Key::typed(typed), 0, 0));
    EXPECT_TRUE(browser.key(Key::of(K::Left), 0, 0));
    EXPECT_EQ(browser.page_list.selected, 0u);
    EXPECT_EQ(browser.wall_map.wall.width, 0.0F);
    EXPECT_TRUE(browser.outputs.empty());
    // Return chooses the item walked to and closes the menu.
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 0));
    EXPECT_FALSE(browser.menus.menu_open);
    // Home left the focus on the first item, and that one asks for a new tab.
    EXPECT_EQ(drain(browser), (std::vector { out(Output::NewTab {}) }));
    // The key again, then Escape, closes it choosing nothing; a second
    // press of the menu key closes it too.
    browser.menu_key();
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 0));
    EXPECT_FALSE(browser.menus.menu_open);
    browser.menu_key();
    browser.menu_key();
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_TRUE(browser.outputs.empty());
    // Walked to About, Return shows the about card in place of the menu,
    // with nothing for the shell to do.
    browser.menu_key();
    // Down is pressed as often as the value of About, so the test relies on the enumerators
    // standing in menu order from zero.
    for (std::size_t i = 0; i < static_cast<std::size_t>(menu::Item::About); ++i)
        browser.key(Key::of(K::Down), 0, 0);
    EXPECT_TRUE(browser.key(Key::of(K::Enter), 0, 0));
    EXPECT_TRUE(browser.menus.about_open);
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_TRUE(browser.outputs.empty());
}

// The about card keeps every key from what lies behind it; Escape,
// Return or Space put it away, and so does its button or a press beside it.
TEST(Keys, TheAboutCardTakesTheKeysUntilItIsPutAway)
{
    for (const Key& closing : { Key::of(K::Escape), Key::of(K::Enter), Key::typed(" ") }) {
        Browser browser = linux_browser();
        browser.channel.slots[0] = { "Index", 1 };
        // Gives page 103 a title, so that typing its number would select it if the card let the
        // digits through.
        browser.channel.slots[3] = { "Sport", 1 };
        browser.show_about();
        EXPECT_TRUE(browser.menus.about_open);
        for (const char* typed : { "1", "0", "3" })
            EXPECT_TRUE(browser.key(Key::typed(typed), 0, 0));
        EXPECT_TRUE(browser.key(Key::of(K::Down), 0, 0));
        EXPECT_FALSE(browser.page_list.selected);
        EXPECT_TRUE(browser.menus.about_open);
        EXPECT_TRUE(browser.key(closing, 0, 0));
        EXPECT_FALSE(browser.menus.about_open);
        EXPECT_TRUE(browser.outputs.empty());
    }
    Browser browser = linux_browser();
    browser.show_about();
    browser.overlays.about_box = geometry::Rect { 100, 100, 500, 300 };
    browser.overlays.about_close = geometry::Rect { 380, 240, 476, 272 };
    // Inside the card but off its button: the press is used up and the card stays.
    browser.pointer = geometry::Point { 200, 200 };
    EXPECT_EQ(browser.press_overlays(0, 0), Handled::Used);
    EXPECT_TRUE(browser.menus.about_open);
    browser.pointer = geometry::Point { 400, 250 };
    EXPECT_EQ(browser.press_overlays(0, 0), Handled::Used);
    EXPECT_FALSE(browser.menus.about_open);
    browser.show_about();
    // Beside the card. The press closes it and is also reported as used, so it does not act on
    // what lies behind as well.
    browser.pointer = geometry::Point { 20, 20 };
    EXPECT_EQ(browser.press_overlays(0, 0), Handled::Used);
    EXPECT_FALSE(browser.menus.about_open);
}

TEST(Keys, FullScreen)
{
    Browser browser = linux_browser();
    browser.screen.full_screen = 1;
    EXPECT_TRUE(browser.key(Key::typed("t"), COMMAND, 1000));
    EXPECT_TRUE(browser.screen.shortcut_reveal);
    // A shortcut in full screen starts a reveal that lasts 3000 from the key: 1000 + 3000 = 4000.
    EXPECT_EQ(browser.screen.shortcut_until, 4000u);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::NewTab {}) }));
    EXPECT_TRUE(browser.key(Key::of(K::Escape), 0, 2000));
    EXPECT_EQ(browser.screen.full_screen, WINDOWED);
    // Leaving full screen changes only the state; no output announces it.
    EXPECT_TRUE(browser.outputs.empty());
}

TEST(Keys, SideListKeys)
{
    Browser browser = linux_browser();
    EXPECT_FALSE(browser.list_key(Key::of(K::Down), 0));
    browser.page_list.list_focus = 0;
    browser.wall_map.wall.zoom(0, 0x103, 0);
    EXPECT_TRUE(browser.list_key(Key::of(K::Down), 0));
    // Down moves from bank 0 to 1 and also ends the zoom, as the zoomed page need not belong to
    // the new bank.
    EXPECT_EQ(browser.page_list.list_bank, 1);
    EXPECT_FALSE(browser.wall_map.wall.zoomed);
    EXPECT_FALSE(browser.wall_map.wall.zoomed_key);
    browser.page_list.list_bank = 7;
    EXPECT_TRUE(browser.list_key(Key::of(K::Down), 0));
    // Bank 7 is the last and the list does not wrap, but the key is still used.
    EXPECT_EQ(browser.page_list.list_bank, 7);
    browser.page_list.list_focus = 1;
    // With no page selected, Enter has nothing to open and is left unused.
    EXPECT_FALSE(browser.list_key(Key::of(K::Enter), 0));
    browser.page_list.selected = 12;
    EXPECT_TRUE(browser.list_key(Key::of(K::Enter), 0));
    // Slot 12 is page 0x112, which is zoomed; the focus then leaves the side lists.
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 0, 0x112 }));
    EXPECT_EQ(browser.page_list.list_focus, 2);
}

// ---- address editing ----

Browser editing(std::string_view text)
{
    Browser browser = linux_browser();
    browser.set_strip({ 0, "", std::string(text), "", NO_CERTIFICATE_PROBLEM });
    browser.start_editing();
    browser.address_field.address.place(browser.address_field.address.text.size(), false);
    browser.outputs.clear();
    return browser;
}

// answers is the text the suggestions were made for. The rows are numbered from 10, so an opened
// suggestion cannot be confused with its index.
Suggestions rows(std::string answers, std::string completion, std::size_t count)
{
    Suggestions s { std::move(answers), std::move(completion), {} };
    for (std::uint32_t i = 0; i < count; ++i) s.rows.push_back({ 10 + i, "row", "", false });
    return s;
}

TEST(Address, UpAndDownChooseSuggestions)
{
    Browser browser = editing("bb");
    browser.set_suggestions(rows("bb", "", 3));
    // With none chosen, Up goes to the last of the three rows, index 2.
    browser.key(Key::of(K::Up), 0, 0);
    EXPECT_TRUE(browser.address_field.suggestion_chosen);
    EXPECT_EQ(browser.address_field.suggestion_index, 2u);
    // Set by hand to skip two presses; Up from the first row then returns to the typed text with
    // none chosen.
    browser.address_field.suggestion_index = 0;
    browser.key(Key::of(K::Up), 0, 0);
    EXPECT_FALSE(browser.address_field.suggestion_chosen);
    browser.key(Key::of(K::Down), 0, 0);
    EXPECT_EQ(browser.address_field.suggestion_index, 0u);
    browser.key(Key::of(K::Down), 0, 0);
    browser.key(Key::of(K::Down), 0, 0);
    EXPECT_TRUE(browser.address_field.suggestion_chosen);
    // Down past the last row also chooses none, and the next Down starts at index 0 again. That is
    // row number 10, the one Enter opens.
    browser.key(Key::of(K::Down), 0, 0);
    EXPECT_FALSE(browser.address_field.suggestion_chosen);
    browser.key(Key::of(K::Down), 0, 0);
    browser.key(Key::of(K::Enter), 0, 0);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { false }), out(Output::OpenSuggestion { 10, false }) }));
}

TEST(Address, EnterTrimsAndSendsNothingForSpaces)
{
    Browser browser = editing("  x  ");
    browser.key(Key::of(K::Enter), 0, 0);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { false }), out(Output::OpenAddress { "x" }) }));
    Browser spaces = editing("   ");
    spaces.key(Key::of(K::Enter), 0, 0);
    // After trimming nothing is left, so the edit ends without an address to open.
    EXPECT_EQ(drain(spaces), (std::vector { out(Output::Editing { false }) }));
}

TEST(Address, InlineCompletion)
{
    Browser browser = editing("bb");
    // These answers are for "b" while the field holds "bb", so they are ignored; otherwise a late
    // reply would overwrite newer typing.
    browser.set_suggestions(rows("b", "bbc.example", 1)); // an older text
    EXPECT_EQ(browser.address_field.address.text, "bb");
    browser.set_suggestions(rows("bb", "BBC.example", 1)); // another letter case
    // Letter case is ignored in the match, and the field takes the completion's own spelling. The
    // added part, 2 to 11, is selected so that further typing replaces it.
    EXPECT_EQ(browser.address_field.address.text, "BBC.example");
    EXPECT_EQ(browser.address_field.address.selection(), (std::pair<std::size_t, std::size_t> { 2, 11 }));
    EXPECT_TRUE(browser.suggestions.has_value());
    browser.key(Key::of(K::Backspace), 0, 0); // removes the completed tail
    EXPECT_EQ(browser.address_field.address.text, "BB");
    EXPECT_TRUE(browser.address_field.deleting);
    // While deleting is set no completion is added, or the tail just removed would come straight
    // back. A list with no rows also leaves no suggestions.
    browser.set_suggestions(rows("BB", "BBC.example", 0));
    EXPECT_EQ(browser.address_field.address.text, "BB");
    EXPECT_FALSE(browser.suggestions.has_value());
    // Typing a character ends the deleting state, so the next matching answer completes the text
    // again.
    browser.key(Key::typed("C"), 0, 0);
    EXPECT_FALSE(browser.address_field.deleting);
    browser.set_suggestions(rows("BBC", "BBC.example", 1));
    EXPECT_EQ(browser.address_field.address.text, "BBC.example");
}

TEST(Address, CutAndPaste)
{
    Browser browser = linux_browser();
    // Outside an edit there is no text field to act on: nothing is selected and a paste is
    // refused.
    EXPECT_FALSE(browser.selected_text());
    EXPECT_FALSE(browser.paste_text("x", 0));
    browser.set_strip({ 0, "", "hello", "", NO_CERTIFICATE_PROBLEM });
    browser.start_editing();
    browser.outputs.clear();
    // Starting the edit selected all of the text, so the cut takes the whole of it.
    EXPECT_EQ(browser.cut(0), "hello");
    EXPECT_EQ(browser.address_field.address.text, "");
    EXPECT_TRUE(browser.paste_text("a\tb", 0));
    // The tab character is dropped from the pasted text, as the address is a single line.
    EXPECT_EQ(browser.address_field.address.text, "ab");
    EXPECT_TRUE(browser.key(Key::typed("a"), COMMAND, 0));
    EXPECT_EQ(browser.selected_text(), "ab");
    // Tab is left unused in the address field, unlike in the bookmark edit row.
    EXPECT_FALSE(browser.key(Key::of(K::Tab), 0, 0));
    browser.key(Key::of(K::Escape), 0, 0);
    // The cut and the paste each report the new text as typed, while selecting it sends nothing.
    EXPECT_EQ(drain(browser), (std::vector { out(Output::AddressTyped { "" }), out(Output::AddressTyped { "ab" }),
                                  out(Output::Editing { false }) }));
    EXPECT_FALSE(browser.focused_editor());
}

} // namespace

} // namespace browser_test
} // namespace interface_core::browser
