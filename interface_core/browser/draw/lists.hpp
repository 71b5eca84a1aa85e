// The left half of the windowed frame: the magazine column (eight banks of
// 100 pages), the page list of the selected magazine with its scrollbar
// and, when the magazine has pages with sub-pages, the sub-page list under
// its splitter. Every row drawn is recorded for the next press; the scroll
// offsets are pulled back to what the content allows.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/wall_updates.hpp"
#include "interface_types/channel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace interface_core::browser::draw {

// The magazines' colours, magazine 1 first.
inline constexpr std::array<Colour, 8> MAGAZINE_COLOURS {
    rgb(0xFF2222), rgb(0x22E822), rgb(0xFFF022), rgb(0x22F0FF),
    rgb(0xFF22FF), rgb(0x2244FF), rgb(0xFF8C1A), rgb(0x9A9A9A),
};
inline constexpr Colour BEYOND_MAGAZINES = rgb(0x1A3CFF);

[[nodiscard]] constexpr Colour magazine_colour(std::size_t index)
{
    return index < MAGAZINE_COLOURS.size() ? MAGAZINE_COLOURS[index] : BEYOND_MAGAZINES;
}

// Black text on a light colour, white on a dark one.
[[nodiscard]] constexpr Colour text_colour_on(Colour ground)
{
    const double luma = 0.2126 * ground.red + 0.7152 * ground.green + 0.0722 * ground.blue;
    return luma > 127.5 ? BLACK : WHITE;
}

inline constexpr Colour PANEL_EDGE = rgb(0x3A3C42);
inline constexpr Colour RAISED = rgb(0x0C0C10);
inline constexpr Colour ROW_HOVER = rgb(0x2A2D35);
inline constexpr Colour ROW_EDGE = rgb(0x24262B);
inline constexpr Colour SECOND_TEXT = rgb(0xA8ABB3);
inline constexpr Colour FOCUS_BLUE = rgb(0x3D8BFF);
inline constexpr Colour UPDATED_ORANGE = rgb(0xFFB020);
inline constexpr Colour SHOWN_BLUE = rgb(0x1A3CFF);

inline constexpr Style HEADING_STYLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style MAGAZINE_NAME_STYLE { .size = 14.0F, .bold = true, .small_caps = true };
inline constexpr Style SMALL_STYLE { .size = 13.0F, .small_caps = true };
inline constexpr Style ROW_NUMBER_STYLE { .size = 16.0F, .bold = true, .small_caps = true };
inline constexpr Style ROW_TITLE_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr Style UPDATED_STYLE { .size = 12.0F, .small_caps = true };

// The magazine column spans x from 8 to 220, the page list from 228 to L.
inline constexpr double MAGAZINES_LEFT = 8;
inline constexpr double MAGAZINES_RIGHT = 220;
inline constexpr double LIST_LEFT = 228;
inline constexpr double LIST_HEADER = 60;  // the magazine's coloured band
inline constexpr double LIST_HEADINGS = 86; // the band and the column headings
inline constexpr double ROW = 27;
inline constexpr double NUMBER_X = 240;
inline constexpr double TITLE_X = 296;
inline constexpr double MAGAZINE_ROW_MAX = 60;
inline constexpr double MAGAZINE_NAME_WIDTH = 158;

// The columns' vertical extent and the page list's right edge.
struct ListsFrame {
    double t = 0;
    double b = 0;
    double l = 0;
};

// Whether the slot is a present page of the channel.
[[nodiscard]] inline bool present(const interface_types::channel::Channel& channel, std::size_t slot)
{
    return slot < channel.slots.size() && channel.slots[slot].title.has_value();
}

// The magazine's name, empty when it has none.
[[nodiscard]] inline std::string_view magazine_name(
    const interface_types::channel::Channel& channel, std::size_t index)
{
    if (index >= channel.magazines.size()) return {};
    return channel.magazines[index];
}

// The slot's page number, 0x100 for slot 0.
[[nodiscard]] inline std::uint16_t slot_page(std::size_t slot)
{
    return interface_types::channel::page_number(
        static_cast<std::uint16_t>(slot % interface_types::channel::PAGE_COUNT));
}

// How the magazine rows are laid out in the column's height: the rows'
// height and gap, whether a row shows its name under the range or beside
// it, whether the label is raised, and how far the rows may scroll.
struct MagazineRows {
    double top = 0;    // the first row's top, unscrolled
    double height = 0; // of one row
    double gap = 6;
    bool two_lines = true;
    bool raised = true;     // the label sits 2 px above the row's middle
    double max_scroll = 0;  // 0: the eight rows fit
};

