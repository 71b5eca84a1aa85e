// Renders the chrome of a 1,440-wide window through the painter into PNG
// files in the test's build folder (chrome.png, chrome_busy.png) for a
// person to look at, and checks a few pixels against the colours drawn.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/frame_png.hpp"
#include "interface_core/testing/chrome_scene.hpp"

#include <gtest/gtest.h>

namespace chrome_picture_test {

namespace {

using interface_core::browser::Browser;
namespace draw = interface_core::browser::draw;

constexpr std::uint16_t WIDTH = 1440;
constexpr std::uint16_t HEIGHT = 260;

std::uint32_t pixel(const draw_cpu::Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

void render(draw_cpu::Painter& painter, Browser& window)
{
    painter.begin(WIDTH, HEIGHT, 1.0);
    painter.fill({ 0, 0, WIDTH, HEIGHT }, 0, interface_core::theme::rgb(0x121214));
    interface_core::testing::draw_chrome(window, painter, WIDTH, HEIGHT);
    painter.render();
}

TEST(ChromePicture, PlainChrome)
{
    draw_cpu::Painter painter;
    Browser window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    render(painter, window);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "chrome").empty());
    EXPECT_EQ(pixel(painter, 2, 20), 0x000000U);     // the strip band
    EXPECT_EQ(pixel(painter, 30, 40), 0x2244FFU);    // tab 0's ground
    EXPECT_EQ(pixel(painter, 500, 45), 0xFFFFFFU);   // the active tab's frame below the strip
    EXPECT_EQ(pixel(painter, 10, 97), 0x3A3C42U);    // the toolbar's bottom line
    EXPECT_EQ(pixel(painter, 205, 55), 0xF4F4F4U);   // the address field
    EXPECT_EQ(pixel(painter, 9, 50), 0x1A3CFFU);     // Back's frame: back is possible
    EXPECT_EQ(pixel(painter, 53, 50), 0x3A3C42U);    // Forward's frame: it is not
    EXPECT_EQ(pixel(painter, 10, 110), 0x0C0C10U);   // the first bar item
    EXPECT_EQ(pixel(painter, 5, 131), 0x3A3C42U);    // the bar's bottom line
    ASSERT_TRUE(window.tab_strip.overflow);
    EXPECT_EQ(window.regions.all_tabs_button.y0, 9);
}

TEST(ChromePicture, BusyChrome)
{
    draw_cpu::Painter painter;
    Browser window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    window.own_window_buttons = true;
    window.tab_strip.all_tabs_open = true;
    window.bookmarks_bar.bar_folder = 2;
    window.bookmarks_bar.bar_folder_rows = std::vector<interface_core::browser::BarRow> {
        { 11, false, "Ceefax 302: football", {}, {} }, { 12, true, "Older", {}, {} },
        { 13, false, "Ceefax 340: tennis", {}, {} } };
    window.set_prompt(interface_core::browser::Prompt { 1, "https://example.org/a/long/way", 0, 2, false }, 0);
    window.prompt_choice = 0;
    render(painter, window);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "chrome_busy").empty());
    EXPECT_EQ(pixel(painter, WIDTH - 20, 10), 0xFF2222U); // the close button
    EXPECT_EQ(pixel(painter, 2, 60), 0x2A2D35U);          // the list of all tabs over the toolbar
    const auto list = window.regions.all_tabs_list;
    EXPECT_EQ(list.y0, 43);
    EXPECT_EQ(pixel(painter, 2, static_cast<int>(list.y1) - 1), 0x1A3CFFU);
}

} // namespace

namespace {

TEST(ChromePicture, PromptAndTypingBanner)
{
    draw_cpu::Painter painter;
    Browser window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    window.set_prompt(interface_core::browser::Prompt { 1, "https://example.org/a/long/way", 0, 2, false }, 0);
    window.prompt_choice = 1;
    render(painter, window);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "chrome_prompt").empty());
    const auto cancel = window.overlays.prompt_refuse;
    EXPECT_EQ(pixel(painter, static_cast<int>(cancel.x0), 60), 0x3D8BFFU); // the focused Cancel's frame

    window.set_prompt(std::nullopt, 0);
    window.set_phone(interface_core::browser::PhoneState { 2, 0, std::nullopt, std::nullopt });
    interface_core::browser::TypingState typing;
    typing.page = { 3, 0x100 };
    typing.active = true;
    typing.echo_ms = 38;
    typing.secure = false;
    window.set_typing(typing, 0);
    render(painter, window);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "chrome_typing").empty());
    const auto finish = window.overlays.phone_bar_finish;
    EXPECT_EQ(pixel(painter, static_cast<int>(finish.x0) + 2, 80), 0x000000U);
    EXPECT_EQ(pixel(painter, static_cast<int>(finish.x0) - 20, 58), 0xFFBF40U); // the phone pill
}

} // namespace

namespace {

// A redraw of an unchanged chrome with warm text layouts allocates nothing:
// the hit lists keep their storage and the labels come from the cache.
TEST(ChromePicture, RecordingAWarmChromeAllocatesNothing)
{
    draw_cpu::Painter painter;
    Browser window = interface_core::testing::chrome_window(WIDTH, HEIGHT);
    render(painter, window);
    render(painter, window);
    const std::size_t before = brimtal_base::testing::allocation_count();
    painter.begin(WIDTH, HEIGHT, 1.0);
    interface_core::testing::draw_chrome(window, painter, WIDTH, HEIGHT);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace chrome_picture_test
