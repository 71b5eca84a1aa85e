// The developer console across the bottom of the windowed frame: six tabs,
// the header's buttons, level filters and log search, the body of the
// selected tab and the resize grip above it, recording what the next press
// needs.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/console_panel.hpp"
#include "interface_core/browser/cookies_tab.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_types/console.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Style CONSOLE_TAB_STYLE { .size = 12.0F, .small_caps = true };
inline constexpr Style CONSOLE_BUTTON_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr Style CONSOLE_TITLE_STYLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style CONSOLE_ENTRY_STYLE { .size = 12.0F, .mono = true };
inline constexpr Colour CONSOLE_FRAME = rgb(0x3A3C42);
inline constexpr Colour CONSOLE_DARK = rgb(0x0C0C10);
inline constexpr Colour CONSOLE_FAINT = rgb(0x5C6068);
inline constexpr Colour CONSOLE_QUIET = rgb(0xA8ABB3);
// Looked up with console_panel::level_index without a bounds check, so the order must follow that
// function's results and a further level needs a colour here.
inline constexpr std::array<Colour, 3> CONSOLE_LEVEL_COLOURS { rgb(0xFF2222), rgb(0xFFF022), rgb(0xFFFFFF) };
// Besides being the step from row to row, this height divides the body's height to give how many
// log entries are shown at once.
inline constexpr double CONSOLE_ROW = 17;

namespace console_detail {

// A header box: fill and a 1-pixel frame, radius 4, the label centred.
template <Canvas C>
void header_box(C& canvas, Rect rect, std::string_view text, Style style, Colour ground, Colour frame,
    Colour ink)
{
    canvas.fill(rect, 4, ground);
    hairline(canvas, rect, frame);
    // The label is measured in the same style it is drawn in, otherwise it would sit off centre.
    const double w = canvas.text_width(text, style);
    band_text(canvas, centred_left(rect.x0, rect.x1, w), rect.y0, rect.y1, rect.x1, text, style, ink);
}

template <Canvas C> void nothing_yet(C& canvas, Rect body)
{
    band_text(canvas, body.x0, body.y0, body.y0 + CONSOLE_ROW, body.x1, "Nothing yet", CONSOLE_ENTRY_STYLE,
        CONSOLE_FAINT);
}

} // namespace console_detail

inline constexpr Style COOKIES_HEADING_STYLE { .size = 14.0F, .bold = true, .small_caps = true };
inline constexpr Colour COOKIES_HOVER = rgb(0x24262B);
// The Block button is placed inside a row by fixed offsets of 2 and 24, so a lower row would let
// it run into the next one.
inline constexpr double COOKIES_ROW = 26;
// The room a cut notice leaves before the summary on the top line.
inline constexpr double COOKIES_NOTICE_GAP = 12;

