#include "interface_core/browser/draw/toolbar.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace interface_core::browser::draw {
namespace draw_toolbar_test {
namespace {

using testing::RecordingCanvas;
namespace call = testing::call;

// A window of channel 1 showing page 100, with the strip of a secure address.
Browser window()
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 1;
    channel.slots[0] = { "page", 2 };
    browser.set_channel(std::move(channel));
    // Index 0 stands for the page that the typing tests call { 1, 0x100 }; the keys banner test
    // later selects 1 to leave it.
    browser.page_list.selected = 0;
    // The host occurs again in the path, so that the test of the address runs can tell its first
    // occurrence from a later one.
    browser.strip.address = "https://tv.example/live/tv.example";
    browser.strip.title = "tv.example";
    browser.strip.flags = STRIP_SECURE;
    browser.regions.window = Rect { 0, 0, 1440, 900 };
    return browser;
}

// The texts drawn, in order.
std::vector<std::string> texts(const RecordingCanvas& canvas)
{
    std::vector<std::string> found;
    for (const call::Text& text : canvas.of<call::Text>())
        found.push_back(text.text);
    return found;
}

// Looks through canvas.calls itself, so the returned pointer refers to the recording and must not
// be used once the calls are cleared or added to. Gives the first match, or null when no text
// equals the wanted one.
const call::Text* text_of(const RecordingCanvas& canvas, std::string_view wanted)
{
    for (const testing::Call& c : canvas.calls)
        if (const auto* text = std::get_if<call::Text>(&c); text && text->text == wanted) return text;
    return nullptr;
}

TEST(DrawToolbar, RecordsItsButtonsAtAnyWidth)
{
    // The left group of buttons is placed from 0, the right group from w. At 300 the address field
    // comes out as 200..128, its right end before its left, and the star as 84..128; both are
    // still recorded as computed.
    for (const double w : { 1440.0, 1000.0, 300.0 }) {
        RecordingCanvas canvas;
        Browser browser = window();
        draw_toolbar(browser, canvas, w);
        const regions::Regions& r = browser.regions;
        EXPECT_EQ(r.back, (Rect { 8, 49, 52, 93 }));
        EXPECT_EQ(r.forward, (Rect { 52, 49, 96, 93 }));
        EXPECT_EQ(r.reload, (Rect { 96, 49, 140, 93 }));
        EXPECT_EQ(r.home, (Rect { 140, 49, 184, 93 }));
        EXPECT_EQ(r.settings, (Rect { w - 156, 49, w - 112, 93 }));
        EXPECT_EQ(r.mute_all, (Rect { w - 104, 49, w - 60, 93 }));
        EXPECT_EQ(r.menu, (Rect { w - 52, 49, w - 8, 93 }));
        // Also inverted when the window is too narrow for the field.
        EXPECT_EQ(r.address, (Rect { 200, 49, w - 172, 93 }));
        // The star takes the last 44 of the address field and ends where the field ends.
        EXPECT_EQ(r.star, (Rect { w - 216, 49, w - 172, 93 }));
        const auto fills = canvas.of<call::Fill>();
        EXPECT_EQ(fills[0], (call::Fill { Rect { 0, 44, w, 98 }, 0, BLACK }));
        EXPECT_EQ(fills[1], (call::Fill { Rect { 0, 97, w, 98 }, 0, rgb(0x3A3C42) }));
    }
}

TEST(DrawToolbar, BackAndForwardShowWhetherTheyCanGo)
{
    RecordingCanvas canvas;
    Browser browser = window();
    // No flag for going back is set, so Back keeps the grey arrow while Forward lights up.
    browser.strip.flags |= STRIP_CAN_GO_FORWARD;
    draw_toolbar(browser, canvas, 1440);
    const auto fills = canvas.of<call::Fill>();
    // Back: body, 4 frame edges, then the arrow's shaft; Forward the same.
    EXPECT_EQ(fills[2], (call::Fill { Rect { 8, 49, 52, 93 }, 0, BUTTON_BODY }));
    // A button takes six fills: Back has 2 to 7 and Forward 8 to 13, after the bar's own two.
    // Index 9 is thus Forward's first frame edge and 13 its shaft.
    EXPECT_EQ(fills[3].colour, rgb(0x3A3C42));
    EXPECT_EQ(fills[7].colour, rgb(0x5C6068));
    EXPECT_EQ(fills[9].colour, ACCENT);
    EXPECT_EQ(fills[13].colour, WHITE);
}

TEST(DrawToolbar, IdentityMarksAndAddressRuns)
{
    RecordingCanvas canvas;
    Browser browser = window();
    browser.strip.flags |= STRIP_PRIVATE | STRIP_BOOKMARKED;
    draw_toolbar(browser, canvas, 1440);
    // "Private" (70 wide) at 212, then the lock at 294 advancing by 28.
    const call::Text* mark = text_of(canvas, "Private");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->rect.x0, 212);
    EXPECT_EQ(mark->colour, rgb(0xB06CFF));
    const auto fills = canvas.of<call::Fill>();
    // The lock's body is 16 wide, and 12 of space after it make up the 28, so the address begins
    // at 322. Counting finds the body without fixing its place among the fills.
    EXPECT_TRUE(std::ranges::count(fills, call::Fill { Rect { 294, 69, 310, 81 }, 1.5, FIELD_TEXT }) == 1);
    // The right end is the star's left edge, 1440 - 216 = 1224.
    EXPECT_EQ(browser.regions.address_text, (Rect { 322, 49, 1224, 93 }));
    // The star is gold when bookmarked.
    const auto polygons = canvas.of<call::Polygon>();
    EXPECT_EQ(polygons.back().colour, rgb(0xFFC800));
    // The address in three runs, the host (its first occurrence) dark.
    const auto runs = canvas.of<call::Text>();
    ASSERT_GE(runs.size(), 3U);
    const std::size_t n = runs.size();
    EXPECT_EQ(runs[n - 3], (call::Text { Rect { 322, 61, 1224, 81 }, "https://", ADDRESS_STYLE, rgb(0x5C6068) }));
    EXPECT_EQ(runs[n - 2], (call::Text { Rect { 402, 61, 1224, 81 }, "tv.example", ADDRESS_STYLE, FIELD_TEXT }));
    EXPECT_EQ(runs[n - 1], (call::Text { Rect { 502, 61, 1224, 81 }, "/live/tv.example", ADDRESS_STYLE, rgb(0x5C6068) }));
    EXPECT_EQ(canvas.of<call::PushClip>().back().rect, browser.regions.address_text);
}

