// The chrome band under the tab strip: the toolbar with its buttons and the
// address field, the keys banner of a page that takes typing, the bookmarks
// bar with an open folder's list, and the echo of typed characters over the
// typing page. Each records into the Browser the rectangles that the next
// press tests.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/icons.hpp"
#include "interface_core/browser/draw/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Style SMALL_12 { .size = 12.0F, .small_caps = true };
inline constexpr Style SMALL_15 { .size = 15.0F, .small_caps = true };
inline constexpr Style ADDRESS_STYLE = TEXT_FIELD_STYLE; // 17 px monospace

inline constexpr Colour GREY_TEXT = rgb(0x5C6068);
inline constexpr Colour WARNING = rgb(0xD03020);
inline constexpr Colour LINK_BLUE = rgb(0x1A4FD8);
inline constexpr Colour PRIVATE_PURPLE = rgb(0xB06CFF);
inline constexpr Colour BANNER_AMBER = rgb(0xFFBF40);
inline constexpr Colour STAR_GOLD = rgb(0xFFC800);
inline constexpr Colour FOCUS_FRAME = rgb(0x3D8BFF);
inline constexpr Colour HOVER = rgb(0x24262B);

// The toolbar band and its fixed buttons.
inline constexpr double TOOLBAR_TOP = 44;
inline constexpr double TOOLBAR_BOTTOM = 98;
// The buttons stand 5 units inside the band at top and bottom: 44 + 5 = 49 and 98 - 5 = 93, which
// leaves the 44 of BUTTON_SIZE.
inline constexpr double BUTTON_TOP = 49;
inline constexpr double BUTTON_BOTTOM = 93;
inline constexpr double BUTTON_SIZE = 44;
// Halfway between BUTTON_TOP and BUTTON_BOTTOM, (49 + 93) / 2. It is a number of its own, so a
// change to either must be carried over here.
inline constexpr double FIELD_MIDDLE = 71;
// The bookmarks bar band and its items.
inline constexpr double BAR_TOP = 98;
inline constexpr double BAR_BOTTOM = 132;
inline constexpr double BAR_ITEM_TOP = 102;
inline constexpr double BAR_ITEM_BOTTOM = 128;
inline constexpr double BAR_ITEM_WIDEST = 180;
inline constexpr double BAR_LIST_WIDTH = 280;
inline constexpr double BAR_ROW_HEIGHT = 28;
// The typing caret blinks: shown for this long, then hidden as long.
inline constexpr std::uint64_t CARET_BLINK_MS = 530;

// A chrome button: body, a 2-pixel frame inside it; the caller adds the icon.
template <Canvas C> void chrome_button(C& canvas, Rect rect, Colour body, Colour frame)
{
    // The body goes first because the frame lies inside the same rect and would be covered by it.
    canvas.fill(rect, 0, body);
    outline(canvas, rect, frame, 2);
}

// The width of the text's first `end` bytes; a cut inside a character
// measures as the empty prefix.
template <Canvas C> double prefix_width(C& canvas, std::string_view text, std::size_t end, Style style)
{
    return canvas.text_width(prefix_on_boundary(text, end), style);
}

