// Colours of the drawing code.
#pragma once

#include <cstdint>

namespace interface_core::theme {

// An opaque colour: everything drawn with a colour covers what lies beneath.
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Colour&, const Colour&) = default;
};

// The colour written 0xRRGGBB (0x1A3CFF: red 0x1A, green 0x3C, blue 0xFF).
[[nodiscard]] constexpr Colour rgb(std::uint32_t hex)
{
    return Colour { static_cast<std::uint8_t>((hex >> 16) & 0xFF), // bits 16-23
        static_cast<std::uint8_t>((hex >> 8) & 0xFF),              // bits 8-15
        static_cast<std::uint8_t>(hex & 0xFF) };                   // bits 0-7
}

// The colour as 0x00RRGGBB.
[[nodiscard]] constexpr std::uint32_t hex(Colour colour)
{
    return (std::uint32_t { colour.red } << 16) | (std::uint32_t { colour.green } << 8) | colour.blue;
}

static_assert(hex(rgb(0x1A3CFF)) == 0x1A3CFF);
static_assert(rgb(0x1A3CFF).red == 0x1A && rgb(0x1A3CFF).blue == 0xFF);

} // namespace interface_core::theme
