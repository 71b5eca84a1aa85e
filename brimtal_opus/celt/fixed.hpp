// Fixed-point arithmetic of the CELT layer: 16- and 32-bit products in the Q
// formats of RFC 6716's reference decoder. A "16-bit" operand is truncated to
// 16 bits first, as the reference's 16-bit variables would be.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// (the callers' scaling keeps it in range for any sound signal). With SSE2
// eight products a step: the pair sums of pmaddwd wrap the same way.
inline std::int32_t inner_product(const std::int16_t* a, const std::int16_t* b, int n)
{
    std::uint32_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i wide = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
        wide = _mm_add_epi32(wide,
            _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    wide = _mm_add_epi32(wide, _mm_shuffle_epi32(wide, 0x4E));
    wide = _mm_add_epi32(wide, _mm_shuffle_epi32(wide, 0xB1));
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(wide));
#endif
    for (; i < n; ++i)
        sum += static_cast<std::uint32_t>(a[i] * b[i]);
    return static_cast<std::int32_t>(sum);
}

// A Q12 value rounded to 16 bits and saturated to +-32767; (v >> 1) + 1024
// cannot overflow where v + 2048 could, and rounds the same.
constexpr std::int16_t round16_q12(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp(((v >> 1) + 1024) >> 11, -32767, 32767));
}

// floor(log2(x)) for x > 0.
constexpr int ilog2(std::int32_t x)
{
    return 31 - __builtin_clz(static_cast<std::uint32_t>(x));
}

} // namespace brimtal_opus::celt::fixed
