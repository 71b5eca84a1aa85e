#include "png_writer.hpp"

#include <png.h>

#include <vector>

namespace decoder::testing {

std::string write_png(const std::string& path, std::span<const std::uint8_t> raster, std::size_t width,
                      std::size_t height, std::span<const links::Rgb> palette)
{
    if (raster.size() != width * height)
        return "the raster does not have width x height bytes";
    if (palette.empty() || palette.size() > 256)
        return "the palette must have 1 to 256 entries";

    std::vector<png_byte> colours;
    for (const links::Rgb& rgb : palette)
        colours.insert(colours.end(), {rgb.red, rgb.green, rgb.blue});

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(palette.size());
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, raster.data(), static_cast<png_int_32>(width),
                                                 colours.data()) != 0;
    std::string error = written ? "" : image.message;
    png_image_free(&image);
    return error;
}

} // namespace decoder::testing
