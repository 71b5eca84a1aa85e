// The remote control: its handle at the right edge while it is docked or
// put away, and its panel docked or floating, with every key's rectangle
// recorded for the next press.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/canvas.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace interface_core::browser::draw {

// Paints the remote and, in the same pass, fills remote_regions with the rectangles it painted.
// draw_remote clears the regions, asks how much of the panel is docked at this moment, draws the
// handle unless the panel floats, and stops there if no width is showing. Otherwise
// remote_panel_rect places the panel and the rows follow downwards, each moving y on for the next.
// What the keys light depends on whether the page controls belong to the zoomed page.
inline constexpr double REMOTE_WIDTH = 232;
// Limits the floating panel alone; a docked one runs down to h - 8. The rows end 484 pixels below
// the panel's top, where the Reveal, Hold and Mix keys finish, so the 18 pixels left cannot take
// another 32-pixel row.
inline constexpr double REMOTE_MAX_HEIGHT = 502;
inline constexpr double REMOTE_HANDLE_WIDTH = 14;
inline constexpr double REMOTE_HANDLE_HEIGHT = 72;
inline constexpr Colour REMOTE_KEY = rgb(0x0C0C10);
inline constexpr Colour REMOTE_FRAME = rgb(0x3A3C42);
inline constexpr Colour REMOTE_DIM = rgb(0x5C6068);
inline constexpr std::array<Colour, 4> FASTEXT_KEY_COLOURS {
    rgb(0xFF2222), rgb(0x22E822), rgb(0xFFF022), rgb(0x22F0FF)
};
inline constexpr Style REMOTE_SMALL { .size = 15.0F, .small_caps = true };
inline constexpr Style REMOTE_TINY { .size = 12.0F, .small_caps = true };
inline constexpr Style REMOTE_TITLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style REMOTE_DIGIT { .size = 20.0F, .bold = true, .small_caps = true };
inline constexpr Style REMOTE_DISPLAY { .size = 22.0F, .bold = true, .small_caps = true };

// A text centred both ways in the rect.
template <Canvas C> void centred_label(C& canvas, Rect rect, std::string_view text, Style style, Colour colour)
{
    const double w = canvas.text_width(text, style);
    band_text(canvas, centred_left(rect.x0, rect.x1, w), rect.y0, rect.y1, rect.x1, text, style, colour);
}

// A remote key's body and hairline frame.
template <Canvas C> void remote_key_body(C& canvas, Rect rect)
{
    canvas.fill(rect, 6, REMOTE_KEY);
    hairline(canvas, rect, REMOTE_FRAME);
}

// A key with its label, recorded with what it does.
template <Canvas C>
void remote_key(Browser& browser, C& canvas, remote::Button button, std::string_view text, Style style,
    Colour colour)
{
    remote_key_body(canvas, button.rect);
    centred_label(canvas, button.rect, text, style, colour);
    browser.remote.remote_regions.buttons.push_back(button);
}

// Control, detail and code tell keys of one kind apart. For PageControl, control 0 is a Fastext
// key or Index with its number in detail, 1 to 3 are Reveal, Hold and Mix, and 4 is a sub-page
// step, detail 0 back and 1 forward. A digit key carries its character in code.
inline remote::Button remote_button(Rect rect, remote::ButtonKind kind, std::uint8_t control = 0,
    std::uint8_t detail = 0, std::uint32_t code = 0)
{
    return remote::Button { rect, kind, control, detail, code };
}

// The panel's rectangle: docked at the right edge, or floating where it was
// put, kept inside the window below the chrome.
[[nodiscard]] inline Rect remote_panel_rect(const Browser& browser, double docked, double t, double w, double h)
{
    // The width stays whole whatever docked is, so the panel slides instead of squeezing: with w
    // 1000 and docked 100 it spans 900 to 1132, and the part past 1000 is outside the window.
    if (browser.remote.remote_place.mode != remote::Mode::Floating)
        return Rect { w - docked, t, w - docked + REMOTE_WIDTH, h - 8 };
    const geometry::Point at = browser.remote_position();
    // 240 is the panel's width and an 8-pixel margin: at w 1000, x0 stays within 8 to 760. In a
    // window narrower than 248 the inner max keeps the upper bound from falling below the lower,
    // which std::clamp does not allow.
    const double x0 = std::clamp(at.x, 8.0, std::max(8.0, w - 240));
    const double height = std::min(h - 8 - t, REMOTE_MAX_HEIGHT);
    // With t 100 and h 800 the height is 502 and y0 may go from 100 to 290; with h 500 the height
    // shrinks to 392 and y0 can only be 100.
    const double y0 = std::clamp(at.y, t, std::max(t, h - 8 - height));
    return Rect { x0, y0, x0 + REMOTE_WIDTH, y0 + height };
}

