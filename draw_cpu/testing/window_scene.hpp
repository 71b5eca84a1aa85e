// Test and benchmark support: a drawn browser-like window (tab strip,
// toolbar, bookmarks bar, a wall of twenty page thumbnails, a large page view
// and a list panel: a few hundred fills, polygons and labels) over pictures
// of synthetic pages.
#pragma once

#include "draw_cpu/painter.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace draw_cpu::testing {

inline constexpr int THUMBNAILS = 20;
inline constexpr interface_core::canvas::PageKey VIEW_KEY { 1, 0x100 };

inline const std::vector<std::uint8_t>& scene_palette()
{
    static const std::vector<std::uint8_t> palette { 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255,
        255, 0, 255, 0, 255, 255, 255, 255, 255 };
    return palette;
}

// A page of text-like dots: a coloured header, 23 rows of glyph-sized blobs,
// a Fastext row. `seed` varies the text; `changed_row` (1 to 23) draws one
// text row differently.
inline std::vector<std::uint8_t> scene_page(unsigned seed, int changed_row = -1)
{
    std::vector<std::uint8_t> dots(pages::PAGE_PIXELS, 0);
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 40; ++column) {
            unsigned cell
                = (seed * 7919U + static_cast<unsigned>(row) * 131U + static_cast<unsigned>(column) * 17U)
                * 2654435761U;
            if (row == changed_row) cell ^= 0x5A5A5A5AU;
            const auto colour = static_cast<std::uint8_t>(row == 0 ? 7
                    : row == 24                                    ? 1 + column / 10
                                                                   : 1 + (cell >> 29) % 7);
            if (row > 0 && row < 24 && (cell >> 8) % 5 == 0) continue; // a space
            for (int y = 3; y < 17; ++y)
                for (int x = 2; x < 10; ++x)
                    if (((cell >> ((x + y) % 24)) & 1U) != 0 || y == 16)
                        dots[static_cast<std::size_t>(row * 20 + y) * 480
                            + static_cast<std::size_t>(column * 12 + x)]
                            = colour;
        }
    return dots;
}

// Stores the pictures the scene shows: the large view and the thumbnails.
inline void store_scene_pages(Painter& painter)
{
    (void)painter.set_page(VIEW_KEY, scene_palette(), 0, scene_page(0));
    for (int i = 0; i < THUMBNAILS; ++i)
        (void)painter.set_page({ 1, static_cast<std::uint16_t>(0x101 + i) }, scene_palette(), 0,
            scene_page(static_cast<unsigned>(i + 1)));
}

