// The wall drawn through the painter with real pages: a grid of thumbnails
// at 1440 x 900 and the zoomed page view with its link underlines and
// input trace (wall_grid.png, wall_page_view.png in the test's build
// folder, for a person to look at).
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "draw_cpu/painter.hpp"
#include "draw_cpu/testing/teefax_pages.hpp"
#include "frame_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/bank.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/page_view.hpp"
#include "interface_core/wall/draw.hpp"

#include <gtest/gtest.h>

namespace wall_pictures_test {

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
using interface_core::canvas::PageKey;
using interface_core::geometry::Rect;
using interface_core::theme::rgb;

constexpr std::uint64_t NOW = 50'000;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)];
}

class WallPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/");
        auto held = draw_cpu::testing::load_teefax(painter, 3, 20);
        ASSERT_TRUE(held && held->pages.size() >= 12)
            << "fewer than 12 pages rendered from " << draw_cpu::testing::TEEFAX_PAGES << "P1*.tti";
        browser.set_channel(std::move(held->channel));
        pages = std::move(held->pages);
    }

    Painter painter;
    Browser browser = Browser::create(true, 0);
    std::vector<std::uint16_t> pages;
};

TEST_F(WallPictures, AGridOfThumbnailsReadsAsTeletextPages)
{
    browser.updates.push_back({ 1, NOW - 1000 }); // page 101 updated a second ago
    const auto entries
        = interface_core::browser::draw::bank_entries(browser.channel, browser.updates, 0, 100);
    browser.wall_map.wall.width = 200;
    browser.wall_map.wall.width_tween
        = interface_core::tween::Tween::resting(interface_core::tween::EASE_OUT, 160, 200);
    const Rect area { 8, 106, 1432, 892 };
    painter.begin(1440, 900, 1.0);
    painter.fill({ 0, 0, 1440, 900 }, 0, rgb(0x121214));
    interface_core::wall::draw::draw_wall(
        browser.wall_map.wall, painter, area, entries.list(), PageKey { 3, 0x100 }, NOW);
    painter.render();
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "wall_grid").empty());

    ASSERT_GE(browser.wall_map.wall.drawn.size(), 12U);
    // Each thumbnail shows its page's picture: the first page's header row
    // holds the same colours the picture has at that place, not the fallback.
    const Rect tile = browser.wall_map.wall.drawn[0].rect;
    int page_pixels = 0;
    for (int y = static_cast<int>(tile.y0) + 2; y < static_cast<int>(tile.y1) - 2; ++y)
        for (int x = static_cast<int>(tile.x0) + 6; x < static_cast<int>(tile.x1) - 6; ++x)
            if (pixel(painter, x, y) != 0x121214 && pixel(painter, x, y) != 0x000000) ++page_pixels;
    EXPECT_GT(page_pixels, 1000);
    // The shown page's white border and the updated page's orange glow.
    EXPECT_EQ(pixel(painter, static_cast<int>(tile.x0) - 2, static_cast<int>(tile.y0) + 20), 0xFFFFFFU);
    const Rect updated = browser.wall_map.wall.drawn[1].rect;
    const std::uint32_t glow
        = pixel(painter, static_cast<int>(updated.x0) - 1, static_cast<int>(updated.y0) + 20);
    EXPECT_GT((glow >> 16) & 0xFF, 0x80U);
}

