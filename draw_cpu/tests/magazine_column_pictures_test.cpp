// The magazine column drawn by the painter in whole windows from 1,000 x
// 640 up, with the console raised as far as it goes and with the pages
// overview strip below the lists: every row is at least as tall as its
// label, so no label's ink reaches past its box into the gaps between the
// rows; where eight rows cannot fit the column scrolls, and the selected
// magazine is scrolled into view. Two of the pictures are compared with
// references; all are written to the test's build folder.
#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/frame_png.hpp"
#include "draw_cpu/tests/golden_png.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/lists.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace magazine_column_pictures_test {

namespace {

using draw_cpu::Painter;
using interface_core::browser::Browser;
using interface_core::geometry::Rect;
namespace draw = interface_core::browser::draw;

constexpr std::uint64_t NOW = 100'000;
constexpr std::uint32_t CHANNEL = 3;

std::uint32_t pixel(const Painter& painter, int x, int y)
{
    return painter.frame[static_cast<std::size_t>(y) * painter.width + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

// A channel with pages in every magazine and names for most of them, one
// longer than its row.
Browser named_channel()
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = CHANNEL;
    channel.address = "https://teletext.example.org/channel";
    channel.magazines = { "News", "Sport", "", "Weather and travel", "Finance", "Listings", "Games", "Subtitles" };
    for (std::size_t m = 0; m < 8; ++m)
        for (std::size_t i = 0; i < 5 + 3 * m; ++i)
            channel.slots[100 * m + i] = { "Page", 2 };
    browser.set_channel(std::move(channel));
    browser.tab_strip.tabs = { { 0, CHANNEL, 0, "Example", "teletext.example.org" } };
    browser.strip.address = "https://teletext.example.org/channel";
    return browser;
}

void draw_window(Painter& painter, Browser& browser, int width, int height)
{
    painter.begin(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1.0);
    draw::draw_browser(browser, painter, NOW, width, height);
    browser.outputs.clear();
    painter.render();
}

enum class Bottom { LargestConsole, Overview };

struct Case {
    int width;
    int height;
    Bottom bottom;
    std::uint8_t magazine; // the selected one
};

// What is wrong with the column's picture: a label's ink outside its row
// (in a gap between rows, above the first or below the last), a row
// shorter than its label, a selected row not in view.
std::vector<std::string> faults(Painter& painter, const Browser& browser, const Case& c)
{
    std::vector<std::string> found;
    const auto& rows = browser.regions.magazines;
    if (rows.size() != 8) return { fmt::format("{} magazine rows", rows.size()) };
    const double label = painter.line_height(draw::HEADING_STYLE);
    const Rect column = browser.regions.magazine_list;
    // A row cut by the scrolled column's edge is only as tall as its part
    // in view.
    const auto cut = [&](const Rect& row) {
        return column != Rect {} && (row.y0 <= column.y0 + 0.5 || row.y1 >= column.y1 - 0.5);
    };
    std::vector<const Rect*> shown;
    for (const Rect& row : rows)
        if (row != Rect {}) shown.push_back(&row);
    if (shown.empty()) return { "no magazine row in view" };
    for (const Rect* row : shown)
        if (!cut(*row) && row->y1 - row->y0 < label + 6)
            found.push_back(fmt::format("a row {} high for a label {} high", row->y1 - row->y0, label));
    const Rect& selected = rows[c.magazine];
    if (selected == Rect {} || cut(selected)) found.push_back("the selected magazine is not in view");
    // Between the rows, and from the title's line to the first row and from
    // the last row to the column's bottom, the column is black.
    const int top = static_cast<int>(column != Rect {} ? column.y0 : shown.front()->y0 - 5);
    const int bottom = static_cast<int>(column != Rect {} ? column.y1 : shown.back()->y1 + 5);
    for (int y = top; y < bottom; ++y) {
        const bool in_row = std::ranges::any_of(shown, [&](const Rect* row) { return y >= row->y0 && y < row->y1; });
        if (in_row) continue;
        for (int x = 40; x < 200; ++x)
            if (pixel(painter, x, y) != 0) {
                found.push_back(fmt::format("ink at ({}, {}) between the rows", x, y));
                break;
            }
    }
    return found;
}

TEST(MagazineColumnPictures, NoLabelSpillsOutOfItsRowAtAnySize)
{
    std::vector<Case> cases;
    for (const auto& [w, h] : std::vector<std::pair<int, int>> {
             { 1000, 640 }, { 1024, 768 }, { 1278, 735 }, { 1280, 800 }, { 1366, 768 }, { 1440, 900 }, { 1920, 1080 } }) {
        cases.push_back({ w, h, Bottom::LargestConsole, 0 });
        cases.push_back({ w, h, Bottom::LargestConsole, 7 });
        cases.push_back({ w, h, Bottom::Overview, 3 });
    }
    Painter painter;
    for (const Case& c : cases) {
        Browser browser = named_channel();
        if (c.bottom == Bottom::LargestConsole) {
            browser.console.height = 100'000;
            browser.toggle_console();
        } else {
            browser.wall_map.wall_open = true;
        }
        draw_window(painter, browser, c.width, c.height);
        // The magazine chosen, as the keyboard does, after the first frame.
        browser.page_list.list_bank = c.magazine;
        draw_window(painter, browser, c.width, c.height);
        const std::string name = fmt::format("magazines_{}x{}_{}_{}", c.width, c.height,
            c.bottom == Bottom::LargestConsole ? "console" : "overview", c.magazine + 1);
        EXPECT_FALSE(draw_cpu::testing::write_frame_png(painter, name).empty());
        for (const std::string& fault : faults(painter, browser, c))
            ADD_FAILURE() << name << ": " << fault;
    }
}

// The column under the largest console scrolls; its first frame shows
// magazines 1 to 6 and a thumb, and a window of the first size a 1,280 x
// 800 screen gives keeps the range and the name one above the other.
TEST(MagazineColumnPictures, TheScrolledAndTheTightenedColumn)
{
    Painter painter;
    {
        Browser browser = named_channel();
        browser.console.height = 100'000;
        browser.toggle_console();
        draw_window(painter, browser, 1000, 640);
        const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, "magazines_console_1000x640");
        EXPECT_TRUE(mismatch.empty()) << mismatch;
        EXPECT_NE(browser.regions.magazine_list, Rect {});
        EXPECT_EQ(pixel(painter, 216, static_cast<int>(browser.regions.magazine_list.y0) + 4), 0x3A3C42U); // the thumb
    }
    {
        Browser browser = named_channel();
        browser.wall_map.wall_open = true;
        browser.bookmarks_bar.bar_shown = true;
        draw_window(painter, browser, 1278, 735);
        const std::string mismatch = draw_cpu::testing::compare_with_reference(painter, "magazines_overview_1278x735");
        EXPECT_TRUE(mismatch.empty()) << mismatch;
        EXPECT_EQ(browser.regions.magazine_list, Rect {}); // no scrolling
    }
}

} // namespace

} // namespace magazine_column_pictures_test
