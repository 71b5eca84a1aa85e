// The settings panel through the recording canvas (every character 10
// wide, every line 20 high), alone and in the whole frame, and presses on
// what it drew.
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/press.hpp"
#include "interface_core/browser/draw/settings.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_settings_test {
namespace {

using testing::RecordingCanvas;
using testing::lookups::has_fill;
namespace call = testing::call;
using interface_types::settings::CookieMode;
using settings_panel::Field;
using settings_panel::Kind;

constexpr std::uint64_t NOW = 100'000;
constexpr Colour QUIET = rgb(0xA8ABB3);

// Returns the first drawn text that equals the given one as a whole, or null if there is none. A
// text that was cut or joined to another does not match, so the tests look for those by their
// first characters.
const call::Text* find_text(const RecordingCanvas& canvas, std::string_view text)
{
    // Static, so that the returned pointer outlives the call. The next call replaces the list, so
    // a pointer from find_text must be used before find_text runs again.
    static std::vector<call::Text> texts;
    texts = canvas.of<call::Text>();
    const auto found = std::ranges::find(texts, std::string(text), &call::Text::text);
    return found == texts.end() ? nullptr : &*found;
}

// A browser with the panel open over content of the given width, 900 high
// from y 0 (so the panel's top is at 84 and t0 at 104).
Browser open_panel(double width)
{
    // The content is set by hand because the panel is drawn alone here, without a frame to lay it
    // out. Clearing the outputs drops whatever opening the panel put out.
    Browser browser = Browser::create(true, 0);
    browser.content = Rect { 0, 0, width, 900 };
    browser.toggle_settings();
    browser.outputs.clear();
    return browser;
}

// Sixteen addresses fill five rows of three chips and start a sixth with a single chip, so the
// test sees full rows and a partial one. The notice gives the note below them its text.
settings_panel::Settings sixteen_addresses_with_a_note()
{
    settings_panel::Settings values;
    for (int i = 0; i < 16; ++i)
        values.local_addresses.push_back("10.0.0." + std::to_string(i));
    values.notice = "The proxy could not be reached";
    return values;
}

TEST(DrawSettings, DefaultsBeforeAnyMessageAtFixedOffsets)
{
    // 500 wide gives a 500-wide panel: x0 = 20, c = 150, x1 = 480; 600 wide
    // gives x0 = 20, c = 150, x1 = 580. The offsets from x0, c and x1 stay.
    for (const double width : { 500.0, 600.0 }) {
        Browser browser = open_panel(width);
        RecordingCanvas canvas;
        draw_settings_panel(browser, canvas);
        // The panel's right edge less 20. What hangs on the right is given from x1 and moves with
        // the width, while c stays at 150.
        const double x1 = width - 20;
        const double c = 150;
        const settings_panel::SettingsRegions& r = browser.settings_panel.settings_regions;
        // The panel is 732 high and centred in the content: (900 - 732) / 2 = 84, down to 816. The
        // last two numbers of a Rect are its right and bottom edges, not a size.
        EXPECT_TRUE(has_fill(canvas, Rect { 0, 84, width, 816 }, rgb(0x000000)));
        EXPECT_TRUE(has_fill(canvas, Rect { 0, 84, 1, 816 }, rgb(0x3A3C42)));
        EXPECT_EQ(r.close, (Rect { x1 - 32, 104, x1, 136 }));
        EXPECT_EQ(r.use_this_page, (Rect { x1 - 130, 150, x1, 182 }));
        EXPECT_EQ(r.sound_on, (Rect { c, 194, c + 80, 226 }));
        EXPECT_EQ(r.quieter, (Rect { x1 - 128, 194, x1 - 96, 226 }));
        ASSERT_EQ(r.cookie_modes.size(), 3U);
        // Three buttons of 96 with gaps of 8: the third starts at 2 x (96 + 8) = 208 from c and
        // ends at 304.
        EXPECT_EQ(r.cookie_modes[2].rect, (Rect { c + 208, 366, c + 304, 398 }));
        EXPECT_EQ(r.manage_cookies, (Rect { x1 - 130, 366, x1, 398 }));
        if (width == 600) {
            // The third mode ends at 150 + 304 = 454 and the cookies button starts at 580 - 130 =
            // 450, so the two share 4 pixels at this width.
            EXPECT_EQ(r.cookie_modes[2].rect.x1 - r.manage_cookies.x0, 4);
        }
        // Defaults: On, Keep and Restore accented, volume 100 in white.
        EXPECT_TRUE(has_fill(canvas, r.sound_on, ACCENT));
        EXPECT_TRUE(has_fill(canvas, r.sound_off, BUTTON_BODY));
        EXPECT_TRUE(has_fill(canvas, r.cookie_modes[0].rect, ACCENT));
        EXPECT_TRUE(has_fill(canvas, r.restore, ACCENT));
        EXPECT_TRUE(has_fill(canvas, r.home_at_start, BUTTON_BODY));
        // With sound on the number is white; ProxyFieldsSoundOffAndNoOffer checks the quiet colour
        // it takes with sound off.
        const call::Text* volume = find_text(canvas, "100");
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->colour, WHITE);
        EXPECT_EQ(volume->rect.x0, x1 - 79); // centred: (x1 - 88 + x1 - 40 - 30) / 2
        // Comes after the last use of volume, since this call replaces the list that volume points
        // into.
        ASSERT_NE(find_text(canvas, "No address on the local network is allowed"), nullptr);
        // No update state: the Local network row moves up to r6 and the
        // update buttons stay zero.
        EXPECT_EQ(r.allow_local, (Rect { x1 - 80, 410, x1, 442 }));
        // An empty Rect is how a button that was not drawn shows in the regions.
        EXPECT_EQ(r.check_updates, Rect {});
        EXPECT_EQ(r.no_update_checks, Rect {});
        EXPECT_EQ(r.install, Rect {});
        // Proxy None: no host or port field, no Apply, the sentence instead.
        EXPECT_EQ(r.apply_proxy, Rect {});
        // Fields are recorded in the order they are drawn. Without a proxy that is Home and then
        // the local address; with one, the host and port come between them and the address moves
        // from index 1 to 3.
        ASSERT_EQ(r.fields.size(), 2U);
        EXPECT_EQ(r.fields[0].field, Field::Home);
        // The field ends at x1 - 88, which leaves a gap of 8 before the Allow button at x1 - 80.
        EXPECT_EQ(r.fields[1], (settings_panel::FieldHit { Field::LocalAddress, Rect { c, 410, x1 - 88, 442 } }));
        const call::Text* direct = find_text(canvas, "Channels connect directly");
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(direct->colour, QUIET);
        EXPECT_EQ(direct->rect.x0, c);
    }
}