TEST_F(WallPictures, TheZoomedPageViewWithLinksAndTrace)
{
    const std::uint16_t shown = pages[0];
    browser.wall_map.wall.zoom(3, shown, 0);
    browser.wall_map.wall.zoom_tween
        = interface_core::tween::Tween::resting(interface_core::tween::EASE, 300, 1.0F);
    browser.frame_version(3, shown, 1);
    interface_core::links::PageLinks links;
    links.version = 1;
    links.runs = { { 0, 0, 1, 4, 2, 12 }, { 1, 1, 1, 10, 20, 8 } };
    browser.set_links(3, shown, links);
    browser.link_hover = 1;
    browser.input_trace = interface_core::browser::InputTrace { "key Enter", 3, 41 };
    const auto entries
        = interface_core::browser::draw::bank_entries(browser.channel, browser.updates, 0, 100);
    const Rect area { 396, 106, 1432, 892 };
    painter.begin(1440, 900, 1.0);
    painter.fill({ 0, 0, 1440, 900 }, 0, rgb(0x121214));
    interface_core::wall::draw::draw_wall(
        browser.wall_map.wall, painter, area, entries.list(), PageKey { 3, shown }, NOW);
    interface_core::browser::draw::draw_link_overlay(browser, painter);
    interface_core::browser::draw::draw_input_trace(browser, painter);
    painter.render();
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "wall_page_view").empty());

    ASSERT_TRUE(browser.wall_map.wall.page_area);
    const Rect page = browser.wall_map.wall.page_area->rect;
    const double ch = (page.y1 - page.y0) / 25;
    const double cw = (page.x1 - page.x0) / 40;
    // The first link's underline in link blue at the bottom of row 4 (its
    // edges fall between device pixels, so one pixel row is nearly pure).
    const int ux = static_cast<int>(page.x0 + 5 * cw);
    const int bottom = static_cast<int>(page.y0 + 5 * ch);
    bool underlined = false;
    for (int y = bottom - 3; y <= bottom + 1; ++y) {
        const std::uint32_t p = pixel(painter, ux, y);
        underlined |= (p & 0xFF) > 0xF0 && ((p >> 16) & 0xFF) < 0x70 && ((p >> 8) & 0xFF) > 0x70;
    }
    EXPECT_TRUE(underlined);
    // The trace band over the top row: black with yellow text somewhere on it.
    bool yellow = false;
    for (int x = static_cast<int>(page.x0); x < static_cast<int>(page.x1); ++x)
        yellow |= pixel(painter, x, static_cast<int>(page.y0 + ch / 2)) == 0xFF8C1AU;
    EXPECT_TRUE(yellow);
}

TEST_F(WallPictures, TheWholeWindowWindowedAndFullScreen)
{
    browser.tab_strip.tabs = { { 0, 3, 0, "Teefax", "teefax" }, { 2, 9, 0, "Ceefax", "ceefax" } };
    browser.strip.address = "teefax";
    browser.bookmarks_bar.bar_shown = true;
    browser.updates.push_back({ 3, NOW - 1500 });
    browser.select_slot(0);
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, NOW, 1440, 900);
    painter.render();
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "window_wall").empty());
    EXPECT_GE(browser.wall_map.wall.drawn.size(), 4U); // two rows of two at the starting width
    EXPECT_EQ(pixel(painter, 4, 500), 0x121214U); // the window's background

    // The same page zoomed in the page area.
    browser.wall_map.wall.zoom(3, pages[2], NOW);
    const std::uint64_t settled = NOW + 1000;
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, settled, 1440, 900);
    painter.render();
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "window_page_view").empty());
    ASSERT_TRUE(browser.wall_map.wall.page_area);
    EXPECT_EQ(browser.wall_map.wall.page_area->key, (PageKey { 3, pages[2] }));

    // Full screen at twice the scale.
    ASSERT_TRUE(browser.toggle_full_screen(settled));
    painter.begin(2880, 1800, 2.0);
    interface_core::browser::draw::draw_browser(browser, painter, settled + 100, 1440, 900);
    painter.render();
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "window_full_screen").empty());
    EXPECT_NE(browser.screen.full_screen, interface_core::browser::WINDOWED);
    EXPECT_EQ(browser.content, (Rect { 0, 0, 1440, 900 }));
}

TEST_F(WallPictures, AWarmWindowFrameAllocatesNothing)
{
    // Titles that fit are drawn as they are; a title that must be cut goes
    // through the eliding helper, which makes its cut text.
    browser.tab_strip.tabs = { { 0, 3, 0, "Teefax", "teefax" } };
    browser.wall_map.wall.width = 120;
    browser.wall_map.wall.width_tween
        = interface_core::tween::Tween::resting(interface_core::tween::EASE_OUT, 160, 120);
    const auto frame = [&] {
        painter.begin(1440, 900, 1.0);
        interface_core::browser::draw::draw_browser(browser, painter, NOW, 1440, 900);
        browser.outputs.clear();
        return painter.render();
    };
    frame();
    frame();
    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto damage = frame();
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_TRUE(damage.empty());
    EXPECT_GE(browser.wall_map.wall.drawn.size(), 12U);
}

} // namespace

} // namespace wall_pictures_test
