// The settings panel and the developer console drawn by the painter in a whole 1,440 x 900 window:
// compared with reference pictures (draw_cpu/tests/pictures) and checked at
// a few pixels.
#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/golden_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace panels_pictures_test {

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
namespace settings_panel = interface_core::browser::settings_panel;
namespace console = interface_types::console;
using interface_core::browser::console_panel::Tab;

constexpr std::uint64_t NOW = 100'000;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

void draw(Painter& painter, Browser& browser, std::uint16_t width = 1440)
{
    painter.begin(width, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, NOW, width, 900);
    browser.outputs.clear();
    painter.render();
}

// The console's pictures take the window's bottom from this row, below the
// columns (they end at 624 at height 260): the grip above the panel and the
// panel itself, so they stay true whatever the window draws above the
// console.
constexpr int CONSOLE_BAND_TOP = 625;

// A browser whose console shows `count` entries of the tab in turn from
// `texts`, at 61,005 ms and 250 ms apart, their levels in turn errors,
// warnings, information.
Browser console_with(std::uint8_t tab, std::size_t count, const std::vector<std::string>& texts)
{
    Browser browser = Browser::create(true, 0);
    console::ConsoleUpdate update;
    update.channel = 3;
    for (std::size_t i = 0; i < count; ++i)
        update.entries.push_back({ i,
            console::ConsoleEntry { texts[i % texts.size()], 61'005 + i * 250, static_cast<console::Level>(i % 3),
                tab } });
    browser.console.update(std::move(update));
    browser.toggle_console();
    browser.console.tab = static_cast<Tab>(tab);
    return browser;
}

const std::vector<std::string> EXCHANGES { "GET https://teletext.example.org/channel/index 502 0 bytes 3004 ms",
    "GET https://teletext.example.org/channel/push 101 0 bytes 212 ms",
    "GET https://teletext.example.org/channel/pages/100 200 1284 bytes 41 ms" };
const std::vector<std::string> PACKETS {
    "fetched M1 R25  ................................................ 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A",
    "pushed M1 R00 page 100  ....TEEFAX 100 Mon 14 Dec 12:04/41 15 15 15 15 54 45 45 46 41 58 20 31 30 30",
    "pushed M1 R01  .Index      News     Weather   Sport 81 49 6E 64 65 78 20 20 20 20 20 20 4E 65 77 73" };
const std::vector<std::string> PAGES { "P888 dropped: the header named no page", "P101 changed: News",
    "P100 arrived: Index" };

// The Network, Packets and Pages tabs, each paused with entries of every
// level: the newest entry in the last row when they overflow, from the top
// when they do not, and a view scrolled back by 20 entries.
TEST(ConsolePictures, EntryTabsPaused)
{
    struct Case {
        std::uint8_t tab;
        std::size_t count;
        std::size_t offset;
        const std::vector<std::string>* texts;
        const char* name;
    };
    for (const Case& c : { Case { console::TAB_EXCHANGES, 40, 0, &EXCHANGES, "console_network_paused" },
             Case { console::TAB_PACKETS, 5, 0, &PACKETS, "console_packets_paused" },
             Case { console::TAB_PAGES, 60, 20, &PAGES, "console_pages_scrolled" } }) {
        Painter painter;
        Browser browser = console_with(c.tab, c.count, *c.texts);
        browser.set_console_paused(true);
        browser.console.offset = c.offset;
        draw(painter, browser);
        const int tab_x = 22 + 126 * c.tab;
        EXPECT_EQ(pixel(painter, tab_x, 645), 0x1A3CFFU) << c.name;
        EXPECT_EQ(pixel(painter, c.tab == 0 ? 148 : 22, 645), 0x0C0C10U) << c.name;
        EXPECT_EQ(pixel(painter, 1212, 645), 0x1A3CFFU) << c.name; // "Resume"
        EXPECT_EQ(pixel(painter, 720, 628), 0x5C6068U) << c.name;
        EXPECT_EQ(draw_cpu::testing::compare_band_with_reference(painter, CONSOLE_BAND_TOP, c.name), "");
    }
}

// The Log tab paused with a search typed and focused, warnings hidden, and
// the pointer on the grip, which lights it.
TEST(ConsolePictures, LogTabSearching)
{
    Painter painter;
    Browser browser = console_with(console::TAB_LOG, 45,
        { "Page 100 could not be decoded: bad hamming in row 0", "Push connection closed; fetching every 10 s",
            "Page 100 arrived from the push connection" });
    browser.set_console_paused(true);
    browser.console.hidden[1] = true;
    browser.console.search_focus = true;
    browser.console.search.text = "page 100";
    browser.console.search.caret = browser.console.search.text.size();
    browser.console.search.anchor = browser.console.search.caret;
    browser.pointer_moved(0, 720, 628);
    draw(painter, browser);
    EXPECT_EQ(pixel(painter, 720, 628), 0xA8ABB3U); // the grip lit
    EXPECT_EQ(pixel(painter, 870, 645), 0x0C0C10U); // "Warnings" hidden
    EXPECT_EQ(pixel(painter, 778, 645), 0x1A3CFFU); // "Errors" shown
    EXPECT_EQ(draw_cpu::testing::compare_band_with_reference(painter, CONSOLE_BAND_TOP, "console_log_searching"), "");
}