// Draws the window in logical units (1440 x 900); `label` is the text of the
// first bookmark.
template <typename Canvas> void draw_scene(Canvas& canvas, const std::string& label = "Teefax")
{
    using interface_core::geometry::Point;
    using interface_core::geometry::Rect;
    using interface_core::theme::rgb;
    const interface_core::canvas::Style ui { 13.0F };
    const interface_core::canvas::Style caps { 12.0F, false, false, true };
    const interface_core::canvas::Style bold { 13.0F, false, true };
    const interface_core::canvas::Style mono { 14.0F, true };
    static const std::array<const char*, 8> tabs { "Teefax 100", "News 101", "Weather 400", "Sport 300",
        "Listings 600", "Games 700", "Art 500", "New tab" };
    static const std::array<const char*, 12> bookmarks { "Teefax", "Ceefax 100", "Weather", "Sport", "Art",
        "Listings", "Games", "Radio", "Digitiser", "Charts", "Help", "Other" };

    canvas.fill({ 0, 0, 1440, 900 }, 0, rgb(0x202124));
    // Tab strip.
    canvas.fill({ 0, 0, 1440, 36 }, 0, rgb(0x35363A));
    for (int i = 0; i < 8; ++i) {
        const double x = 8.0 + i * 170.0;
        canvas.fill({ x, 6, x + 164, 36 }, 8, rgb(i == 0 ? 0x202124 : 0x2A2B2E));
        canvas.text({ x + 12, 13, x + 140, 32 }, tabs[static_cast<std::size_t>(i)], ui, rgb(0xE8EAED));
        const std::array<Point, 4> cross { Point { x + 146, 16 }, Point { x + 156, 26 },
            Point { x + 154, 28 }, Point { x + 144, 18 } };
        canvas.polygon(cross, rgb(0x9AA0A6));
    }
    // Toolbar with the address field.
    canvas.fill({ 0, 36, 1440, 76 }, 0, rgb(0x202124));
    for (int i = 0; i < 4; ++i) {
        const double x = 8.0 + i * 34.0;
        canvas.fill({ x, 42, x + 30, 72 }, 15, rgb(0x2A2B2E));
        const std::array<Point, 3> arrow { Point { x + 10, 57 }, Point { x + 20, 50 }, Point { x + 20, 64 } };
        canvas.polygon(arrow, rgb(0xE8EAED));
    }
    canvas.fill({ 150, 42, 1300, 72 }, 15, rgb(0x303134));
    canvas.text({ 166, 48, 1290, 68 }, "file:///home/user/recordings/teefax.tti \xE2\x86\x92 100", mono,
        rgb(0xE8EAED));
    canvas.text({ 1310, 48, 1400, 68 }, "\xE2\x8B\xAE \xE2\x86\xBB", ui, rgb(0xE8EAED));
    // Bookmarks bar.
    for (int i = 0; i < 12; ++i) {
        const double x = 8.0 + i * 90.0;
        canvas.fill({ x, 80, x + 84, 102 }, 4, rgb(0x2A2B2E));
        canvas.text({ x + 8, 83, x + 80, 100 },
            i == 0 ? label : std::string(bookmarks[static_cast<std::size_t>(i)]), caps, rgb(0xBDC1C6));
    }
    // Wall of thumbnails: 5 x 4 in the left part.
    canvas.push_clip({ 0, 110, 900, 900 });
    for (int i = 0; i < THUMBNAILS; ++i) {
        const double x = 20.0 + (i % 5) * 175.0;
        const double y = 120.0 + (i / 5) * 192.0;
        const interface_core::canvas::PageKey key { 1, static_cast<std::uint16_t>(0x101 + i) };
        canvas.fill({ x - 3, y - 3, x + 163, y + 169.5 }, 6, rgb(0x3C4043));
        if (!canvas.page(key, { x, y, x + 160, y + 166.5 }))
            canvas.fill({ x, y, x + 160, y + 166.5 }, 0, rgb(0));
        canvas.text({ x, y + 170, x + 160, y + 186 }, "Page " + std::to_string(101 + i), caps, rgb(0x9AA0A6));
    }
    canvas.pop_clip();
    // The large page view.
    canvas.fill({ 916, 116, 1404, 624 }, 0, rgb(0x000000));
    canvas.page(VIEW_KEY, { 920, 120, 1400, 620 });
    // A list panel below it.
    canvas.push_clip({ 910, 630, 1440, 900 });
    for (int i = 0; i < 16; ++i) {
        const double y = 634.0 + i * 17.0;
        canvas.fill({ 916, y, 1430, y + 16 }, 0, rgb(i % 2 == 0 ? 0x292A2D : 0x242528));
        const std::array<Point, 3> marker { Point { 1000, y + 4 }, Point { 1006, y + 8 },
            Point { 1000, y + 12 } };
        canvas.polygon(marker, rgb(0x8AB4F8));
        canvas.text({ 920, y, 1000, y + 16 }, std::to_string(100 + i * 3), bold, rgb(0xE8EAED));
        canvas.text({ 1010, y, 1420, y + 16 }, "Headlines of the day and the weather", ui, rgb(0xBDC1C6));
    }
    canvas.pop_clip();
    canvas.dim({ 0, 880, 1440, 900 }, 0.3F);
}

// One frame of the scene at a device size and scale.
inline damage::Damage render_scene(Painter& painter, std::uint16_t width, std::uint16_t height, double scale,
    const std::string& label = "Teefax")
{
    painter.begin(width, height, scale);
    draw_scene(painter, label);
    return painter.render();
}

} // namespace draw_cpu::testing
