// The magazine column, page lists, certificate screen, pages overview strip
// and sub-page navigator drawn by the painter in a whole 1,440 x 900 window
// at fixed times: compared with reference pictures (draw_cpu/tests/pictures),
// checked at a few pixels, and over the real pages of the Teefax mirror.
// Every picture is also written to the test's build folder.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "draw_cpu/painter.hpp"
#include "draw_cpu/testing/teefax_pages.hpp"
#include "draw_cpu/testing/window_scene.hpp"
#include "draw_cpu/tests/frame_png.hpp"
#include "draw_cpu/tests/golden_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace lists_pictures_test {

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
using interface_core::browser::PageControls;
using interface_core::canvas::PageKey;
using interface_core::geometry::Rect;

constexpr std::uint64_t NOW = 100'000;
constexpr std::uint32_t CHANNEL = 3;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

void draw(Painter& painter, Browser& browser, std::uint64_t now = NOW)
{
    painter.begin(1440, 900, 1.0);
    interface_core::browser::draw::draw_browser(browser, painter, now, 1440, 900);
    browser.outputs.clear();
    painter.render();
}

// A channel of made-up pages in every magazine but the last, with names
// for some magazines, a few updates and arrivals, and sub-pages on 102.
Browser made_up_channel()
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = CHANNEL;
    channel.address = "https://teletext.example.org/channel";
    channel.magazines = { "News", "Sport", "", "Weather and travel", "", "Listings", "Games", "" };
    const char* const titles[] = { "Headlines", "Around the country", "Business and the markets today",
        "Science", "Politics", "World", "Entertainment", "Technology", "Health", "Education" };
    for (std::size_t m = 0; m < 7; ++m)
        for (std::size_t i = 0; i < 12 + 5 * m; ++i) {
            const std::size_t slot = 100 * m + (i * 7) % 100;
            channel.slots[slot] = { titles[(slot / 3) % 10], static_cast<std::uint8_t>(i % 4 == 3 ? 1 : 2) };
        }
    browser.set_channel(std::move(channel));
    browser.tab_strip.tabs = { { 0, CHANNEL, 0, "Example", "teletext.example.org" } };
    browser.strip.address = "https://teletext.example.org/channel";
    browser.set_subpages(CHANNEL, 0x107, { { 1, "Morning" }, { 2, "Afternoon" }, { 3, "Evening" }, { 4, "Night" } });
    browser.page_updated(CHANNEL, 0x114, NOW - 1500);
    browser.page_updated(CHANNEL, 0x107, NOW - 20'000);
    browser.page_updated(CHANNEL, 0x235, NOW - 600);
    browser.page_updated(CHANNEL, 0x342, NOW - 300);
    browser.arrivals = { { 470, NOW - 450 }, { 512, NOW - 150 } };
    return browser;
}

TEST(ListsPictures, TheColumnsAndTheSubpageList)
{
    Painter painter;
    Browser browser = made_up_channel();
    browser.select_slot(7);
    browser.page_list.list_hover.magazine = 3;
    browser.page_controls.controls = PageControls { 0x107, 4, 1 };
    draw(painter, browser);
    const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, "lists_columns");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    // The selected magazine's frame, inside it, magazine 2's stripe.
    EXPECT_EQ(pixel(painter, 15, 180), 0xFF2222U);
    EXPECT_EQ(pixel(painter, 20, 180), 0x0C0C10U);
    EXPECT_EQ(pixel(painter, 28, 250), 0x22E822U);
    EXPECT_EQ(pixel(painter, 300, 120), 0xFF2222U); // the page list's header band
    ASSERT_FALSE(browser.regions.subpage_rows.empty());
    const Rect in_view = browser.regions.subpage_rows[1].rect;
    EXPECT_EQ(pixel(painter, 280, static_cast<int>(in_view.y0) + 4), 0x1A3CFFU);
}

TEST(ListsPictures, TheCertificateCardWithoutGoBack)
{
    Painter painter;
    Browser browser = made_up_channel();
    browser.strip.certificate_problem = interface_types::states::CertificateProblem::Expired;
    draw(painter, browser);
    const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, "lists_certificate");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    const Rect retry = browser.overlays.certificate_retry;
    EXPECT_EQ(browser.overlays.certificate_back, Rect {});
    EXPECT_EQ(browser.overlays.certificate_close.x0 - retry.x0, 144);
    EXPECT_EQ(pixel(painter, static_cast<int>(retry.x0) + 1, static_cast<int>(retry.y0) + 10), 0x3A3C42U);
    EXPECT_EQ(pixel(painter, 500, 400), 0x000000U); // the page area under the card's screen
}

