// Words over the wall of a magazine that holds no page while the channel
// holds pages in others: the user learns where the pages are instead of
// facing an empty wall.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/wall/draw.hpp"
#include "interface_types/channel.hpp"

#include <cstddef>
#include <optional>

namespace interface_core::browser::draw {

inline constexpr Style EMPTY_MAGAZINE_STYLE { .size = 20.0F, .bold = true };
inline constexpr Style OTHER_MAGAZINES_STYLE { .size = 16.0F };
inline constexpr Colour OTHER_MAGAZINES_TEXT = rgb(0xA8ABB3);

struct EmptyMagazineWords {
    ShortText empty;  // "Magazine 1 has no pages"
    ShortText others; // "This channel's pages are in magazines 2 and 4"
};

// The words for the magazine `bank` (0 to 7), or none when it holds pages
// or no other magazine does.
[[nodiscard]] inline std::optional<EmptyMagazineWords> empty_magazine_words(
    const interface_types::channel::Channel& channel, std::size_t bank)
{
    if (channel.bank_count(bank) != 0) return std::nullopt;
    std::array<std::size_t, interface_types::channel::MAGAZINE_COUNT> others {};
    std::size_t count = 0;
    for (std::size_t k = 0; k < interface_types::channel::MAGAZINE_COUNT; ++k)
        if (k != bank && channel.bank_count(k) != 0) others[count++] = k + 1;
    if (count == 0) return std::nullopt;
    ShortText list;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view between = i == 0 ? "" : i + 1 == count ? " and " : ", ";
        const auto room = list.bytes.size() - list.length;
        list.length
            += std::min(room, fmt::format_to_n(list.bytes.data() + list.length, room, "{}{}", between, others[i]).size);
    }
    return EmptyMagazineWords {
        .empty = short_text("Magazine {} has no pages", bank + 1),
        .others = short_text("This channel's pages are in {} {}", count == 1 ? "magazine" : "magazines", list.view()),
    };
}

// The words in the wall's part of the page area A, centred, a third of the
// way down; each line cut at spaces to the wall's width.
template <Canvas C> void draw_empty_magazine(const Browser& browser, C& canvas, Rect a)
{
    const auto words = empty_magazine_words(browser.channel, browser.page_list.list_bank);
    if (!words) return;
    const Rect wall { a.x0 + 24, a.y0 + wall::draw::HEADER_HEIGHT, a.x1 - 24, a.y1 };
    if (wall.x1 <= wall.x0 || wall.y1 <= wall.y0) return;
    const double width = wall.x1 - wall.x0;
    double y = wall.y0 + (wall.y1 - wall.y0) / 3;
    canvas.push_clip(wall);
    const auto lines = [&](std::string_view text, Style style, Colour colour) {
        const double h = canvas.line_height(style);
        (void)wrap_lines(canvas, text, style, width, [&](std::string_view line) {
            const double w = canvas.text_width(line, style);
            canvas.text(Rect { centred_left(wall.x0, wall.x1, w), y, wall.x1, y + h }, line, style, colour);
            y += h;
        });
    };
    lines(words->empty.view(), EMPTY_MAGAZINE_STYLE, WHITE);
    y += 8;
    lines(words->others.view(), OTHER_MAGAZINES_STYLE, OTHER_MAGAZINES_TEXT);
    canvas.pop_clip();
}

} // namespace interface_core::browser::draw
