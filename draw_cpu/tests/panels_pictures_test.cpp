// The settings panel and the developer console drawn by the painter in a whole 1,440 x 900 window:
// compared with reference pictures (draw_cpu/tests/pictures) and checked at
// a few pixels.
#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/golden_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
namespace settings_panel = interface_core::browser::settings_panel;

constexpr std::uint64_t NOW = 100'000;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

void draw(Painter& painter, Browser& browser)
{
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, NOW, 1440, 900);
    browser.outputs.clear();
    painter.render();
}

TEST(SettingsPictures, BeforeAnyMessage)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.toggle_settings();
    draw(painter, browser);
    // The panel over (420, 133, 1020, 865): its left edge, "On" accented, "Off" not.
    EXPECT_EQ(pixel(painter, 420, 500), 0x3A3C42U);
    EXPECT_EQ(pixel(painter, 575, 250), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 663, 250), 0x0C0C10U);
    EXPECT_EQ(draw_cpu::testing::compare_with_reference(painter, "settings_defaults"), "");
}

TEST(SettingsPictures, UpdatesChipsAndNote)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    settings_panel::Settings values;
    values.home = "https://teletext.example.org/100";
    values.proxy_kind = settings_panel::Kind::Http;
    values.proxy_host = "proxy.example.org";
    values.proxy_port = 3128;
    values.sound = false;
    values.volume = 40;
    for (int i = 0; i < 16; ++i)
        values.local_addresses.push_back("192.168.1." + std::to_string(10 + i));
    values.notice = "The proxy did not answer; channels connect directly for now.";
    browser.set_settings(values);
    browser.set_update(settings_panel::Update { "1.1.0", "Checked a minute ago", "1.2.0", true });
    browser.toggle_settings();
    browser.settings_focus = settings_panel::Field::ProxyHost;
    draw(painter, browser);
    EXPECT_EQ(pixel(painter, 663, 250), 0x1A3CFFU); // "Off" accented
    EXPECT_EQ(draw_cpu::testing::compare_with_reference(painter, "settings_updates_chips_note"), "");
}

// The console on its Log tab, paused, with entries of every level and the
// errors hidden.
TEST(ConsolePictures, LogTabPaused)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    interface_core::console::ConsoleUpdate update;
    update.channel = 3;
    for (std::uint64_t i = 0; i < 30; ++i)
        update.entries.push_back({ i,
            interface_core::console::ConsoleEntry { "Page 1" + std::to_string(i) + " arrived after a long wait",
                61'005 + i * 250, static_cast<interface_core::console::Level>(i % 3),
                interface_core::console::TAB_LOG } });
    browser.console.update(std::move(update));
    browser.toggle_console();
    browser.console.tab = interface_core::browser::console_panel::Tab::Log;
    browser.console.paused = true;
    draw(painter, browser);
    // The console over (8, 632, 1432, 892): the Log tab accented, Network not.
    EXPECT_EQ(pixel(painter, 22 + 3 * 126, 645), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 148, 645), 0x0C0C10U);
    EXPECT_EQ(pixel(painter, 720, 628), 0x5C6068U);
    EXPECT_EQ(draw_cpu::testing::compare_with_reference(painter, "console_log_paused"), "");
}

// The cookies tab with a heading row, a blocked channel, a hovered row and
// the confirmation line.
TEST(ConsolePictures, CookiesTabConfirming)
{
    namespace cookies_tab = interface_core::browser::cookies_tab;
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.open_console_cookies();
    browser.confirm_delete_all = true;
    cookies_tab::Rows rows;
    rows.total = 4;
    rows.cookie_total = 12;
    rows.byte_total = 1025;
    rows.notice = "Cookies of old.example were deleted";
    rows.rows = { { 1, 0, "example.org", 7, 700, "2 channels" },
        { 2, cookies_tab::ROW_CHANNEL, "news.example.org", 5, 325, "signed in" },
        { 3, cookies_tab::ROW_CHANNEL | cookies_tab::ROW_BLOCKED, "ads.example.org", 0, 0, "" },
        { 4, cookies_tab::ROW_CHANNEL, "sport.example.org", 2, 0, "" } };
    browser.cookies_rows = std::move(rows);
    browser.pointer_moved(0, 600, 765);
    draw(painter, browser);
    EXPECT_EQ(draw_cpu::testing::compare_with_reference(painter, "console_cookies_confirming"), "");
}

} // namespace