// The cookies tab's body in (18, Y0, Xr, Yb), recording its regions.
template <Canvas C> void draw_cookies_tab(Browser& browser, C& canvas, Rect body)
{
    cookies_tab::CookiesRegions& regions = browser.cookies_tab.cookies_regions;
    // The cancel and confirm rectangles are assigned only while the confirmation shows, and the
    // row hits are appended, so both depend on this clear in every frame.
    regions.clear();
    const double y0 = body.y0;
    const double xr = body.x1;
    regions.area = body;

    // The top line: search, summary and message, "Delete all…".
    regions.search = Rect { 18, y0, std::min(xr, 338.0), y0 + 28 };
    text_field(
        canvas, regions.search, browser.cookies_tab.cookie_search, browser.cookies_tab.cookie_search_focus);
    // The hint starts at 26, the field's left edge plus the 8 units text_field insets its text, so
    // it stands where typed text will begin.
    if (browser.cookies_tab.cookie_search.text.empty() && !browser.cookies_tab.cookie_search_focus)
        band_text(canvas, 26, y0, y0 + 28, regions.search.x1, "Search sites", CONSOLE_TAB_STYLE, CONSOLE_FAINT);
    regions.delete_all = Rect { xr - 150, y0, xr, y0 + 28 };
    button(canvas, regions.delete_all, "Delete all\u2026", browser.cookies_tab.confirm_delete_all);
    // Null while no listing is held; each later use tests it first, and the search field and
    // "Delete all…" are drawn either way.
    const cookies_tab::Rows* rows
        = browser.cookies_tab.cookies_rows ? &*browser.cookies_tab.cookies_rows : nullptr;
    if (rows) {
        // The summary and the notice share the room between the two controls, 8 units clear of
        // each: the button starts at xr - 150, so the room ends at xr - 158.
        canvas.push_clip(Rect { regions.search.x1 + 8, y0, xr - 158, y0 + 28 });
        const std::string size = cookies_tab::size(rows->byte_total);
        // `first` counts from zero, and the sum is made in 64 bits and held to the total. With
        // first 50, 25 rows and a total of 60 the line reads "rows 51 to 60 of 60". With a total
        // of zero the range is left out, as it would read "rows 1 to 0 of 0".
        const std::uint64_t last = std::min<std::uint64_t>(rows->total, std::uint64_t { rows->first } + rows->rows.size());
        const ShortText summary = rows->total == 0
            ? short_text("{} cookies, {}", rows->cookie_total, size)
            : short_text("{} cookies, {} \u00B7 rows {} to {} of {}", rows->cookie_total, size,
                  std::uint64_t { rows->first } + 1, last, rows->total);
        const double w = canvas.text_width(summary.view(), CONSOLE_TAB_STYLE);
        // Set flush right by starting its own width before the right limit; the notice then gets
        // what remains on the left.
        band_text(canvas, xr - 158 - w, y0, y0 + 28, xr - 158, summary.view(), CONSOLE_TAB_STYLE, CONSOLE_QUIET);
        // The notice ends short of the summary, cut with "…" when longer
        // (the core tells it whole on standard error and in the console).
        const double notice_left = regions.search.x1 + 8;
        // With xr 1000 and a summary 200 wide this is 630, and the search field ends at 338, so
        // the notice has 346 to 630. When nothing remains the notice is dropped and the summary
        // stays.
        const double notice_right = xr - 158 - w - COOKIES_NOTICE_GAP;
        if (!rows->notice.empty() && notice_right > notice_left) {
            // fit may return a view into this buffer, so it has to live until the text is drawn.
            FitBuffer cut;
            band_text(canvas, notice_left, y0, y0 + 28, notice_right,
                fit(canvas, rows->notice, CONSOLE_TAB_STYLE, notice_right - notice_left, cut),
                CONSOLE_TAB_STYLE, WHITE);
        }
        canvas.pop_clip();
    }

    // What waits for the secret store, under the top line.
    double y = y0 + 36;
    // Kept for later as well: it also decides what the empty list says.
    const bool waiting = rows && !rows->waiting.empty();
    if (waiting) {
        FitBuffer cut;
        canvas.push_clip(Rect { 18, y, xr, y + 28 });
        band_text(canvas, 18, y, y + 28, xr, fit(canvas, rows->waiting, CONSOLE_TAB_STYLE, xr - 18, cut),
            CONSOLE_TAB_STYLE, WHITE);
        canvas.pop_clip();
        // A line of 28 and a gap of 8. The waiting line and the confirmation each push down what
        // follows, so with both showing the list starts at y0 + 108.
        y += 36;
    }

    // The confirmation line.
    if (browser.cookies_tab.confirm_delete_all) {
        // The question ends 8 units before the confirming button, which starts at xr - 308; Cancel
        // takes the columns of "Delete all…" on the top line.
        band_text(canvas, 18, y, y + 28, xr - 316, "Delete every cookie? Channels will sign you out.",
            CONSOLE_TAB_STYLE, WHITE);
        regions.cancel = Rect { xr - 150, y, xr, y + 28 };
        button(canvas, regions.cancel, "Cancel", false);
        regions.confirm = Rect { xr - 308, y, xr - 158, y + 28 };
        button(canvas, regions.confirm, "Delete all", true);
        y += 36;
    }

    // The rows, whole rows only.
    const Rect list { 18, y, xr, body.y1 };
    // Recorded before the rows are looked at, so the area is known even when the list is empty.
    regions.rows_area = list;
    canvas.push_clip(list);
    if (!rows || rows->rows.empty()) {
        // Kept cookies waiting for the secret store are kept all the same:
        // the line above says so in place of "No cookies are kept".
        const bool searched = rows && !rows->search.empty();
        // The search tested is the one stored with the listing, not the field's present text, so
        // the message fits the rows it stands in for.
        const std::string_view empty = searched ? "No site matches" : waiting ? "" : "No cookies are kept";
        const double w = canvas.text_width(empty, CONSOLE_BUTTON_STYLE);
        if (!empty.empty())
            band_text(
                canvas, centred_left(18, xr, w), y, y + 52, xr, empty, CONSOLE_BUTTON_STYLE, CONSOLE_QUIET);
    } else {
        const double mark_width = canvas.text_width("\u00D7", CONSOLE_BUTTON_STYLE);
        for (const cookies_tab::Row& row : rows->rows) {
            // In a height of 100 three rows fit (78) and the fourth, ending at 104, is left out. A
            // row not drawn records no hit either.
            if (y + COOKIES_ROW > body.y1) break;
            const Rect rect { 18, y, xr, y + COOKIES_ROW };
            const bool hovered = browser.pointer && geometry::contains(rect, *browser.pointer);
            if (hovered) canvas.fill(rect, 0, COOKIES_HOVER);
            band_text(canvas, centred_left(xr - 32, xr, mark_width), y, y + COOKIES_ROW, xr, "\u00D7",
                CONSOLE_BUTTON_STYLE, hovered ? WHITE : CONSOLE_QUIET);
            // A row without the channel flag is a heading: it starts at 18 instead of 42, has a
            // bold style and gets no Block button.
            const bool heading = (row.flags & cookies_tab::ROW_CHANNEL) == 0;
            std::optional<Rect> block;
            if (!heading) {
                block = Rect { xr - 130, y + 2, xr - 40, y + 24 };
                button(canvas, *block, row.blocked() ? "Unblock" : "Block", row.blocked());
            }
            // The right end of the text columns, 8 units before whatever stands there: the × cell
            // for a heading, the Block button for a channel. With xr 1000 a channel's status ends
            // at 862, its count at 644, and its name is clipped at 534.
            const double edge = heading ? xr - 40 : xr - 138;
            const double detail_width = canvas.text_width(row.status, CONSOLE_TAB_STYLE);
            band_text(canvas, edge - detail_width, y, y + COOKIES_ROW, edge, row.status, CONSOLE_TAB_STYLE,
                CONSOLE_QUIET);
            const std::string size = cookies_tab::size(row.bytes);
            // A blocked row without cookies says so instead of showing a zero count; a blocked row
            // that still holds cookies shows their number and size.
            const ShortText count = row.blocked() && row.cookies == 0 ? short_text("blocked")
                                                                      : short_text("{} \u00B7 {}", row.cookies, size);
            const double count_width = canvas.text_width(count.view(), CONSOLE_TAB_STYLE);
            band_text(canvas, edge - 218 - count_width, y, y + COOKIES_ROW, edge - 218, count.view(),
                CONSOLE_TAB_STYLE, CONSOLE_QUIET);
            const double name_x = heading ? 18 : 42;
            canvas.push_clip(Rect { name_x, y, edge - 328, y + COOKIES_ROW });
            band_text(canvas, name_x, y, y + COOKIES_ROW, edge - 328, row.site,
                heading ? COOKIES_HEADING_STYLE : CONSOLE_BUTTON_STYLE, WHITE);
            canvas.pop_clip();
            // The × cell and the Block button lie inside the row's rectangle, so a press on either
            // also falls in the row. `block` stays empty for a heading.
            regions.rows.push_back(cookies_tab::RowHit { rect, Rect { xr - 32, y, xr, y + COOKIES_ROW }, block, row.number });
            y += COOKIES_ROW;
        }
    }
    canvas.pop_clip();
}

