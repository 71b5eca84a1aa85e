// Fixed-point approximations of the CELT layer (square roots, reciprocals,
// exponentials, cosines), bit-exact with RFC 6716's reference decoder where
// the bitstream depends on them.
#pragma once

#include <cstdint>

namespace brimtal_opus::celt::math {

// floor(sqrt(v)) for v > 0, exactly.
std::uint32_t isqrt32(std::uint32_t v);
// 1/sqrt(x) for x in [0.25, 1) in Q16; Q14 result.
std::int32_t rsqrt_norm(std::int32_t x);
// sqrt(x), Qn input, Qn/2 output.
std::int32_t sqrt32(std::int32_t x);
// cos(pi/2 x) for x in Q16 (period 4.0); Q15 result.
std::int32_t cos_norm(std::int32_t x);
// 1/x, Q15 input, Q16 output (x > 0).
std::int32_t rcp(std::int32_t x);
// a / b in Q31 relative terms (32-bit fractional division).
std::int32_t frac_div32(std::int32_t a, std::int32_t b);
// 2^frac for frac in Q10 [0, 1); Q14 result (16383 at 0).
std::int32_t exp2_frac(std::int32_t frac_q10);
// 2^x for x in Q10; Q16 result.
std::int32_t exp2(std::int32_t x_q10);
// log2(x) for x in Q14; Q10 result.
std::int32_t log2(std::int32_t x_q14);
// cos of a split angle in Q14 (0..16384 is 0..pi/2); bit-exact, 1..32767.
std::int32_t bitexact_cos(std::int32_t x);
// log2(sin / cos) of two bitexact_cos results, Q11.
std::int32_t bitexact_log2tan(std::int32_t isin, std::int32_t icos);

inline std::int32_t div(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * rcp(b)) >> 31);
}

} // namespace brimtal_opus::celt::math