// Room around a label inside its row: the selected row's 3-px frame and
// a little air on each side.
inline constexpr double MAGAZINE_LABEL_ROOM = 6;
inline constexpr double MAGAZINE_TIGHT_GAP = 2;

// A row is never shorter than its label. The rows take the column's
// height in eight equal parts with 6 px between them while the range and
// the name fit one above the other; when they do not, the gaps narrow and
// the label is centred; then the name moves beside the range; and when
// even one line does not fit, the rows keep that height and the column
// scrolls.
[[nodiscard]] inline MagazineRows magazine_rows(double t, double b, double h1, double h2)
{
    MagazineRows rows;
    rows.top = t + 46;
    const double span = (b - 6) - rows.top; // eight rows and seven gaps
    const double count = static_cast<double>(interface_types::channel::MAGAZINE_COUNT);
    const double spaced = std::min(((b - t) - 46) / count - 6, MAGAZINE_ROW_MAX);
    if (spaced >= h1 + h2 + MAGAZINE_LABEL_ROOM + 4) {
        rows.height = spaced;
        return rows;
    }
    rows.gap = MAGAZINE_TIGHT_GAP;
    rows.raised = false;
    const double tight = std::floor((span - (count - 1) * rows.gap) / count);
    const double one_line = std::ceil(h1 + MAGAZINE_LABEL_ROOM);
    if (tight >= std::ceil(h1 + h2 + MAGAZINE_LABEL_ROOM)) {
        rows.height = tight;
        return rows;
    }
    rows.two_lines = false;
    rows.height = std::max(tight, one_line);
    const double content = count * rows.height + (count - 1) * rows.gap;
    rows.max_scroll = std::max(0.0, content - span);
    return rows;
}

template <Canvas C> void draw_magazine_row(Browser& browser, C& canvas, std::size_t k, Rect row, const MagazineRows& rows)
{
    const Colour colour = magazine_colour(k);
    if (k == browser.page_list.list_bank) {
        canvas.fill(row, 0, RAISED);
        outline(canvas, row, colour, 3);
    } else {
        canvas.fill(row, 0, browser.page_list.list_hover.magazine == k ? ROW_HOVER : BLACK);
        hairline(canvas, row, ROW_EDGE);
    }
    canvas.fill(Rect { 26, row.y0 + 8, 32, row.y1 - 8 }, 0, colour);

    const double h1 = canvas.line_height(HEADING_STYLE);
    const double h2 = canvas.line_height(MAGAZINE_NAME_STYLE);
    const ShortText count = short_text("{}", browser.channel.bank_count(k));
    const double count_width = canvas.text_width(count.view(), SMALL_STYLE);
    const ShortText range = short_text("{0}00-{0}99", k + 1);
    const std::string_view name = magazine_name(browser.channel, k);
    FitBuffer buffer;
    if (rows.two_lines) {
        const double top = (row.y0 + row.y1) / 2 - (h1 + h2) / 2 - (rows.raised ? 2 : 0);
        canvas.text(Rect { 44, top, row.x1, top + h1 }, range.view(), HEADING_STYLE, colour);
        if (!name.empty())
            canvas.text(Rect { 44, top + h1, row.x1, top + h1 + h2 },
                fit(canvas, name, MAGAZINE_NAME_STYLE, MAGAZINE_NAME_WIDTH, buffer), MAGAZINE_NAME_STYLE, colour);
        const double band = rows.raised ? row.y0 + h1 + 12 : top + h1;
        band_text(canvas, 202 - count_width, rows.raised ? row.y0 : top, band, 202, count.view(), SMALL_STYLE,
            SECOND_TEXT);
        return;
    }
    // One line: the range, the name cut to what is left before the count.
    band_text(canvas, 44, row.y0, row.y1, row.x1, range.view(), HEADING_STYLE, colour);
    band_text(canvas, 202 - count_width, row.y0, row.y1, 202, count.view(), SMALL_STYLE, SECOND_TEXT);
    if (name.empty()) return;
    const double x = 44 + canvas.text_width(range.view(), HEADING_STYLE) + 8;
    const double room = 202 - count_width - 8 - x;
    if (room <= 0) return;
    band_text(canvas, x, row.y0, row.y1, x + room, fit(canvas, name, MAGAZINE_NAME_STYLE, room, buffer),
        MAGAZINE_NAME_STYLE, colour);
}