TEST(ListsPictures, TheStripWithOutlinesDiscsAndAPreview)
{
    Painter painter;
    Browser browser = made_up_channel();
    browser.wall_map.wall_open = true;
    browser.select_slot(14);
    (void)painter.set_page({ CHANNEL, 0x235 }, draw_cpu::testing::scene_palette(), 0, draw_cpu::testing::scene_page(4));
    browser.wall_map.map_hover = 135;
    draw(painter, browser);
    const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, "lists_strip");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    EXPECT_EQ(browser.regions.map_grid, (Rect { 60, 756, 1420, 880 }));
    EXPECT_EQ(pixel(painter, 1396, 726), 0x0C0C10U);                  // the collapse button
    EXPECT_EQ(pixel(painter, 65, 871), 0x1C1D21U);                    // an empty magazine 8 cell
    EXPECT_EQ(pixel(painter, 76, 760), 0x1C1D21U);                    // page 101 is not listed
    EXPECT_EQ(pixel(painter, 1017, 762), 0xFF2222U);                  // page 170 is loaded
}

TEST(ListsPictures, TheSubpageNavigatorOverTheZoomedPage)
{
    Painter painter;
    Browser browser = made_up_channel();
    (void)painter.set_page({ CHANNEL, 0x107 }, draw_cpu::testing::scene_palette(), 0, draw_cpu::testing::scene_page(1));
    browser.show(CHANNEL, 0x107, 0);
    browser.page_controls.controls = PageControls { 0x107, 4, std::nullopt };
    draw(painter, browser);
    const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, "lists_navigator");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    const Rect cell = browser.page_controls.controls_drawn.latest;
    ASSERT_NE(cell, Rect {});
    EXPECT_EQ(pixel(painter, static_cast<int>(cell.x0) + 4, static_cast<int>(cell.y0) + 4), 0x0C0C10U);
}

// Redrawing an unchanged window whose lists, strip, preview and navigator
// all show allocates nothing, nor does one whose animations move on.
TEST(ListsPictures, WarmFramesAllocateNothing)
{
    Painter painter;
    Browser browser = made_up_channel();
    browser.wall_map.wall_open = true;
    (void)painter.set_page({ CHANNEL, 0x107 }, draw_cpu::testing::scene_palette(), 0, draw_cpu::testing::scene_page(1));
    browser.show(CHANNEL, 0x107, 0);
    browser.channel.slots[7].title = "A title far too long for the page list to show it whole";
    browser.page_controls.controls = PageControls { 0x107, 4, 2 };
    browser.wall_map.map_hover = 235;
    browser.strip.certificate_problem = interface_types::states::CertificateProblem::UntrustedIssuer;
    const auto frame = [&](std::uint64_t now) {
        painter.begin(1440, 900, 1.0);
        interface_core::browser::draw::draw_browser(browser, painter, now, 1440, 900);
        browser.outputs.clear();
        return painter.render();
    };
    frame(NOW);
    frame(NOW);
    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto damage = frame(NOW);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_TRUE(damage.empty());
    // Outlines and discs growing and fading: shapes only, no new texts.
    for (std::uint64_t step = 1; step <= 3; ++step)
        frame(NOW + 16 * step);
    const std::size_t moving = brimtal_base::testing::allocation_count();
    frame(NOW + 64);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), moving);
}

// ---- the Teefax mirror as a channel ----

// The decimal pages of every magazine that the mirror holds, by file name.
std::vector<std::uint16_t> mirror_pages()
{
    std::vector<std::uint16_t> pages;
    const std::regex decimal("P([1-8][0-9][0-9])(-.*)?\\.tti");
    for (const auto& item : std::filesystem::directory_iterator(draw_cpu::testing::TEEFAX_PAGES)) {
        std::smatch match;
        const std::string name = item.path().filename().string();
        if (std::regex_match(name, match, decimal))
            pages.push_back(static_cast<std::uint16_t>(std::stoi(match[1].str(), nullptr, 16)));
    }
    return pages;
}

// The sub-codes of a page file's sub-pages, in the file's order.
std::vector<std::uint16_t> sub_codes(const std::string& path)
{
    std::vector<std::uint16_t> codes;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (line.starts_with("SC,")) codes.push_back(static_cast<std::uint16_t>(std::stoi(line.substr(3), nullptr, 16)));
    return codes;
}

