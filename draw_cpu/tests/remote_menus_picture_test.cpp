// The remote control, the phone keyboard card and the main menu drawn by the
// painter in a whole 1,440 x 900 window without bookmarks bar, checked at a
// few pixels. The pictures are written to the test's build folder for a
// person to look at.
#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/frame_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
using interface_core::browser::PhoneState;
namespace remote = interface_core::browser::remote;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

void draw(Painter& painter, Browser& browser, std::uint64_t now)
{
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, now, 1440, 900);
    browser.outputs.clear();
    painter.render();
}

TEST(RemoteMenusPicture, DockedRemoteAndPhoneCard)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.bar_shown = false;
    browser.toggle_remote(1000);
    std::string code(1, static_cast<char>(21));
    for (int i = 0; i < 56; ++i)
        code.push_back(static_cast<char>(i * 37 % 251));
    browser.phone = PhoneState { 4, code, "1234", 2 };
    browser.phone_panel_open = true;
    draw(painter, browser, 1300);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "remote_phone").empty());
    EXPECT_EQ(pixel(painter, 1213, 454), 0xFF2222U); // the red key's frame
    EXPECT_EQ(pixel(painter, 1235, 454), 0x0C0C10U); // no red link: dark inside
    EXPECT_EQ(pixel(painter, 1188, 475), 0x0C0C10U); // the handle
    const auto card = browser.overlays.phone_close;
    EXPECT_EQ(card.x1, browser.wall.area.x0 + (browser.wall.area.x1 - browser.wall.area.x0) / 2 + 230 - 20);
}

TEST(RemoteMenusPicture, PhoneCardPreparingAndMainMenu)
{
    Painter painter;
    Browser browser = Browser::create(true, 0);
    browser.bar_shown = false;
    browser.phone_panel_open = true;
    draw(painter, browser, 1000);
    // The card (734, 219, 1194, 779) centred on the page area of a window
    // without remote, the pages overview strip hidden.
    EXPECT_EQ(browser.overlays.phone_close, (interface_core::geometry::Rect { 1142, 239, 1174, 271 }));
    EXPECT_EQ(pixel(painter, 734, 500), 0x3A3C42U);
    EXPECT_EQ(pixel(painter, 820, 300), 0x0C0C10U);
    browser.phone_panel_open = false;

    browser.menu_open = true;
    browser.pointer = interface_core::geometry::Point { 1300, 170 };
    draw(painter, browser, 1100);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "main_menu").empty());
    EXPECT_EQ(pixel(painter, 1140, 160), 0x1A3CFFU);
    EXPECT_EQ(pixel(painter, 1140, 110), 0x000000U);
}

} // namespace