// A list's scrollbar thumb between x0 and x1 down `area`: as long as the
// share of the content in view, as far down as the list is scrolled.
template <Canvas C>
void scroll_thumb(C& canvas, Rect area, double x0, double x1, double content, double scroll, double max_scroll,
    double radius)
{
    const double view = area.y1 - area.y0;
    const double thumb = view * view / content;
    const double top = area.y0 + (view - thumb) * scroll / max_scroll;
    canvas.fill(Rect { x0, top, x1, top + thumb }, radius, PANEL_EDGE);
}

// The magazine column (8, T, 220, B).
template <Canvas C> void draw_magazine_column(Browser& browser, C& canvas, ListsFrame frame)
{
    const Rect column { MAGAZINES_LEFT, frame.t, MAGAZINES_RIGHT, frame.b };
    canvas.fill(column, 0, BLACK);
    hairline(canvas, column, PANEL_EDGE);
    band_text(canvas, 20, frame.t, frame.t + 40, MAGAZINES_RIGHT, "Channel magazines", HEADING_STYLE, WHITE);
    canvas.fill(Rect { MAGAZINES_LEFT, frame.t + 39, MAGAZINES_RIGHT, frame.t + 40 }, 0, PANEL_EDGE);

    const MagazineRows rows
        = magazine_rows(frame.t, frame.b, canvas.line_height(HEADING_STYLE), canvas.line_height(MAGAZINE_NAME_STYLE));
    page_list::PageList& list = browser.page_list;
    const double step = rows.height + rows.gap;
    // A magazine chosen since the last frame is scrolled into view.
    if (list.list_bank != list.magazine_revealed) {
        list.magazine_revealed = list.list_bank;
        const double y = static_cast<double>(list.list_bank) * step;
        const double view = (frame.b - 6) - rows.top;
        if (y < list.magazine_scroll)
            list.magazine_scroll = y;
        else if (y + rows.height > list.magazine_scroll + view)
            list.magazine_scroll = y + rows.height - view;
    }
    list.magazine_scroll = std::clamp(list.magazine_scroll, 0.0, rows.max_scroll);
    const double scroll = list.magazine_scroll;
    // Scrolled rows are cut at the title's line and the column's bottom.
    const Rect area { MAGAZINES_LEFT + 1, frame.t + 40, MAGAZINES_RIGHT - 1, frame.b - 1 };
    browser.regions.magazine_list = rows.max_scroll > 0 ? area : Rect {};
    if (rows.max_scroll > 0) canvas.push_clip(area);
    for (std::size_t k = 0; k < interface_types::channel::MAGAZINE_COUNT; ++k) {
        const double y = rows.top + static_cast<double>(k) * step - scroll;
        const Rect row { 14, y, 214, y + rows.height };
        if (rows.max_scroll > 0 && (row.y1 <= area.y0 || row.y0 >= area.y1)) {
            browser.regions.magazines.push_back(Rect {});
            continue;
        }
        browser.regions.magazines.push_back(rows.max_scroll > 0
                ? Rect { row.x0, std::max(row.y0, area.y0), row.x1, std::min(row.y1, area.y1) }
                : row);
        draw_magazine_row(browser, canvas, k, row, rows);
    }
    if (rows.max_scroll > 0) {
        canvas.pop_clip();
        const double content = (area.y1 - area.y0) + rows.max_scroll;
        scroll_thumb(canvas, area, MAGAZINES_RIGHT - 5, MAGAZINES_RIGHT - 2, content, scroll, rows.max_scroll, 1.5);
    }
    if (browser.page_list.list_focus == 0) outline(canvas, column, FOCUS_BLUE, 2);
}

// The position of the sub-page in view among the shown page's sub-pages.
[[nodiscard]] inline std::optional<std::size_t> subpage_in_view(const Browser& browser)
{
    if (!browser.page_list.selected || !browser.page_controls.controls
        || !browser.page_controls.controls->chosen)
        return std::nullopt;
    if (browser.page_controls.controls->page != slot_page(*browser.page_list.selected)) return std::nullopt;
    return *browser.page_controls.controls->chosen;
}

