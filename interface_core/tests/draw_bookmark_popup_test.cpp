// The bookmark pop-up's drawing through the recording canvas: its place
// under the star, its rows with and without the whole-channel offer, the
// folder box and its list, and presses on what was drawn.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/draw/bookmark_popup.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core {
namespace draw_bookmark_popup_test {
namespace {

using browser::Browser;
using browser::Output;
using browser::StarFolder;
using browser::StarMessage;
using geometry::Rect;
using testing::RecordingCanvas;
using testing::lookups::has_fill;
using testing::lookups::text_of;
using theme::rgb;
namespace call = testing::call;
using S = browser::output::StarRequest;

// The left edge, 8, is also the limit that stops the pop-up when the star is close to the window's
// side.
constexpr Rect WINDOW_CONTENT { 8, 106, 1432, 892 };
constexpr Rect STAR { 1224, 49, 1268, 93 }; // the star of a 1,440-wide window

// Builds the state by hand, without drawing a whole frame: the content and star rectangles, which
// the pop-up is placed by, are set directly. By default "News", id 2, is chosen, a folder one
// level deep.
Browser open_popup(bool whole_channel, std::vector<StarFolder> folders = { { 1, 0, "Bookmarks" }, { 2, 1, "News" } },
    std::uint32_t chosen = 2)
{
    Browser browser = Browser::create(true, 0);
    browser.set_star(StarMessage { true, "Teefax 100", chosen, std::move(folders), whole_channel });
    browser.content = WINDOW_CONTENT;
    browser.regions.star = STAR;
    return browser;
}

// Takes the browser by non-const reference because drawing also writes the drawn rectangles into
// browser.overlays.star. The tests read those, and presses are matched against them, so a draw has
// to come first.
RecordingCanvas draw(Browser& browser)
{
    RecordingCanvas canvas;
    browser::draw::draw_bookmark_popup(browser, canvas);
    return canvas;
}

TEST(DrawBookmarkPopup, HangsUnderTheStar)
{
    Browser browser = open_popup(false);
    const RecordingCanvas canvas = draw(browser);
    const auto& drawn = browser.overlays.star;
    // The box ends at the star's right edge, 1268, is 380 wide, and starts 8 below the star: 93 +
    // 8 = 101. With 16 of padding its contents run from 904 to 1252, and rows 32 high with gaps of
    // 8 stand at 157, 197 and 237, so the bottom is 269 + 16 = 285.
    EXPECT_EQ(drawn.box, (Rect { 888, 101, 1268, 285 }));
    EXPECT_TRUE(has_fill(canvas, Rect { 888, 101, 889, 285 }, rgb(0x3A3C42)));
    EXPECT_EQ(drawn.name, (Rect { 976, 157, 1252, 189 }));
    EXPECT_EQ(drawn.folder_button, (Rect { 976, 197, 1252, 229 }));
    EXPECT_TRUE(has_fill(canvas, drawn.folder_button, rgb(0x0C0C10)));
    EXPECT_EQ(drawn.whole_channel, Rect {});
    EXPECT_EQ(drawn.remove, (Rect { 1064, 237, 1154, 269 }));
    EXPECT_EQ(drawn.done, (Rect { 1162, 237, 1252, 269 }));
    EXPECT_TRUE(has_fill(canvas, drawn.done, rgb(0x1A3CFF)));
    EXPECT_FALSE(has_fill(canvas, drawn.remove, rgb(0x1A3CFF)));
    const auto title = text_of(canvas, "Bookmark added");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->rect.x0, 904);
    EXPECT_EQ(title->style, (canvas::Style { .size = 19.0F, .bold = true, .small_caps = true }));
    const auto chosen = text_of(canvas, "News");
    ASSERT_TRUE(chosen);
    // The name starts 8 inside the folder box, 976 + 8, although "News" is one level deep: only
    // the open list indents. It ends 24 before the right edge, 1252 - 24 = 1228, which leaves room
    // for the triangle.
    EXPECT_EQ(chosen->rect.x0, 984);
    EXPECT_EQ(chosen->rect.x1, 1228);
    const auto triangle = canvas.of<call::Polygon>().back().points;
    // The triangle is the last polygon drawn. Its third point lies 12 inside the box's right edge
    // and 2 below the middle of the row: (197 + 229) / 2 + 2 = 215.
    EXPECT_EQ(triangle[2], (geometry::Point { 1240, 215 }));
    EXPECT_TRUE(drawn.folders.empty());