TEST(DrawSettings, UpdatesBlockChipsAndNote)
{
    Browser browser = open_panel(600);
    browser.set_settings(sixteen_addresses_with_a_note());
    // The version, the status, the version on offer and whether checks are on. The true at the end
    // puts the accent on the check button; a false puts it on the one that turns checks off.
    browser.set_update(settings_panel::Update { "1.1.0", "Checked today", "1.2.0", true });
    browser.outputs.clear();
    RecordingCanvas canvas;
    draw_settings_panel(browser, canvas);
    const settings_panel::SettingsRegions& r = browser.settings_panel.settings_regions;
    EXPECT_EQ(r.check_updates, (Rect { 150, 410, 246, 442 }));
    EXPECT_TRUE(has_fill(canvas, r.check_updates, ACCENT));
    EXPECT_EQ(r.no_update_checks, (Rect { 254, 410, 350, 442 }));
    EXPECT_EQ(r.install, (Rect { 450, 410, 580, 442 }));
    ASSERT_NE(find_text(canvas, "Install 1.2.0"), nullptr);
    // 29 characters take 290 of the 430 between 150 and 580, so this line is drawn whole.
    ASSERT_NE(find_text(canvas, "Version 1.1.0 \u00B7 Checked today"), nullptr);
    // At ten units a character the copyright line is wider than the panel:
    // it is cut with "…".
    const auto texts = canvas.of<call::Text>();
    // Searched by its first 20 characters because the end is cut. The list is kept in a local
    // since the iterator points into it.
    const auto copyright = std::ranges::find_if(
        texts, [](const call::Text& t) { return t.text.starts_with(brimtal_base::COPYRIGHT_LINE.substr(0, 20)); });
    ASSERT_NE(copyright, texts.end());
    EXPECT_TRUE(copyright->text.ends_with("\u2026")) << copyright->text;
    EXPECT_EQ(copyright->colour, QUIET);
    // Local network 124 lower; chips from r8 = 574, w = (580 - 150 - 8) / 3.
    EXPECT_EQ(r.allow_local, (Rect { 500, 534, 580, 566 }));
    ASSERT_EQ(r.allowed.size(), 16U);
    // Three chips and two gaps of 4 fill the 430 from c to x1, which makes a chip about 140.67
    // wide.
    const double w = (580.0 - 150 - 8) / 3;
    // The region is only the last 26 pixels of the chip, a square at its right end; the whole chip
    // is checked as a fill further down.
    EXPECT_EQ(r.allowed[0], (settings_panel::AllowedHit { 0, Rect { 150 + w - 26, 574, 150 + w, 600 } }));
    EXPECT_EQ(r.allowed[4].index, 4U);
    // Index 4 is the second chip of the second row: it starts at 150 + w + 4 and is w wide. The
    // thirds are not exact in binary, hence the comparison that allows for rounding. Rows are 30
    // apart, so its top is 574 + 30 = 604.
    EXPECT_DOUBLE_EQ(r.allowed[4].rect.x1, 150 + 2 * w + 4);
    EXPECT_EQ(r.allowed[4].rect.y0, 604);
    // 15 = 5 x 3 + 0, so the last chip is the first of the sixth row: 574 + 5 x 30 = 724.
    EXPECT_EQ(r.allowed[15], (settings_panel::AllowedHit { 15, Rect { 150 + w - 26, 724, 150 + w, 750 } }));
    EXPECT_TRUE(has_fill(canvas, Rect { 150, 574, 150 + w, 600 }, rgb(0x0C0C10)));
    const call::Text* note = find_text(canvas, "The proxy could not be reached");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->colour, rgb(0xD03020));
    EXPECT_EQ(note->rect.x0, 20);
    EXPECT_EQ(note->rect.y0, 770); // centred in 764..796
}

