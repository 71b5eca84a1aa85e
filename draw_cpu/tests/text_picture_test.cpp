// Writes a picture of laid-out labels for a person to look at
// (text_labels.png in the test's build folder), and checks that it holds ink.
#include "draw_cpu/painter.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <string>

namespace text_picture_test {

namespace {

using interface_core::canvas::Style;
using interface_core::theme::rgb;

TEST(TextPicture, LabelsInSmallCapitalsAndMonospace)
{
    draw_cpu::Painter painter;
    const std::string label = "Back \xE2\x8C\xA8 \xE2\x86\xBB \xE2\x8B\xAE"; // Back ⌨ ↻ ⋮
    const Style small_caps { 15.0F, false, false, true };
    const Style mono { 17.0F, true };
    const Style bold { 15.0F, false, true };

    constexpr int scale = 3;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200 * scale, 110 * scale);
    cairo_t* cairo = cairo_create(surface);
    cairo_scale(cairo, scale, scale);
    cairo_set_source_rgb(cairo, 0x20 / 255.0, 0x21 / 255.0, 0x24 / 255.0);
    cairo_paint(cairo);

    double y = 8.0;
    for (const Style& style : { small_caps, mono, bold }) {
        const auto* layout = draw_cpu::layout(painter, label, style);
        ASSERT_NE(layout, nullptr);
        // The layout's box, to see where the text sits in it.
        cairo_set_source_rgb(cairo, 0.25, 0.3, 0.45);
        cairo_rectangle(cairo, 10, y, painter.text_width(label, style), painter.line_height(style));
        cairo_fill(cairo);
        draw_cpu::paint_layout(cairo, *layout, { 10, y }, rgb(0xE8EAED));
        y += painter.line_height(style) + 14.0;
    }
    cairo_destroy(cairo);
    cairo_surface_flush(surface);

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int ink = 0;
    for (int row = 0; row < 110 * scale; ++row)
        for (int x = 0; x < 200 * scale; ++x)
            ink += data[row * stride + x * 4] > 0xC0 ? 1 : 0;
    EXPECT_GT(ink, 500);

    const std::string path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/text_labels.png";
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

} // namespace

} // namespace text_picture_test