// The remote at now: t the top of the columns, W x H the window.
template <Canvas C> void draw_remote(Browser& browser, C& canvas, std::uint64_t now, double t, double w, double h)
{
    using K = remote::ButtonKind;
    remote::RemoteRegions& regions = browser.remote.remote_regions;
    regions.clear();
    const bool floating = browser.remote.remote_place.mode == remote::Mode::Floating;
    const double docked = browser.remote_docked_width(now);

    if (!floating) {
        const double hx = w - docked - REMOTE_HANDLE_WIDTH;
        const double hy = (t + h - 8) / 2 - REMOTE_HANDLE_HEIGHT / 2;
        regions.handle = Rect { hx, hy, hx + REMOTE_HANDLE_WIDTH, hy + REMOTE_HANDLE_HEIGHT };
        remote_key_body(canvas, regions.handle);
        const bool shown = browser.remote.remote_place.mode == remote::Mode::Docked;
        centred_label(canvas, regions.handle, shown ? "\u203a" : "\u2039", REMOTE_SMALL, WHITE);
        // Tests the width and not the mode: a remote put away whose width is still above zero goes
        // on drawing its panel and recording keys.
        if (docked <= 0) return;
    }

    const Rect panel = remote_panel_rect(browser, docked, t, w, h);
    regions.panel = panel;
    canvas.fill(panel, 6, BLACK);
    hairline(canvas, panel, REMOTE_FRAME);
    // Rows keep their offsets however short the panel is, so the clip stops the lower ones from
    // painting past its edge. The pop_clip at the end must match it, so no return belongs in
    // between.
    canvas.push_clip(panel);
    const double x0 = panel.x0;
    const double y0 = panel.y0;

    // The title bar.
    regions.title = Rect { x0, y0, x0 + REMOTE_WIDTH, y0 + 46 };
    band_text(canvas, x0 + 12, y0 + 12, y0 + 46, x0 + 220, "Remote", REMOTE_TITLE, WHITE);
    const double right = x0 + 220;
    remote_key(browser, canvas, remote_button(Rect { right - 66, y0 + 14, right - 36, y0 + 44 }, K::DockOrFloat),
        floating ? "\u21e5" : "\u2197", REMOTE_SMALL, WHITE);
    remote_key(browser, canvas, remote_button(Rect { right - 30, y0 + 14, right, y0 + 44 }, K::PutAway), "\u00d7",
        REMOTE_SMALL, WHITE);

    // The number display.
    const std::optional<PageControls>& controls = browser.page_controls.controls;
    const std::optional<PageKey> zoomed = browser.wall_map.wall.zoomed_page();
    // True when the controls describe the page drawn large. It also proves that zoomed holds a
    // value, which the number display relies on, and it gates the lit keys below, since the
    // controls may be of another page.
    const bool live = controls && controls->page && zoomed && *controls->page == zoomed->page;
    const Rect display { x0 + 12, y0 + 52, x0 + 220, y0 + 98 };
    remote_key_body(canvas, display);
    ShortText number;
    // Typed digits win over the page in view and are padded with dashes: "1" shows as P1--, "12"
    // as P12-. A page number is written in hexadecimal, so 0x100 shows as P100.
    if (!browser.typed_number.empty()) number = short_text("P{:-<3}", std::string_view(browser.typed_number));
    else if (live) number = short_text("P{:03X}", unsigned { zoomed->page });
    else number = short_text("P---");
    centred_label(canvas, display, number.view(), REMOTE_DISPLAY, WHITE);

    // The digits: 1 to 9 in three rows, 0 below the middle column.
    double y = y0 + 104;
    const double kw = (208.0 - 12) / 3;
    // Key 5 lands in column 1, row 1 and key 9 in column 2, row 2, counting from 0. Key 0 is
    // placed by hand, as (0 - 1) / 3 is 0 and would put it in the top row.
    for (int key = 0; key < 10; ++key) {
        const int column = key == 0 ? 1 : (key - 1) % 3;
        const int row = key == 0 ? 3 : (key - 1) / 3;
        const double kx = x0 + 12 + column * (kw + 6);
        const double ky = row == 3 ? y + 138 : y + 46 * row;
        const char digit = static_cast<char>('0' + key);
        remote_key(browser, canvas, remote_button(Rect { kx, ky, kx + kw, ky + 40 }, K::Digit, 0, 0, digit),
            std::string_view(&digit, 1), REMOTE_DIGIT, WHITE);
    }
    y += 184;

    // Page up and down.
    const double half = (208.0 - 6) / 2;
    remote_key(browser, canvas, remote_button(Rect { x0 + 12, y, x0 + 12 + half, y + 32 }, K::PageBefore),
        "Page \u25b2", REMOTE_SMALL, WHITE);
    remote_key(browser, canvas, remote_button(Rect { x0 + 18 + half, y, x0 + 220, y + 32 }, K::NextPage),
        "Page \u25bc", REMOTE_SMALL, WHITE);
    y += 32 + 12;

    // The Fastext keys, lit where the page has the link, and Index below.
    const std::uint8_t links = live ? controls->fastext_keys : 0;
    const double fw = (208.0 - 18) / 4;
    // Bit n of links lights key n: 0x05 lights the first and third. Without live controls links is
    // 0, and the keys are dark with a coloured outline but are recorded all the same.
    for (std::uint8_t key = 0; key < 4; ++key) {
        const double kx = x0 + 12 + key * (fw + 6);
        const Rect rect { kx, y, kx + fw, y + 32 };
        const Colour colour = FASTEXT_KEY_COLOURS[key];
        canvas.fill(rect, 6, (links >> key) & 1 ? colour : REMOTE_KEY);
        outline(canvas, rect, colour, 2);
        regions.buttons.push_back(remote_button(rect, K::PageControl, 0, key));
    }
    y += 32 + 6;
    remote_key(browser, canvas,
        remote_button(Rect { x0 + 12, y, x0 + 220, y + 32 }, K::PageControl, 0, page_controls::FASTEXT_INDEX), "Index",
        REMOTE_SMALL, (links >> page_controls::FASTEXT_INDEX) & 1 ? WHITE : REMOTE_DIM);
    y += 32 + 12;

    // The sub-page stepper.
    const PageControls state = controls.value_or(PageControls {});
    // A single sub-page leaves nothing to step through, so the stepper is dimmed. The state falls
    // back to default controls so that its words can be made before any have arrived.
    const bool steps = live && state.subpage_count > 1;
    const Colour step_colour = steps ? WHITE : REMOTE_DIM;
    remote_key(browser, canvas, remote_button(Rect { x0 + 12, y, x0 + 44, y + 32 }, K::PageControl, 4, 0),
        "\u2039", REMOTE_SMALL, step_colour);
    remote_key(browser, canvas, remote_button(Rect { x0 + 50, y, x0 + 182, y + 32 }, K::Latest),
        remote::draw::subpage_words(state, state.subpage_count > 1), REMOTE_TINY, step_colour);
    remote_key(browser, canvas, remote_button(Rect { x0 + 188, y, x0 + 220, y + 32 }, K::PageControl, 4, 1),
        "\u203a", REMOTE_SMALL, step_colour);
    y += 32 + 6;

    // Reveal, hold and mix.
    constexpr std::array<std::string_view, 3> TOGGLES { "Reveal", "Hold", "Mix" };
    constexpr std::array<std::uint8_t, 3> TOGGLE_BITS { interface_types::controls::REVEAL,
        interface_types::controls::HOLD, interface_types::controls::MIX };
    for (std::uint8_t i = 0; i < 3; ++i) {
        const double kx = x0 + 12 + i * (kw + 6);
        const Rect rect { kx, y, kx + kw, y + 32 };
        if (live && (state.flags & TOGGLE_BITS[i])) {
            canvas.fill(rect, 6, ACCENT);
            hairline(canvas, rect, ACCENT);
        } else {
            remote_key_body(canvas, rect);
        }
        centred_label(canvas, rect, TOGGLES[i], REMOTE_TINY, live ? WHITE : REMOTE_DIM);
        regions.buttons.push_back(remote_button(rect, K::PageControl, static_cast<std::uint8_t>(i + 1)));
    }
    canvas.pop_clip();
}

} // namespace interface_core::browser::draw