TEST(ListsPictures, TheTeefaxMirror)
{
    Painter painter;
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    auto held = draw_cpu::testing::load_teefax(painter, CHANNEL, 100);
    ASSERT_TRUE(held && !held->pages.empty()) << "no page rendered from " << draw_cpu::testing::TEEFAX_PAGES;
    // Pages of the other magazines, and those that did not render, are
    // listed, not loaded.
    std::array<std::size_t, 8> counts {};
    std::set<std::size_t> seen; // a page may have two files
    for (const std::uint16_t page : mirror_pages()) {
        const std::size_t slot = *interface_types::channel::page_index(page);
        if (!seen.insert(slot).second) continue;
        ++counts[slot / 100];
        if (!held->channel.slots[slot].title) held->channel.slots[slot] = { "Teefax", 1 };
    }
    Browser browser = Browser::create(true, 0);
    browser.set_channel(std::move(held->channel));
    browser.tab_strip.tabs = { { 0, CHANNEL, 0, "Teefax", "teefax" } };
    browser.strip.address = "teefax";
    browser.wall_map.wall_open = true;
    const std::vector<std::uint16_t> codes = sub_codes(draw_cpu::testing::TEEFAX_PAGES + "P100-Index.tti");
    ASSERT_EQ(codes.size(), 8U);
    std::vector<interface_core::browser::SubpageRow> rows;
    for (std::size_t i = 0; i < codes.size(); ++i)
        rows.push_back({ codes[i], "Main Menu " + std::to_string(i + 1) });
    browser.set_subpages(CHANNEL, 0x100, rows);
    draw(painter, browser, 0); // the lists have their size before the page is shown
    browser.show(CHANNEL, 0x100, 0);
    browser.page_controls.controls = PageControls { 0x100, 8, std::nullopt };
    browser.wall_map.map_hover = 0;
    draw(painter, browser, 10'000);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "lists_teefax").empty());

    // Every magazine row counts its pages; the page list names magazine 1's.
    for (std::size_t m = 0; m < 8; ++m)
        EXPECT_EQ(browser.channel.bank_count(m), counts[m]) << m;
    EXPECT_EQ(browser.regions.page_rows.front().slot, 0U);
    // The strip: every listed page's cell in its state's colour.
    const Rect grid = browser.regions.map_grid;
    ASSERT_NE(grid, Rect {});
    const double cw = (grid.x1 - grid.x0) / 100;
    const double rh = (grid.y1 - grid.y0) / 8;
    std::size_t checked = 0;
    for (std::size_t slot = 0; slot < 800; ++slot) {
        const auto& page = browser.channel.slots[slot];
        const int x = static_cast<int>(grid.x0 + static_cast<double>(slot % 100) * cw + 2);
        const int y = static_cast<int>(grid.y0 + static_cast<double>(slot / 100) * rh + rh - 4);
        const std::uint32_t want = !page.title ? 0x1C1D21U
            : page.status == 2 ? interface_core::theme::hex(interface_core::browser::draw::magazine_colour(slot / 100))
                               : 0x4A4C52U;
        if (page.title && browser.updated_at(slot)) continue;
        EXPECT_EQ(pixel(painter, x, y), want) << slot;
        ++checked;
    }
    EXPECT_GT(checked, 700U);
    // The preview of 100 from its picture above the strip, framed in
    // white: the teletext colours of the page show over the lists.
    const int yb = static_cast<int>(grid.y0) - 8;
    EXPECT_EQ(pixel(painter, 8, yb - 200), 0xFFFFFFU);
    EXPECT_EQ(pixel(painter, 300, yb - 1), 0xFFFFFFU);
    int teletext = 0;
    for (int y = yb - 520; y < yb - 5; y += 3)
        for (int x = 12; x < 508; x += 3)
            switch (pixel(painter, x, y)) {
            case 0xFF0000U: case 0x00FF00U: case 0xFFFF00U: case 0x0000FFU: case 0xFF00FFU: case 0x00FFFFU: ++teletext;
            }
    EXPECT_GT(teletext, 300);
    // The navigator's "8 ↻"; the eight sub-pages in the list, its end
    // once scrolled down (without the preview over it).
    EXPECT_NE(browser.page_controls.controls_drawn.latest, Rect {});
    EXPECT_FALSE(browser.page_controls.controls_drawn.subpage_held);
    ASSERT_FALSE(browser.regions.subpage_rows.empty());
    EXPECT_EQ(browser.regions.subpage_rows.front().subcode, codes.front());
    browser.wall_map.map_hover.reset();
    browser.page_list.subpage_scroll = 1000;
    draw(painter, browser, 10'000);
    EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, "lists_teefax_subpages").empty());
    const Rect list = browser.regions.subpage_list;
    EXPECT_DOUBLE_EQ(browser.page_list.subpage_scroll, 8 * 27 - (list.y1 - list.y0));
    ASSERT_FALSE(browser.regions.subpage_rows.empty());
    EXPECT_EQ(browser.regions.subpage_rows.back().subcode, codes.back());
    EXPECT_EQ(browser.regions.subpage_rows.back().rect.y1, list.y1);
}

} // namespace

} // namespace lists_pictures_test