// The cases set several conditions at once to fix which one wins: the start page over a local
// file, a local file over a certificate problem, and the problem over the secure flag. With no
// condition set the mark is "Not secure".
TEST(DrawToolbar, FirstIdentityMarkThatApplies)
{
    struct Case {
        std::uint8_t flags;
        interface_types::states::CertificateProblem problem;
        const char* mark;
        std::uint32_t colour;
    };
    const Case cases[] = {
        { STRIP_START_PAGE | STRIP_LOCAL_FILE, NO_CERTIFICATE_PROBLEM, "Brimtal", 0x101010 },
        { STRIP_LOCAL_FILE | STRIP_SECURE, interface_types::states::CertificateProblem::OtherSite, "File", 0x101010 },
        { STRIP_SECURE, interface_types::states::CertificateProblem::OtherSite, "Certificate refused", 0xD03020 },
        { 0, NO_CERTIFICATE_PROBLEM, "Not secure", 0xD03020 },
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        Browser browser = window();
        browser.strip.flags = c.flags;
        browser.strip.certificate_problem = c.problem;
        draw_toolbar(browser, canvas, 1440);
        const call::Text* mark = text_of(canvas, c.mark);
        ASSERT_NE(mark, nullptr) << c.mark;
        EXPECT_EQ(mark->rect.x0, 212) << c.mark;
        EXPECT_EQ(mark->colour, rgb(c.colour)) << c.mark;
        // size() counts bytes, which equals characters here because the marks are plain ASCII. For
        // "File" the address starts at 212 + 40 + 12 = 264.
        EXPECT_EQ(browser.regions.address_text.x0, 212 + 10.0 * std::string_view(c.mark).size() + 12) << c.mark;
    }
}

