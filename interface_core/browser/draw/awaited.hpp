// A page on its way: the page open when the wait began stays, dimmed, its
// keys and links still at hand, and where the page will be a card says that
// it is awaited, or that it will not come.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/wall/draw.hpp"

#include <algorithm>
#include <optional>

namespace interface_core::browser::draw {

inline constexpr Style AWAITED_STYLE { .size = 20.0F, .bold = true };
inline constexpr Colour AWAITED_CARD = rgb(0x0C0C10);
inline constexpr Colour AWAITED_FRAME = rgb(0x3A3C42);
// How much the page under the card is dimmed.
inline constexpr float AWAITED_DIM = 0.6F;

// The card's words, or none when the view waits for no page.
[[nodiscard]] inline std::optional<ShortText> awaited_words(const Browser& browser)
{
    const std::optional<PageKey> key = browser.card_page();
    if (!key) return std::nullopt;
    if (browser.pending_absent) return short_text("Page {:03X} is not in this channel", key->page);
    return short_text("Waiting for page {:03X}", key->page);
}

// Over the wall as last drawn: the page drawn large, or else where the page
// view puts its page.
template <Canvas C> void draw_awaited(const Browser& browser, C& canvas)
{
    const std::optional<ShortText> words = awaited_words(browser);
    if (!words) return;
    const wall::Wall& wall = browser.wall_map.wall;
    const Rect area = wall.area;
    if (!(area.x1 > area.x0 && area.y1 > area.y0)) return;
    const Rect page = wall.page_area ? wall.page_area->rect : wall::draw::page_view_rect(area);
    canvas.push_clip(area);
    canvas.dim(area, AWAITED_DIM);
    const double text_width = canvas.text_width(words->view(), AWAITED_STYLE);
    const double width = std::min(text_width + 48, area.x1 - area.x0 - 16);
    const double height = canvas.line_height(AWAITED_STYLE) + 32;
    const double cx = (page.x0 + page.x1) / 2;
    const double cy = (page.y0 + page.y1) / 2;
    const Rect card { cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2 };
    canvas.fill(card, 6, AWAITED_CARD);
    hairline(canvas, card, AWAITED_FRAME);
    band_text(canvas, centred_left(card.x0, card.x1, text_width), card.y0, card.y1, card.x1, words->view(),
        AWAITED_STYLE, WHITE);
    canvas.pop_clip();
}

} // namespace interface_core::browser::draw