// A version line longer than the panel is wide ends with "…".
TEST(DrawSettings, ALongVersionLineEndsWithAnEllipsis)
{
    Browser browser = open_panel(600);
    browser.set_update(settings_panel::Update { "1.1.0",
        "Checked today at 10:42; the next check is due tomorrow at the same time unless it is turned off",
        std::nullopt, true });
    RecordingCanvas canvas;
    draw_settings_panel(browser, canvas);
    const auto texts = canvas.of<call::Text>();
    // The 29 characters looked for survive the cut, as the room of 430 holds 43 characters with
    // the ellipsis among them.
    const auto line = std::ranges::find_if(
        texts, [](const call::Text& t) { return t.text.starts_with("Version 1.1.0 \u00B7 Checked today"); });
    ASSERT_NE(line, texts.end());
    EXPECT_TRUE(line->text.ends_with("\u2026")) << line->text;
    // The ellipsis counts towards the width: the cut line with its "…" must still fit between c
    // and x1.
    EXPECT_LE(canvas.measure(line->text), 580 - 150);
}

TEST(DrawSettings, ProxyFieldsSoundOffAndNoOffer)
{
    Browser browser = open_panel(600);
    settings_panel::Settings values;
    values.sound = false;
    values.volume = 40;
    values.proxy.kind = Kind::Socks5;
    values.proxy.host = "proxy.example";
    values.proxy.port = 1080;
    values.cookie_mode = CookieMode::Block;
    values.restore = false;
    browser.set_settings(values);
    // An empty version leaves the status to stand alone, no offer leaves out the install button,
    // and false means that checks are off.
    browser.set_update(settings_panel::Update { "", "No update", std::nullopt, false });
    browser.settings_panel.settings_focus = Field::ProxyPort;
    RecordingCanvas canvas;
    draw_settings_panel(browser, canvas);
    const settings_panel::SettingsRegions& r = browser.settings_panel.settings_regions;
    // Home, host, port and local address, in that order.
    ASSERT_EQ(r.fields.size(), 4U);
    // Host, port and Apply share one row with gaps of 8: 150 to 394, 402 to 492 and 500 to 580.
    EXPECT_EQ(r.fields[1], (settings_panel::FieldHit { Field::ProxyHost, Rect { 150, 278, 394, 310 } }));
    EXPECT_EQ(r.fields[2], (settings_panel::FieldHit { Field::ProxyPort, Rect { 402, 278, 492, 310 } }));
    EXPECT_EQ(r.apply_proxy, (Rect { 500, 278, 580, 310 }));
    EXPECT_TRUE(has_fill(canvas, r.kinds[2].rect, ACCENT));
    EXPECT_TRUE(has_fill(canvas, r.sound_off, ACCENT));
    EXPECT_TRUE(has_fill(canvas, r.home_at_start, ACCENT));
    EXPECT_TRUE(has_fill(canvas, r.cookie_modes[2].rect, ACCENT));
    EXPECT_TRUE(has_fill(canvas, r.no_update_checks, ACCENT));
    EXPECT_EQ(r.install, Rect {});
    // Only the focused port field is outlined in the accent.
    EXPECT_TRUE(has_fill(canvas, Rect { 402, 278, 492, 280 }, ACCENT));
    // The outline's top edge is 2 high, so a fill over the first 2 pixels of a field tells whether
    // it has the focus.
    EXPECT_FALSE(has_fill(canvas, Rect { 150, 278, 394, 280 }, ACCENT));
    const call::Text* volume = find_text(canvas, "40");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->colour, QUIET);
    ASSERT_NE(find_text(canvas, "No update"), nullptr);
    // This is the text that joining an empty version to the status would give, with two spaces in
    // a row.
    EXPECT_EQ(find_text(canvas, "Version  \u00B7 No update"), nullptr);
}