// A prompt replaces the address and the star, so their rectangles must come out empty; a stale one
// would still claim the pointer where a question or a button is now shown.
TEST(DrawToolbar, PromptTakesTheField)
{
    for (const std::uint8_t kind : { 1, 2 }) {
        RecordingCanvas canvas;
        Browser browser = window();
        browser.set_prompt(Prompt { 4, "tv.example", 0, kind, false }, 0);
        // 1 puts the focus on Cancel, the second button.
        browser.prompt_choice = 1;
        // Stands in for a rectangle left by an earlier draw, to show that drawing a prompt clears
        // it.
        browser.overlays.phone_bar_finish = Rect { 1, 1, 2, 2 };
        draw_toolbar(browser, canvas, 1440);
        const double x1 = 1440 - 172;
        // x1 is the field's right edge, 1268. Leftwards from it come a margin of 5, Cancel 84
        // wide, a gap of 6 and the accept button, also 84 wide: 1179..1263 and 1089..1173.
        EXPECT_EQ(browser.overlays.prompt_refuse, (Rect { x1 - 89, 54, x1 - 5, 88 }));
        EXPECT_EQ(browser.overlays.prompt_accept, (Rect { x1 - 179, 54, x1 - 95, 88 }));
        EXPECT_EQ(browser.regions.star, Rect {});
        EXPECT_EQ(browser.regions.address_text, Rect {});
        EXPECT_EQ(browser.overlays.phone_bar_finish, Rect {});
        const std::string question
            = kind == 1 ? "Leave this channel for tv.example?" : "Open tv.example in your web browser?";
        // Comparing the whole list also proves that the address is not drawn along with the
        // question.
        EXPECT_EQ(texts(canvas),
            (std::vector<std::string> { "Not secure", question, kind == 1 ? "Go" : "Open", "Cancel" }));
        // The question starts after "Not secure" and is clipped before the buttons.
        EXPECT_EQ(text_of(canvas, question)->rect.x0, 212 + 100 + 12);
        // The clip begins where the question does and ends 6 before the accept button, at 1083.
        EXPECT_EQ(canvas.of<call::PushClip>().front().rect, (Rect { 324, 49, x1 - 185, 93 }));
        // The focused Cancel button has the focus frame.
        const auto fills = canvas.of<call::Fill>();
        EXPECT_EQ(fills.back(), (call::Fill { Rect { x1 - 7, 54, x1 - 5, 88 }, 0, rgb(0x3D8BFF) }));
        // Cancel's body and four edges are the last five fills, so the sixth from the end is the
        // right edge of the accept button, in the plain frame colour.
        EXPECT_EQ(fills[fills.size() - 6], (call::Fill { Rect { x1 - 97, 54, x1 - 95, 88 }, 0, rgb(0x3A3C42) }));
    }
}

// The draws go down the order of what the field shows: a pointed link hides the notice, which is
// set throughout, and the notice returns once nothing is pointed at, in place of the address.
TEST(DrawToolbar, PointedLinkAndNotice)
{
    RecordingCanvas canvas;
    Browser browser = window();
    browser.strip.notice = "The channel could not be reached";
    browser.set_pointing("P200", 1);
    draw_toolbar(browser, canvas, 1440);
    // The second argument of set_pointing picks the arrow and the colour: 1 gives "→" in blue, 2
    // gives "↗" in the ordinary text colour.
    EXPECT_EQ(canvas.of<call::Text>().back().text, "\u2192 P200");
    EXPECT_EQ(canvas.of<call::Text>().back().colour, rgb(0x1A4FD8));

    canvas.calls.clear();
    browser.set_pointing("https://example.org", 2);
    draw_toolbar(browser, canvas, 1440);
    EXPECT_EQ(canvas.of<call::Text>().back().text, "\u2197 https://example.org");
    EXPECT_EQ(canvas.of<call::Text>().back().colour, FIELD_TEXT);

    canvas.calls.clear();
    browser.set_pointing(std::nullopt);
    draw_toolbar(browser, canvas, 1440);
    EXPECT_EQ(canvas.of<call::Text>().back().text, browser.strip.notice);
    EXPECT_EQ(canvas.of<call::Text>().back().colour, WARNING);
}