// The keys banner at the right end of the area while a page takes typing;
// gives the part of the area left of it (the area itself when none shows).
template <Canvas C> Rect draw_keys_banner(const Browser& browser, C& canvas, Rect area)
{
    if (!browser.typing) return area;
    const typing::Typing& typing = *browser.typing;
    const std::string_view host = browser.strip.title;
    std::array<char, 400> buffer {};
    std::string_view text;
    Colour colour = BANNER_AMBER;
    // The missing answer counts only while the typing page is also the opened one; otherwise the
    // banner falls back to the branch that needs a typing target.
    const bool no_answer = typing.no_answer && browser.opened() == typing.page;
    if (no_answer) {
        const auto written = fmt::format_to_n(
            buffer.data(), buffer.size(), "\u2328 {} did not answer: keys stay here", host);
        // format_to_n reports the length of the whole result even when it stops at the buffer's
        // end, so the view is limited to the buffer: a result of 500 bytes gives a view of 400.
        text = std::string_view(buffer.data(), std::min(written.size, buffer.size()));
        colour = WARNING;
    } else {
        if (!browser.typing_target()) return area;
        const auto written = typing.echo_ms
            ? fmt::format_to_n(buffer.data(), buffer.size(), "\u2328 Keys go to {} \u00b7 {} ms", host, *typing.echo_ms)
            : fmt::format_to_n(buffer.data(), buffer.size(), "\u2328 Keys go to {}", host);
        text = std::string_view(buffer.data(), std::min(written.size, buffer.size()));
    }
    constexpr std::string_view NOT_SECURE_TAIL = " \u00b7 Not secure";
    const double w = canvas.text_width(text, SMALL_12);
    // A width of 0 also stands for "no tail" below. The banner for a missing answer leaves the
    // tail out even when the page is not secure.
    const double e = !typing.secure && !no_answer ? canvas.text_width(NOT_SECURE_TAIL, SMALL_12) : 0;
    // The 20 is a margin of 10 on either side of the text. In an area 300..900 with w = 200 and e
    // = 80 the pill starts at 600 and the area given back ends at 590. A banner wider than the
    // area starts at area.x0, and the area given back then has no width.
    const double x0 = std::max(area.x0, area.x1 - (w + e + 20));
    const Rect pill { x0, area.y0 + 6, area.x1, area.y1 - 6 };
    canvas.fill(pill, 4, colour);
    band_text(canvas, x0 + 10, pill.y0, pill.y1, area.x1, text, SMALL_12, FIELD_TEXT);
    if (e > 0) band_text(canvas, x0 + 10 + w, pill.y0, pill.y1, area.x1, NOT_SECURE_TAIL, SMALL_12, WARNING);
    return Rect { area.x0, area.y0, std::max(area.x0, x0 - 10), area.y1 };
}

// A prompt in the address field: its question and the accept and Cancel buttons.
template <Canvas C> void draw_prompt(Browser& browser, C& canvas, Rect field)
{
    // The prompt is read without a test, so the caller must have checked that there is one, as
    // draw_toolbar does.
    const Prompt& prompt = *browser.prompt;
    // The buttons are laid out from the right end of the field: with field.x1 = 1000, Cancel takes
    // 911..995 and accept 821..905. What is left of accept belongs to the question.
    const Rect cancel { field.x1 - 5 - 84, 54, field.x1 - 5, 88 };
    const Rect accept { cancel.x0 - 6 - 84, 54, cancel.x0 - 6, 88 };
    double x = field.x0 + 12;
    if (!prompt.secure) {
        constexpr std::string_view NOT_SECURE = "Not secure";
        band_text(canvas, x, BUTTON_TOP, BUTTON_BOTTOM, accept.x0, NOT_SECURE, SMALL_12, WARNING);
        x += canvas.text_width(NOT_SECURE, SMALL_12) + 12;
    }
    // Kind 1 asks about leaving the channel and every other kind about the web browser. The accept
    // button's label below makes the same choice and has to stay in step.
    const std::string question = prompt.kind == 1 ? fmt::format("Leave this channel for {}?", prompt.text)
                                                   : fmt::format("Open {} in your web browser?", prompt.text);
    const Rect question_area { x, BUTTON_TOP, accept.x0 - 6, BUTTON_BOTTOM };
    // Ends a long question 6 units before the accept button, so that it does not run into the gap
    // between them.
    canvas.push_clip(question_area);
    band_text(canvas, x, BUTTON_TOP, BUTTON_BOTTOM, question_area.x1, question, ADDRESS_STYLE, LINK_BLUE);
    canvas.pop_clip();
    const auto prompt_button = [&](Rect rect, std::string_view text, bool focused) {
        canvas.fill(rect, 0, BUTTON_BODY);
        const double w = canvas.text_width(text, SMALL_15);
        band_text(canvas, centred_left(rect.x0, rect.x1, w), rect.y0, rect.y1, rect.x1, text, SMALL_15, WHITE);
        outline(canvas, rect, focused ? FOCUS_FRAME : BUTTON_FRAME, 2);
    };
    prompt_button(accept, prompt.kind == 1 ? "Go" : "Open", browser.prompt_choice == 0);
    prompt_button(cancel, "Cancel", browser.prompt_choice == 1);
    // Recorded for the next press. draw_toolbar empties both again in a frame without a prompt.
    browser.overlays.prompt_accept = accept;
    browser.overlays.prompt_refuse = cancel;
}

