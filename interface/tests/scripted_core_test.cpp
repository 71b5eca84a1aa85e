// brimtal-interface on a private X server driven by a scripted core: it
// sends framed messages, reads what comes back, takes screenshots once the
// first frame is announced and types with xdotool. The screenshots are kept
// beside the test output.
#include "brimtal_base/testing/testdata.hpp"
#include "draw_cpu/testing/teefax_pages.hpp"
#include "scripted_core.hpp"

namespace brimtal_interface::testing {
namespace scripted_core_test {
namespace {

TEST_F(ScriptedCore, TheBrowserWindowOnTheScreen)
{
    const auto child = start();
    const std::string png = output_path("interface_browser_window.png");
    const auto screen = screenshot(*server, png, SCREEN_WIDTH);
    ASSERT_TRUE(screen);
    // The window sits at the screen's top left: window and screen coordinates agree.
    EXPECT_EQ(screen->at(4, 300), 0x121214U) << png;
    EXPECT_EQ(screen->at(192, 70), 0x000000U) << png;
    EXPECT_EQ(screen->at(700, 52), 0xF4F4F4U) << png;
    EXPECT_EQ(screen->at(192, 97), 0x3A3C42U) << png;
    EXPECT_NE(screen->at(1500, 950), screen->at(700, 52)); // outside the window

    child->send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child->wait_exit(), 0);
    const std::string err = child->error_text();
    // A time is printed in the unit that suits it. std::regex reads bytes,
    // so the two-byte "µ" is an alternative of its own, never a member of a set.
    const std::string time = "[0-9.]+(?:µs|ms|ns|s)";
    EXPECT_TRUE(std::regex_search(err,
        std::regex("brimtal-interface: frame at [0-9]+ ms: drawn " + time + ", rendered " + time + ", presented "
            + time + ", 1440x900, damage 1 boxes, 1296000 pixels, age 0\n")))
        << err;
    // The system's requests to paint the new window (shown, exposed) are
    // met by its first frame: the window is drawn whole once.
    const std::regex whole("damage 1 boxes, 1296000 pixels");
    EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), whole), std::sregex_iterator()), 1)
        << err;
}

TEST_F(ScriptedCore, KeysAndWindowRequestsThroughTheXServer)
{
    const auto child = start();
    const std::string window = window_id();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(server->xdotool({ "windowfocus", "--sync", window }));
    until(*child, ToCore { ToCore::Focus { true } });

    ASSERT_TRUE(keys(window, { "ctrl+t" }));
    until(*child, ToCore { ToCore::NewTab {} });
    ASSERT_TRUE(keys(window, { "ctrl+shift+w" }));
    until(*child, ToCore { ToCore::CloseWindow {} });
    ASSERT_TRUE(server->request_close(std::stoul(window)));
    until(*child, ToCore { ToCore::CloseWindow {} });

    // One character typed into the address field repaints a small part of the window.
    ASSERT_TRUE(keys(window, { "ctrl+l" }));
    std::size_t from = child->error_until("\x01", 0, std::chrono::milliseconds(500)).size();
    ASSERT_TRUE(keys(window, { "x" }));
    const auto typed = last_damage(child->error_until("pixels", from), from);
    ASSERT_TRUE(typed);
    EXPECT_LT(typed->second, 1440U * 900U / 10)
        << child->error_until("\x01", 0, std::chrono::milliseconds(1)).substr(from);
    ASSERT_TRUE(keys(window, { "BackSpace", "Escape", "Escape" }));

    // Full screen, of the page on the wall: no geometry while it lasts; a
    // resize after it reports one.
    child->send(channel_of(1, { { 0x100, "Index" } }));
    const std::vector<std::uint8_t> dots(protocol::frame::DOTS, 0);
    child->send(ToInterface { ToInterface::PageImage { { 1, 0x100 }, 1, encoded(dots) } });
    // F11 zooms the page the wall shows, so it waits for the wall to show it.
    until(*child, ToCore { ToCore::Visible { { PageKey { 1, 0x100 } } } });
    ASSERT_TRUE(keys(window, { "F11", "ctrl+t" }));
    for (const auto& m : until(*child, ToCore { ToCore::NewTab {} }))
        EXPECT_FALSE(std::holds_alternative<ToCore::Geometry>(m.value));
    ASSERT_TRUE(server->xdotool({ "windowsize", "--sync", window, "1300", "850" }));
    ASSERT_TRUE(keys(window, { "ctrl+t" }));
    for (const auto& m : until(*child, ToCore { ToCore::NewTab {} }))
        EXPECT_FALSE(std::holds_alternative<ToCore::Geometry>(m.value));
    // Leaving full screen may report the size the window returns to; a
    // resize after it is reported. Keys are taken in order, so the tab
    // request shows that F11 was.
    ASSERT_TRUE(keys(window, { "F11", "ctrl+t" }));
    until(*child, ToCore { ToCore::NewTab {} });
    ASSERT_TRUE(server->xdotool({ "windowsize", window, "1200", "800" }));
    until(*child, ToCore { ToCore::Geometry { { 0, 0, 1200, 800, false } } });
    ASSERT_TRUE(keys(window, { "ctrl+t" }));
    for (const auto& m : until(*child, ToCore { ToCore::NewTab {} }))
        EXPECT_FALSE(std::holds_alternative<ToCore::Geometry>(m.value));

    child->send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child->wait_exit(), 0);
}

