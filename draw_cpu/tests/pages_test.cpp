/*
 * Tests how the painter stores teletext pages of 480 by 500 palette indices and how it draws them.
 * An accepted set_page that changes a colour stores a new picture with a new id and adds the
 * changed box to page_damage, which gathers until render() empties it. The tests therefore render
 * between steps whose damage must be told apart. Drawing runs begin, then page and fill, then
 * render, which returns the areas that were repainted.
 */
#include "draw_cpu/painter.hpp"
#include "frame_png.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace pages_test {

namespace {

using draw_cpu::Painter;
using draw_cpu::damage::Damage;
using draw_cpu::damage::DeviceBox;
using draw_cpu::pages::PageError;
using interface_core::canvas::PageKey;
using interface_core::geometry::Rect;
using interface_core::theme::rgb;

constexpr PageKey KEY { 1, 0x100 };
// Black, red, green, yellow, blue, magenta, cyan, white.
const std::vector<std::uint8_t> PALETTE { 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255,
    0, 255, 255, 255, 255, 255 };

// A page of coloured stripes, one colour per 20-pixel text row.
std::vector<std::uint8_t> stripes()
{
    std::vector<std::uint8_t> indices(draw_cpu::pages::PAGE_PIXELS);
    // 480 pixels make a row and 20 rows a stripe: offset 9,600 is the start of pixel row 20, so it
    // gets index 1. The 25 stripes wrap after eight, so the last one is 24 % 8 = 0, black.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>((i / 480 / 20) % 8);
    return indices;
}

DeviceBox pending(const Painter& painter, PageKey key = KEY)
{
    // A key without an entry gives the empty box, so a page with no damage and an unknown page
    // look the same here.
    const auto found = painter.page_damage.find(key);
    return found == painter.page_damage.end() ? DeviceBox {} : found->second;
}

TEST(SetPage, DamagesOnlyWhatChanged)
{
    Painter painter;
    auto indices = stripes();
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    EXPECT_EQ(pending(painter), (DeviceBox { 0, 0, 480, 500 }));
    EXPECT_EQ(painter.pages.at(KEY).id, 0U);
    EXPECT_EQ(painter.screen(KEY), rgb(0x000000));
    painter.render();
    EXPECT_TRUE(painter.page_damage.empty());

    // The same frame again: nothing stored, the id kept.
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    EXPECT_TRUE(painter.page_damage.empty());
    EXPECT_EQ(painter.pages.at(KEY).id, 0U);
    EXPECT_EQ(painter.next_image, 1U);

    // Only the last pixel.
    indices.back() = 7;
    // Offset 239,999 is x 479, y 499, and it was black, so 7 is a real change. The box's right and
    // bottom edges are exclusive.
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    EXPECT_EQ(pending(painter), (DeviceBox { 479, 499, 480, 500 }));
    EXPECT_EQ(painter.pages.at(KEY).id, 1U);

    // A second change before a render: the union.
    indices[480 * 3 + 10] = 7;
    // No render since the last change, so the box of pixel (10, 3) is joined with that of (479,
    // 499).
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    EXPECT_EQ(pending(painter), (DeviceBox { 10, 3, 480, 500 }));

    // A new screen colour with the same pixels: the whole page.
    painter.render();
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 4, indices));
    EXPECT_EQ(pending(painter), (DeviceBox { 0, 0, 480, 500 }));
    EXPECT_EQ(painter.screen(KEY), rgb(0x0000FF));

    // An index with the same colour as before is no change.
    painter.render();
    std::vector<std::uint8_t> same_colours = PALETTE;
    same_colours.insert(same_colours.end(), { 0, 0, 255 }); // index 8: blue again
    for (auto& index : indices)
        if (index == 4) index = 8;
    // Pixels are compared by the colour they resolve to, not by index: 4 and 8 both give blue
    // here.
    ASSERT_TRUE(painter.set_page(KEY, same_colours, 4, indices));
    EXPECT_TRUE(painter.page_damage.empty());
}

