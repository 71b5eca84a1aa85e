// Test helper: compares a painter's finished picture with a reference PNG
// kept beside the tests (draw_cpu/tests/pictures/NAME.png). On a mismatch
// the picture (NAME.png) and a difference picture (NAME_difference.png,
// differing pixels in magenta over a dimmed copy of the reference) are
// written to the test's build folder. With BRIMTAL_UPDATE_PICTURES set the
// reference is written anew instead; look at it before committing it.
#pragma once

#include "draw_cpu/painter.hpp"
#include "draw_cpu/tests/frame_png.hpp"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace draw_cpu::testing {

// A channel may differ by this much: rounding in the rasteriser.
inline constexpr int GOLDEN_TOLERANCE = 2;

inline std::string reference_path(const std::string& name)
{
    return std::string(BRIMTAL_SOURCE_DIR) + "/draw_cpu/tests/pictures/" + name + ".png";
}

// An empty text when the picture matches its reference; otherwise what
// differs and where the pictures were written.
inline std::string compare_with_reference(Painter& painter, const std::string& name)
{
    const std::string reference = reference_path(name);
    if (std::getenv("BRIMTAL_UPDATE_PICTURES") != nullptr) {
        cairo_surface_t* surface
            = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(painter.frame.data()),
                CAIRO_FORMAT_RGB24, painter.width, painter.height, painter.width * 4);
        const bool written = cairo_surface_write_to_png(surface, reference.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return written ? std::string() : "could not write " + reference;
    }
    const std::string picture = write_frame_png(painter, name);
    cairo_surface_t* expected = cairo_image_surface_create_from_png(reference.c_str());
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(expected);
        return "no reference picture " + reference + "; the picture is " + picture;
    }
    const int width = cairo_image_surface_get_width(expected);
    const int height = cairo_image_surface_get_height(expected);
    if (width != painter.width || height != painter.height) {
        cairo_surface_destroy(expected);
        return "the reference " + reference + " has another size; the picture is " + picture;
    }
    cairo_surface_flush(expected);
    const int stride = cairo_image_surface_get_stride(expected);
    const unsigned char* data = cairo_image_surface_get_data(expected);
    std::vector<std::uint32_t> difference(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::size_t differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t want
                = *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride + 4 * x) & 0xFFFFFF;
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const std::uint32_t got = painter.frame[at] & 0xFFFFFF;
            bool same = true;
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = static_cast<int>((want >> shift) & 0xFF);
                const int b = static_cast<int>((got >> shift) & 0xFF);
                same = same && std::abs(a - b) <= GOLDEN_TOLERANCE;
            }
            if (same) {
                difference[at] = (want >> 2) & 0x3F3F3F;
            } else {
                difference[at] = 0xFF00FF;
                ++differing;
            }
        }
    cairo_surface_destroy(expected);
    if (differing == 0) return {};
    const std::string difference_path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/" + name + "_difference.png";
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(difference.data()),
        CAIRO_FORMAT_RGB24, width, height, width * 4);
    cairo_surface_write_to_png(surface, difference_path.c_str());
    cairo_surface_destroy(surface);
    return std::to_string(differing) + " pixels differ from " + reference + ": see " + picture + " and "
        + difference_path;
}

} // namespace draw_cpu::testing
