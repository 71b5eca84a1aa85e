// The phone keyboard card over the page area: the code to scan, the PIN and
// the pairing state, with its Close and Finish buttons recorded for the
// next press.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace interface_core::browser::draw {

inline constexpr Colour PHONE_NOTE = rgb(0xFFBF40);
inline constexpr Colour PHONE_STATUS = rgb(0xA8ABB3);
inline constexpr Style PHONE_TITLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style PHONE_STATUS_STYLE { .size = 14.0F, .bold = true, .small_caps = true };
inline constexpr Style PHONE_LINE { .size = 12.0F, .small_caps = true };

// Pairing states: ready shows the code, a wrong PIN keeps it.
inline constexpr std::uint8_t PHONE_READY = 1;
inline constexpr std::uint8_t PHONE_WRONG_PIN = 4;

// The words in the code box for a state that shows no code.
[[nodiscard]] constexpr std::string_view phone_status_text(std::uint8_t status)
{
    switch (status) {
    case 0: return "Preparing...";
    case 2: return "Your phone is the keyboard.";
    case 3: return "Waiting for the phone to come back.";
    case 5: return "Too many wrong PINs. Finish, then start again.";
    case 6: return "Finished.";
    default: return {};
    }
}

// The help under the code, one sentence a line.
inline constexpr std::array<std::string_view, 2> PHONE_HELP {
    "Scan with your phone camera to type here.", "Anyone who can see this code can type."
};

// A card button: body, 2-px frame and its label.
template <Canvas C> void card_button(C& canvas, Rect rect, std::string_view text)
{
    canvas.fill(rect, 4, BUTTON_BODY);
    outline(canvas, rect, BUTTON_FRAME, 2);
    const double w = canvas.text_width(text, BUTTON_STYLE);
    band_text(canvas, centred_left(rect.x0, rect.x1, w), rect.y0, rect.y1, rect.x1, text, BUTTON_STYLE, WHITE);
}

// The card centred on the page area of this frame, while it is open.
template <Canvas C> void draw_phone_panel(Browser& browser, C& canvas, Rect page_area)
{
    browser.overlays.phone_close = Rect {};
    browser.overlays.phone_finish = Rect {};
    if (!browser.phone_keyboard.phone_panel_open) return;
    static const PhoneState NOTHING_YET {};
    const PhoneState& state = browser.phone_keyboard.phone ? *browser.phone_keyboard.phone : NOTHING_YET;

    const double cx = (page_area.x0 + page_area.x1) / 2;
    const double cy = (page_area.y0 + page_area.y1) / 2;
    const Rect card { cx - phone::PANEL_HALF_WIDTH, cy - phone::PANEL_HALF_HEIGHT, cx + phone::PANEL_HALF_WIDTH,
        cy + phone::PANEL_HALF_HEIGHT };
    canvas.fill(card, 8, BLACK);
    hairline(canvas, card, BUTTON_FRAME);
    band_text(canvas, card.x0 + 20, card.y0 + 20, card.y0 + 53, card.x1 - 56, "Phone keyboard", PHONE_TITLE, WHITE);
    browser.overlays.phone_close = Rect { card.x1 - 52, card.y0 + 20, card.x1 - 20, card.y0 + 52 };
    card_button(canvas, browser.overlays.phone_close, "\u00d7");

    // The code, or the state in its place.
    const Rect box { cx - 150, card.y0 + 73, cx + 150, card.y0 + 373 };
    const bool code_state = state.state == PHONE_READY || state.state == PHONE_WRONG_PIN;
    if (code_state && state.qr) {
        qr_code(canvas, box, state.qr->size, std::span<const std::uint8_t>(state.qr->modules));
    } else {
        canvas.fill(box, 4, BUTTON_BODY);
        const std::string_view words = phone_status_text(state.state);
        if (!words.empty()) {
            const double w = canvas.text_width(words, PHONE_STATUS_STYLE);
            band_text(canvas, centred_left(box.x0, box.x1, w), box.y0, box.y1, box.x1, words, PHONE_STATUS_STYLE,
                PHONE_STATUS);
        }
    }

    // The lines under the code.
    double y = card.y0 + 393;
    const double left = card.x0 + 20;
    const double right = card.x1 - 20;
    if (state.pin) {
        const ShortText pin = short_text("PIN: {}", std::string_view(*state.pin));
        band_text(canvas, left, y, y + 22, right, pin.view(), PHONE_TITLE, PHONE_NOTE);
        y += 33;
    } else if (state.state == PHONE_READY) {
        band_text(canvas, left, y, y + 22, right, "Then press a key on the phone to connect.", PHONE_LINE, PHONE_NOTE);
        y += 33;
    }
    if (state.state == PHONE_WRONG_PIN) {
        const ShortText wrong = short_text("Wrong PIN: {} tries left.", unsigned { state.detail });
        band_text(canvas, left, y, y + 22, right, wrong.view(), PHONE_LINE, PHONE_NOTE);
        y += 22;
    }
    for (const std::string_view line : PHONE_HELP) {
        band_text(canvas, left, y, y + 22, right, line, PHONE_LINE, WHITE);
        y += 22;
    }

    if (state.state >= 1 && state.state <= 5) {
        browser.overlays.phone_finish = Rect { card.x1 - 116, card.y1 - 52, card.x1 - 20, card.y1 - 20 };
        card_button(canvas, browser.overlays.phone_finish, "Finish");
    }
}

} // namespace interface_core::browser::draw