TEST(SetPage, RefusesBadFramesAndKeepsEverything)
{
    Painter painter;
    const auto indices = stripes();
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    const std::vector<std::uint8_t> one_colour { 10, 20, 30 };
    struct Case {
        std::vector<std::uint8_t> palette;
        std::uint8_t screen;
        std::vector<std::uint8_t> indices;
        PageError expected;
    };
    // Each case breaks one rule, except the third, which breaks two to fix the order of the
    // checks. Palette indices count from 0, so 8 is the first one past PALETTE's eight colours,
    // and the screen index is held to the same limit as the pixels.
    const std::vector<Case> cases {
        { PALETTE, 0, std::vector<std::uint8_t>(239'999), PageError::Size },
        { PALETTE, 0, std::vector<std::uint8_t>(240'001), PageError::Size },
        { {}, 0, std::vector<std::uint8_t>(239'999), PageError::Size }, // before the palette is looked at
        { one_colour, 0, std::vector<std::uint8_t>(240'000, 1), PageError::Index },
        { one_colour, 1, std::vector<std::uint8_t>(240'000, 0), PageError::Index },
        { PALETTE, 8, indices, PageError::Index },
        { PALETTE, 0,
            [] {
                auto v = stripes();
                // One bad index in the middle is enough, so looking at the first or last pixels
                // would not do.
                v[123'456] = 200;
                return v;
            }(),
            PageError::Index },
    };
    for (const Case& c : cases) {
        const auto result = painter.set_page(KEY, c.palette, c.screen, c.indices);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        // A refused frame uses up no id, and the damage still pending is that of the first,
        // accepted page, since nothing has been rendered.
        EXPECT_EQ(painter.next_image, 1U);
        EXPECT_EQ(painter.pages.at(KEY).id, 0U);
        EXPECT_EQ(pending(painter), (DeviceBox { 0, 0, 480, 500 }));
    }
    EXPECT_EQ(draw_cpu::pages::name(PageError::Size), "Size");
    EXPECT_EQ(draw_cpu::pages::name(PageError::Index), "Index");

    // One colour, every index 0: accepted.
    Painter other;
    EXPECT_TRUE(other.set_page(KEY, one_colour, 0, std::vector<std::uint8_t>(240'000, 0)));
    EXPECT_EQ(other.screen(KEY), rgb(0x0A141E));
}

TEST(PagePicture, DotsRepeatExactlyAtTwiceTheSize)
{
    Painter painter;
    std::vector<std::uint8_t> indices(draw_cpu::pages::PAGE_PIXELS);
    // Neighbours in a row or column always differ, so smoothing or a shift by one dot along either
    // axis would show.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>((i % 480 + i / 480) % 8);
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    painter.begin(960, 1000, 1.0);
    EXPECT_TRUE(painter.page(KEY, { 0, 0, 960, 1000 }));
    painter.render();
    int wrong = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 960; ++x) {
            const std::uint8_t index
                = indices[static_cast<std::size_t>(y / 2) * 480 + static_cast<std::size_t>(x / 2)];
            const std::uint32_t expected = (std::uint32_t { PALETTE[index * 3] } << 16)
                | (std::uint32_t { PALETTE[index * 3 + 1] } << 8) | PALETTE[index * 3 + 2];
            // Mismatches are counted so that a failure gives one message instead of up to 960,000.
            wrong
                += painter.frame[static_cast<std::size_t>(y) * 960 + static_cast<std::size_t>(x)] != expected
                ? 1
                : 0;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(PagePicture, AChangedRowRepaintsOnlyItsBand)
{
    Painter painter;
    auto indices = stripes();
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    // Both fills are the same in every frame, so only the page can cause damage. Its 60 by 62.5
    // area is exactly 1/8 of 480 by 500.
    const auto draw = [&] {
        painter.begin(400, 300, 1.0);
        painter.fill({ 0, 0, 400, 300 }, 0, rgb(0x202124));
        EXPECT_TRUE(painter.page(KEY, { 100, 100, 160, 162.5 }));
        painter.fill({ 300, 0, 310, 10 }, 0, rgb(0xFFFFFF));
        return painter.render();
    };
    // Gives the next frame a picture to differ from and uses up the damage of the first set_page.
    draw();
    // Text row 5 (pixel rows 100 to 119) changes: 2.5 units at 1/8 of the size.
    for (std::size_t y = 100; y < 120; ++y)
        for (std::size_t x = 0; x < 480; ++x)
            indices[y * 480 + x] = 7;
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    const Damage damage = draw();
    ASSERT_EQ(damage.count, 1U);
    // (100, 112.5, 160, 115) in logical units, one pixel more on each side.
    EXPECT_EQ(damage.held[0], (DeviceBox { 99, 111, 161, 116 }));
    EXPECT_TRUE(painter.page_damage.empty());
    // Row 113 lies wholly inside the changed band, clear of its half-covered edge at 112.5.
    EXPECT_EQ(painter.frame[113 * 400 + 130], 0xFFFFFFU);

    // Pruned: the page is no longer drawn and its area repainted.
    painter.prune(std::vector<PageKey> { PageKey { 2, 0x100 } });
    EXPECT_FALSE(painter.screen(KEY));
    painter.begin(400, 300, 1.0);
    painter.fill({ 0, 0, 400, 300 }, 0, rgb(0x202124));
    EXPECT_FALSE(painter.page(KEY, { 100, 100, 160, 162.5 }));
    painter.fill({ 300, 0, 310, 10 }, 0, rgb(0xFFFFFF));
    const Damage after_prune = painter.render();
    ASSERT_EQ(after_prune.count, 1U);
    // The page's bottom at 162.5 rounds up to 163, plus one pixel: 164.
    EXPECT_EQ(after_prune.held[0], (DeviceBox { 99, 99, 161, 164 }));
    EXPECT_EQ(painter.frame[113 * 400 + 130], 0x202124U);
}

TEST(PagePicture, ReplacedPicturesReuseTheirPixels)
{
    Painter painter;
    auto indices = stripes();
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    painter.begin(480, 500, 1.0);
    painter.page(KEY, { 0, 0, 480, 500 });
    painter.render();
    // Kept only to compare addresses.
    cairo_surface_t* first = painter.pages.at(KEY).pixels.get();
    indices[0] = 3;
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    // The replaced surface is held as the spare, and the next changed page is drawn into it, so
    // two surfaces take turns. Each edit must change a colour, or set_page would store nothing and
    // no swap would happen.
    EXPECT_EQ(painter.spare_page.get(), first);
    indices[1] = 3;
    ASSERT_TRUE(painter.set_page(KEY, PALETTE, 0, indices));
    EXPECT_EQ(painter.pages.at(KEY).pixels.get(), first);
    EXPECT_EQ(painter.pages.at(KEY).id, 2U);
}

} // namespace

} // namespace pages_test
