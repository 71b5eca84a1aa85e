// A page's colour map: 32 colours of 12 bits (0x0RGB: red in bits 8-11, green
// in 4-7, blue in 0-3), four colour tables of 8. Colour numbers everywhere in
// composition index it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimtal_core::colour {

inline constexpr std::size_t COLOUR_MAP_ENTRIES = 32;
inline constexpr std::uint8_t COLOUR_INDEX_MASK = 0x1F;
// Index 8 has no colour of its own: it is the transparent colour, resolved to
// a row colour or to the background the renderer asks for.
inline constexpr std::uint8_t TRANSPARENT = 8;

using ColourMap = std::array<std::uint16_t, COLOUR_MAP_ENTRIES>;

} // namespace brimtal_core::colour
