// The palette sent with every page image: a page's colour map as 32-bit
// palette words (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31).
#pragma once

#include <array>
#include <cstdint>

#include "brimtal_core/colour/colour.hpp"

namespace brimtal_image::palette {

using brimtal_core::colour::ColourMap;
using Palette = std::array<std::uint32_t, brimtal_core::colour::COLOUR_MAP_ENTRIES>;

inline constexpr std::uint32_t OPAQUE = 0xFF000000;

// Entry `index` AND 31 of the map as a palette colour without alpha: each
// 4-bit intensity v becomes the byte v x 17 (0x0 -> 0x00, 0xF -> 0xFF).
[[nodiscard]] constexpr std::uint32_t rgb888(const ColourMap& map, std::uint8_t index)
{
    const std::uint16_t entry = map[index & brimtal_core::colour::COLOUR_INDEX_MASK];
    const std::uint32_t red = (entry >> 8) & 0xF;
    const std::uint32_t green = (entry >> 4) & 0xF;
    const std::uint32_t blue = entry & 0xF;
    return red * 17 | (green * 17) << 8 | (blue * 17) << 16;
}

// Every entry opaque, except entry 8 (transparent), which is `background_word`
// exactly as given, alpha included.
[[nodiscard]] constexpr Palette colour_map_palette(const ColourMap& map, std::uint32_t background_word)
{
    Palette palette {};
    for (std::uint8_t i = 0; i < palette.size(); ++i)
        palette[i] = i == brimtal_core::colour::TRANSPARENT ? background_word : OPAQUE | rgb888(map, i);
    return palette;
}

} // namespace brimtal_image::palette