// One row of the page list; the page is present.
template <Canvas C> void draw_page_row(Browser& browser, C& canvas, std::size_t slot, Rect row, std::uint64_t now)
{
    const bool shown = browser.page_list.selected == slot;
    if (shown)
        canvas.fill(row, 0, SHOWN_BLUE);
    else if (browser.page_list.list_hover.slot == slot)
        canvas.fill(row, 0, ROW_HOVER);
    canvas.fill(Rect { row.x0, row.y1 - 1, row.x1, row.y1 }, 0, ROW_EDGE);
    const std::optional<std::uint64_t> updated = browser.updated_at(slot);
    const float g = wall::updates::glow(updated, now).strength;
    if (g > 0) canvas.fill(row, 0, theme::mix(shown ? SHOWN_BLUE : BLACK, UPDATED_ORANGE, 0.6 * g));

    const ShortText number = short_text("{:03X}", slot_page(slot));
    band_text(canvas, NUMBER_X, row.y0, row.y1, row.x1, number.view(), ROW_NUMBER_STYLE, WHITE);

    const double right = row.x1 - 12;
    double edge = right; // the left end of what the right side holds
    if (const std::vector<SubpageRow>* subpages = browser.subpages_of(slot))
        edge -= sub_page_badge(canvas, row, subpages->size(), right);
    if (const std::optional<std::string> since = wall::updates::since(updated, now)) {
        const double end = edge == right ? right : edge - 12;
        const double w = canvas.text_width(*since, UPDATED_STYLE);
        band_text(canvas, end - w, row.y0, row.y1, end, *since, UPDATED_STYLE, UPDATED_ORANGE);
        edge = end - w;
    }
    const double title_right = edge == right ? right : edge - 12;
    FitBuffer buffer;
    label_fitted(canvas, Rect { TITLE_X, row.y0, title_right, row.y1 }, *browser.channel.slots[slot].title,
        ROW_TITLE_STYLE, WHITE, 0, buffer);
}

// The page list's rows in (228, T + 86, L, E), scrolled; gives nothing.
template <Canvas C> void draw_page_rows(Browser& browser, C& canvas, Rect area, std::uint64_t now)
{
    const std::size_t first = std::size_t { browser.page_list.list_bank } * 100;
    std::size_t n = 0;
    for (std::size_t slot = first; slot < first + 100; ++slot)
        if (present(browser.channel, slot)) ++n;
    const double view = area.y1 - area.y0;
    const double content = static_cast<double>(n) * ROW;
    const double max_scroll = std::max(0.0, content - view);
    browser.page_list.list_scroll = std::min(browser.page_list.list_scroll, max_scroll);
    const double scroll = browser.page_list.list_scroll;

    canvas.push_clip(area);
    std::size_t i = 0;
    for (std::size_t slot = first; slot < first + 100; ++slot) {
        if (!present(browser.channel, slot)) continue;
        const double y = area.y0 + ROW * static_cast<double>(i++) - scroll;
        if (y + ROW <= area.y0 || y >= area.y1) continue;
        const Rect row { area.x0, y, area.x1, y + ROW };
        browser.regions.page_rows.push_back(regions::PageRow { row, slot });
        draw_page_row(browser, canvas, slot, row, now);
    }
    canvas.pop_clip();

    if (max_scroll <= 0) return;
    scroll_thumb(canvas, area, area.x1 - 8, area.x1 - 4, content, scroll, max_scroll, 2);
}

