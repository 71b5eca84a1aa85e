// The in-window menus through the recording canvas (every character 10
// wide, every line 20 high): main menu, back/forward list and address
// suggestions, and presses on their rows.
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/menus.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_menus_test {
namespace {

using testing::RecordingCanvas;
namespace call = testing::call;

// The popup expected below hangs from this rectangle: its right edge is 1424 and its top is 86,
// one below the button's bottom of 85.
const Rect MENU_BUTTON { 1396, 57, 1424, 85 };

// Returns the first recorded text that starts in the 30-high band below y0 and between x_from and
// x_to, or nullopt if there is none. Both ranges exclude their upper end, so a text of the next
// row, 30 further down, does not match. The x range tells a row's label on the left from its
// shortcut or title on the right.
std::optional<call::Text> text_at(const RecordingCanvas& canvas, double y0, double x_from, double x_to)
{
    for (const call::Text& t : canvas.of<call::Text>())
        if (t.rect.y0 >= y0 && t.rect.y0 < y0 + 30 && t.rect.x0 >= x_from && t.rect.x0 < x_to) return t;
    return std::nullopt;
}

// Builds a browser with the main menu open without drawing a whole window first. The button's
// region is therefore set by hand, since the menu takes its place from it. The flag picks the
// platform's shortcuts: true gives "Ctrl+Q", false gives "Cmd+Q".
Browser with_menu(bool ctrl)
{
    Browser browser = Browser::create(ctrl, 0);
    browser.regions.menu = MENU_BUTTON;
    browser.menus.menu_open = true;
    return browser;
}

TEST(DrawMenus, MainMenuShowsTheShortcutsOfThePlatform)
{
    struct Case {
        bool ctrl;
        const char* full_screen;
        const char* bookmarks;
    };
    for (const Case& c : { Case { true, "F11", "Ctrl+Shift+O" }, Case { false, "Ctrl+Cmd+F", "Option+Cmd+B" } }) {
        Browser browser = with_menu(c.ctrl);
        RecordingCanvas canvas;
        draw_main_menu(browser, canvas);
        // The box is 300 wide, from 1124 to the button's right edge at 1424, and 18 rows of 30
        // high: 86 + 540 = 626.
        const Rect box { 1124, 86, 1424, 626 };
        EXPECT_EQ(browser.overlays.menu_box, box);
        // The black background has to be the first fill, because a later one would cover the rows.
        EXPECT_EQ(canvas.of<call::Fill>()[0], (call::Fill { box, 0, BLACK }));
        ASSERT_EQ(browser.overlays.menu_items.size(), 18U);
        // Indexes into menu_items are also row numbers on the canvas: item 14 is drawn at 86 + 30
        // * 14 = 506.
        EXPECT_EQ(browser.overlays.menu_items[14].item, menu::Item::FullScreen);
        // The application's own items close the menu: the about box, and quitting with its key.
        EXPECT_EQ(browser.overlays.menu_items[16].item, menu::Item::About);
        EXPECT_EQ(browser.overlays.menu_items[17].item, menu::Item::Quit);
        EXPECT_EQ(text_at(canvas, 86 + 30 * 17, 1200, 1424)->text, c.ctrl ? "Ctrl+Q" : "Cmd+Q");
        // Starting the search at x 1200 passes over the label at the row's left and finds the
        // shortcut.
        const auto keys = text_at(canvas, 86 + 30 * 14, 1200, 1424);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->text, c.full_screen);
        // Right alignment is checked through the character width: "F11" is 30 wide and has to
        // start at 1382, "Ctrl+Cmd+F" is 100 wide and has to start at 1312.
        EXPECT_EQ(keys->rect.x0 + 10.0 * keys->text.size(), 1412); // ends at the button's right - 12
        EXPECT_EQ(keys->colour, rgb(0xA8ABB3));
        EXPECT_EQ(text_at(canvas, 86 + 30 * 7, 1200, 1424)->text, c.bookmarks);
        // Rows without a shortcut still record a text, an empty one. Having no width, it starts
        // where the others end, at 1412, hence the narrow range from 1400.
        for (const int row : { 3, 4, 11, 16 })
            EXPECT_EQ(text_at(canvas, 86 + 30 * row, 1400, 1424)->text, "") << row;
    }
}

TEST(DrawMenus, SwitchLabelsAndTheHoveredRow)
{
    Browser browser = with_menu(true);
    browser.bookmarks_bar.bar_shown = true;
    browser.wall_map.wall_open = false;
    // y is 151, inside row 2, which runs from 146 to 176; the accent fill expected below has
    // exactly these bounds.
    browser.pointer = geometry::Point { 1300, 86 + 30 * 2 + 5 };
    RecordingCanvas canvas;
    draw_main_menu(browser, canvas);
    // The switch labels name what a press would do, not the present state: a shown bar reads
    // "Hide", a closed wall reads "Show".
    EXPECT_EQ(text_at(canvas, 86 + 30 * 8, 1130, 1150)->text, "Hide bookmarks bar");
    EXPECT_EQ(text_at(canvas, 86 + 30 * 9, 1130, 1150)->text, "Show overview of all pages");
    const auto fills = canvas.of<call::Fill>();
    EXPECT_TRUE(std::ranges::any_of(fills, [](const call::Fill& f) {
        return f.rect == Rect { 1124, 146, 1424, 176 } && f.colour == rgb(0x1A3CFF);
    }));

    // A folded strip still shows: the item would hide it.
    browser.bookmarks_bar.bar_shown = false;
    browser.wall_map.wall_open = true;
    browser.wall_map.map_folded = true;
    // The draw function is called directly here, so the rows recorded by the first drawing are
    // removed by hand before the second.
    browser.overlays.clear();
    RecordingCanvas other;
    draw_main_menu(browser, other);
    EXPECT_EQ(text_at(other, 86 + 30 * 8, 1130, 1150)->text, "Show bookmarks bar");
    EXPECT_EQ(text_at(other, 86 + 30 * 9, 1130, 1150)->text, "Hide overview of all pages");
}

TEST(DrawMenus, StepListRowsThenRuleAndShowAllHistory)
{
    Browser browser = Browser::create(true, 0);
    // The list opens at this button's left edge and one below its bottom, at (10, 86).
    browser.regions.back = Rect { 10, 57, 38, 85 };
    // The second member holds the near rows and the third the far ones, empty for now. A row
    // starts with its number of steps, followed by a page number, where 0 stands for no page
    // number.
    browser.menus.step_list = menu::StepList { false,
        { menu::StepRow { 1, 0x100, "Index", "" }, menu::StepRow { 2, 0, "News", "" } }, {} };
    RecordingCanvas canvas;
    draw_step_list(browser, canvas);
    // Two step rows and the "Show all history" row make 3 * 30 = 90, so the box ends at 176.
    EXPECT_EQ(browser.overlays.step_box, (Rect { 10, 86, 470, 176 }));
    ASSERT_EQ(browser.overlays.step_rows.size(), 2U);
    EXPECT_EQ(browser.overlays.step_rows[1], (menu::StepHit { 2, Rect { 10, 116, 470, 146 } }));
    EXPECT_EQ(browser.overlays.step_all_history, (Rect { 10, 146, 470, 176 }));
    std::vector<std::string> texts;
    for (const call::Text& t : canvas.of<call::Text>())
        texts.push_back(t.text);
    // The page number is printed in hexadecimal before the title, so 0x100 reads "100"; the row
    // with 0 shows its title alone.
    EXPECT_EQ(texts, (std::vector<std::string> { "100 Index", "News", "Show all history" }));
    // Collects the tops of the horizontal rules: fills one high, as wide as the box and in the
    // rule colour. Sorting makes the result independent of the drawing order, and duplicates stay,
    // so two rules at the same height are both counted.
    const auto rules = [](const RecordingCanvas& c) {
        std::vector<double> tops;
        for (const call::Fill& f : c.of<call::Fill>())
            if (f.rect.y1 - f.rect.y0 == 1 && f.rect.x1 - f.rect.x0 == 460 && f.colour == rgb(0x3A3C42))
                tops.push_back(f.rect.y0);
        std::ranges::sort(tops);
        return tops;
    };
    // The menu's own top and bottom edges, and the rule above "Show all history".
    EXPECT_EQ(rules(canvas), (std::vector<double> { 86, 146, 175 }));

    // The further list starts below a rule; with no nearer entries the rule
    // stands above the first row.
    const auto last_to_far = [&](menu::StepList& list) {
        list.far.insert(list.far.begin(), list.near.back());
        list.near.pop_back();
    };
    last_to_far(*browser.menus.step_list);
    browser.overlays.clear();
    RecordingCanvas split;
    draw_step_list(browser, split);
    // The box keeps its size, as the same two rows are drawn; only the rule at 116, above the row
    // now in the far list, is new.
    EXPECT_EQ(rules(split), (std::vector<double> { 86, 116, 146, 175 }));
    last_to_far(*browser.menus.step_list);
    browser.overlays.clear();
    RecordingCanvas far_only;
    draw_step_list(browser, far_only);
    // 86 appears twice because the rule above the first far row falls on the menu's own top edge.
    EXPECT_EQ(rules(far_only), (std::vector<double> { 86, 86, 146, 175 }));


    // An empty list: a 30-px popup of the rule and "Show all history".
    browser.menus.step_list->far.clear();
    browser.overlays.clear();
    RecordingCanvas empty;
    draw_step_list(browser, empty);
    EXPECT_EQ(browser.overlays.step_box, (Rect { 10, 86, 470, 116 }));
    EXPECT_TRUE(browser.overlays.step_rows.empty());
    EXPECT_TRUE(std::ranges::any_of(
        empty.of<call::Fill>(), [](const call::Fill& f) { return f.rect == Rect { 10, 86, 470, 87 } && f.colour == rgb(0x3A3C42); }));
}

TEST(DrawMenus, SuggestionsSelectedAccentedHoveredGreyAndAllRowsDrawn)
{
    Browser browser = Browser::create(true, 0);
    browser.regions.address = Rect { 200, 57, 900, 85 };
    browser.address_field.editing = true;
    Suggestions answer;
    // Twenty rows with the ids 100 to 119 give a box of 20 * 30 = 600, from 86 to 686, so the test
    // would notice a limit on the number of rows.
    for (std::uint32_t i = 0; i < 20; ++i)
        answer.rows.push_back(SuggestionRow { 100 + i, "teletext://channel/" + std::to_string(i), "", false });
    browser.suggestions = answer;
    browser.address_field.suggestion_chosen = true;
    browser.address_field.suggestion_index = 1;
    // y is 186, in row 3 (176 to 206), while row 1 (116 to 146) is the chosen one. Keeping them
    // apart lets the two colours be checked separately.
    browser.pointer = geometry::Point { 300, 86 + 30 * 3 + 10 };
    RecordingCanvas canvas;
    draw_suggestions(browser, canvas);
    EXPECT_EQ(browser.regions.suggestion_box, (Rect { 200, 86, 900, 686 }));
    ASSERT_EQ(browser.regions.suggestion_rows.size(), 20U);
    EXPECT_EQ(browser.regions.suggestion_rows[19].id, 119U);
    const auto fills = canvas.of<call::Fill>();
    EXPECT_TRUE(std::ranges::any_of(fills, [](const call::Fill& f) { return f.rect == Rect { 200, 116, 900, 146 } && f.colour == rgb(0x1A3CFF); }));
    EXPECT_TRUE(std::ranges::any_of(fills, [](const call::Fill& f) { return f.rect == Rect { 200, 176, 900, 206 } && f.colour == rgb(0x24262B); }));
    const auto texts = canvas.of<call::Text>();
    // The titles are empty, so a row records just one text, its address.
    ASSERT_EQ(texts.size(), 20U);
    EXPECT_EQ(texts[0].rect.x0, 232);
    EXPECT_EQ(texts[0].style, (Style { .size = 17.0F, .mono = true }));

    // The pointer on the selected row leaves it accented only.
    browser.pointer = geometry::Point { 300, 120 };
    browser.regions.clear();
    RecordingCanvas again;
    draw_suggestions(browser, again);
    EXPECT_FALSE(std::ranges::any_of(again.of<call::Fill>(), [](const call::Fill& f) { return f.colour == rgb(0x24262B); }));
}

// The refusal of a typed text hangs under the field while it is edited,
// cut with "…" to the field's width, and gives way to suggestions.
TEST(DrawMenus, ARefusalUnderTheFieldWhileItsTextIsCorrected)
{
    Browser browser = Browser::create(true, 0);
    browser.regions.address = Rect { 200, 57, 500, 85 };
    browser.address_field.editing = true;
    browser.address_field.refusal = "Addresses cannot contain spaces or hidden characters";
    RecordingCanvas canvas;
    draw_menus(browser, canvas);
    const auto texts = canvas.of<call::Text>();
    // Exactly one text also shows that the menus that are not open draw nothing.
    ASSERT_EQ(texts.size(), 1U);
    // The field is 300 wide and the text keeps 12 free at both sides, leaving 276. That holds 27
    // characters: 26 of the message and the ellipsis.
    EXPECT_EQ(texts[0].text, "Addresses cannot contain s\u2026"); // 276 px for characters 10 wide
    EXPECT_EQ(texts[0].rect.x0, 212);
    EXPECT_GE(texts[0].rect.y0, 86);
    EXPECT_EQ(texts[0].colour, rgb(0xD03020));
    EXPECT_TRUE(std::ranges::any_of(canvas.of<call::Fill>(),
        [](const call::Fill& f) { return f.rect == Rect { 200, 86, 500, 116 } && f.colour == rgb(0x000000); }));

    // The refusal stays set, so finding only the address below proves that suggestions take
    // precedence over it.
    Suggestions answer;
    answer.rows.push_back(SuggestionRow { 1, "https://a.example/", "", false });
    browser.suggestions = answer;
    RecordingCanvas with_rows;
    draw_menus(browser, with_rows);
    EXPECT_EQ(with_rows.of<call::Text>().size(), 1U);
    EXPECT_EQ(with_rows.of<call::Text>()[0].text, "https://a.example/");
    // Without suggestions the refusal could show again, so the empty canvas below is due to the
    // editing having ended.
    browser.suggestions.reset();
    browser.address_field.editing = false;
    RecordingCanvas after;
    draw_menus(browser, after);
    EXPECT_TRUE(after.of<call::Text>().empty());
}

TEST(DrawMenus, SuggestionsShowAStarForBookmarksAndTheTitleOnTheRightHalf)
{
    Browser browser = Browser::create(true, 0);
    browser.regions.address = Rect { 200, 57, 900, 85 };
    browser.address_field.editing = true;
    browser.suggestions = Suggestions { "news", "",
        { SuggestionRow { 1, "https://news.example/a-long-address-that-runs-on", "News bookmark", true },
            SuggestionRow { 2, "teefax/101", "Headlines", false }, SuggestionRow { 3, "teefax/102", "", false } } };
    RecordingCanvas canvas;
    draw_suggestions(browser, canvas);

    // One star, gold, on the bookmark's row only: centred at (219, 101), outer radius 11.
    const auto stars = canvas.of<call::Polygon>();
    ASSERT_EQ(stars.size(), 1U);
    EXPECT_EQ(stars[0].colour, rgb(0xFFC800));
    EXPECT_DOUBLE_EQ(stars[0].points[0].x, 219);
    // The first point of the polygon is the tip straight above the centre, at y 90.
    EXPECT_DOUBLE_EQ(stars[0].points[0].y, 101 - 11);

    // The address from x 232 cut off at the middle (550); the title in small
    // grey capitals from 558 to the right end. No title, no text.
    const auto address = text_at(canvas, 86, 200, 550);
    ASSERT_TRUE(address);
    // The full address is recorded although its 48 characters need 480 and only 318 are free: it
    // is cut by the rectangle's right edge, not shortened with an ellipsis as the refusal is.
    EXPECT_EQ(address->text, "https://news.example/a-long-address-that-runs-on");
    EXPECT_EQ(address->rect.x0, 232);
    EXPECT_EQ(address->rect.x1, 550);
    EXPECT_EQ(address->colour, rgb(0xFFFFFF));
    const auto title = text_at(canvas, 116, 550, 900);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Headlines");
    EXPECT_EQ(title->rect, (Rect { 558, 121, 900, 146 }));
    EXPECT_EQ(title->style, (Style { .size = 12.0F, .small_caps = true }));
    EXPECT_EQ(title->colour, rgb(0x5C6068));
    EXPECT_FALSE(text_at(canvas, 146, 550, 900));
    // Three addresses and two titles; the row without a title adds nothing.
    EXPECT_EQ(canvas.of<call::Text>().size(), 5U);
}

// Runs the real sequence of draw, move and press. The row positions come from what the latest
// drawing recorded, so a changed state has to be drawn before its rows can be read and pressed.
TEST(DrawMenus, PressesThroughTheWholeWindow)
{
    Browser browser = Browser::create(true, 0);
    RecordingCanvas canvas;
    draw_browser(browser, canvas, 1000, 1440, 900);
    browser.menus.menu_open = true;
    draw_browser(browser, canvas, 1000, 1440, 900);
    const menu::Hit settings = browser.overlays.menu_items[15];
    browser.pointer_moved(1000, settings.rect.x0 + 20, settings.rect.y0 + 10);
    browser.outputs.clear();
    browser.pointer_pressed(canvas, 0, 1000);
    EXPECT_FALSE(browser.menus.menu_open);
    EXPECT_TRUE(browser.settings_panel.settings_open);

    // A step row goes that many steps back.
    browser.settings_panel.settings_open = false;
    browser.menus.step_list = menu::StepList { false,
        { menu::StepRow { 1, 0x100, "Index", "" }, menu::StepRow { 2, 0, "News", "" } }, {} };
    draw_browser(browser, canvas, 1100, 1440, 900);
    const menu::StepHit two = browser.overlays.step_rows[1];
    browser.pointer_moved(1100, two.rect.x0 + 20, two.rect.y0 + 10);
    // Cleared after the move, so that the outputs counted below come from the press alone.
    browser.outputs.clear();
    browser.pointer_pressed(canvas, 0, 1100);
    ASSERT_EQ(browser.outputs.size(), 1U);
    // The output repeats the list's own flag and the step count stored in the pressed row.
    EXPECT_EQ(browser.outputs[0], (Output { Output::GoSteps { false, 2 } }));

    // A suggestion row opens its suggestion and ends the editing.
    browser.start_editing();
    browser.suggestions = Suggestions { "", "", { SuggestionRow { 41, "teefax/100", "Index", true },
                                                    SuggestionRow { 42, "teefax/101", "News", false } } };
    draw_browser(browser, canvas, 1150, 1440, 900);
    const regions::SuggestionRow second = browser.regions.suggestion_rows[1];
    browser.pointer_moved(1150, second.rect.x0 + 20, second.rect.y0 + 10);
    browser.outputs.clear();
    browser.pointer_pressed(canvas, 0, 1150);
    // The end of editing is reported before the opening, and the suggestion is named by its id,
    // 42, not by its row index.
    EXPECT_EQ(browser.outputs,
        (std::vector { Output { Output::Editing { false } }, Output { Output::OpenSuggestion { 42, false } } }));
    EXPECT_FALSE(browser.address_field.editing);

    // Closed, nothing of the menus stays to be pressed.
    draw_browser(browser, canvas, 1200, 1440, 900);
    EXPECT_TRUE(browser.regions.suggestion_rows.empty());
    EXPECT_TRUE(browser.overlays.menu_items.empty());
    EXPECT_TRUE(browser.overlays.step_rows.empty());
    EXPECT_EQ(browser.overlays.menu_box, Rect {});
}

} // namespace

} // namespace draw_menus_test
} // namespace interface_core::browser::draw
