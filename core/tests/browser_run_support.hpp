// Small helpers that end-to-end tests of several areas share: page files
// copied or written where a test names them, the zoom into a channel's one
// page, a wait for a decoder given up, a count of a colour's pixels in a
// window's picture, and the pages the wall last reported in view.
#pragma once

#include "brimtal_base/testing/testdata.hpp"
#include "core/testing/browser_run.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "interface_core/geometry.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_run_test {

// The index page of the mirror copied to `name` in the folder.
inline fs::path index_page_in(const fs::path& folder, std::string_view name)
{
    fs::create_directories(folder);
    const fs::path file = folder / name;
    fs::copy_file(brimtal_base::testing::testdata_path("tti/teefax-mirror/P100-Index.tti"), file);
    return file;
}

// A page file of one page, 100, whose labelled links make its row 24: red
// and green links to pages of the channel, a yellow one to a web address,
// each label as long as its place in the row allows or longer.
inline constexpr std::string_view LABELLED_LINKS_PAGE = "DE,Labelled links\r\n"
                                                        "PN,10000\r\n"
                                                        "SC,0000\r\n"
                                                        "PS,8000\r\n"
                                                        "OL,1,\x1b" "CLabelled links\r\n"
                                                        "OL,3,Row 24 holds this page's links.\r\n"
                                                        "LN,R,200,Red 200\r\n"
                                                        "LN,G,777,Green 777\r\n"
                                                        "LN,Y,web:https://example.org/,Yellow web\r\n";

// That page file written to `name` in the folder.
inline fs::path labelled_links_page_in(const fs::path& folder, std::string_view name)
{
    fs::create_directories(folder);
    const fs::path file = folder / name;
    std::ofstream(file, std::ios::binary) << LABELLED_LINKS_PAGE;
    return file;
}

// Zooms a channel's one page from the wall into the page view (its one
// tile lies in the middle of the right-hand part of the window), then
// moves the pointer off the page, so that no link is hovered.
inline bool zoom_the_one_page(const std::string& display, browser_run::Screen& screen, unsigned long window)
{
    const auto wall = screen.shoot(window);
    return wall && browser_run::click(display, window, wall->width * 2 / 3, wall->height * 3 / 8)
        && browser_run::move_pointer(display, window, 60, 860);
}

// The pages the wall last reported in view (the interface's trace), from
// line `from` on.
inline std::vector<std::string> pages_in_view(const run::Browser& browser, std::size_t from)
{
    constexpr std::string_view marker = " ms: pages in view:";
    std::vector<std::string> pages;
    for (const run::Line& line : browser.lines()) {
        if (line.number < from || !line.text.starts_with("brimtal-interface: at ")) continue;
        const std::size_t at = line.text.find(marker);
        if (at == std::string::npos) continue;
        pages.clear();
        std::string_view rest = std::string_view(line.text).substr(at + marker.size());
        while (!rest.empty()) {
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            const std::size_t end = std::min(rest.find(' '), rest.size());
            if (end > 0) pages.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end);
        }
    }
    return pages;
}

// What the tab of a channel whose decoder was given up says.
inline constexpr std::string_view DECODER_GIVEN_UP_NOTICE
    = "This channel's decoder stopped 3 times within 10 seconds; reload the tab to try again";

// Waits until the core tells that a channel's decoder stopped too often and
// the channel is given up, from line `from` on.
inline std::optional<run::Line> wait_decoder_given_up(run::Browser& browser, std::size_t from = 0)
{
    return browser.wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal: the decoder for channel ")
                && l.ends_with(
                    " stopped 3 times within 10 seconds; the channel is given up until it is reloaded");
        },
        WAIT, from);
}

// How many pixels of the colour the rectangle of the shot holds.
inline std::size_t pixels_of(const browser_run::Shot& shot, std::uint32_t colour, int x0, int y0, int x1, int y1)
{
    std::size_t n = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x)
            n += shot.at(x, y) == colour;
    return n;
}

// How many pixels of the colour the rectangle of the shot holds.
inline std::size_t pixels_of(
    const browser_run::Shot& shot, std::uint32_t colour, const interface_core::geometry::Rect& r)
{
    return pixels_of(shot, colour, static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1),
        static_cast<int>(r.y1));
}

} // namespace browser_run_test