// A window 1,200 wide has room for two level buttons and no search field;
// the Log tab without entries says "Nothing yet". The Stats tab lists the
// channel's figures.
TEST(ConsolePictures, NarrowLogAndStats)
{
    {
        Painter painter;
        Browser browser = console_with(console::TAB_LOG, 0, { "" });
        draw(painter, browser, 1200);
        EXPECT_EQ(browser.console.regions.levels.size(), 2U);
        EXPECT_EQ(browser.console.regions.search, interface_core::geometry::Rect {});
        EXPECT_EQ(draw_cpu::testing::compare_band_with_reference(painter, CONSOLE_BAND_TOP, "console_log_narrow_empty"),
            "");
    }
    Painter painter;
    Browser browser = console_with(console::TAB_LOG, 12, PAGES);
    console::ConsoleUpdate figures;
    figures.channel = 3;
    figures.figures = std::vector<console::Figure> { { "Bytes received", "1,204,331 bytes" },
        { "  by push (WebSocket)", "1,180,002 bytes in 2,114 messages" },
        { "  by fetch (HTTP)", "24,329 bytes in 12 requests" }, { "Packets received", "27,907" },
        { "Audio received", "0 bytes in 0 packets" }, { "Pages arrived", "214" }, { "Page changes", "1,032" },
        { "Push connections", "2" } };
    browser.console.update(std::move(figures));
    browser.console.tab = Tab::Figures;
    draw(painter, browser);
    EXPECT_EQ(pixel(painter, 22 + 4 * 126, 645), 0x1A3CFFU);
    EXPECT_EQ(browser.console.regions.pause, interface_core::geometry::Rect {});
    EXPECT_EQ(draw_cpu::testing::compare_band_with_reference(painter, CONSOLE_BAND_TOP, "console_stats"), "");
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
    values.proxy.kind = settings_panel::Kind::Http;
    values.proxy.host = "proxy.example.org";
    values.proxy.port = 3128;
    values.sound = false;
    values.volume = 40;
    for (int i = 0; i < 16; ++i)
        values.local_addresses.push_back("192.168.1." + std::to_string(10 + i));
    values.notice = "The proxy did not answer; channels connect directly for now.";
    browser.set_settings(values);
    browser.set_update(settings_panel::Update { "1.1.0", "Checked a minute ago", "1.2.0", true });
    browser.toggle_settings();
    browser.settings_panel.settings_focus = settings_panel::Field::ProxyHost;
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
    interface_types::console::ConsoleUpdate update;
    update.channel = 3;
    for (std::uint64_t i = 0; i < 30; ++i)
        update.entries.push_back({ i,
            interface_types::console::ConsoleEntry {
                "Page 1" + std::to_string(i) + " arrived after a long wait", 61'005 + i * 250,
                static_cast<interface_types::console::Level>(i % 3), interface_types::console::TAB_LOG } });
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
    browser.cookies_tab.confirm_delete_all = true;
    cookies_tab::Rows rows;
    rows.total = 4;
    rows.cookie_total = 12;
    rows.byte_total = 1025;
    rows.notice = "Cookies of old.example were deleted";
    rows.rows = { { 1, 0, "example.org", 7, 700, "2 channels" },
        { 2, cookies_tab::ROW_CHANNEL, "news.example.org", 5, 325, "signed in" },
        { 3, cookies_tab::ROW_CHANNEL | cookies_tab::ROW_BLOCKED, "ads.example.org", 0, 0, "" },
        { 4, cookies_tab::ROW_CHANNEL, "sport.example.org", 2, 0, "" } };
    browser.cookies_tab.cookies_rows = std::move(rows);
    browser.pointer_moved(0, 600, 765);
    draw(painter, browser);
    EXPECT_EQ(draw_cpu::testing::compare_with_reference(painter, "console_cookies_confirming"), "");
}

// The longest notice the cookies tab is given (the core cleans it to 320
// bytes) is cut with "…" to end 12 px before the summary: drawn with and
// without it, the pixels it changes and the summary's share none, and
// stay that far apart.
TEST(ConsolePictures, TheLongestCookieNoticeLeavesTheSummaryAlone)
{
    namespace cookies_tab = interface_core::browser::cookies_tab;
    std::string notice
        = "The kept cookies of https://h.example could not be deleted: no secret store: Message "
          "recipient disconnected from message bus without replying";
    while (notice.size() < 320)
        notice += " WWW";
    notice.resize(320);
    // The tab's top line: the body's top at 678, the summary right-aligned
    // at 1264 in a band 28 high, the search field's end at 338.
    constexpr int TOP = 678;
    constexpr int NOTICE_LEFT = 346;
    constexpr int SUMMARY_RIGHT = 1264;
    const auto tab_with = [](std::string text) {
        Browser browser = Browser::create(true, 0);
        browser.open_console_cookies();
        cookies_tab::Rows rows;
        rows.notice = std::move(text);
        browser.cookies_tab.cookies_rows = std::move(rows);
        return browser;
    };
    Painter with;
    Browser noticed = tab_with(notice);
    draw(with, noticed);
    Painter without;
    Browser plain = tab_with("");
    draw(without, plain);

    const std::uint32_t ground = pixel(without, NOTICE_LEFT, TOP + 1);
    int notice_end = -1;
    int summary_start = SUMMARY_RIGHT;
    int shared = 0;
    for (int y = TOP; y < TOP + 28; ++y)
        for (int x = NOTICE_LEFT; x < SUMMARY_RIGHT; ++x) {
            const bool summary = pixel(without, x, y) != ground;
            const bool noticed_here = pixel(with, x, y) != pixel(without, x, y);
            if (summary) summary_start = std::min(summary_start, x);
            if (noticed_here) notice_end = std::max(notice_end, x);
            if (summary && noticed_here) ++shared;
        }
    EXPECT_EQ(shared, 0);
    ASSERT_GT(notice_end, NOTICE_LEFT) << "no notice drawn";
    ASSERT_LT(summary_start, SUMMARY_RIGHT) << "no summary drawn";
    EXPECT_GE(summary_start - notice_end, 12)
        << "the notice ends at " << notice_end << ", the summary begins at " << summary_start;
}

} // namespace

} // namespace panels_pictures_test
