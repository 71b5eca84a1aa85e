// Fixed-point arithmetic of the SILK layer: the products, roundings and
// saturations of RFC 6716's reference decoder. "W" products take a 32-bit
// operand times a 16-bit one (the low 16 bits of the second argument) and
// keep the top 32 bits of the 48-bit result; wrapping sums are done in
// unsigned arithmetic so that they are defined.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace brimtal_opus::silk::fixed {

constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();

constexpr std::int32_t lo16(std::int32_t b)
{
    return static_cast<std::int16_t>(b);
}
// (a * (int16)b) >> 16
constexpr std::int32_t smulwb(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * lo16(b)) >> 16);
}
constexpr std::int32_t smlawb(std::int32_t acc, std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(acc) + static_cast<std::uint32_t>(smulwb(a, b)));
}
// (a * b) >> 16 with both 32-bit.
constexpr std::int32_t smulww(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 16);
}
constexpr std::int32_t smlaww(std::int32_t acc, std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(acc) + static_cast<std::uint32_t>(smulww(a, b)));
}
// (a * b) >> 32
constexpr std::int32_t smmul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 32);
}
constexpr std::int32_t smulbb(std::int32_t a, std::int32_t b)
{
    return lo16(a) * lo16(b);
}
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_mul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t lshift(std::int32_t a, int s)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << s);
}
// Rounding right shift (shift >= 1).
constexpr std::int32_t rshift_round(std::int32_t a, int s)
{
    return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1;
}
constexpr std::int64_t rshift_round64(std::int64_t a, int s)
{
    return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1;
}
constexpr std::int32_t sat16(std::int32_t a)
{
    return a > 32767 ? 32767 : (a < -32768 ? -32768 : a);
}
constexpr std::int32_t sat32(std::int64_t a)
{
    return a > i32_max ? i32_max : (a < i32_min ? i32_min : static_cast<std::int32_t>(a));
}
constexpr std::int32_t add_sat32(std::int32_t a, std::int32_t b)
{
    return sat32(static_cast<std::int64_t>(a) + b);
}
constexpr std::int32_t sub_sat32(std::int32_t a, std::int32_t b)
{
    return sat32(static_cast<std::int64_t>(a) - b);
}
// Clamps to what survives the shift, then shifts (so the top is
// (max >> s) << s, as in the reference).
constexpr std::int32_t lshift_sat32(std::int32_t a, int s)
{
    std::int32_t lo = i32_min >> s;
    std::int32_t hi = i32_max >> s;
    return lshift(a < lo ? lo : (a > hi ? hi : a), s);
}
constexpr std::int32_t abs32(std::int32_t a)
{
    return a == i32_min ? i32_max : (a < 0 ? -a : a);
}
constexpr int clz32(std::int32_t a)
{
    return std::countl_zero(static_cast<std::uint32_t>(a));
}

// The generator of the excitation signs and of concealment noise.
constexpr std::int32_t next_seed(std::int32_t seed)
{
    return wrap_add(907633515, wrap_mul(seed, 196314165));
}

// Approximately (1 << q) / b, b != 0.
constexpr std::int32_t inverse32_varq(std::int32_t b, int q)
{
    int headroom = clz32(abs32(b)) - 1;
    std::int32_t b_norm = lshift(b, headroom);
    std::int32_t b_inv = (i32_max >> 2) / static_cast<std::int16_t>(b_norm >> 16);
    std::int32_t result = lshift(b_inv, 16);
    std::int32_t err_q32 = lshift(wrap_sub(std::int32_t { 1 } << 29, smulwb(b_norm, b_inv)), 3);
    result = smlaww(result, err_q32, b_inv);
    int shift = 61 - headroom - q;
    if (shift <= 0) return lshift_sat32(result, -shift);
    return shift < 32 ? result >> shift : 0;
}

// Approximately (a << q) / b, b != 0.
constexpr std::int32_t div32_varq(std::int32_t a, std::int32_t b, int q)
{
    int a_headroom = clz32(abs32(a)) - 1;
    std::int32_t a_norm = lshift(a, a_headroom);
    int b_headroom = clz32(abs32(b)) - 1;
    std::int32_t b_norm = lshift(b, b_headroom);
    std::int32_t b_inv = (i32_max >> 2) / static_cast<std::int16_t>(b_norm >> 16);
    std::int32_t result = smulwb(a_norm, b_inv);
    a_norm = wrap_sub(a_norm, lshift(smmul(b_norm, result), 3));
    result = smlawb(result, a_norm, b_inv);
    int shift = 29 + a_headroom - b_headroom - q;
    if (shift < 0) return lshift_sat32(result, -shift);
    return shift < 32 ? result >> shift : 0;
}

} // namespace brimtal_opus::silk::fixed
