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

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace draw_cpu::testing {

// A channel may differ by this much: rounding in the rasteriser.
inline constexpr int GOLDEN_TOLERANCE = 2;

inline std::string reference_path(const std::string& name)
{
    return std::string(BRIMTAL_SOURCE_DIR) + "/draw_cpu/tests/pictures/" + name + ".png";
}

// Writes pixels (width x height, 0x00RRGGBB in rows) as a PNG file; false
// when it could not be written.
inline bool write_pixels_png(std::span<std::uint32_t> pixels, int width, int height, const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, width, height, width * 4);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

// An empty text when the pixels (width x height) match the reference NAME;
// otherwise what differs and where the pictures were written.
inline std::string compare_pixels_with_reference(
    std::span<std::uint32_t> pixels, int width, int height, const std::string& name)
{
    const std::string reference = reference_path(name);
    if (std::getenv("BRIMTAL_UPDATE_PICTURES") != nullptr)
        return write_pixels_png(pixels, width, height, reference) ? std::string() : "could not write " + reference;
    const std::string picture_path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/" + name + ".png";
    const std::string picture = write_pixels_png(pixels, width, height, picture_path) ? picture_path : std::string();
    cairo_surface_t* expected = cairo_image_surface_create_from_png(reference.c_str());
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(expected);
        return "no reference picture " + reference + "; the picture is " + picture;
    }
    if (cairo_image_surface_get_width(expected) != width || cairo_image_surface_get_height(expected) != height) {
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
            const std::uint32_t got = pixels[at] & 0xFFFFFF;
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
    write_pixels_png(difference, width, height, difference_path);
    return std::to_string(differing) + " pixels differ from " + reference + ": see " + picture + " and "
        + difference_path;
}

// An empty text when the painter's picture matches its reference;
// otherwise what differs and where the pictures were written.
inline std::string compare_with_reference(Painter& painter, const std::string& name)
{
    return compare_pixels_with_reference(painter.frame, painter.width, painter.height, name);
}

// The same for the band of the painter's picture from row `top` down to its
// bottom: a reference of one panel that stays true whatever the window
// draws above it.
inline std::string compare_band_with_reference(const Painter& painter, int top, const std::string& name)
{
    const int height = painter.height - top;
    std::vector<std::uint32_t> band(painter.frame.begin() + static_cast<std::ptrdiff_t>(top) * painter.width,
        painter.frame.end());
    return compare_pixels_with_reference(band, painter.width, height, name);
}

} // namespace draw_cpu::testing
