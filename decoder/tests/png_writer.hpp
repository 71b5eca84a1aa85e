// Test helper: writes a rendered raster of palette indexes as a PNG file so
// that a person can look at a page a test did not expect.
#pragma once

#include "decoder/links.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace decoder::testing {

// Writes `raster` (width x height palette indexes) with `palette` to `path`;
// gives an empty text, or what went wrong.
[[nodiscard]] std::string write_png(const std::string& path, std::span<const std::uint8_t> raster, std::size_t width,
                                    std::size_t height, std::span<const links::Rgb> palette);

} // namespace decoder::testing