// A notice longer than the address field ends with "…" at a character,
// not cut off mid-word at the field's edge.
TEST(DrawToolbar, ALongNoticeEndsWithAnEllipsis)
{
    RecordingCanvas canvas;
    Browser browser = window();
    // The 200 letters alone are 2000 wide, about twice the field, so the cut falls among them and
    // the closing words are lost.
    browser.strip.notice = "/home/someone/recordings/" + std::string(200, 'x')
        + ".bin: not a channel this browser can open (teletext packets, PES, transport streams)";
    draw_toolbar(browser, canvas, 1440);
    const call::Text shown = canvas.of<call::Text>().back();
    EXPECT_EQ(shown.colour, WARNING);
    EXPECT_TRUE(shown.text.ends_with("\u2026")) << shown.text;
    EXPECT_TRUE(shown.text.starts_with("/home/someone/recordings/xxx")) << shown.text;
    // After the lock the field has 240..1224, so at most 98 characters fit, the ellipsis included.
    EXPECT_LE(canvas.measure(shown.text), browser.regions.address_text.x1 - browser.regions.address_text.x0);
}

TEST(DrawToolbar, EditingScrollsTheCaretIntoView)
{
    RecordingCanvas canvas;
    Browser browser = window();
    browser.start_editing();
    browser.address_field.address.set_text(std::string(120, 'a')); // 1200 wide, caret at the end
    draw_toolbar(browser, canvas, 1440);
    // Text area 240..1224 (after the lock): room 982, scroll 1200 - 982.
    const Rect area = browser.regions.address_text;
    ASSERT_EQ(area, (Rect { 240, 49, 1224, 93 }));
    // The room is the area's 984 less 2 for the caret, which then sits at 240 + 1200 - 218 = 1222,
    // flush with the right edge.
    EXPECT_EQ(browser.address_field.address_scroll, 218);
    EXPECT_EQ(canvas.of<call::Fill>().back(), (call::Fill { Rect { 1222, 61, 1224, 81 }, 0, FIELD_TEXT }));
    // The editing frame.
    const auto fills = canvas.of<call::Fill>();
    // The frame is 2 thick and goes round the whole field, 200..1268, with the star's place inside
    // it, not just round the text area.
    EXPECT_TRUE(std::ranges::count(fills, call::Fill { Rect { 200, 49, 1268, 51 }, 0, ACCENT }) == 1);

    // The caret moved left of the scrolled edge scrolls back to it.
    canvas.calls.clear();
    browser.address_field.address.place(100, false);
    draw_toolbar(browser, canvas, 1440);
    // At character 100 the caret is 1000 along; 1000 - 218 = 782 lies inside the room, so the
    // stored scroll is left alone. At character 10 it is 100 along, left of 218, and the scroll
    // drops to exactly 100, which puts the caret on the area's left edge.
    EXPECT_EQ(browser.address_field.address_scroll, 218);
    canvas.calls.clear();
    browser.address_field.address.place(10, false);
    draw_toolbar(browser, canvas, 1440);
    EXPECT_EQ(browser.address_field.address_scroll, 100);
    EXPECT_EQ(canvas.of<call::Fill>().back().rect.x0, 240);
}

// With the star at 1224 the pill takes the 210 before it, and 8 more separate it from the address,
// which ends at 1006. The finish button is 1154..1218, inside the pill.
TEST(DrawToolbar, PhonePillNarrowsTheAddress)
{
    RecordingCanvas canvas;
    Browser browser = window();
    browser.set_phone(phone::Phone { 2, 0, std::nullopt, std::nullopt });
    draw_toolbar(browser, canvas, 1440);
    const double star = 1440 - 216;
    EXPECT_EQ(browser.overlays.phone_bar_finish, (Rect { star - 70, 59, star - 6, 83 }));
    EXPECT_EQ(browser.regions.address_text.x1, star - 210 - 8);
    ASSERT_NE(text_of(canvas, "Phone connected"), nullptr);
    EXPECT_EQ(text_of(canvas, "Phone connected")->rect.x0, star - 200);

    // The first field goes from 2 to 1, and the finish rectangle recorded by the earlier draw must
    // be emptied, not kept.
    browser.set_phone(phone::Phone { 1, 0, std::nullopt, std::nullopt });
    draw_toolbar(browser, canvas, 1440);
    EXPECT_EQ(browser.overlays.phone_bar_finish, Rect {});
}

