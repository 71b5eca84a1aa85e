/*
 * Checks what a press does, from the pop-ups on top down to the lists and the wall, and which
 * tooltips are found and when they show. The tests fill in the regions a frame would record, send
 * a press through press() or straight to one part's own function, and compare the model's state
 * and the queued outputs. The order of handling matters: press_overlays goes first and answers
 * Used or GoesOn, and press_body gets what is left. Several panels do not change themselves but
 * queue a request and wait for the matching set_ call.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/wall_updates.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace presses_test {
namespace {

using model_support::drain;
using model_support::out;
using geometry::Rect;

// The outputs without the pointing and area reports of pointer moves.
std::vector<Output> pushed(Browser& browser)
{
    // Draining takes all outputs, so what is filtered out here is gone for later checks as well.
    std::vector<Output> kept;
    for (Output& output : drain(browser))
        if (!std::holds_alternative<Output::PagePressed>(output.value)
            && !std::holds_alternative<Output::PointAt>(output.value))
            kept.push_back(std::move(output));
    return kept;
}

// A primary press as the press code makes it: the overlays first, then the body.
Handled press(Browser& browser, double x, double y, std::uint64_t now_ms, std::uint8_t new_tab = 0)
{
    // The press functions take no position; they use the one stored by the last move, so the move
    // must come first. The time goes to both, since prompts and double presses depend on it.
    browser.pointer_moved(now_ms, x, y);
    browser.dismiss_tip();
    const Handled used = browser.press_overlays(new_tab, now_ms);
    return used == Handled::Used ? used : browser.press_body(now_ms);
}

// Channel 1 with pages 100 to 104, three tabs, the chrome and the wall drawn.
Browser window()
{
    Browser browser = model_support::on_channel_1({ 0, 1, 2, 3, 4 });
    std::vector<TabRow> rows(3);
    rows[1].title = "News";
    browser.set_tabs(0, std::move(rows));
    browser.regions.window = { 0, 0, 1440, 900 };
    browser.regions.strip = { 0, 0, 1440, 44 };
    for (std::size_t i = 0; i < 3; ++i) {
        const double x0 = 100.0 * static_cast<double>(i);
        browser.regions.tabs.push_back({ std::nullopt, i, { x0, 8, x0 + 100, 40 }, { x0 + 80, 16, x0 + 96, 32 } });
    }
    browser.regions.menu = { 1400, 50, 1430, 80 };
    browser.regions.address = { 200, 50, 1000, 80 };
    browser.regions.star = { 1000, 50, 1030, 80 };
    browser.regions.page_list = { 0, 150, 260, 700 };
    browser.regions.subpage_list = { 0, 700, 260, 900 };
    browser.wall_map.wall.area = { 270, 100, 1440, 900 };
    browser.wall_map.wall.max_width = 900;
    browser.wall_map.wall.width = 200;
    // The two thumbnails leave a gap at x 540 to 560, and like the tabs' rectangles they must
    // agree with the pages listed for the wall.
    browser.wall_map.wall.drawn
        = { { { 300, 150, 540, 400 }, { 1, 0x100 } }, { { 560, 150, 800, 400 }, { 1, 0x101 } } };
    browser.wall_map.wall.pages = { { 1, 0x100 }, { 1, 0x101 } };
    return browser;
}

TEST(Presses, PromptButtonsWaitHalfASecond)
{
    Browser browser = window();
    // The prompt appears at 1000. A press on its button at 1499 is used up without an answer, so a
    // click meant for something else cannot accept it; at 1500 it counts.
    browser.set_prompt(Prompt { 9, "Open?", 0 }, 1000);
    browser.overlays.prompt_accept = { 600, 500, 700, 540 };
    browser.overlays.prompt_refuse = { 720, 500, 820, 540 };
    EXPECT_EQ(press(browser, 650, 520, 1499), Handled::Used);
    EXPECT_TRUE(pushed(browser).empty());
    EXPECT_EQ(press(browser, 650, 520, 1500), Handled::Used);
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::PromptAccept { 9 }) }));
    // The first answer did not remove the prompt, so its other button still works.
    EXPECT_EQ(press(browser, 750, 520, 1500), Handled::Used);
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::PromptRefuse { 9 }) }));
    EXPECT_EQ(browser.press_overlays(0, 1500), Handled::Used); // still on the refuse button
    // The repeated press has queued a second refusal, which is dropped before the next check.
    drain(browser);
    browser.pointer_moved(1500, 300, 60); // the address field: used and ignored
    EXPECT_EQ(browser.press_overlays(0, 1500), Handled::Used);
    EXPECT_FALSE(browser.address_field.editing);
    EXPECT_TRUE(pushed(browser).empty());
}

TEST(Presses, TheMainMenu)
{
    Browser browser = window();
    browser.overlays.menu_box = { 1200, 80, 1430, 500 };
    browser.overlays.menu_items = { { menu::Item::NewTab, { 1200, 80, 1430, 100 } },
        { menu::Item::ShowAllHistory, { 1200, 100, 1430, 120 } },
        { menu::Item::FullScreen, { 1200, 120, 1430, 140 } } };
    browser.menus.menu_open = true;
    // The press has to be used here: if it went on to the body, the button would open the menu
    // again at once.
    EXPECT_EQ(press(browser, 1410, 60, 0), Handled::Used); // the menu button only closes it
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_TRUE(pushed(browser).empty());
    EXPECT_EQ(browser.press_overlays(0, 0), Handled::GoesOn); // closed: the chrome's button opens it

    browser.menus.menu_open = true;
    // Unlike the menu button, a tab still does its work when the press closes the menu: it is
    // selected and a possible drag begins from 150, 20.
    EXPECT_EQ(press(browser, 150, 20, 0), Handled::Used); // a tab
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::SelectTab { 1 }) }));
    EXPECT_EQ(browser.tab_strip.tab_press, (TabPress { 1, { 150, 20 }, 1, pointer::TabPhase::Pressed }));

    browser.menus.menu_open = true;
    EXPECT_EQ(press(browser, 1300, 90, 0), Handled::Used);
    browser.menus.menu_open = true;
    EXPECT_EQ(press(browser, 1300, 110, 0), Handled::Used); // show all history
    EXPECT_TRUE(browser.history.history_open);
    browser.menus.menu_open = true;
    // Between the items but inside the box, the press is used and adds nothing to the outputs
    // compared below.
    EXPECT_EQ(press(browser, 1300, 300, 0), Handled::Used); // inside the box
    EXPECT_EQ(pushed(browser),
        (std::vector { out(Output::NewTab {}),
            out(Output::HistoryRequest { { output::HistoryRequest::Shown { true } } }) }));

    // A page is selected before full screen is asked for.
    browser.select_slot(0);
    browser.menus.menu_open = true;
    EXPECT_EQ(press(browser, 1300, 130, 500), Handled::Used);
    EXPECT_EQ(browser.screen.full_screen, 0);
}

TEST(Presses, TabsCloseMuteAndTheListOfAllTabs)
{
    Browser browser = window();
    browser.regions.tabs[2].sound = Rect { 205, 16, 215, 32 };
    // x 90 lies in the close box of tab 0, at 80 to 96, which is itself inside the tab. The box is
    // tried first, so the tab is neither selected nor made ready to drag. The sound mark of tab 2
    // goes before its tab in the same way.
    EXPECT_EQ(press(browser, 90, 20, 0), Handled::Used);
    EXPECT_EQ(browser.tab_strip.tab_press.phase, pointer::TabPhase::None);
    EXPECT_EQ(press(browser, 210, 20, 0), Handled::Used);
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::CloseTab { 0 }), out(Output::MuteTab { 2 }) }));

    browser.tab_strip.overflow = true;
    browser.regions.all_tabs_button = { 1300, 8, 1330, 40 };
    browser.regions.all_tabs_list = { 1000, 44, 1330, 400 };
    EXPECT_EQ(press(browser, 1310, 20, 0), Handled::Used);
    EXPECT_TRUE(browser.tab_strip.all_tabs_open);
    // A press inside the list that hits no row leaves it open; the button closes it and leaves
    // all_tabs_was_open set.
    EXPECT_EQ(press(browser, 1100, 300, 0), Handled::Used); // inside the open list
    EXPECT_EQ(press(browser, 1310, 20, 0), Handled::Used);
    EXPECT_FALSE(browser.tab_strip.all_tabs_open);
    EXPECT_TRUE(browser.tab_strip.all_tabs_was_open);
}

TEST(Presses, TheStarPopUp)
{
    Browser browser = window();
    // The name comes with spaces at both ends, which the Save requests below no longer have.
    browser.set_star(StarMessage { true, "  Teefax ", 4, {}, false });
    overlays::Star& star = browser.overlays.star;
    star.box = { 900, 80, 1200, 300 };
    star.name = { 910, 90, 1190, 110 };
    star.whole_channel = { 910, 200, 1000, 220 };
    star.done = { 1100, 260, 1190, 290 };
    EXPECT_EQ(press(browser, 950, 100, 0), Handled::Used);
    EXPECT_TRUE(browser.star.star_name_focus);
    // Pressing elsewhere in the pop-up first ends the editing of the name and saves it, and then
    // sends the request of the button itself. In the other order the request would go out before
    // the new name.
    EXPECT_EQ(press(browser, 950, 210, 0), Handled::Used);
    using R = output::StarRequest;
    EXPECT_EQ(drain(browser), (std::vector { out(Output::Editing { true }), out(Output::Editing { false }),
                                  out(Output::StarRequest { { R::Save { "Teefax", 4 } } }),
                                  out(Output::StarRequest { { R::WholeChannel {} } }) }));
    EXPECT_TRUE(browser.star.star_open);

    // The star button while the pop-up is open only closes it.
    EXPECT_EQ(press(browser, 1010, 60, 0), Handled::Used);
    EXPECT_FALSE(browser.star.star_open);
    // Closing saves the name once more, though it was not edited since, and then reports Done.
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::StarRequest { { R::Save { "Teefax", 4 } } }),
                                   out(Output::StarRequest { { R::Done {} } }) }));
}

TEST(Presses, TheWall)
{
    Browser browser = window();
    // x 545 is in the gap between the thumbnails, so no page is zoomed and the press is left for
    // others to use.
    EXPECT_EQ(press(browser, 545, 200, 0), Handled::GoesOn); // between the thumbnails: the border
    EXPECT_FALSE(browser.wall_map.wall.zoomed);
    EXPECT_EQ(press(browser, 570, 200, 0), Handled::Used);
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x101 }));
    EXPECT_EQ(browser.page_list.selected, 1u);

    browser.wall_map.wall.page_area = wall::PageArea { { 1, 0x101 }, { 300, 100, 780, 600 } };
    browser.frame_version(1, 0x101, 6);
    drain(browser);
    // A cell is 12 by 20 pixels: 37 / 12 gives column 3 and 45 / 20 gives row 2. They are packed
    // as row times 256 plus column, 0x0203, and sent with the frame's version, 6, so the link
    // belongs to the picture that was pressed.
    EXPECT_EQ(press(browser, 300 + 37, 100 + 45, 1000), Handled::Used); // column 3, row 2
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::FollowLink { { 1, 0x101 }, 6, 0x0203 }) }));
    // Half a second later and 2 pixels away it still counts as the second press of a pair. It goes
    // to full screen and does not follow the link again.
    EXPECT_EQ(press(browser, 300 + 39, 100 + 47, 1500), Handled::Used); // a double press
    EXPECT_TRUE(pushed(browser).empty());
    EXPECT_NE(browser.screen.full_screen, WINDOWED);
}

TEST(Presses, SubPagesAndTheirControls)
{
    Browser browser = window();
    browser.select_slot(2);
    browser.regions.subpage_rows = { { { 0, 720, 260, 747 }, 0x0003 } };
    browser.page_controls.controls_drawn
        = { { 300, 650, 330, 680 }, { 340, 650, 370, 680 }, { 380, 650, 410, 680 }, false };
    // The row zooms the selected page, 0x102, as well as asking for its sub-page 3. Outside the
    // rows the list uses the press and sends nothing.
    EXPECT_EQ(press(browser, 100, 730, 0), Handled::Used);
    EXPECT_EQ(browser.wall_map.wall.zoomed_page(), (PageKey { 1, 0x102 }));
    EXPECT_EQ(press(browser, 100, 850, 0), Handled::Used); // elsewhere in the list
    // The three rectangles of the controls stand, from the left, for one step back, one step on
    // and the latest sub-page.
    EXPECT_EQ(press(browser, 310, 660, 0), Handled::Used);
    EXPECT_EQ(press(browser, 350, 660, 0), Handled::Used);
    EXPECT_EQ(press(browser, 390, 660, 0), Handled::Used);
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::PageControl { { output::PageControl::SubPage { 0x102, 3 } } }),
                                   out(Output::PageControl { { output::PageControl::Step { false } } }),
                                   out(Output::PageControl { { output::PageControl::Step { true } } }),
                                   out(Output::PageControl { { output::PageControl::Latest {} } }) }));
}

TEST(Presses, SideListAndChannelMap)
{
    Browser browser = window();
    browser.regions.magazines = { { 0, 100, 30, 150 }, { 30, 100, 60, 150 } };
    browser.regions.page_rows = { { { 0, 150, 260, 177 }, 3 } };
    browser.regions.map_button = { 1300, 60, 1330, 90 };
    browser.regions.map_grid = { 300, 10, 1300, 50 };
    browser.wall_map.wall_open = true;
    EXPECT_EQ(press(browser, 100, 160, 0), Handled::Used);
    EXPECT_EQ(browser.page_list.selected, 3u);
    EXPECT_EQ(browser.page_list.list_focus, 1);
    // Another magazine shows other pages, so the selection is dropped and the focus goes back to
    // 0. The second button is bank 1, as banks count from 0.
    EXPECT_EQ(press(browser, 40, 120, 0), Handled::Used);
    EXPECT_EQ(browser.page_list.list_bank, 1);
    EXPECT_EQ(browser.page_list.selected, std::nullopt);
    EXPECT_EQ(browser.page_list.list_focus, 0);
    browser.wall_map.wall_open = false; // hidden: the last frame's grid chooses nothing
    press(browser, 341, 12, 0);
    EXPECT_EQ(browser.page_list.selected, std::nullopt);
    browser.wall_map.wall_open = true;
    // The grid has cells of 10 by 5 pixels: x 341 is column 4 and y 12 is row 0, so slot 4. Its
    // page is in the first magazine, and the list changes back from bank 1 to show it.
    EXPECT_EQ(press(browser, 341, 12, 0), Handled::Used); // page 104
    EXPECT_EQ(browser.page_list.selected, 4u);
    EXPECT_EQ(browser.page_list.list_bank, 0);
    EXPECT_EQ(press(browser, 1310, 70, 0), Handled::Used);
    EXPECT_TRUE(browser.wall_map.map_folded);
}

TEST(BookmarksBar, FoldersAndItems)
{
    Browser browser = window();
    browser.set_bar(BarMessage { true, { { 5, true, "News", {}, {} }, { 6, false, "Teefax", {}, {} } }, std::nullopt });
    browser.bookmarks_bar.bar_area = { 0, 90, 1440, 120 };
    browser.bookmarks_bar.bar_items
        = { { 5, true, { 10, 92, 80, 118 } }, { 6, false, { 90, 92, 160, 118 } } };
    // Pressing a folder queues a request with its id. What it holds arrives with the next
    // BarMessage, which the test plays below.
    EXPECT_TRUE(browser.bar_press(0, 20, 100));
    browser.set_bar(
        BarMessage { true, browser.bookmarks_bar.bar_rows, { { 5, { { 7, false, "BBC", {}, {} } } } } });
    browser.bookmarks_bar.bar_menu_items
        = { { 7, false, { 10, 120, 200, 140 } }, { 8, true, { 10, 140, 200, 160 } } };
    // The first argument asks for a new tab, and it becomes the true in Open { 7, true }.
    EXPECT_TRUE(browser.bar_press(1, 20, 130));
    EXPECT_FALSE(browser.bar_press(0, 20, 150)); // a sub-folder row opens nothing: the list closes
    // Folder 5 still counts as open here, because the empty Folder request does not change the
    // model; a new BarMessage would. That is why this press asks to close and not to open folder 5
    // again.
    EXPECT_TRUE(browser.bar_press(0, 20, 100)); // the open folder again closes it
    EXPECT_TRUE(browser.bar_press(0, 500, 100)); // elsewhere in the bar
    EXPECT_FALSE(browser.bar_press(0, 500, 500));
    using R = output::BarRequest;
    EXPECT_EQ(drain(browser), (std::vector { out(Output::BarRequest { R { R::Folder { 5 } } }),
                                  out(Output::BarRequest { R { R::Open { 7, true } } }),
                                  out(Output::BarRequest { R { R::Folder {} } }),
                                  out(Output::BarRequest { R { R::Folder {} } }),
                                  out(Output::BarRequest { R { R::Folder {} } }),
                                  out(Output::BarRequest { R { R::Folder {} } }) }));

    // A new-tab press opens a bar item in a new tab.
    browser.pointer_moved(0, 100, 100);
    EXPECT_TRUE(browser.new_tab_pressed());
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::BarRequest { R { R::Open { 6, true } } }) }));

    // The button and the shortcut both ask for Shown { false }: the bar is still shown after the
    // first request, since only the request was queued and no answer came.
    browser.toggle_bar();
    EXPECT_TRUE(browser.key(Key::typed("B"), COMMAND | SHIFT, 0));
    EXPECT_EQ(drain(browser), (std::vector { out(Output::BarRequest { R { R::Shown { false } } }),
                                  out(Output::BarRequest { R { R::Shown { false } } }) }));
}

TEST(PhoneKeyboard, KeysTextAndPanel)
{
    // A single digit is a key, two characters are none. Named keys have numbers of their own.
    EXPECT_EQ(phone_keys::phone_page_key("5"), phone_keys::DIGIT);
    EXPECT_EQ(phone_keys::phone_page_key("55"), phone_keys::NONE);
    EXPECT_EQ(phone_keys::phone_page_key("ColorF2Yellow"), 0x205);
    EXPECT_EQ(phone_keys::phone_page_key("ArrowDown"), 4);

    Browser browser = window();
    EXPECT_TRUE(browser.phone_key(true, "1", 0));
    EXPECT_FALSE(browser.phone_key(true, "55", 0));
    EXPECT_FALSE(browser.phone_key(false, "0", 0));
    // The digit 1 is already typed by the key above. The letters in the text are passed over, so 0
    // and 3 complete 103, which is slot 3.
    EXPECT_TRUE(browser.phone_text("a0b3"));
    EXPECT_EQ(browser.page_list.selected, 3u); // 1, 0, 3: page 103
    // While a text field is being edited the digits belong to it, so neither way of typing may
    // change the page number.
    browser.start_editing();
    EXPECT_FALSE(browser.phone_text("1"));
    EXPECT_FALSE(browser.phone_key(true, "1", 0));
    browser.stop_editing();
    EXPECT_TRUE(browser.typed_number.empty());
    EXPECT_FALSE(browser.phone_key(true, "ColorF0Red", 0)); // no zoomed page with controls
    drain(browser);

    browser.toggle_phone_panel();
    browser.overlays.phone_close = { 1000, 200, 1020, 220 };
    // The panel's own place is not set by the test, just its close button. A press on the panel is
    // used even where there is nothing to press; one beside it is left to others.
    EXPECT_TRUE(browser.phone_press(855, 500)); // on the panel
    EXPECT_FALSE(browser.phone_press(300, 120));
    EXPECT_TRUE(browser.phone_press(1010, 210));
    EXPECT_FALSE(browser.phone_keyboard.phone_panel_open);
    browser.toggle_phone_panel();
    // The new phone state closes the panel without an output: the last entry below is still the
    // second opening.
    browser.set_phone(PhoneState { 6, 0, std::nullopt, std::nullopt });
    EXPECT_FALSE(browser.phone_keyboard.phone_panel_open);
    EXPECT_EQ(drain(browser), (std::vector { out(Output::PhonePanel { true }), out(Output::PhonePanel { false }),
                                  out(Output::PhonePanel { true }) }));
}

TEST(CertificateScreen, Buttons)
{
    Browser browser = window();
    // Makes the last tab active, so that the close button's output shows it names the active tab
    // and not the first.
    browser.set_tabs(2, browser.tab_strip.tabs);
    browser.overlays.certificate_retry = { 500, 500, 600, 540 };
    browser.overlays.certificate_back = { 620, 500, 720, 540 };
    browser.overlays.certificate_close = { 740, 500, 840, 540 };
    // The buttons' rectangles are already recorded, but without a certificate problem they take no
    // press.
    EXPECT_FALSE(browser.certificate_pressed(550, 520)); // no problem: no screen
    browser.strip.certificate_problem = interface_types::states::CertificateProblem::UntrustedIssuer;
    EXPECT_TRUE(browser.certificate_pressed(550, 520));
    EXPECT_TRUE(browser.certificate_pressed(650, 520));
    // This one goes through the overlays, to show that they pass presses on to the screen.
    EXPECT_EQ(press(browser, 750, 520, 0), Handled::Used);
    EXPECT_FALSE(browser.certificate_pressed(900, 520));
    EXPECT_EQ(pushed(browser), (std::vector { out(Output::Reload {}), out(Output::Back {}), out(Output::CloseTab { 2 }) }));
}

std::string tip_at(const TipsUi& list, double x, double y)
{
    const tips::Tip* tip = list.at(x, y);
    return tip ? tip->text : std::string("(none)");
}

TEST(Tooltips, Texts)
{
    // The two kinds of keyboard name different shortcuts, so each text with a shortcut is checked
    // in both forms.
    for (const bool ctrl : { true, false }) {
        Browser browser = Browser::create(ctrl, ctrl ? 0 : 72);
        browser.regions.new_tab = { 0, 0, 10, 10 };
        browser.regions.home = { 10, 0, 20, 10 };
        browser.regions.mute_all = { 20, 0, 30, 10 };
        // Seven of the eight rectangles are empty and give no tip. Index 7 stands for the pages
        // from 800, one more than the index.
        browser.regions.magazines = std::vector<Rect>(8, Rect {});
        browser.regions.magazines[7] = { 30, 0, 40, 10 };
        browser.bookmarks_bar.bar_rows = { { 5, true, "News", {}, {} } };
        // The drawn item has just the id, 5; its title and the word folder come from the row with
        // the same id.
        browser.bookmarks_bar.bar_items = { { 5, true, { 40, 0, 50, 10 } } };
        TipsUi list;
        browser.strip_tips(list);
        browser.body_tips(list);
        browser.bar_tips(list);
        EXPECT_EQ(tip_at(list, 5, 5), ctrl ? "New tab (Ctrl+T)" : "New tab (Cmd+T)");
        EXPECT_EQ(tip_at(list, 15, 5),
            ctrl ? "Home: open the home page (Alt+Home)" : "Home: open the home page (Shift+Cmd+H)");
        EXPECT_EQ(tip_at(list, 25, 5), "Mute every tab");
        EXPECT_EQ(tip_at(list, 35, 5), "Show pages 800 to 899");
        EXPECT_EQ(tip_at(list, 45, 5), "News (folder)");
        EXPECT_EQ(tip_at(list, 100, 5), "(none)"); // undrawn regions have none
    }

    Browser browser = window();
    browser.tab_strip.tabs[1].flags = 0x03;
    browser.tab_strip.tabs[1].address = "https://teefax.example/";
    TipsUi list;
    browser.strip_tips(list);
    EXPECT_EQ(tip_at(list, 150, 20), "News (private tab)\nhttps://teefax.example/");
    // The close box at x 180 to 196 lies inside the tab's rectangle, and its tip must win over the
    // tab's own.
    EXPECT_EQ(tip_at(list, 185, 20), "Close this tab (Ctrl+W), or click the tab with the middle button");
}

TEST(Tooltips, HoverTimingAndDismissal)
{
    Browser browser = window();
    browser.regions.reload = { 0, 50, 100, 90 };
    browser.regions.home = { 50, 50, 150, 90 }; // drawn later: it wins where they overlap
    browser.strip_tips(browser.tips);
    EXPECT_EQ(tip_at(browser.tips, 75, 60), "Home: open the home page (Alt+Home)");

    // The wait begins when the pointer comes onto the tooltip's region and lasts 500 ms. The move
    // at 1200 stays within it, so the tip shows at 1500 and not at 1700.
    browser.pointer_moved(1000, 20, 60);
    EXPECT_EQ(browser.tips.hovered_since, 1000u);
    browser.pointer_moved(1200, 30, 70); // within the same tooltip
    EXPECT_EQ(browser.tips.hovered_since, 1000u);
    EXPECT_FALSE(browser.settle(1499));
    EXPECT_TRUE(browser.settle(1500));
    EXPECT_TRUE(browser.tips.shown);
    EXPECT_TRUE(browser.pointer_moved(1600, 100, 60)); // another: the shown one hides
    EXPECT_FALSE(browser.tips.shown);
    EXPECT_EQ(browser.tips.hovered_since, 1600u);

    // The middle button does nothing at this place, so the press is not used, but it still
    // dismisses the tip. The dismissal holds while the pointer is on the same region, however
    // long, and ends on another one, where a new wait begins at 5200.
    EXPECT_FALSE(browser.middle_pressed());
    EXPECT_TRUE(browser.tips.dismissed);
    EXPECT_FALSE(browser.settle(5000));
    EXPECT_FALSE(browser.tips.shown);
    browser.pointer_moved(5100, 120, 60); // the same tooltip: still hidden
    EXPECT_TRUE(browser.tips.dismissed);
    browser.pointer_moved(5200, 20, 60);
    EXPECT_FALSE(browser.tips.dismissed);
    EXPECT_TRUE(browser.settle(5700));

    // Forgetting drops the hover with the list, so it cannot refer to a tip that is gone.
    browser.tips_forget();
    EXPECT_EQ(browser.tips.size(), 0u);
    EXPECT_FALSE(browser.tips.hovered);
}

TEST(Tooltips, RebuildingEveryFrameKeepsItsStorage)
{
    Browser browser = window();
    for (Rect* rect : { &browser.regions.new_tab, &browser.regions.reload, &browser.regions.home,
             &browser.regions.back, &browser.regions.star })
        *rect = { 0, 0, 10, 10 };
    // The list is cleared and filled again as for a drawn frame. The first run may allocate; the
    // second must manage with the storage that clearing left in place.
    const auto frame = [&] {
        browser.tips.clear();
        browser.strip_tips(browser.tips);
        browser.tabs_tips(browser.tips);
        browser.body_tips(browser.tips);
        browser.bar_tips(browser.tips);
    };
    frame();
    const std::size_t before = brimtal_base::testing::allocation_count();
    frame();
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

TEST(UpdateMarks, GlowAndLabel)
{
    using namespace wall::updates;
    // A page that was not updated has no glow. 1500 ms after an update the glow is at half
    // strength, and by 8000 ms it is gone while the age is still given. An update later than the
    // current time counts as just now, with age 0, so the subtraction does not wrap round.
    EXPECT_EQ(glow(std::nullopt, 5000), Glow {});
    EXPECT_EQ(glow(1000, 2500), (Glow { 0.5F, 1500 }));
    EXPECT_EQ(glow(1000, 9000), (Glow { 0.0F, 8000 }));
    EXPECT_EQ(glow(9000, 1000), (Glow { 1.0F, 0 }));
    // Seconds are rounded down, so 59999 ms reads as 59s, and from a full minute on there is no
    // label.
    EXPECT_EQ(since(0, 5000), "Updated 5s");
    EXPECT_EQ(since(0, 59'999), "Updated 59s");
    EXPECT_EQ(since(0, 60'000), std::nullopt);
    EXPECT_EQ(since(std::nullopt, 0), std::nullopt);
}

} // namespace

} // namespace presses_test
} // namespace interface_core::browser