// The console over (8, top, right, bottom); the window's height is bottom + 8.
template <Canvas C> void draw_console(Browser& browser, C& canvas, Rect panel)
{
    using namespace console_detail;
    using console_panel::Tab;
    console_panel::ConsoleUi& ui = browser.console;
    console_panel::ConsoleRegions& regions = ui.regions;
    // Both sets of regions are cleared before the open test, so a closed console, or one showing
    // another tab, leaves no rectangles from an earlier frame to be pressed.
    regions.clear();
    browser.cookies_tab.cookies_regions.clear();
    if (!ui.open) return;
    const double y = panel.y0;
    const double r = panel.x1;
    regions.panel = panel;
    // The grab area reaches 12 units above the panel and 4 into it, which makes the thin top edge
    // easier to catch.
    regions.edge = Rect { 8, y - 12, r, y + 4 };
    browser.regions.console_splitter = regions.edge;

    canvas.fill(panel, 0, BLACK);
    hairline(canvas, panel, CONSOLE_FRAME);

    // Tabs.
    constexpr std::array<std::string_view, 4> NAMES { "Network", "Packets", "Pages", "Log" };
    // The tab's number serves as its enum value, its name's index and its ring's index, so the
    // order of Tab, NAMES and the rings must agree. The sixth tab starts at 648, and the next
    // step, 774, is where the space after the tabs begins.
    for (std::size_t k = 0; k < console_panel::TAB_COUNT; ++k) {
        const double x = 18 + 126 * static_cast<double>(k);
        const Rect rect { x, y + 6, x + 120, y + 40 };
        const Tab tab = static_cast<Tab>(k);
        const ShortText label = k < NAMES.size() ? short_text("{} {}", NAMES[k], ui.rings[k].size())
            : k == 4                              ? short_text("Stats")
                                                  : short_text("Cookies");
        const bool selected = ui.tab == tab;
        header_box(canvas, rect, label.view(), CONSOLE_TAB_STYLE, selected ? ACCENT : CONSOLE_DARK,
            selected ? ACCENT : CONSOLE_FRAME, WHITE);
        regions.tabs.push_back(console_panel::TabHit { tab, rect });
    }

    // Buttons at the right.
    const bool entries_tab = ui.tab != Tab::Figures && ui.tab != Tab::Cookies;
    regions.close = Rect { r - 44, y + 6, r - 10, y + 40 };
    header_box(canvas, regions.close, "\u00D7", CONSOLE_BUTTON_STYLE, CONSOLE_DARK, CONSOLE_FRAME, WHITE);
    // The right limit for what stands between tabs and buttons. With r 1280 it is 1230 here, and
    // 1050 once Clear and Pause are placed.
    double room_end = regions.close.x0 - 6;
    if (entries_tab) {
        regions.clear_button = Rect { regions.close.x0 - 90, y + 6, regions.close.x0 - 6, y + 40 };
        regions.pause = Rect { regions.clear_button.x0 - 90, y + 6, regions.clear_button.x0 - 6, y + 40 };
        header_box(canvas, regions.clear_button, "Clear", CONSOLE_BUTTON_STYLE, CONSOLE_DARK, CONSOLE_FRAME, WHITE);
        header_box(canvas, regions.pause, ui.paused ? "Resume" : "Pause", CONSOLE_BUTTON_STYLE,
            ui.paused ? ACCENT : CONSOLE_DARK, CONSOLE_FRAME, WHITE);
        room_end = regions.pause.x0 - 6;
    }

    // Between the tabs and the buttons.
    if (ui.tab == Tab::Log) {
        constexpr std::array<std::string_view, 3> LEVELS { "Errors", "Warnings", "Info" };
        // Runs parallel to LEVELS and to ui.hidden: one index picks the label, the level recorded
        // for the press and its hidden state.
        constexpr std::array<interface_types::console::Level, 3> LEVEL_OF {
            interface_types::console::Level::Error, interface_types::console::Level::Warning,
            interface_types::console::Level::Information
        };
        double x = 774;
        // A box is drawn only if it fits whole. With room_end 1050 the third spans 958 to 1044 and
        // fits, leaving x at 1050 and no room for the search field.
        for (std::size_t i = 0; i < LEVELS.size() && x + 86 <= room_end; ++i) {
            const Rect rect { x, y + 6, x + 86, y + 40 };
            const bool hidden = ui.hidden[i];
            header_box(canvas, rect, LEVELS[i], CONSOLE_TAB_STYLE, hidden ? CONSOLE_DARK : ACCENT, CONSOLE_FRAME,
                hidden ? CONSOLE_FAINT : WHITE);
            regions.levels.push_back(console_panel::LevelHit { LEVEL_OF[i], rect });
            x += 92;
        }
        const double width = std::min(220.0, room_end - x);
        // In a narrower space the field is neither drawn nor recorded, so the search region stays
        // as the clear left it.
        if (width > 24) {
            regions.search = Rect { x, y + 6, x + width, y + 40 };
            text_field(canvas, regions.search, ui.search, ui.search_focus);
            if (ui.search.text.empty() && !ui.search_focus)
                band_text(canvas, x + 6, regions.search.y0, regions.search.y1, regions.search.x1, "Search the log",
                    CONSOLE_TAB_STYLE, CONSOLE_FAINT);
        }
    } else if (room_end > 774) {
        canvas.push_clip(Rect { 774, y + 6, room_end, y + 40 });
        band_text(canvas, 774, y + 6, y + 40, room_end, "Console", CONSOLE_TITLE_STYLE, CONSOLE_QUIET);
        canvas.pop_clip();
    }

    // The body.
    const Rect body { 18, y + 46, r - 10, panel.y1 - 6 };
    regions.entries = body;
    // The figures are drawn without a check of the height, so this clip is what keeps them off the
    // panel's lower edge.
    canvas.push_clip(body);
    if (ui.tab == Tab::Figures) {
        if (ui.figures.empty()) nothing_yet(canvas, body);
        double top = body.y0;
        for (const interface_types::console::Figure& figure : ui.figures) {
            band_text(canvas, 18, top, top + CONSOLE_ROW, 248, figure.label, CONSOLE_ENTRY_STYLE, CONSOLE_QUIET);
            band_text(canvas, 248, top, top + CONSOLE_ROW, body.x1, figure.value, CONSOLE_ENTRY_STYLE, WHITE);
            top += CONSOLE_ROW;
        }
    } else if (ui.tab == Tab::Cookies) {
        draw_cookies_tab(browser, canvas, body);
    } else if (const std::optional<console_panel::Shown> shown = ui.shown()) {
        // Signed numbers, because n - s - v goes below zero when there are fewer entries than
        // rows, and unsigned ones would wrap to a huge index.
        const auto n = static_cast<std::int64_t>(shown->count());
        const auto v = static_cast<std::int64_t>((body.y1 - body.y0) / CONSOLE_ROW);
        const auto s = static_cast<std::int64_t>(ui.offset);
        // The offset counts back from the end. With 100 entries and 11 rows, offset 0 shows
        // indexes 89 to 99 and offset 10 shows 79 to 89; with 5 entries the first is held at 0. An
        // offset of n or more makes `last` negative and nothing is drawn.
        const std::int64_t first = std::max<std::int64_t>(0, n - s - v);
        const std::int64_t last = n - s - 1;
        if (n == 0) nothing_yet(canvas, body);
        std::int64_t index = 0;
        double top = body.y0;
        for (const interface_types::console::ConsoleEntry& entry : *shown) {
            if (index > last) break;
            // The index must advance for skipped entries too, so it is incremented within the
            // test, after the comparison with `last` has used it.
            if (index++ < first) continue;
            // Thousandths are padded with zeros: 1005 reads "1.005 s", not "1.5 s".
            const ShortText time = short_text("{}.{:03} s", entry.time / 1000, entry.time % 1000);
            band_text(canvas, 18, top, top + CONSOLE_ROW, 110, time.view(), CONSOLE_ENTRY_STYLE, CONSOLE_QUIET);
            band_text(canvas, 110, top, top + CONSOLE_ROW, body.x1, entry.text, CONSOLE_ENTRY_STYLE,
                CONSOLE_LEVEL_COLOURS[console_panel::level_index(entry.level)]);
            top += CONSOLE_ROW;
        }
    }
    // Must come before the grip, which lies above the body and would otherwise be clipped away.
    canvas.pop_clip();

    // The resize grip.
    const bool lit = browser.console.console_drag.has_value()
        || (browser.pointer && geometry::contains(regions.edge, *browser.pointer));
    const double mid = (8 + r) / 2;
    // A bar 48 wide and 3 high centred on y - 4, the middle of the grab area from y - 12 to y + 4;
    // if that area moves, this has to follow.
    canvas.fill(Rect { mid - 24, y - 4 - 1.5, mid + 24, y - 4 + 1.5 }, 1.5, lit ? CONSOLE_QUIET : CONSOLE_FAINT);
}

} // namespace interface_core::browser::draw
