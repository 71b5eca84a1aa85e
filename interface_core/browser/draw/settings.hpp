// The settings panel: a dialog centred in the content rectangle, its rows at
// fixed offsets from the panel's top and its columns, recording every
// control's rectangle for the next press. It keeps no state: each frame
// rebuilds the regions whole, and a closed panel leaves them empty.
#pragma once

#include "brimtal_base/copyright.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/fit.hpp"
#include "interface_core/browser/draw/text.hpp"
#include "interface_core/browser/settings_panel.hpp"
#include "interface_core/canvas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace interface_core::browser::draw {

// Paints the settings dialog from top to bottom. draw_settings_panel reads the core's last
// settings, or the defaults, and places each row by adding a step to the one above, so a change to
// one step moves the rows below it too. The helpers in settings_detail draw a label, a button, a
// text field or a grey line; control hands its rectangle back for the caller to store, while field
// stores its own. Nothing here changes a setting: the drawing writes only the regions.
inline constexpr Style SETTINGS_TITLE_STYLE { .size = 19.0F, .bold = true, .small_caps = true };
inline constexpr Style SETTINGS_LABEL_STYLE { .size = 15.0F, .small_caps = true };
inline constexpr Style SETTINGS_SMALL_STYLE { .size = 12.0F, .small_caps = true };
inline constexpr Colour SETTINGS_GROUND = rgb(0x000000);
inline constexpr Colour SETTINGS_BORDER = rgb(0x3A3C42);
inline constexpr Colour SETTINGS_QUIET = rgb(0xA8ABB3);
inline constexpr Colour SETTINGS_CHIP = rgb(0x0C0C10);
inline constexpr Colour SETTINGS_NOTE = rgb(0xD03020);
// The height of every row of controls.
inline constexpr double SETTINGS_ROW = 32;

// What the panel shows before the core's first Settings message.
inline const settings_panel::Settings DEFAULT_SETTINGS {};

namespace settings_detail {

template <Canvas C> void row_label(C& canvas, double x, double y, double right, std::string_view text)
{
    band_text(canvas, x, y, y + SETTINGS_ROW, right, text, SETTINGS_LABEL_STYLE, WHITE);
}

// A button, its rectangle returned for the regions.
template <Canvas C> Rect control(C& canvas, Rect rect, std::string_view word, bool accent)
{
    button(canvas, rect, word, accent);
    return rect;
}

// Text and focus are both looked up by which, and the hit keeps it beside the rectangle, so a
// press can be led back to the same field.
template <Canvas C>
void field(Browser& browser, C& canvas, settings_panel::Field which, Rect rect)
{
    text_field(canvas, rect, browser.settings_field(which), browser.settings_panel.settings_focus == which);
    browser.settings_panel.settings_regions.fields.push_back(settings_panel::FieldHit { which, rect });
}

// A small grey line from x, centred in y..y + h and clipped to the box.
template <Canvas C> void quiet_line(C& canvas, Rect box, std::string_view text)
{
    // Lent to fit for the text that suits the box's width, and has to stay alive until band_text
    // has drawn the result.
    FitBuffer buffer;
    canvas.push_clip(box);
    band_text(canvas, box.x0, box.y0, box.y1, box.x1,
        fit(canvas, text, SETTINGS_SMALL_STYLE, box.x1 - box.x0, buffer), SETTINGS_SMALL_STYLE, SETTINGS_QUIET);
    canvas.pop_clip();
}

} // namespace settings_detail

