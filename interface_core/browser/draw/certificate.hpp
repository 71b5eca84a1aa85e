// The screen that covers the page area while the channel's certificate is
// refused: a card saying why, with Try again, Go back (when the tab can go
// back) and Close tab. Its buttons are recorded for the next press.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <cstdint>
#include <string_view>

namespace interface_core::browser::draw {

// Why the certificate was refused, from the first problem (Expired) on.
inline constexpr std::array<std::string_view, 7> CERTIFICATE_REASONS {
    "Its certificate has expired.",                                                                        // 0
    "Its certificate is not valid yet.",                                                                   // 1
    "Its certificate was not issued by an authority this browser trusts; a certificate the server made for "
    "itself is refused so.",                                                                               // 2
    "Its certificate is for another site.",                                                                // 3
    "Its certificate has been withdrawn by the authority that issued it.",                                 // 4
    "Its certificate is not valid.",                                                                       // 5
    "The secure connection to it could not be made.",                                                      // 6
};
// A reason beyond the table reads as the plain one.
inline constexpr std::size_t GENERIC_CERTIFICATE_REASON = 5;

inline constexpr std::string_view CERTIFICATE_TITLE = "This channel's certificate was refused";
inline constexpr std::string_view CERTIFICATE_NO_WAY_PAST
    = "Brimtal does not open a channel whose certificate fails. There is no way past this screen.";
inline constexpr std::string_view CERTIFICATE_DATE_HINT
    = "If this computer's date or time is wrong, correct it and try again.";

inline constexpr Style CERTIFICATE_TITLE_STYLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style CERTIFICATE_TEXT_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr Style CERTIFICATE_NOTE_STYLE { .size = 12.0F, .small_caps = true };
inline constexpr Colour CERTIFICATE_RED = rgb(0xD03020);
inline constexpr Colour CERTIFICATE_FAINT = rgb(0x5C6068);
inline constexpr Colour CERTIFICATE_EDGE = rgb(0x3A3C42);

inline constexpr double CERTIFICATE_MAX_WIDTH = 640;
inline constexpr double CERTIFICATE_PADDING = 28;
inline constexpr double CERTIFICATE_BUTTON_WIDTH = 132;
inline constexpr double CERTIFICATE_BUTTON_HEIGHT = 32;
inline constexpr double CERTIFICATE_BUTTON_GAP = 12;
inline constexpr double CERTIFICATE_BLOCK_GAP = 12;

// The address of the channel whose certificate was refused.
[[nodiscard]] inline std::string_view refused_address(const Browser& browser)
{
    return browser.channel.address.empty() ? std::string_view(browser.strip.address)
                                           : std::string_view(browser.channel.address);
}

// The card's text blocks in order: text, style, colour. The date hint only
// for an expired certificate or one not valid yet.
struct CertificateBlock {
    std::string_view text;
    Style style;
    Colour colour;
};

[[nodiscard]] inline std::size_t certificate_blocks(
    const Browser& browser, interface_types::states::CertificateProblem problem, std::array<CertificateBlock, 5>& blocks)
{
    const std::size_t code = std::to_underlying(problem);
    const std::size_t index = code >= 1 && code <= CERTIFICATE_REASONS.size() ? code - 1 : GENERIC_CERTIFICATE_REASON;
    blocks[0] = { CERTIFICATE_TITLE, CERTIFICATE_TITLE_STYLE, CERTIFICATE_RED };
    blocks[1] = { refused_address(browser), CERTIFICATE_TEXT_STYLE, WHITE };
    blocks[2] = { CERTIFICATE_REASONS[index], CERTIFICATE_TEXT_STYLE, WHITE };
    blocks[3] = { CERTIFICATE_NO_WAY_PAST, CERTIFICATE_NOTE_STYLE, CERTIFICATE_FAINT };
    if (index > 1) return 4;
    blocks[4] = { CERTIFICATE_DATE_HINT, CERTIFICATE_NOTE_STYLE, CERTIFICATE_FAINT };
    return 5;
}

// The certificate screen over the page area (L + 8, T, R, B); the three
// button rectangles are zero unless drawn, Go back zero when the tab cannot
// go back.
template <Canvas C> void draw_certificate_screen(Browser& browser, C& canvas, Rect area)
{
    overlays::Drawn& drawn = browser.overlays;
    drawn.certificate_retry = {};
    drawn.certificate_back = {};
    drawn.certificate_close = {};
    if (browser.strip.certificate_problem == NO_CERTIFICATE_PROBLEM) return;

    canvas.fill(area, 0, BLACK);
    const double cw = std::min(area.x1 - area.x0 - 24, CERTIFICATE_MAX_WIDTH);
    const double tw = cw - 2 * CERTIFICATE_PADDING;
    std::array<CertificateBlock, 5> blocks {};
    const std::size_t count = certificate_blocks(browser, browser.strip.certificate_problem, blocks);

    double ch = 88;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lines = wrap_lines(canvas, blocks[i].text, blocks[i].style, tw, [](std::string_view) {});
        ch += (canvas.line_height(blocks[i].style) + 4) * static_cast<double>(lines) + CERTIFICATE_BLOCK_GAP;
    }
    const double x = (area.x0 + area.x1) / 2 - cw / 2;
    const double y = std::max((area.y0 + area.y1) / 2 - ch / 2, area.y0 + 12);
    const Rect card { x, y, x + cw, y + ch };
    canvas.fill(card, 8, BLACK);
    hairline(canvas, card, CERTIFICATE_EDGE);

    const double left = x + CERTIFICATE_PADDING;
    double top = y + CERTIFICATE_PADDING;
    for (std::size_t i = 0; i < count; ++i) {
        const CertificateBlock& block = blocks[i];
        const double band = canvas.line_height(block.style) + 4;
        wrap_lines(canvas, block.text, block.style, tw, [&](std::string_view line) {
            band_text(canvas, left, top, top + band, card.x1 - CERTIFICATE_PADDING, line, block.style, block.colour);
            top += band;
        });
        top += CERTIFICATE_BLOCK_GAP;
    }

    double bx = left;
    const auto place = [&](std::string_view text, Rect& recorded) {
        recorded = Rect { bx, top, bx + CERTIFICATE_BUTTON_WIDTH, top + CERTIFICATE_BUTTON_HEIGHT };
        button(canvas, recorded, text, false);
        bx = recorded.x1 + CERTIFICATE_BUTTON_GAP;
    };
    place("Try again", drawn.certificate_retry);
    if ((browser.strip.flags & STRIP_CAN_GO_BACK) != 0) place("Go back", drawn.certificate_back);
    place("Close tab", drawn.certificate_close);
}

} // namespace interface_core::browser::draw