// The address, the pointed link, the notice or the text being edited,
// inside the address text area.
template <Canvas C> void draw_address_text(Browser& browser, C& canvas, Rect area)
{
    canvas.push_clip(area);
    const double h = canvas.line_height(ADDRESS_STYLE);
    const double y0 = centred_top(area.y0, area.y1, h);
    const Strip& strip = browser.strip;
    // The order of the branches is the order of precedence: a pointed link hides a notice, and a
    // notice hides the address. Editing rules out all three, so the typed text stays in view.
    if (!browser.address_field.editing && browser.pointed_text) {
        const bool same_channel = browser.pointed_kind == 1;
        std::string line(same_channel ? "\u2192 " : "\u2197 ");
        line += *browser.pointed_text;
        band_text(canvas, area.x0, area.y0, area.y1, area.x1, line, ADDRESS_STYLE, same_channel ? LINK_BLUE : FIELD_TEXT);
    } else if (!browser.address_field.editing && !strip.notice.empty()) {
        FitBuffer buffer;
        band_text(canvas, area.x0, area.y0, area.y1, area.x1,
            fit(canvas, strip.notice, ADDRESS_STYLE, area.x1 - area.x0, buffer), ADDRESS_STYLE, WARNING);
    } else if (!browser.address_field.editing) {
        const std::string_view address = strip.address;
        const std::string_view host = strip.title;
        // Searching for an empty host would succeed at 0 and turn the whole address grey; npos
        // sends it to the unsplit branch instead.
        const std::size_t at = host.empty() ? std::string_view::npos : address.find(host);
        const bool split = at != std::string_view::npos && on_boundary(address, at)
            && on_boundary(address, at + host.size());
        double x = area.x0;
        // Each run moves x on by its own width, so the runs have to be drawn in reading order. An
        // empty one, such as the part before a host at offset 0, records nothing.
        const auto run = [&](std::string_view text, Colour colour) {
            if (text.empty()) return;
            canvas.text(Rect { x, y0, area.x1, y0 + h }, text, ADDRESS_STYLE, colour);
            x += canvas.text_width(text, ADDRESS_STYLE);
        };
        if (!split) {
            run(address, FIELD_TEXT);
        } else {
            run(address.substr(0, at), GREY_TEXT);
            run(host, FIELD_TEXT);
            run(address.substr(at + host.size()), GREY_TEXT);
        }
    } else {
        const editor::Editor& editor = browser.address_field.address;
        const double c = prefix_width(canvas, editor.text, editor.caret, ADDRESS_STYLE);
        // Keeps 2 units free for the caret's own width, so that it still shows at the right end.
        const double room = area.x1 - area.x0 - 2;
        // A reference into the browser, so the scroll lasts from frame to frame and changes only
        // when the caret would leave the view. With room = 300, a caret at 450 moves s from 0 to
        // 150; a caret then set at 100 moves it to 100, while one at 200 would have left it alone.
        double& s = browser.address_field.address_scroll;
        if (c - s > room)
            s = c - room;
        else if (c < s)
            s = c;
        const double origin = area.x0 - s;
        const double y1 = y0 + h;
        const auto [start, end] = editor.selection();
        // Drawn before the text so that the characters stay visible on top of it. Equal ends mean
        // that nothing is selected.
        if (start != end)
            canvas.fill(Rect { origin + prefix_width(canvas, editor.text, start, ADDRESS_STYLE), y0,
                            origin + prefix_width(canvas, editor.text, end, ADDRESS_STYLE), y1 },
                0, SELECTION);
        // The rect begins s units left of the area and ends s units past its right edge, so that
        // scrolled text has room; the clip pushed at the top trims what lies outside.
        canvas.text(Rect { origin, y0, area.x1 + s, y1 }, editor.text, ADDRESS_STYLE, FIELD_TEXT);
        canvas.fill(Rect { origin + c, y0, origin + c + 2, y1 }, 0, FIELD_TEXT);
    }
    // Ends the clip for all four branches, so none of them may return early.
    canvas.pop_clip();
}

// A text mark in the address field at x, advancing x past it.
template <Canvas C>
void field_mark(C& canvas, double& x, double right, std::string_view text, Colour colour)
{
    band_text(canvas, x, BUTTON_TOP, BUTTON_BOTTOM, right, text, SMALL_12, colour);
    // The gap of 12 follows the last mark too, so x is directly where the address text can begin.
    x += canvas.text_width(text, SMALL_12) + 12;
}