// The panel over the content rectangle while it is open; the regions are
// emptied first either way.
template <Canvas C> void draw_settings_panel(Browser& browser, C& canvas)
{
    using namespace settings_detail;
    using settings_panel::Field;
    using settings_panel::Kind;
    settings_panel::SettingsRegions& regions = browser.settings_panel.settings_regions;
    regions.clear();
    if (!browser.settings_panel.settings_open) return;
    // Bound by reference to whichever exists, without a copy. A panel opened early shows the
    // defaults as if they were set, but the note at the end still asks whether real settings have
    // come.
    const settings_panel::Settings& values
        = browser.settings_panel.settings ? *browser.settings_panel.settings : DEFAULT_SETTINGS;

    const Rect panel = settings_panel::panel_box(browser.content);
    canvas.fill(panel, 8, SETTINGS_GROUND);
    hairline(canvas, panel, SETTINGS_BORDER);
    const double x0 = panel.x0 + 20;
    const double x1 = panel.x1 - 20;
    // Labels end and controls begin at this column, so a label wider than 130 pixels has no more
    // room.
    const double c = x0 + 130;

    // Title.
    const double t0 = panel.y0 + 20;
    band_text(canvas, x0, t0, t0 + 34, x1 - 40, "Settings", SETTINGS_TITLE_STYLE, WHITE);
    regions.close = control(canvas, Rect { x1 - 32, t0, x1, t0 + SETTINGS_ROW }, "\u00D7", false);

    // Home.
    const double r1 = t0 + 46;
    row_label(canvas, x0, r1, c, "Home");
    field(browser, canvas, Field::Home, Rect { c, r1, x1 - 138, r1 + SETTINGS_ROW });
    regions.use_this_page = control(canvas, Rect { x1 - 130, r1, x1, r1 + SETTINGS_ROW }, "Use this page", false);

    // Sound.
    const double r2 = r1 + 44;
    row_label(canvas, x0, r2, c, "Sound");
    // On and Off are two regions, so a press can name the state it wants whichever one is shown.
    // The accent marks the one in force.
    regions.sound_on = control(canvas, Rect { c, r2, c + 80, r2 + SETTINGS_ROW }, "On", values.sound);
    regions.sound_off = control(canvas, Rect { c + 88, r2, c + 168, r2 + SETTINGS_ROW }, "Off", !values.sound);
    regions.quieter = control(canvas, Rect { x1 - 128, r2, x1 - 96, r2 + SETTINGS_ROW }, "\u2212", false);
    regions.louder = control(canvas, Rect { x1 - 32, r2, x1, r2 + SETTINGS_ROW }, "+", false);
    const ShortText volume = short_text("{}", unsigned { values.volume });
    const double volume_width = canvas.text_width(volume.view(), SETTINGS_LABEL_STYLE);
    // Centred between the two buttons with 8 pixels free at each side: quieter ends at x1 - 96 and
    // louder starts at x1 - 32. The number stays visible with the sound off, only greyed.
    band_text(canvas, centred_left(x1 - 88, x1 - 40, volume_width), r2, r2 + SETTINGS_ROW, x1 - 40, volume.view(),
        SETTINGS_LABEL_STYLE, values.sound ? WHITE : SETTINGS_QUIET);
    band_text(canvas, c + 192, r2, r2 + SETTINGS_ROW, x1 - 128, "Volume", SETTINGS_SMALL_STYLE, SETTINGS_QUIET);

    // Proxy and its details.
    const double r3 = r2 + 44;
    // Taken from the panel's own state and not from values, so the row can show a kind that the
    // core's settings do not hold.
    const Kind kind = browser.settings_panel.proxy_kind_shown;
    row_label(canvas, x0, r3, c, "Proxy");
    constexpr std::array<std::string_view, 3> KIND_WORDS { "None", "HTTP", "SOCKS5" };
    for (std::size_t k = 0; k < KIND_WORDS.size(); ++k) {
        const double left = c + 88 * static_cast<double>(k);
        // The cast relies on the enumerators having the values 0, 1 and 2 in the order of
        // KIND_WORDS; reordering either one alone mislabels the buttons.
        const Kind this_kind = static_cast<Kind>(k);
        regions.kinds.push_back(settings_panel::KindHit { this_kind,
            control(canvas, Rect { left, r3, left + 80, r3 + SETTINGS_ROW }, KIND_WORDS[k], kind == this_kind) });
    }
    // This line is kept in both cases: the next row starts 84 below r3, 40 for this line and 44
    // for the usual step, so choosing None does not move the rows below.
    const double details = r3 + 40;
    if (kind != Kind::None) {
        field(browser, canvas, Field::ProxyHost, Rect { c, details, x1 - 186, details + SETTINGS_ROW });
        field(browser, canvas, Field::ProxyPort, Rect { x1 - 178, details, x1 - 88, details + SETTINGS_ROW });
        regions.apply_proxy = control(canvas, Rect { x1 - 80, details, x1, details + SETTINGS_ROW }, "Apply", false);
    } else {
        band_text(canvas, c, details, details + SETTINGS_ROW, x1, "Channels connect directly", SETTINGS_SMALL_STYLE,
            SETTINGS_QUIET);
    }

    // Tabs at start.
    const double r4 = r3 + 84;
    row_label(canvas, x0, r4, c, "Tabs at start");
    regions.restore = control(canvas, Rect { c, r4, c + 120, r4 + SETTINGS_ROW }, "Restore", values.restore);
    regions.home_at_start = control(canvas, Rect { c + 128, r4, c + 248, r4 + SETTINGS_ROW }, "Home", !values.restore);

    // Cookies.
    const double r5 = r4 + 44;
    row_label(canvas, x0, r5, c, "Cookies");
    constexpr std::array<std::string_view, 3> MODE_WORDS { "Keep", "On close", "Block" };
    // Buttons 96 wide at steps of 104 start at c, c + 104 and c + 208. As with the proxy kinds,
    // the cast ties the order of the words to the enumerator values.
    for (std::size_t m = 0; m < MODE_WORDS.size(); ++m) {
        const double left = c + 104 * static_cast<double>(m);
        const interface_types::settings::CookieMode mode
            = static_cast<interface_types::settings::CookieMode>(m);
        regions.cookie_modes.push_back(settings_panel::CookieModeHit { mode,
            control(canvas, Rect { left, r5, left + 96, r5 + SETTINGS_ROW }, MODE_WORDS[m], values.cookie_mode == mode) });
    }
    regions.manage_cookies = control(canvas, Rect { x1 - 130, r5, x1, r5 + SETTINGS_ROW }, "Manage\u2026", false);

    // Updates, only once the core has said how updates stand.
    const double r6 = r5 + 44;
    // Without an update message this stays at r6, and Local network moves up into the place of the
    // Updates rows. With one, it clears the two grey lines, which end at r6 + 112, by 12 pixels.
    double r7 = r6;
    if (browser.settings_panel.update) {
        const settings_panel::Update& update = *browser.settings_panel.update;
        row_label(canvas, x0, r6, c, "Updates");
        regions.check_updates = control(canvas, Rect { c, r6, c + 96, r6 + SETTINGS_ROW }, "Check", update.automatic);
        regions.no_update_checks
            = control(canvas, Rect { c + 104, r6, c + 200, r6 + SETTINGS_ROW }, "Don\u2019t", !update.automatic);
        if (update.offered) {
            const ShortText word = short_text("Install {}", *update.offered);
            regions.install = control(canvas, Rect { x1 - 130, r6, x1, r6 + SETTINGS_ROW }, word.view(), false);
        }
        std::array<char, 256> line {};
        // format_to_n reports the length the whole text would need, not what it wrote: a text of
        // 300 bytes gives 300 though only 256 are in line. The min below keeps the view inside the
        // array, and the cut matters because the 256-byte limit can fall within a multi-byte
        // character.
        const std::size_t length = update.version.empty()
            ? fmt::format_to_n(line.data(), line.size(), "{}", update.text).size
            : fmt::format_to_n(line.data(), line.size(), "Version {} \u00B7 {}", update.version, update.text).size;
        quiet_line(canvas, Rect { c, r6 + 40, x1, r6 + 72 },
            utf8::cut({ line.data(), std::min(length, line.size()) }, std::min(length, line.size())));
        quiet_line(canvas, Rect { c, r6 + 80, x1, r6 + 112 }, brimtal_base::COPYRIGHT_LINE);
        r7 = r6 + 124;
    }

    // Local network.
    row_label(canvas, x0, r7, c, "Local network");
    field(browser, canvas, Field::LocalAddress, Rect { c, r7, x1 - 88, r7 + SETTINGS_ROW });
    regions.allow_local = control(canvas, Rect { x1 - 80, r7, x1, r7 + SETTINGS_ROW }, "Allow", false);

    // The allowed addresses as chips, three to a row.
    const double r8 = r7 + 40;
    if (values.local_addresses.empty()) {
        band_text(canvas, c, r8, r8 + 26, x1, "No address on the local network is allowed", SETTINGS_SMALL_STYLE,
            SETTINGS_QUIET);
    } else {
        // Two 4-pixel gaps come off the width: with x1 - c at 308 each chip is 100 wide and the
        // third ends exactly at x1.
        const double w = (x1 - c - 8) / 3;
        const double mark_width = canvas.text_width("\u00D7", SETTINGS_LABEL_STYLE);
        for (std::size_t i = 0; i < values.local_addresses.size(); ++i) {
            // The remainder gives the column and the quotient the row: index 4 goes to column 1 of
            // row 1, 30 pixels below the first row.
            const double x = c + static_cast<double>(i % 3) * (w + 4);
            const double y = r8 + static_cast<double>(i / 3) * 30;
            const Rect chip { x, y, x + w, y + 26 };
            canvas.fill(chip, 4, SETTINGS_CHIP);
            hairline(canvas, chip, SETTINGS_BORDER);
            // Keeps a long address out of the 26-pixel square of the cross. The clip is popped
            // before the cross is drawn, since that square lies outside it.
            canvas.push_clip(Rect { x, y, x + w - 26, y + 26 });
            band_text(canvas, x + 8, y, y + 26, x + w - 26, values.local_addresses[i], SETTINGS_SMALL_STYLE, WHITE);
            canvas.pop_clip();
            band_text(canvas, centred_left(x + w - 26, x + w, mark_width), y, y + 26, x + w, "\u00D7",
                SETTINGS_LABEL_STYLE, WHITE);
            // Only the cross is recorded, not the whole chip. The hit holds the address's
            // position, so it refers to the list as drawn in this frame.
            regions.allowed.push_back(settings_panel::AllowedHit { i, Rect { x + w - 26, y, x + w, y + 26 } });
        }
    }

    // The core's note, above the bottom edge.
    if (browser.settings_panel.settings && values.notice) {
        // Measured up from the panel's bottom and not from the last row, because the height of the
        // rows varies with the updates and the number of chips. The note is not shortened to fit;
        // the clip cuts it at the box.
        const Rect box { x0, panel.y1 - 52, x1, panel.y1 - 20 };
        canvas.push_clip(box);
        band_text(canvas, x0, box.y0, box.y1, x1, *values.notice, SETTINGS_SMALL_STYLE, SETTINGS_NOTE);
        canvas.pop_clip();
    }
}

} // namespace interface_core::browser::draw