    browser.star.star_open = false;
    EXPECT_TRUE(draw(browser).calls.empty());
    // A closed pop-up must also clear its rectangles, or a press could still meet a button that is
    // no longer on screen.
    EXPECT_EQ(browser.overlays.star, browser::overlays::Star {});
}

// A name longer than its field shows its start, ending with "…", until the
// field has the keyboard; then the caret at its end is in view.
TEST(DrawBookmarkPopup, ALongNameShowsItsStart)
{
    Browser browser = Browser::create(true, 0);
    // The address has 38 + 80 + 4 = 122 characters, 1,220 pixels at the recording canvas's 10
    // each, against a field 276 wide.
    const std::string address = "https://teletext.example.org/channels/" + std::string(80, 'a') + "/100";
    browser.set_star(StarMessage { true, address, 1, { { 1, 0, "Bookmarks" } }, false });
    browser.content = WINDOW_CONTENT;
    browser.regions.star = STAR;
    RecordingCanvas canvas = draw(browser);
    // A named copy of the texts, since the iterator found below points into it.
    const auto texts = canvas.of<call::Text>();
    const auto name = std::ranges::find_if(
        texts, [](const call::Text& t) { return t.text.starts_with("https://tel"); });
    ASSERT_NE(name, texts.end());
    EXPECT_TRUE(name->text.ends_with("\u2026")) << name->text;
    EXPECT_EQ(name->rect.x0, browser.overlays.star.name.x0 + 8);

    browser.star.star_name_focus = true;
    canvas = draw(browser);
    const auto focused = canvas.of<call::Text>();
    const auto whole = std::ranges::find(focused, address, &call::Text::text);
    ASSERT_NE(whole, focused.end());
    // With focus the text is drawn whole, without "…", and shifted so far left that it begins
    // before the field itself.
    EXPECT_LT(whole->rect.x0, browser.overlays.star.name.x0);
}

TEST(DrawBookmarkPopup, TheWholeChannelOfferAddsARow)
{
    Browser browser = open_popup(true);
    const RecordingCanvas canvas = draw(browser);
    const auto& drawn = browser.overlays.star;
    // The extra row is 32 high with a gap of 8, so the bottom edge, Remove and Done all move down
    // by 40: 285 becomes 325 and 237 becomes 277.
    EXPECT_EQ(drawn.box, (Rect { 888, 101, 1268, 325 }));
    EXPECT_EQ(drawn.whole_channel, (Rect { 904, 237, 1252, 269 }));
    EXPECT_TRUE(text_of(canvas, "The whole channel"));
    EXPECT_EQ(drawn.remove, (Rect { 1064, 277, 1154, 309 }));
    EXPECT_EQ(drawn.done, (Rect { 1162, 277, 1252, 309 }));
}

TEST(DrawBookmarkPopup, NearTheLeftEdgeItNarrows)
{
    Browser browser = open_popup(false);
    browser.regions.star = Rect { 10, 49, 54, 93 };
    (void)draw(browser);
    const auto& drawn = browser.overlays.star;
    // A full width would start at 54 - 380 = -326, so the left edge stops at 8 and the box is 46
    // wide. Done keeps its width of 90, measured back from the padding at 54 - 16 = 38.
    EXPECT_EQ(drawn.box, (Rect { 8, 101, 54, 285 }));
    EXPECT_EQ(drawn.done, (Rect { 38 - 90, 237, 38, 269 }));
}

TEST(DrawBookmarkPopup, AChosenFolderNotListedLeavesTheBoxEmpty)
{
    Browser browser = open_popup(false, { { 1, 0, "Bookmarks" }, { 2, 1, "News" } }, 99);
    const RecordingCanvas canvas = draw(browser);
    // The name field's text also starts at 984, so the bounds on y limit the check to the folder
    // box's row, 197 to 229.
    for (const call::Text& text : canvas.of<call::Text>())
        EXPECT_FALSE(text.rect.x0 == 984 && text.rect.y0 < 229 && text.rect.y0 > 197) << text.text;
}

TEST(DrawBookmarkPopup, TheListShowsTheFirstTenFolders)
{
    std::vector<StarFolder> folders;
    for (std::uint32_t i = 0; i < 12; ++i)
        folders.push_back({ 10 + i, static_cast<std::uint8_t>(i % 3), "Folder " + std::to_string(i) });
    Browser browser = open_popup(false, folders, 12);
    browser.star.star_folder_list = true;
    // Rows are 28 high from 229, so y = 346 falls in row 4, from 341 to 369. That is not the
    // chosen row, id 12 at index 2, so each highlight can be checked by itself.
    browser.pointer = geometry::Point { 1000, 229 + 28 * 4 + 5 };
    const RecordingCanvas canvas = draw(browser);
    const auto& rows = browser.overlays.star.folders;
    ASSERT_EQ(rows.size(), 10U);
    EXPECT_EQ(rows[0].rect, (Rect { 976, 229, 1252, 257 }));
    EXPECT_EQ(rows[9].id, 19U);
    EXPECT_TRUE(has_fill(canvas, Rect { 976, 229, 1252, 509 }, rgb(0x000000)));
    EXPECT_TRUE(has_fill(canvas, rows[2].rect, rgb(0x1A3CFF)));  // the chosen folder
    EXPECT_TRUE(has_fill(canvas, rows[4].rect, rgb(0x24262B)));  // under the pointer
    EXPECT_FALSE(text_of(canvas, "Folder 10"));
    const auto indented = text_of(canvas, "Folder 5");
    ASSERT_TRUE(indented);
    // Folder 5 has depth 5 % 3 = 2 and is indented 14 a level, 28 in all, plus the usual 8 of text
    // inset.
    EXPECT_EQ(indented->rect.x0, 976 + 28 + 8);
}

TEST(DrawBookmarkPopup, DonePushesTheSaveThenTheDoneRequest)
{
    Browser browser = open_popup(false);
    (void)draw(browser);
    // A copy, not a reference, because the press closes the pop-up.
    const Rect done = browser.overlays.star.done;
    browser.pointer_moved(0, done.x0 + 5, done.y0 + 5);
    // press_overlays takes no position and works from where the pointer was last moved. Clearing
    // the outputs after the move leaves only what the press itself pushes.
    browser.outputs.clear();
    EXPECT_EQ(browser.press_overlays(0, 0), browser::Handled::Used);
    ASSERT_EQ(browser.outputs.size(), 2U);
    // The save is sent even though neither the name nor the folder was changed, and it must come
    // before Done.
    EXPECT_EQ(browser.outputs[0], (Output { Output::StarRequest { { S::Save { "Teefax 100", 2 } } } }));
    EXPECT_EQ(browser.outputs[1], (Output { Output::StarRequest { { S::Done {} } } }));
    EXPECT_FALSE(browser.star.star_open);
}

TEST(DrawBookmarkPopup, AFolderRowBelowTheBoxIsChosen)
{
    std::vector<StarFolder> folders;
    for (std::uint32_t i = 0; i < 10; ++i)
        folders.push_back({ 10 + i, 0, "Folder " + std::to_string(i) });
    Browser browser = open_popup(false, folders, 10);
    browser.star.star_folder_list = true;
    (void)draw(browser);
    const Rect last = browser.overlays.star.folders.back().rect;
    // Ten rows reach from 229 to 509 while the box ends at 285, so the last row, from 481, hangs
    // outside it. The press must still count as one on the list, not as one beside the pop-up.
    ASSERT_GT(last.y0, browser.overlays.star.box.y1);
    browser.pointer_moved(0, last.x0 + 5, last.y0 + 5);
    browser.outputs.clear();
    EXPECT_EQ(browser.press_overlays(0, 0), browser::Handled::Used);
    EXPECT_TRUE(browser.star.star_open);
    EXPECT_EQ(browser.star.star_folder, 19U);
    EXPECT_FALSE(browser.star.star_folder_list);
    // Choosing a folder only changes the pop-up's own state and closes the list. Nothing is
    // requested until Done sends the save.
    EXPECT_TRUE(browser.outputs.empty());
}

} // namespace

} // namespace draw_bookmark_popup_test
} // namespace interface_core