// The bounding box of the pixels of one colour, in screen coordinates.
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0; // exclusive
    int y1 = 0;
    std::size_t count = 0;
};

Box box_of(const Screen& screen, std::uint32_t colour, int width, int height)
{
    Box box { width, height, 0, 0, 0 };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (screen.at(x, y) == colour) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
                ++box.count;
            }
    return box;
}

TEST_F(ScriptedCore, AOneColourPageFillsItsTileAndARowChangeRepaintsItsBand)
{
    const auto child = start();
    const PageKey key { 1, 0x100 };
    child->send(channel_of(1, { { 0x100, "Index" } }));
    const std::vector<protocol::frame::Rgb> palette { { 255, 0, 0 }, { 255, 255, 255 } };
    const std::vector<std::uint8_t> red(protocol::frame::DOTS, 0);
    child->send(ToInterface { ToInterface::PageImage { key, 1, encoded(red, std::nullopt, palette) } });

    const std::string png = output_path("interface_red_page.png");
    std::optional<Screen> screen;
    Box tile;
    for (int attempt = 0; attempt < 100 && tile.count < 1000; ++attempt) {
        usleep(100'000);
        screen = screenshot(*server, png, SCREEN_WIDTH);
        ASSERT_TRUE(screen);
        tile = box_of(*screen, 0xFF0000, 1440, 900);
    }
    ASSERT_GE(tile.count, 1000U) << "no red tile on the screen: " << png;
    // Pure red inside the tile, away from its scaled edges.
    const int w = tile.x1 - tile.x0;
    const int h = tile.y1 - tile.y0;
    for (int y = tile.y0 + 2; y < tile.y1 - 2; y += 3)
        for (int x = tile.x0 + 2; x < tile.x1 - 2; x += 3)
            ASSERT_EQ(screen->at(x, y), 0xFF0000U) << x << ", " << y << " in " << png;

    // Row 5 of the text (page pixels 100 to 119) turns white: only its band is repainted.
    // The page's arrival settles: its frames are drawn and the trace falls
    // silent. Everything the trace said so far.
    const std::size_t from = child->error_settled("pixels", 0, std::chrono::milliseconds(300)).size();
    std::vector<std::uint8_t> changed = red;
    std::fill(changed.begin() + 100 * 480, changed.begin() + 120 * 480, std::uint8_t { 1 });
    child->send(ToInterface {
        ToInterface::PageImage { key, 2, encoded(changed, protocol::frame::Held { 1, red }, palette) } });
    const std::string& trace = child->error_until("pixels", from);
    const auto damage = last_damage(trace, from);
    ASSERT_TRUE(damage) << trace.substr(from);
    const double band = h * 20.0 / 500.0;
    EXPECT_GE(damage->second, static_cast<std::size_t>(w * band * 0.9)) << trace.substr(from);
    EXPECT_LE(damage->second, static_cast<std::size_t>((w + 4) * (band + 4))) << trace.substr(from);

    child->send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child->wait_exit(), 0);
}