// The toolbar band of a window w wide.
template <Canvas C> void draw_toolbar(Browser& browser, C& canvas, double width)
{
    const double w = width;
    regions::Regions& regions = browser.regions;
    canvas.fill(Rect { 0, TOOLBAR_TOP, w, TOOLBAR_BOTTOM }, 0, BLACK);
    canvas.fill(Rect { 0, TOOLBAR_BOTTOM - 1, w, TOOLBAR_BOTTOM }, 0, BUTTON_FRAME);

    const auto step_button = [&](Rect rect, bool available, bool left) {
        chrome_button(canvas, rect, BUTTON_BODY, available ? ACCENT : BUTTON_FRAME);
        draw_arrow_icon(canvas, rect, left, available ? WHITE : GREY_TEXT);
    };
    // The four buttons touch, each 44 wide, from 8 to 184. Each rectangle is stored first and
    // drawn from the stored value, so what is pressed and what is seen agree.
    regions.back = Rect { 8, BUTTON_TOP, 52, BUTTON_BOTTOM };
    regions.forward = Rect { 52, BUTTON_TOP, 96, BUTTON_BOTTOM };
    regions.reload = Rect { 96, BUTTON_TOP, 140, BUTTON_BOTTOM };
    regions.home = Rect { 140, BUTTON_TOP, 184, BUTTON_BOTTOM };
    // The flag changes only the colours. The region is recorded either way, so it does not tell
    // whether the step is possible.
    step_button(regions.back, browser.strip.flags & STRIP_CAN_GO_BACK, true);
    step_button(regions.forward, browser.strip.flags & STRIP_CAN_GO_FORWARD, false);
    chrome_button(canvas, regions.reload, BUTTON_BODY, BUTTON_FRAME);
    draw_reload_icon(canvas, regions.reload, WHITE);
    chrome_button(canvas, regions.home, BUTTON_BODY, BUTTON_FRAME);
    draw_home_icon(canvas, regions.home, WHITE);

    // Placed from the right edge inwards, each from the one before, so the order of these three
    // assignments matters. At w = 1000 the menu takes 948..992, mute 896..940 and Settings
    // 844..888.
    regions.menu = Rect { w - 8 - BUTTON_SIZE, BUTTON_TOP, w - 8, BUTTON_BOTTOM };
    regions.mute_all = Rect { regions.menu.x0 - 8 - BUTTON_SIZE, BUTTON_TOP, regions.menu.x0 - 8, BUTTON_BOTTOM };
    regions.settings
        = Rect { regions.mute_all.x0 - 8 - BUTTON_SIZE, BUTTON_TOP, regions.mute_all.x0 - 8, BUTTON_BOTTOM };
    chrome_button(canvas, regions.mute_all, BUTTON_BODY, BUTTON_FRAME);
    draw_speaker_icon(canvas, regions.mute_all, browser.all_muted(), WHITE);
    // The Settings button's body turns accent while its panel is open, once the panel exists.
    chrome_button(canvas, regions.settings, BUTTON_BODY, BUTTON_FRAME);
    draw_gear_icon(canvas, regions.settings, WHITE);
    chrome_button(canvas, regions.menu, BUTTON_BODY, BUTTON_FRAME);
    const double menu_x = centre_of(regions.menu).x;
    // Three bars 3 high and 7 apart; the middle one, 69.5..72.5, is centred on FIELD_MIDDLE.
    for (const double bar_y : { 62.5, 69.5, 76.5 })
        canvas.fill(Rect { menu_x - 11, bar_y, menu_x + 11, bar_y + 3 }, 0, WHITE);

    // Takes what the two button groups leave, less 16 on each side: 200..828 in a window 1000
    // wide.
    const Rect field { regions.home.x1 + 16, BUTTON_TOP, regions.settings.x0 - 16, BUTTON_BOTTOM };
    regions.address = field;
    canvas.fill(field, 0, FIELD_GROUND);
    if (browser.address_field.editing) outline(canvas, field, ACCENT, 2);

    if (browser.prompt) {
        draw_prompt(browser, canvas, field);
        // A prompt takes the place of the star, the address text and the Finish button. Their
        // rectangles are emptied, or a press could still meet those of an earlier frame.
        regions.star = Rect {};
        regions.address_text = Rect {};
        browser.overlays.phone_bar_finish = Rect {};
        return;
    }
    // The reverse case: without a prompt, its two buttons must not keep their old rectangles.
    browser.overlays.prompt_accept = Rect {};
    browser.overlays.prompt_refuse = Rect {};

    const Strip& strip = browser.strip;
    double x = field.x0 + 12;
    // Stands apart from the chain below, so "Private" can appear beside one of the other marks.
    if (strip.flags & STRIP_PRIVATE) field_mark(canvas, x, field.x1, "Private", PRIVATE_PURPLE);
    // The first match wins, so a start page or a local file shows its own mark whatever the
    // certificate and the secure flag say. "Not secure" is what remains when nothing else applies.
    if (strip.flags & STRIP_START_PAGE)
        field_mark(canvas, x, field.x1, "Brimtal", FIELD_TEXT);
    else if (strip.flags & STRIP_LOCAL_FILE)
        field_mark(canvas, x, field.x1, "File", FIELD_TEXT);
    else if (strip.certificate_problem != NO_CERTIFICATE_PROBLEM)
        field_mark(canvas, x, field.x1, "Certificate refused", WARNING);
    else if (strip.flags & STRIP_SECURE) {
        draw_lock_icon(canvas, x, FIELD_MIDDLE, FIELD_TEXT);
        // The lock is an icon with no text to measure, so its room is a fixed 28.
        x += 28;
    } else
        field_mark(canvas, x, field.x1, "Not secure", WARNING);

    regions.star = Rect { field.x1 - BUTTON_SIZE, BUTTON_TOP, field.x1, BUTTON_BOTTOM };
    draw_star_icon(canvas, Point { (regions.star.x0 + field.x1) / 2, FIELD_MIDDLE },
        (strip.flags & STRIP_BOOKMARKED) ? STAR_GOLD : FIELD_TEXT);

    // The right end of the space for the banner and the address text. It begins at the star and
    // moves left when the phone pill takes its place there.
    double limit = regions.star.x0;
    browser.overlays.phone_bar_finish = Rect {};
    if (browser.phone_keyboard.phone && browser.phone_keyboard.phone->state == 2) {
        // 210 wide, or less when the marks already reach into that space. With the star at 784 the
        // pill spans 574..784, Finish 714..778, and the limit becomes 566.
        const Rect pill { std::max(regions.star.x0 - 210, x), 55, regions.star.x0, 87 };
        canvas.fill(pill, 4, BANNER_AMBER);
        band_text(canvas, pill.x0 + 10, pill.y0, pill.y1, pill.x1, "Phone connected", SMALL_12, FIELD_TEXT);
        const Rect finish { regions.star.x0 - 70, 59, regions.star.x0 - 6, 83 };
        canvas.fill(finish, 4, BLACK);
        constexpr std::string_view FINISH = "Finish";
        band_text(canvas, centred_left(finish.x0, finish.x1, canvas.text_width(FINISH, SMALL_12)), finish.y0,
            finish.y1, finish.x1, FINISH, SMALL_12, WHITE);
        browser.overlays.phone_bar_finish = finish;
        // Keeps the limit from falling left of x when the pill starts right after the marks.
        limit = std::max(x, pill.x0 - 8);
    }
    // The banner is placed first, because the address text gets only what it leaves. The narrowed
    // area is also the one recorded for presses.
    regions.address_text = draw_keys_banner(browser, canvas, Rect { x, BUTTON_TOP, limit, BUTTON_BOTTOM });
    draw_address_text(browser, canvas, regions.address_text);
}

