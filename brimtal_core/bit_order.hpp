// Bit-order reversal for sources that store each byte last bit first
// (bit-reversed T42 files, EN 301 775 data units).
#pragma once

#include <array>
#include <cstdint>

namespace brimtal_core::bit_order {

[[nodiscard]] constexpr std::uint8_t reverse_slow(std::uint8_t byte)
{
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        reversed = static_cast<std::uint8_t>(reversed | (((byte >> bit) & 1) << (7 - bit)));
    return reversed;
}

inline constexpr std::array<std::uint8_t, 256> REVERSED = [] {
    std::array<std::uint8_t, 256> table {};
    for (int byte = 0; byte < 256; ++byte)
        table[static_cast<std::size_t>(byte)] = reverse_slow(static_cast<std::uint8_t>(byte));
    return table;
}();

// Bit 0 <-> 7, 1 <-> 6, 2 <-> 5, 3 <-> 4.
[[nodiscard]] constexpr std::uint8_t reverse(std::uint8_t byte) { return REVERSED[byte]; }

static_assert(reverse(0x01) == 0x80);
static_assert(reverse(0x27) == 0xE4);
static_assert(reverse(reverse(0x5A)) == 0x5A);

} // namespace brimtal_core::bit_order