TEST_F(ScriptedCore, TheOverviewStripStartsHiddenAndCtrlShiftETogglesIt)
{
    const auto child = start();
    const std::string window = window_id();
    ASSERT_FALSE(window.empty());
    // The pointer away from the window, so nothing is hovered.
    ASSERT_TRUE(server->xdotool({ "mousemove", "1550", "980" }));
    ASSERT_TRUE(server->xdotool({ "windowfocus", "--sync", window }));
    until(*child, ToCore { ToCore::Focus { true } });
    child->send(channel_of(1, { { 0x100, "Index" }, { 0x101, "News" }, { 0x201, "Sport" } }));

    // Hidden at start: the columns reach the window's bottom, with magazine
    // rows 60 high from y 152, 66 apart.
    const std::string hidden_png = output_path("interface_overview_hidden.png");
    auto screen = showing(hidden_png, 28, 250, 0x22E822);
    ASSERT_TRUE(screen) << hidden_png;
    EXPECT_EQ(screen->at(15, 180), 0xFF2222U) << hidden_png; // the selected magazine's frame
    EXPECT_EQ(screen->at(20, 180), 0x0C0C10U) << hidden_png;
    EXPECT_EQ(screen->at(28, 250), 0x22E822U) << hidden_png; // magazine 2's stripe
    EXPECT_NE(screen->at(1396, 726), 0x0C0C10U) << hidden_png;
    EXPECT_NE(screen->at(65, 871), 0x1C1D21U) << hidden_png;
    const auto hidden_bottom = screen->at(700, 880);

    // Ctrl+Shift+E shows the strip at y 716, its grid below the header.
    ASSERT_TRUE(keys(window, { "ctrl+shift+e" }));
    const std::string shown_png = output_path("interface_overview_shown.png");
    screen = showing(shown_png, 1396, 726, 0x0C0C10);
    ASSERT_TRUE(screen) << shown_png;
    EXPECT_EQ(screen->at(1396, 726), 0x0C0C10U) << shown_png; // the collapse button
    EXPECT_EQ(screen->at(65, 871), 0x1C1D21U) << shown_png; // an empty magazine 8 cell
    EXPECT_EQ(screen->at(700, 716), 0x3A3C42U) << shown_png; // the strip's top edge
    EXPECT_EQ(screen->at(700, 712), 0x121214U) << shown_png; // the gap above it

    // Pressed again, it hides.
    ASSERT_TRUE(keys(window, { "ctrl+shift+e" }));
    const std::string again_png = output_path("interface_overview_hidden_again.png");
    screen = showing(again_png, 700, 880, hidden_bottom.value_or(0));
    ASSERT_TRUE(screen) << again_png;
    EXPECT_EQ(screen->at(700, 880), hidden_bottom) << again_png;
    EXPECT_NE(screen->at(1396, 726), 0x0C0C10U) << again_png;

    child->send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child->wait_exit(), 0);
}

// How long the frame trace stays silent once a window has drawn what it was sent.
constexpr std::chrono::milliseconds SETTLED { 300 };

