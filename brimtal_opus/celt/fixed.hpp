// Fixed-point arithmetic of the CELT layer: 16- and 32-bit products in the Q
// formats of RFC 6716's reference decoder. A "16-bit" operand is truncated to
// 16 bits first, as the reference's 16-bit variables would be.
#pragma once

#include <algorithm>
#include <cstdint>

namespace brimtal_opus::celt::fixed {

constexpr std::int32_t w16(std::int32_t a)
{
    return static_cast<std::int16_t>(a);
}

// 16 x 16 -> 32.
constexpr std::int32_t mul16(std::int32_t a, std::int32_t b)
{
    return w16(a) * w16(b);
}
constexpr std::int32_t mul16_q15(std::int32_t a, std::int32_t b)
{
    return mul16(a, b) >> 15;
}
constexpr std::int32_t mul16_q14(std::int32_t a, std::int32_t b)
{
    return mul16(a, b) >> 14;
}
constexpr std::int32_t mul16_p15(std::int32_t a, std::int32_t b)
{
    return (mul16(a, b) + 16384) >> 15;
}
// 16 x 32 -> 32, Q15 (truncating).
constexpr std::int32_t mul16_32_q15(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(w16(a)) * b) >> 15);
}
constexpr std::int32_t mul16_32_q16(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(w16(a)) * b) >> 16);
}
constexpr std::int32_t mul32_q31(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 31);
}
// Q15 product of two 16-bit values with rounding, as used by the split angles.
constexpr std::int32_t frac_mul16(std::int32_t a, std::int32_t b)
{
    return (16384 + mul16(a, b)) >> 15;
}

constexpr std::int32_t shl32(std::int32_t a, int shift)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << shift);
}
// Rounding right shift.
constexpr std::int32_t pshr32(std::int32_t a, int shift)
{
    return (a + ((1 << shift) >> 1)) >> shift;
}
// Shift right for positive counts, left for negative ones.
constexpr std::int32_t vshr32(std::int32_t a, int shift)
{
    return shift > 0 ? a >> shift : shl32(a, -shift);
}

constexpr std::int32_t saturate(std::int32_t x, std::int32_t limit)
{
    return std::clamp(x, -limit, limit);
}
constexpr std::int32_t saturate16(std::int32_t x)
{
    return std::clamp(x, -32768, 32767);
}

// Wrapping 32-bit sums, as the FFT's butterflies need.
constexpr std::int32_t add_wrap(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub_wrap(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Sum of a[i] b[i] in 32 bits, wrapping as the reference's 32-bit sums do
// (the callers' scaling keeps it in range for any sound signal).
inline std::int32_t inner_product(const std::int16_t* a, const std::int16_t* b, int n)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<std::uint32_t>(a[i] * b[i]);
    return static_cast<std::int32_t>(sum);
}

// floor(log2(x)) for x > 0.
constexpr int ilog2(std::int32_t x)
{
    return 31 - __builtin_clz(static_cast<std::uint32_t>(x));
}

} // namespace brimtal_opus::celt::fixed
