// Colours of the drawing code.
#pragma once

#include <algorithm>
#include <cmath>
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

// a moved towards b by t, clamped to 0..1; each channel rounded half away
// from zero.
[[nodiscard]] inline Colour mix(Colour a, Colour b, double t)
{
    const double amount = std::clamp(t, 0.0, 1.0);
    const auto channel = [amount](std::uint8_t from, std::uint8_t to) {
        const double value = std::round(from + (to - from) * amount);
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    };
    return Colour { channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue) };
}

} // namespace interface_core::theme