// The bookmarks bar and the list of its open folder; the bar's hit lists
// and list rectangle are emptied first in every frame, shown or not.
template <Canvas C> void draw_bookmarks_bar(Browser& browser, C& canvas, double width)
{
    // Done ahead of the returns below, so that a hidden bar or a closed list leaves nothing from
    // the previous frame to press.
    browser.bookmarks_bar.bar_items.clear();
    browser.bookmarks_bar.bar_menu_items.clear();
    browser.bookmarks_bar.bar_area = Rect {};
    if (!browser.bookmarks_bar.bar_shown) return;
    const double w = width;
    canvas.fill(Rect { 0, BAR_TOP, w, BAR_BOTTOM }, 0, BLACK);
    canvas.fill(Rect { 0, BAR_BOTTOM - 1, w, BAR_BOTTOM }, 0, BUTTON_FRAME);
    if (browser.bookmarks_bar.bar_rows.empty()) {
        band_text(canvas, 16, BAR_TOP, BAR_BOTTOM, w,
            "Bookmarks bar: the star puts bookmarks here when you choose its folder", SMALL_12, GREY_TEXT);
        return;
    }
    const auto hovered = [&](Rect rect) { return browser.pointer && geometry::contains(rect, *browser.pointer); };
    const bool folder_open = browser.bookmarks_bar.bar_folder_rows.has_value();
    double x = 8;
    for (const BarRow& row : browser.bookmarks_bar.bar_rows) {
        const double arrow = row.folder ? 16 : 0;
        // 10 units on each side of the name, and 16 more for a folder's arrow. A folder name 50
        // wide gives 86; one 300 wide is held at 180 and its text clipped.
        const double item_width = std::min(canvas.text_width(row.name, SMALL_12) + 20 + arrow, BAR_ITEM_WIDEST);
        // Stops at the first item that does not fit instead of trying narrower ones after it, so
        // the bar shows an unbroken run from the start of the rows.
        if (x + item_width > w - 8) break;
        const Rect body { x, BAR_ITEM_TOP, x + item_width, BAR_ITEM_BOTTOM };
        const bool open = row.folder && folder_open && browser.bookmarks_bar.bar_folder == row.number;
        canvas.fill(body, 0, open ? ACCENT : hovered(body) ? HOVER : BUTTON_BODY);
        // Leaves out the arrow's 16 units, so that a long folder name does not run under the
        // triangle.
        const Rect title_clip { x, BAR_ITEM_TOP, body.x1 - arrow, BAR_ITEM_BOTTOM };
        canvas.push_clip(title_clip);
        band_text(canvas, x + 10, BAR_ITEM_TOP, BAR_ITEM_BOTTOM, title_clip.x1, row.name, SMALL_12, WHITE);
        canvas.pop_clip();
        if (row.folder) {
            const double c = body.x1 - 14;
            // Points down and spans 113..117, centred on the middle of the item, (102 + 128) / 2 =
            // 115.
            const std::array<Point, 3> triangle { Point { c - 4, 113 }, Point { c + 4, 113 }, Point { c, 117 } };
            canvas.polygon(triangle, WHITE);
        }
        // Only items really drawn are recorded; the search for the open folder below depends on
        // that.
        browser.bookmarks_bar.bar_items.push_back(BarItem { row.number, row.folder, body });
        x += item_width + 8;
    }
    if (!folder_open) return;
    const auto item = std::ranges::find_if(browser.bookmarks_bar.bar_items,
        [&](const BarItem& drawn) { return drawn.id == browser.bookmarks_bar.bar_folder; });
    // The open folder's item may have been left out for lack of room. The list then has nothing to
    // hang from and is not drawn.
    if (item == browser.bookmarks_bar.bar_items.end()) return;
    const std::vector<BarRow>& rows = *browser.bookmarks_bar.bar_folder_rows;
    // The page body reaches the window's bottom.
    const double body_bottom = browser.regions.window.y1;
    const double list_top = item->rect.y1 + 1;
    // An empty folder counts as one row, to make room for its message. Five rows in a window that
    // ends at 700 give min(140, 572) = 140, so the list spans 129..269; a longer list is cut to
    // the room below the item.
    const double height = std::min(static_cast<double>(std::max<std::size_t>(rows.size(), 1)) * BAR_ROW_HEIGHT,
        body_bottom - item->rect.y1);
    const Rect list { item->rect.x0, list_top, item->rect.x0 + BAR_LIST_WIDTH, list_top + height };
    canvas.fill(list, 0, BLACK);
    hairline(canvas, list, BUTTON_FRAME);
    // Set before the test for an empty folder, so that the list with only a message has its
    // rectangle too.
    browser.bookmarks_bar.bar_area = list;
    if (rows.empty()) {
        band_text(canvas, list.x0 + 8, list.y0, list.y1, list.x1, "This folder is empty", SMALL_12, GREY_TEXT);
        return;
    }
    // A list held to the window's height has rows that reach past its end; the clip cuts them off.
    canvas.push_clip(list);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double top = list.y0 + BAR_ROW_HEIGHT * static_cast<double>(i);
        const Rect row_rect { list.x0, top, list.x1, top + BAR_ROW_HEIGHT };
        if (hovered(row_rect)) canvas.fill(row_rect, 0, HOVER);
        band_text(canvas, list.x0 + 8, row_rect.y0, row_rect.y1, list.x1, rows[i].name, SMALL_15,
            rows[i].folder ? GREY_TEXT : WHITE);
        browser.bookmarks_bar.bar_menu_items.push_back(BarItem { rows[i].number, rows[i].folder, row_rect });
    }
    canvas.pop_clip();
}