TEST(DrawSettings, TheFrameRebuildsTheRegionsAndTheirTips)
{
    Browser browser = Browser::create(true, 0);
    RecordingCanvas canvas;
    browser.toggle_settings();
    // The panel keeps its 600 by 732 and is centred in the content: 8 + (1424 - 600) / 2 = 420 and
    // 106 + (786 - 732) / 2 = 133.
    draw_browser(browser, canvas, NOW, 1440, 900);
    // The content below the chrome: (8, 106, 1432, 892), the panel over
    // (420, 133, 1020, 865).
    EXPECT_EQ(browser.settings_panel.settings_regions.close, (Rect { 968, 153, 1000, 185 }));
    ASSERT_EQ(browser.settings_panel.settings_regions.kinds.size(), 3U);
    const Rect louder = browser.settings_panel.settings_regions.louder;
    // Drawing the panel records tips along with the regions; a point one pixel inside the button
    // must find its tip.
    const tips::Tip* tip = browser.tips.at(louder.x0 + 1, louder.y0 + 1);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text, "Louder");
    draw_browser(browser, canvas, NOW, 1440, 900);
    // Still three after a second frame: a frame that added to the old regions instead of replacing
    // them would give six.
    EXPECT_EQ(browser.settings_panel.settings_regions.kinds.size(), 3U);
    browser.toggle_settings();
    draw_browser(browser, canvas, NOW, 1440, 900);
    // Drawing with the panel closed must empty the regions, or a later press could meet buttons
    // that are no longer on the screen.
    EXPECT_EQ(browser.settings_panel.settings_regions, settings_panel::SettingsRegions {});
}

TEST(DrawSettings, PressesMeetWhatWasDrawn)
{
    Browser browser = Browser::create(true, 0);
    settings_panel::Settings values;
    // From 95, one press on Louder must ask for 100, the value expected below.
    values.volume = 95;
    browser.set_settings(values);
    browser.toggle_settings();
    RecordingCanvas canvas;
    draw_browser(browser, canvas, NOW, 1440, 900);
    browser.outputs.clear();
    // Presses the middle of a region and returns only what the press put out. The press takes no
    // position of its own, so the pointer is moved there first and the move's outputs are dropped.
    // The rectangle is a copy, so it holds even if the press changes the regions.
    const auto press = [&](Rect rect) {
        browser.pointer_moved(0, (rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
        browser.outputs.clear();
        browser.pointer_pressed(canvas, 0, NOW);
        // Hands the outputs over and leaves the list empty for the next press.
        return std::exchange(browser.outputs, {});
    };
    EXPECT_EQ(press(browser.settings_panel.settings_regions.louder),
        std::vector<Output> { Output { Output::SettingChange { output::SettingChange { output::SettingChange::Volume { 100 } } } } });
    const std::vector<Output> manage = press(browser.settings_panel.settings_regions.manage_cookies);
    ASSERT_FALSE(manage.empty());
    // Only the first output is pinned; others may follow it. The press also swaps the panels:
    // cookies open, settings closed.
    EXPECT_EQ(manage[0], Output { Output::ConsoleShown { true } });
    EXPECT_TRUE(browser.cookies_panel_open());
    EXPECT_FALSE(browser.settings_panel.settings_open);
}

} // namespace

} // namespace draw_settings_test
} // namespace interface_core::browser::draw
