// Drawing over the previous raster, and the marks of a pressed area.

#include "decoder/engine/render/draw.hpp"
#include "decoder/engine/render/rendered.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace draw_test {

namespace {

using namespace decoder::engine::render;
using brimtal_core::render::Glyph;
using brimtal_core::render::GlyphClass;
namespace cell_attr = brimtal_core::render::cell_attr;

ComposedPage lettered_page()
{
    ComposedPage page;
    blank_grid(page);
    for (std::size_t r = 0; r < PAGE_ROWS; ++r) {
        for (std::size_t c = 0; c < PAGE_COLUMNS; ++c) {
            page.cells[r][c].glyph = Glyph {.glyph_class = GlyphClass::ISOLATED, .table = 1, .set = 0,
                                            .code = static_cast<std::uint8_t>('A' + (r + c) % 26)};
            page.cells[r][c].foreground = static_cast<std::uint8_t>(1 + r % 7);
        }
    }
    return page;
}

std::vector<std::uint8_t> drawn_whole(const ComposedPage& page)
{
    RenderCache cache;
    std::vector<std::uint8_t> buffer;
    EXPECT_TRUE(draw_over(cache, page, {}, std::nullopt, buffer).has_value());
    return buffer;
}

TEST(DrawOver, SecondDrawingOfAnUnchangedPageDrawsNoRow)
{
    const ComposedPage page = lettered_page();
    RenderCache cache;
    std::vector<std::uint8_t> first;
    ASSERT_EQ(draw_over(cache, page, {}, std::nullopt, first), ALL_ROWS);
    ASSERT_EQ(first.size(), RASTER_BYTES);
    EXPECT_TRUE(cache.valid);

    std::vector<std::uint8_t> second {1, 2, 3};  // old contents are discarded
    EXPECT_EQ(draw_over(cache, page, {}, first, second), 0U);
    EXPECT_EQ(second, first);
}

TEST(DrawOver, OnlyChangedRowsAreDrawnOverThePreviousRaster)
{
    ComposedPage page = lettered_page();
    RenderCache cache;
    std::vector<std::uint8_t> first;
    ASSERT_TRUE(draw_over(cache, page, {}, std::nullopt, first).has_value());

    page.cells[7][3].glyph.code = '#';
    // A previous raster that is not what was drawn shows which rows are drawn.
    std::vector<std::uint8_t> previous(RASTER_BYTES, 0xEE);
    std::vector<std::uint8_t> buffer;
    ASSERT_EQ(draw_over(cache, page, {}, previous, buffer), 1U << 7);
    const std::vector<std::uint8_t> whole = drawn_whole(page);
    for (std::size_t line = 0; line < RASTER_LINES; ++line) {
        const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(line * RASTER_WIDTH);
        const bool row7 = line / 20 == 7;
        const auto expected = row7 ? std::vector(whole.begin() + (at - buffer.begin()), whole.begin() + (at - buffer.begin()) + 480)
                                   : std::vector<std::uint8_t>(RASTER_WIDTH, 0xEE);
        ASSERT_EQ(std::vector(at, at + RASTER_WIDTH), expected) << "pixel line " << line;
    }
}

TEST(DrawOver, PreviousRasterOfAnotherLengthIsNotUsed)
{
    const ComposedPage page = lettered_page();
    RenderCache cache;
    std::vector<std::uint8_t> buffer;
    ASSERT_TRUE(draw_over(cache, page, {}, std::nullopt, buffer).has_value());
    const std::vector<std::uint8_t> short_previous(RASTER_BYTES - 1, 0xEE);
    EXPECT_EQ(draw_over(cache, page, {}, short_previous, buffer), ALL_ROWS);
    EXPECT_EQ(buffer, drawn_whole(page)) << "drawn whole from zero bytes";
}

// The change detection has already taken the new row hashes when drawing
// fails; if the cache kept them, the next drawing over the raster last drawn
// would leave the changed rows stale.
TEST(DrawOver, FailedDrawingInvalidatesTheCache)
{
    ComposedPage page = lettered_page();
    RenderCache cache;
    std::vector<std::uint8_t> sent;
    ASSERT_TRUE(draw_over(cache, page, {}, std::nullopt, sent).has_value());

    page.cells[20][0].glyph.code = '*';
    std::vector<std::uint8_t> buffer;
    const auto failed = draw_over(cache, page, {}, std::nullopt, buffer, RASTER_BYTES / 2);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), RasterError::OutOfRange);
    EXPECT_FALSE(cache.valid);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.capacity(), 0U) << "the buffer is released";

    // Nothing was sent, so the raster last sent is still the first one.
    EXPECT_EQ(draw_over(cache, page, {}, sent, buffer), ALL_ROWS);
    EXPECT_EQ(buffer, drawn_whole(page));
}

TEST(PressArea, EmptyAreasChangeNothing)
{
    const ComposedPage page = lettered_page();
    for (const Rectangle area : {Rectangle {3, 4, 0, 2}, Rectangle {3, 4, 2, 0}, Rectangle {0, 0, 0, 0}}) {
        for (bool pressed : {false, true}) {
            ComposedPage marked = page;
            press_area(marked, area, pressed);
            EXPECT_EQ(marked, page);
        }
    }
}

TEST(PressArea, CellsMoveToTheOtherColourTableAndSwapWhenPressed)
{
    ComposedPage page = lettered_page();
    page.cells[24][39].foreground = 9;
    page.cells[24][39].background = 20;
    for (bool pressed : {false, true}) {
        ComposedPage marked = page;
        press_area(marked, {23, 38, 5, 5}, pressed);  // reaches past column 39 and row 24
        for (std::size_t r = 0; r < PAGE_ROWS; ++r) {
            for (std::size_t c = 0; c < PAGE_COLUMNS; ++c) {
                auto expected = page.cells[r][c];
                if (r >= 23 && c >= 38) {
                    expected.foreground ^= 8;
                    expected.background ^= 8;
                    if (pressed)
                        expected.attributes ^= cell_attr::INVERTED;
                }
                ASSERT_EQ(marked.cells[r][c], expected) << r << "," << c << " pressed " << pressed;
            }
        }
        EXPECT_EQ(marked.cells[24][39].foreground, 1);
        EXPECT_EQ(marked.cells[24][39].background, 28);
    }

    ComposedPage outside = page;
    press_area(outside, {25, 40, 3, 3}, true);
    EXPECT_EQ(outside, page);
}

} // namespace

} // namespace draw_test