// The sub-page list below the splitter at S, down to B.
template <Canvas C> void draw_subpage_list(Browser& browser, C& canvas, ListsFrame frame, double s)
{
    const Colour colour = magazine_colour(browser.page_list.list_bank);
    canvas.fill(Rect { LIST_LEFT, s, frame.l, s + 6 }, 0, colour);
    browser.regions.subpage_splitter = Rect { LIST_LEFT, s - 6, frame.l, s + 12 };

    const std::vector<SubpageRow>* rows
        = browser.page_list.selected ? browser.subpages_of(*browser.page_list.selected) : nullptr;
    const Rect header { LIST_LEFT, s + 6, frame.l, s + 32 };
    canvas.fill(header, 0, BLACK);
    if (rows) {
        const ShortText text
            = short_text("Sub-pages of {:03X} ({})", slot_page(*browser.page_list.selected), rows->size());
        FitBuffer buffer;
        label_fitted(canvas, header, text.view(), SMALL_STYLE, SECOND_TEXT, 12, buffer);
    } else {
        FitBuffer buffer;
        label_fitted(canvas, header, "Choose a page marked with sub-pages", SMALL_STYLE, SECOND_TEXT, 12, buffer);
    }
    canvas.fill(Rect { LIST_LEFT, s + 31, frame.l, s + 32 }, 0, PANEL_EDGE);

    const Rect area { LIST_LEFT, s + 32, frame.l, frame.b };
    browser.regions.subpage_list = area;
    const std::size_t count = rows ? rows->size() : 0;
    const double max_scroll = std::max(0.0, static_cast<double>(count) * ROW - (area.y1 - area.y0));
    browser.page_list.subpage_scroll = std::min(browser.page_list.subpage_scroll, max_scroll);
    if (!rows) return;

    const std::optional<std::size_t> in_view = subpage_in_view(browser);
    canvas.push_clip(area);
    for (std::size_t k = 0; k < count; ++k) {
        const double y = area.y0 + ROW * static_cast<double>(k) - browser.page_list.subpage_scroll;
        if (y + ROW <= area.y0 || y >= area.y1) continue;
        const SubpageRow& entry = (*rows)[k];
        const Rect row { area.x0, y, area.x1, y + ROW };
        browser.regions.subpage_rows.push_back(regions::SubpageRow { row, entry.subcode });
        if (in_view == k)
            canvas.fill(row, 0, SHOWN_BLUE);
        else if (browser.page_list.subpage_hover == entry.subcode)
            canvas.fill(row, 0, ROW_HOVER);
        canvas.fill(Rect { row.x0, row.y1 - 1, row.x1, row.y1 }, 0, ROW_EDGE);
        const ShortText position = short_text("{}/{}", k + 1, count);
        band_text(canvas, NUMBER_X, row.y0, row.y1, row.x1, position.view(), ROW_NUMBER_STYLE, WHITE);
        FitBuffer buffer;
        label_fitted(canvas, Rect { TITLE_X, row.y0, row.x1 - 12, row.y1 }, entry.title, ROW_TITLE_STYLE, WHITE, 0,
            buffer);
    }
    canvas.pop_clip();
}

// The page list (228, T, L, B) with its header, rows and scrollbar, the
// sub-page list when the magazine has sub-pages, and the frame round both.
template <Canvas C> void draw_page_list(Browser& browser, C& canvas, ListsFrame frame, std::uint64_t now)
{
    const Rect list { LIST_LEFT, frame.t, frame.l, frame.b };
    const std::size_t bank = browser.page_list.list_bank;
    const Colour colour = magazine_colour(bank);
    const Colour on_colour = text_colour_on(colour);
    canvas.fill(list, 0, BLACK);
    canvas.fill(Rect { LIST_LEFT, frame.t, frame.l, frame.t + LIST_HEADER }, 0, colour);

    const std::string_view name = magazine_name(browser.channel, bank);
    const ShortText title = name.empty() ? short_text("Magazine {}", bank + 1) : short_text("{}00 {}", bank + 1, name);
    FitBuffer buffer;
    label_fitted(canvas, Rect { LIST_LEFT, frame.t, frame.l, frame.t + 40 }, title.view(), HEADING_STYLE, on_colour,
        12, buffer);
    const ShortText subtitle = short_text("Pages {0}00-{0}99 ({1})", bank + 1, browser.channel.bank_count(bank));
    label_fitted(canvas, Rect { LIST_LEFT, frame.t + 34, frame.l, frame.t + 54 }, subtitle.view(), SMALL_STYLE,
        on_colour, 12, buffer);

    const double headings = frame.t + LIST_HEADER;
    band_text(canvas, NUMBER_X, headings, frame.t + LIST_HEADINGS, frame.l, "Page", SMALL_STYLE, SECOND_TEXT);
    band_text(canvas, TITLE_X, headings, frame.t + LIST_HEADINGS, frame.l, "Title", SMALL_STYLE, SECOND_TEXT);
    canvas.fill(Rect { LIST_LEFT, frame.t + LIST_HEADINGS - 1, frame.l, frame.t + LIST_HEADINGS }, 0, PANEL_EDGE);

    const bool with_subpages = browser.magazine_has_subpages();
    Rect area { LIST_LEFT, frame.t + LIST_HEADINGS, frame.l, frame.b };
    if (with_subpages) area.y1 = browser.split_at(area).divider_y;
    browser.regions.page_list = area;
    draw_page_rows(browser, canvas, area, now);
    if (with_subpages) draw_subpage_list(browser, canvas, frame, area.y1);

    outline(canvas, list, colour, 2);
    if (browser.page_list.list_focus == 1) outline(canvas, list, FOCUS_BLUE, 2);
}

// Layer 6 of the windowed frame: the magazine column and the page lists.
template <Canvas C> void draw_side_lists(Browser& browser, C& canvas, ListsFrame frame, std::uint64_t now)
{
    draw_magazine_column(browser, canvas, frame);
    draw_page_list(browser, canvas, frame, now);
}

} // namespace interface_core::browser::draw