// The characters typed into the typing page that it has not echoed yet,
// and its blinking caret, over the page's drawn thumbnail.
template <Canvas C> void draw_typing_echo(const Browser& browser, C& canvas, std::uint64_t now_ms)
{
    const auto target = browser.typing_target();
    if (!target || !browser.typing || !browser.typing->caret_visible) return;
    // The echo is placed by the page's thumbnail, so nothing is drawn when the wall's drawn tiles
    // do not include that page.
    const auto drawn = std::ranges::find_if(
        browser.wall_map.wall.drawn, [&](const wall::Drawn& tile) { return tile.key == *target; });
    if (drawn == browser.wall_map.wall.drawn.end()) return;
    const Rect page = drawn->rect;
    // The page is treated as a grid of 40 columns and 25 rows: a thumbnail of 400 x 250 has cells
    // of 10 x 10. LAST_COLUMN below follows from the 40.
    const double cw = (page.x1 - page.x0) / 40;
    const double ch = (page.y1 - page.y0) / 25;
    const typing::Caret& caret = browser.typing->caret;
    // The row is always the caret's, so the echoed characters run along one line and do not wrap.
    const auto cell = [&](std::size_t column) {
        const double x = page.x0 + static_cast<double>(column) * cw;
        const double y = page.y0 + static_cast<double>(caret.row) * ch;
        return Rect { x, y, x + cw, y + ch };
    };
    // Keeps the echo inside the wall's area when the thumbnail reaches beyond it.
    canvas.push_clip(browser.wall_map.wall.area);
    // The text size follows the cell, so it scales with the thumbnail: 8 for a cell 10 high.
    const Style echo_style { static_cast<float>(0.8 * ch), true, false, false };
    for (std::size_t i = 0; i < browser.echoes.size(); ++i) {
        const Rect at = cell(caret.column + i);
        // Covers what the page shows in this cell, so that the typed character does not mix with
        // it.
        canvas.fill(at, 0, rgb(0x201808));
        // Four bytes hold the longest UTF-8 character. For a value that is no character the length
        // is 0, and only the filled cell is seen.
        std::array<char, 4> bytes {};
        const std::size_t length = encode(browser.echoes[i].character, bytes);
        band_text(canvas, at.x0, at.y0, at.y1, at.x1, std::string_view(bytes.data(), length), echo_style,
            BANNER_AMBER);
    }
    // The times are unsigned, so a now_ms before the origin would wrap to a huge age. It counts as
    // 0 instead, which shows the caret.
    const std::uint64_t age = now_ms > browser.blink_origin ? now_ms - browser.blink_origin : 0;
    // Even periods show the caret and odd ones hide it: visible for ages 0..529, hidden for
    // 530..1059. Moving blink_origin to the present therefore makes it visible at once.
    if ((age / CARET_BLINK_MS) % 2 == 0) {
        constexpr std::size_t LAST_COLUMN = 39;
        // The caret comes after the characters still waiting for their echo, but stays on the
        // grid: column 36 with 5 of them would be 41 and becomes 39.
        const Rect at = cell(std::min<std::size_t>(caret.column + browser.echoes.size(), LAST_COLUMN));
        constexpr std::uint8_t FRAME_CARET = 0x04;
        // With the flag set the caret is a frame around the cell, otherwise a bar at its left
        // edge. Both scale with the cell: 1.2 and 1.5 units thick when it is 10 wide.
        if (caret.flags & FRAME_CARET)
            outline(canvas, at, BANNER_AMBER, 0.12 * cw);
        else
            canvas.fill(Rect { at.x0, at.y0, at.x0 + 0.15 * cw, at.y1 }, 0, BANNER_AMBER);
    }
    canvas.pop_clip();
}

} // namespace interface_core::browser::draw
