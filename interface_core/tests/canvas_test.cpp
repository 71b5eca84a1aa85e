/*
 * Checks the half-open rectangle test, the ordering and hashing of page keys, and the recording
 * canvas that drawing tests read their results from. draw_label stands for generic drawing code:
 * it measures first, then draws inside a clip, and the canvas keeps the calls in order so that a
 * test can pick them out by type. Its fixed metrics turn expected positions into plain arithmetic.
 */
#include "interface_core/canvas.hpp"
#include "interface_core/geometry.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/theme.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

namespace canvas_test {

namespace {

using interface_core::canvas::PageKey;
using interface_core::canvas::Style;
using interface_core::geometry::Point;
using interface_core::geometry::Rect;
using interface_core::testing::RecordingCanvas;
using interface_core::theme::rgb;
namespace call = interface_core::testing::call;

TEST(Geometry, RectHoldsItsTopLeftEdgesOnly)
{
    const Rect r { 10, 20, 30, 40 };
    EXPECT_TRUE(contains(r, Point { 10, 20 }));
    EXPECT_TRUE(contains(r, Point { 29.999, 39.999 }));
    EXPECT_FALSE(contains(r, Point { 30, 25 }));
    EXPECT_FALSE(contains(r, Point { 15, 40 }));
    EXPECT_FALSE(contains(Rect {}, Point {})); // a region never drawn is all zero and holds no point
}

TEST(PageKey, OrderedByChannelThenPageAndHashable)
{
    const std::set<PageKey> ordered { { 2, 0x100 }, { 1, 0x899 }, { 1, 0x100 } };
    const std::array expected { PageKey { 1, 0x100 }, PageKey { 1, 0x899 }, PageKey { 2, 0x100 } };
    EXPECT_TRUE(std::equal(ordered.begin(), ordered.end(), expected.begin()));

    // Swapping the two fields must give a different key, while the repeated { 1, 0x100 }
    // collapses, so three initialisers leave two keys.
    std::unordered_set<PageKey> keys { { 1, 0x100 }, { 0x100, 1 }, { 1, 0x100 } };
    EXPECT_EQ(keys.size(), 2U);
    EXPECT_TRUE(keys.contains(PageKey { 0x100, 1 }));
}

// Drawing code is generic over the canvas; this stands in for it.
template <interface_core::canvas::Canvas C> void draw_label(C& canvas, Rect rect, std::string_view label)
{
    const Style style { .size = 15.0F, .small_caps = true };
    // "Back" is four characters of 10 and a line is 20 high, so in a 100 by 40 rectangle y is (40
    // - 20) / 2 = 10 and x is (100 - 40) / 2 = 30.
    const double y = (rect.y0 + rect.y1 - canvas.line_height(style)) / 2.0;
    const double x = (rect.x0 + rect.x1 - canvas.text_width(label, style)) / 2.0;
    canvas.push_clip(rect);
    canvas.fill(rect, 4.0, rgb(0x202124));
    canvas.text(Rect { x, y, rect.x1, rect.y1 }, label, style, rgb(0xFFFFFF));
    canvas.pop_clip();
}

TEST(RecordingCanvas, RecordsEveryCallWithFixedMetrics)
{
    RecordingCanvas canvas;
    draw_label(canvas, Rect { 0, 0, 100, 40 }, "Back");
    // The two measuring calls are recorded along with the push, fill, text and pop, which makes
    // six.
    ASSERT_EQ(canvas.calls.size(), 6U);
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].rect, (Rect { 30, 10, 100, 40 }));
    EXPECT_EQ(texts[0].colour, rgb(0xFFFFFF));
    EXPECT_EQ(canvas.of<call::Fill>().at(0).radius, 4.0);
    EXPECT_TRUE(std::holds_alternative<call::PopClip>(canvas.calls.back()));
}

TEST(RecordingCanvas, MeasuresCharactersNotBytesAndTheWidestLine)
{
    RecordingCanvas canvas;
    const Style style { .size = 15.0F };
    EXPECT_EQ(canvas.text_width("", style), 0.0);
    // Trailing spaces add no width, so only "ab" counts.
    EXPECT_EQ(canvas.text_width("ab   ", style), 20.0);
    EXPECT_EQ(canvas.text_width("\xE2\x8C\xA8", style), 10.0); // one character, three bytes
    EXPECT_EQ(canvas.text_width("a\nbbb\ncc", style), 30.0);
}

TEST(RecordingCanvas, PagesAndScreenColoursComeFromItsTable)
{
    RecordingCanvas canvas;
    // This table decides both answers: page() succeeds only for a key found in it, and screen()
    // gives that key's colour or nothing.
    canvas.pages[PageKey { 1, 0x100 }] = rgb(0x0000FF);
    EXPECT_TRUE(canvas.page(PageKey { 1, 0x100 }, Rect { 0, 0, 480, 500 }));
    EXPECT_FALSE(canvas.page(PageKey { 1, 0x101 }, Rect { 0, 0, 480, 500 }));
    EXPECT_EQ(canvas.screen(PageKey { 1, 0x100 }), rgb(0x0000FF));
    EXPECT_EQ(canvas.screen(PageKey { 2, 0x100 }), std::nullopt);
    const std::array points { Point { 0, 0 }, Point { 10, 0 }, Point { 5, 8 } };
    canvas.polygon(points, rgb(0x112233));
    EXPECT_EQ(canvas.of<call::Polygon>().at(0).points.size(), 3U);
}

} // namespace

} // namespace canvas_test
