// Test helper: writes a painter's finished picture as a PNG file in the
// test's build folder, for a person to look at.
#pragma once

#include "draw_cpu/painter.hpp"

#include <cairo.h>
#include <string>

namespace draw_cpu::testing {

// Gives the file's path, or an empty text when it could not be written.
inline std::string write_frame_png(Painter& painter, const std::string& name)
{
    const std::string path = std::string(BRIMTAL_TEST_BINARY_DIR) + "/" + name + ".png";
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(painter.frame.data()),
            CAIRO_FORMAT_RGB24, painter.width, painter.height, painter.width * 4);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written ? path : std::string();
}

} // namespace draw_cpu::testing