// The blocks share one browser and change its typing state step by step, so their order matters:
// what one block sets is still set in the next. draw_keys_banner returns the part of the area left
// of the banner, or the area unchanged when it draws none.
TEST(DrawToolbar, KeysBanner)
{
    Browser browser = window();
    typing::Typing typing;
    typing.page = { 1, 0x100 };
    typing.active = true;
    typing.echo_ms = 42;
    browser.set_typing(typing, 0);
    const Rect area { 250, 49, 1224, 93 };
    {
        RecordingCanvas canvas;
        const Rect left = draw_keys_banner(browser, canvas, area);
        const std::string text = "\u2328 Keys go to tv.example \u00b7 42 ms"; // 31 characters
        // 310 of text and 10 of padding on both sides make 330. The banner is set against the
        // area's right edge, so it starts at 894, and the returned area ends 10 before that, at
        // 884.
        const double x0 = 1224 - (310 + 20);
        EXPECT_EQ(canvas.of<call::Fill>().front(), (call::Fill { Rect { x0, 55, 1224, 87 }, 4, rgb(0xFFBF40) }));
        EXPECT_EQ(canvas.of<call::Text>().front(), (call::Text { Rect { x0 + 10, 61, 1224, 87 }, text, SMALL_12, FIELD_TEXT }));
        EXPECT_EQ(left, (Rect { 250, 49, x0 - 10, 93 }));
    }
    {
        // Keys that do not reach the channel securely say so.
        browser.typing->secure = false;
        // Without an echo time the " · 42 ms" part is left out.
        browser.typing->echo_ms.reset();
        RecordingCanvas canvas;
        draw_keys_banner(browser, canvas, area);
        EXPECT_EQ(texts(canvas), (std::vector<std::string> { "\u2328 Keys go to tv.example", " \u00b7 Not secure" }));
        // The warning is a text of its own, so it can have its own colour, but both count for the
        // width: 23 and 13 characters with the padding make 380, and the banner starts at 844.
        EXPECT_EQ(canvas.of<call::Fill>().front().rect.x0, 1224 - (230 + 130 + 20));
        EXPECT_EQ(canvas.of<call::Text>()[1].colour, WARNING);
    }
    {
        // secure is still false here, yet the red banner carries its one message without "Not
        // secure".
        browser.typing->no_answer = true;
        RecordingCanvas canvas;
        draw_keys_banner(browser, canvas, area);
        EXPECT_EQ(texts(canvas), (std::vector<std::string> { "\u2328 tv.example did not answer: keys stay here" }));
        EXPECT_EQ(canvas.of<call::Fill>().front().colour, rgb(0xD03020));
    }
    {
        // No answer while another page is in view: the ordinary banner when
        // that page takes keys, else nothing.
        browser.page_list.selected = 1;
        RecordingCanvas canvas;
        EXPECT_EQ(draw_keys_banner(browser, canvas, area), area);
        EXPECT_TRUE(canvas.calls.empty() || canvas.of<call::Fill>().empty());
    }
    {
        // With no typing state at all the function records nothing, not even a measurement.
        browser.typing.reset();
        RecordingCanvas canvas;
        EXPECT_EQ(draw_keys_banner(browser, canvas, area), area);
        EXPECT_TRUE(canvas.calls.empty());
    }
}

// Gives the usual window a visible bookmarks bar with these rows. A row starts with its id,
// whether it is a folder, and its title.
Browser with_bar(std::vector<BarRow> rows)
{
    Browser browser = window();
    bookmarks_bar::Bar bar;
    bar.shown = true;
    bar.entries = std::move(rows);
    browser.set_bar(std::move(bar));
    return browser;
}

