/*
 * Checks that colour map entries widen to palette words with red in the lowest byte, and that only
 * entry 8 takes the caller's background word.
 */
#include "brimtal_image/palette.hpp"

#include <gtest/gtest.h>

namespace palette_test {

namespace {

using brimtal_image::palette::ColourMap;
using brimtal_image::palette::colour_map_palette;
using brimtal_image::palette::rgb888;

// The other entries stay zero, so reading the wrong one gives 0 and fails the test.
ColourMap map_with(std::uint8_t index, std::uint16_t entry)
{
    ColourMap map {};
    map[index] = entry;
    return map;
}

TEST(Palette, Rgb888SpreadsEachIntensityOverAByte)
{
    EXPECT_EQ(rgb888(map_with(1, 0x0F00), 1), 0x0000FFu);  // red FF, green 00, blue 00
    EXPECT_EQ(rgb888(map_with(1, 0x00F0), 1), 0x00FF00u);
    EXPECT_EQ(rgb888(map_with(1, 0x000F), 1), 0xFF0000u);
    EXPECT_EQ(rgb888(map_with(1, 0x0777), 1), 0x777777u);
    // Three different intensities show a swapped channel: 1, 2 and 3 become 11, 22 and 33, with
    // blue highest.
    EXPECT_EQ(rgb888(map_with(1, 0x0123), 1), 0x332211u);
    // Bits 12-15 are not part of the colour; the index wraps at 32.
    EXPECT_EQ(rgb888(map_with(1, 0xFF00), 1), 0x0000FFu);
    EXPECT_EQ(rgb888(map_with(1, 0x0F00), 33), 0x0000FFu);
}

TEST(Palette, EntryEightIsTheBackgroundWordAsGiven)
{
    ColourMap map {};
    // The entries all differ, so a mix-up of two shows. Entry 8 holds 0x0FF7, whose colour matches
    // neither background word below.
    for (std::uint8_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint16_t>(0x0FFF - i);
    const auto black = colour_map_palette(map, 0xFF000000);
    EXPECT_EQ(black[8], 0xFF000000u);
    // With zero alpha, this word would come back changed if OPAQUE were also applied to entry 8.
    const auto clear = colour_map_palette(map, 0x00123456);
    EXPECT_EQ(clear[8], 0x00123456u);
    for (std::uint8_t i = 0; i < map.size(); ++i) {
        if (i == 8)
            continue;
        EXPECT_EQ(black[i], 0xFF000000u | rgb888(map, i)) << int {i};
        EXPECT_EQ(clear[i], black[i]) << int {i};
    }
}

} // namespace

} // namespace palette_test