// The divider between the page list and the page, dragged: the list keeps
// the width it was let go at. Its right edge is framed in the magazine's
// colour: at 488 at start, grabbed 2 pixels right of it.
TEST_F(ScriptedCore, TheDividerKeepsTheWidthItWasLeftAt)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    child->send(channel_of(1, { { 0x100, "Index" }, { 0x101, "News" } }));
    const std::string before_png = output_path("interface_divider_before.png");
    auto screen = showing(before_png, 487, 500, 0xFF2222);
    ASSERT_TRUE(screen) << before_png;
    EXPECT_EQ(screen->at(487, 500), 0xFF2222U) << before_png;

    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "490", "500", "mousedown", "1" }));
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "600", "500", "mousemove", "--sync", "700", "500" }));
    ASSERT_TRUE(server->xdotool({ "mouseup", "1", "mousemove", "--sync", "1590", "990" }));
    const std::string after_png = output_path("interface_divider_after.png");
    screen = showing(after_png, 697, 500, 0xFF2222);
    ASSERT_TRUE(screen) << after_png;
    EXPECT_EQ(screen->at(697, 500), 0xFF2222U) << after_png; // the edge, 210 further right
    EXPECT_EQ(screen->at(600, 500), 0x000000U) << after_png; // inside the wider list
    EXPECT_NE(screen->at(487, 500), 0xFF2222U) << after_png;

    // A later frame keeps it: the list's rows hovered and left again, and
    // the window's frames for that drawn.
    const std::size_t hovered = child->error_until("\x01", 0, std::chrono::milliseconds(1)).size();
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "400", "240", "mousemove", "--sync", "1590", "990" }));
    EXPECT_NE(child->error_settled("pixels", hovered, SETTLED).find("pixels", hovered), std::string::npos)
        << "no frame drawn for the hover";
    const std::string later_png = output_path("interface_divider_later.png");
    screen = screenshot(*server, later_png, SCREEN_WIDTH);
    ASSERT_TRUE(screen) << later_png;
    EXPECT_EQ(screen->at(697, 500), 0xFF2222U) << later_png;

    child->send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child->wait_exit(), 0);
}

// A real page file rendered by the decoder: its palette, screen colour and dots.
struct RealPage {
    std::vector<protocol::frame::Rgb> palette;
    std::uint8_t screen = 0;
    std::vector<std::uint8_t> raster;
};

std::optional<RealPage> render_tti(const std::string& name, std::uint16_t page)
{
    decoder::engine::Engine engine
        = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    draw_cpu::testing::acquire_tti(engine.acquisition, draw_cpu::testing::TEEFAX_PAGES + name);
    auto rendered = engine.render_over(page, 0, std::nullopt, {});
    if (!rendered) return std::nullopt;
    RealPage out;
    for (const auto& c : rendered->palette)
        out.palette.push_back({ c.red, c.green, c.blue });
    out.screen = rendered->screen_colour;
    out.raster = std::move(rendered->raster);
    return out;
}

TEST_F(ScriptedCore, RealPagesAsAViewerShowsThem)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const auto index = render_tti("P100-Index.tti", 0x100);
    const auto news = render_tti("P101-New.tti", 0x101);
    ASSERT_TRUE(index && news);

    const auto child = start();
    // The trace of the first frame read, so that the pages' frames are told from it.
    std::size_t from = child->error_settled("pixels", 0, SETTLED).size();
    child->send(channel_of(7, { { 0x100, "Index" }, { 0x101, "New" } }));
    child->send(ToInterface { ToInterface::PageImage {
        { 7, 0x100 }, 1, encoded(index->raster, std::nullopt, index->palette, index->screen) } });
    child->send(ToInterface { ToInterface::PageImage {
        { 7, 0x101 }, 1, encoded(news->raster, std::nullopt, news->palette, news->screen) } });
    // Shot once the window has drawn both pages and settled.
    from = child->error_settled("pixels", from, SETTLED).size();
    const std::string wall = output_path("interface_teefax_wall.png");
    ASSERT_TRUE(screenshot(*server, wall, SCREEN_WIDTH)) << wall;

    // Page 100 shown large.
    child->send(ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 7, 0x100 } } } } });
    from = child->error_settled("pixels", from, SETTLED).size();
    const std::string large = output_path("interface_teefax_page.png");
    const auto screen = screenshot(*server, large, SCREEN_WIDTH);
    ASSERT_TRUE(screen) << large;

    child->send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child->wait_exit(), 0);
}

} // namespace

} // namespace scripted_core_test
} // namespace brimtal_interface::testing