TEST(DrawBookmarksBar, ItemWidthsAndTheRowEnd)
{
    RecordingCanvas canvas;
    // A title takes 10 a character plus 20 of padding, a folder 16 more for its arrow, and 180 is
    // the cap: "News" is 60, "Sport" 50 + 20 + 16 = 86, and 30 letters get 180 instead of 320.
    // Items are 8 apart.
    Browser browser = with_bar({ { 1, false, "News", {}, {} }, { 2, true, "Sport", {}, {} }, { 3, false, std::string(30, 'x'), {}, {} },
        { 4, false, std::string(40, 'y'), {}, {} }, { 5, false, "z", {}, {} } });
    draw_bookmarks_bar(browser, canvas, 420);
    // Widths 60, 86 and 180; then 180 passes 420 - 8 and ends the row, so
    // the narrow last item is not drawn either.
    ASSERT_EQ(browser.bookmarks_bar.bar_items.size(), 3U);
    // The fourth item would run from 358 to 538, past 412. "z" would need 30 and fit at 358..388,
    // but the row stops at the first item that does not fit.
    EXPECT_EQ(browser.bookmarks_bar.bar_items[0], (BarItem { 1, false, Rect { 8, 102, 68, 128 } }));
    EXPECT_EQ(browser.bookmarks_bar.bar_items[1], (BarItem { 2, true, Rect { 76, 102, 162, 128 } }));
    EXPECT_EQ(browser.bookmarks_bar.bar_items[2], (BarItem { 3, false, Rect { 170, 102, 350, 128 } }));
    // The folder's title is clipped before its arrow, and its arrow drawn.
    EXPECT_EQ(canvas.of<call::PushClip>()[1].rect, (Rect { 76, 102, 146, 128 }));
    // The arrow points down, 8 wide, and ends 10 before the item's right edge at 162.
    EXPECT_EQ(canvas.of<call::Polygon>().front().points,
        (std::vector<Point> { { 144, 113 }, { 152, 113 }, { 148, 117 } }));
    const auto fills = canvas.of<call::Fill>();
    EXPECT_EQ(fills[0], (call::Fill { Rect { 0, 98, 420, 132 }, 0, BLACK }));
    EXPECT_EQ(fills[1], (call::Fill { Rect { 0, 131, 420, 132 }, 0, rgb(0x3A3C42) }));

    // Hidden: nothing drawn and the hit lists emptied.
    browser.bookmarks_bar.bar_shown = false;
    canvas.calls.clear();
    draw_bookmarks_bar(browser, canvas, 420);
    EXPECT_TRUE(browser.bookmarks_bar.bar_items.empty());
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(DrawBookmarksBar, EmptyBarAndFolderLists)
{
    {
        RecordingCanvas canvas;
        Browser browser = with_bar({});
        draw_bookmarks_bar(browser, canvas, 1440);
        EXPECT_EQ(texts(canvas),
            (std::vector<std::string> { "Bookmarks bar: the star puts bookmarks here when you choose its folder" }));
    }
    {
        RecordingCanvas canvas;
        Browser browser = with_bar({ { 1, false, "News", {}, {} }, { 2, true, "Sport", {}, {} } });
        browser.bookmarks_bar.bar_folder = 2;
        // An empty list of rows still opens: it is 280 wide, starts at its item's left edge, 76,
        // and has one row of 28 for the message.
        browser.bookmarks_bar.bar_folder_rows = std::vector<BarRow> {};
        draw_bookmarks_bar(browser, canvas, 1440);
        EXPECT_EQ(browser.bookmarks_bar.bar_area, (Rect { 76, 129, 356, 157 }));
        EXPECT_EQ(texts(canvas).back(), "This folder is empty");
        EXPECT_TRUE(browser.bookmarks_bar.bar_menu_items.empty());
        EXPECT_EQ(canvas.of<call::Fill>()[3].colour, ACCENT); // the open folder's body
    }
    {
        // More rows than fit above the body's bottom: the list is cut, and
        // every row keeps its hit record, the sub-folder's marked as one
        // (it opens nothing, but is lit under the pointer).
        RecordingCanvas canvas;
        Browser browser = with_bar({ { 2, true, "Sport", {}, {} } });
        // Five rows of 28 from 129 would reach 269, well below this window's end at 200.
        browser.regions.window.y1 = 200;
        browser.bookmarks_bar.bar_folder = 2;
        std::vector<BarRow> rows;
        for (std::uint32_t i = 0; i < 5; ++i)
            rows.push_back({ 10 + i, i == 1, "row", {}, {} });
        browser.bookmarks_bar.bar_folder_rows = rows;
        // Lies in the second row, 157..185, whose lit ground is looked for below.
        browser.pointer = Point { 20, 160 };
        draw_bookmarks_bar(browser, canvas, 1440);
        EXPECT_EQ(browser.bookmarks_bar.bar_area, (Rect { 8, 129, 288, 201 }));
        ASSERT_EQ(browser.bookmarks_bar.bar_menu_items.size(), 5U);
        EXPECT_EQ(browser.bookmarks_bar.bar_menu_items[1], (BarItem { 11, true, Rect { 8, 157, 288, 185 } }));
        // This row's record reaches 213 although the area ends at 201: the area is cut, the
        // records are not.
        EXPECT_EQ(
            browser.bookmarks_bar.bar_menu_items[2], (BarItem { 12, false, Rect { 8, 185, 288, 213 } }));
        const auto fills = canvas.of<call::Fill>();
        EXPECT_TRUE(std::ranges::count(fills, call::Fill { Rect { 8, 157, 288, 185 }, 0, rgb(0x24262B) }) == 1);
        // Index 0 is the bar's own "Sport", so the row at position 1 is text 2.
        EXPECT_EQ(canvas.of<call::Text>()[2].colour, rgb(0x5C6068)); // the sub-folder row
    }
}

TEST(DrawTypingEcho, PendingCharactersAndBlinkingCaret)
{
    Browser browser = window();
    browser.wall_map.wall.area = Rect { 300, 100, 1400, 900 };
    // The page is 480 by 500, which makes a cell 12 by 20: 40 columns and 25 rows.
    browser.wall_map.wall.drawn = { { Rect { 400, 200, 880, 700 }, { 1, 0x100 } } };
    typing::Typing typing;
    typing.page = { 1, 0x100 };
    typing.active = true;
    typing.caret_visible = true;
    // Row 3, column 38 is the cell at 400 + 38 * 12 = 856 and 200 + 3 * 20 = 260. The three
    // pending characters take columns 38, 39 and 40 from there.
    typing.caret = { 3, 38, 40, typing::ECHO };
    browser.set_typing(typing, 1000);
    for (const char32_t c : { U'a', U'\u00e9', U'c' })
        browser.echoes.push_back({ 1000, 0, c });
    {
        RecordingCanvas canvas;
        // Blinking is counted from 1000 in halves of 530: after 529 the caret is still shown,
        // after 530 it is hidden, and after 1060 it is shown again.
        draw_typing_echo(browser, canvas, 1529);
        const auto fills = canvas.of<call::Fill>();
        ASSERT_EQ(fills.size(), 4U);
        EXPECT_EQ(fills[0], (call::Fill { Rect { 856, 260, 868, 280 }, 0, rgb(0x201808) }));
        EXPECT_EQ(fills[2].rect.x0, 880); // past column 39: outside the page
        // The caret stays in column 39, a bar 0.15 of a cell wide.
        EXPECT_EQ(fills[3].rect, (Rect { 868, 260, 868 + 1.8, 280 }));
        EXPECT_EQ(canvas.of<call::Text>()[1].text, "\u00e9");
        EXPECT_EQ(canvas.of<call::Text>()[1].style, (Style { .size = 16.0F, .mono = true }));
        EXPECT_EQ(canvas.of<call::PushClip>().front().rect, browser.wall_map.wall.area);
    }
    {
        RecordingCanvas canvas;
        draw_typing_echo(browser, canvas, 1530); // the caret's hidden half
        EXPECT_EQ(canvas.of<call::Fill>().size(), 3U);
        canvas.calls.clear();
        // The three characters and the four edges of the frame make the seven fills.
        browser.typing->caret.flags |= 0x04;
        draw_typing_echo(browser, canvas, 2060); // shown again: a frame
        EXPECT_EQ(canvas.of<call::Fill>().size(), 7U);
    }
    {
        RecordingCanvas canvas;
        // With the page no longer among those drawn there is no rectangle to place cells in, so
        // the echoes still queued must give no fill.
        browser.wall_map.wall.drawn.clear();
        draw_typing_echo(browser, canvas, 1000);
        EXPECT_TRUE(canvas.calls.size() <= 1U || canvas.of<call::Fill>().empty());
    }
}

} // namespace

} // namespace draw_toolbar_test
} // namespace interface_core::browser::draw
