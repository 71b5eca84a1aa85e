/*
 * Evaluates roots, reciprocals, logarithms, exponentials and cosines with integer arithmetic
 * alone. sqrt32, rcp and log2 share one pattern: ilog2 finds the exponent, a shift brings the
 * argument into a fixed range, a short polynomial works on the remainder, and the exponent goes
 * back in at the end. frac_div32 builds on rcp, and exp2 on exp2_frac. No state is kept, so a
 * result depends on the arguments alone.
 */
#include "brimtal_opus/celt/math.hpp"

#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/range.hpp"

namespace brimtal_opus::celt::math {

using namespace fixed;

std::uint32_t isqrt32(std::uint32_t v)
{
    std::uint32_t g = 0;
    // Root bits are tried from the top down. t is (g + b)^2 - g^2, so v holds the remainder: for
    // 10, b = 2 takes 4, b = 1 takes 5, and g ends at 3.
    int shift = (range::ilog(v) - 1) >> 1;
    std::uint32_t b = 1u << shift;
    do {
        std::uint32_t t = ((g << 1) + b) << shift;
        if (t <= v) {
            g += b;
            v -= t;
        }
        b >>= 1;
        --shift;
    } while (shift >= 0);
    return g;
}

std::int32_t rsqrt_norm(std::int32_t x)
{
    std::int32_t n = w16(x - 32768);
    // Quadratic first guess, Q14, then a second-order Householder step.
    std::int32_t r = w16(23557 + mul16_q15(n, w16(-13490 + mul16_q15(n, 6713))));
    std::int32_t r2 = w16(mul16_q15(r, r));
    // y is the error r * r * x - 1 of the guess in Q15; the next line applies 1 - y/2 + 3/8 y^2 to
    // r.
    std::int32_t y = w16((w16(mul16_q15(r2, n) + r2) - 16384) << 1);
    return w16(r + mul16_q15(r, w16(mul16_q15(y, w16(mul16_q15(y, 12288) - 16384)))));
}

std::int32_t sqrt32(std::int32_t x)
{
    static constexpr std::int32_t c[5] = { 23175, 11561, -3011, 1699, -664 };
    if (x == 0) return 0;
    if (x >= 1073741824) return 32767;
    // The shift 2 * k is even so that the root can undo it with k: 65536 gives k = 1 and x =
    // 16384, whose root 16388 shifted right by 6 is 256.
    int k = (ilog2(x) >> 1) - 7;
    x = vshr32(x, 2 * k);
    std::int32_t n = w16(x - 32768);
    std::int32_t rt = w16(c[0]
        + mul16_q15(n, w16(c[1] + mul16_q15(n, w16(c[2] + mul16_q15(n, w16(c[3] + mul16_q15(n, c[4]))))))));
    return vshr32(rt, 7 - k);
}

static std::int32_t cos_pi_2(std::int32_t x)
{
    std::int32_t x2 = w16(mul16_p15(x, x));
    std::int32_t inner = (32767 - x2) + mul16_p15(x2, -7651 + mul16_p15(x2, 8277 + mul16_p15(-626, x2)));
    return w16(1 + std::min(32766, inner));
}

std::int32_t cos_norm(std::int32_t x)
{
    // A full turn is 131072 here, folded to half a turn because cosine is even. Multiples of 32768
    // skip the polynomial and give exactly 32767, 0 or -32767.
    x &= 0x0001ffff;
    if (x > (1 << 16)) x = (1 << 17) - x;
    if (x & 0x00007fff) {
        if (x < (1 << 15)) return cos_pi_2(x);
        return -cos_pi_2(65536 - x);
    }
    if (x & 0x0000ffff) return 0;
    if (x & 0x0001ffff) return -32767;
    return 32767;
}

std::int32_t rcp(std::int32_t x)
{
    int i = ilog2(x);
    std::int32_t n = w16(vshr32(x, i - 15) - 32768);
    std::int32_t r = w16(30840 + mul16_q15(-15420, n));
    r = w16(r - mul16_q15(r, w16(mul16_q15(r, n) + w16(r - 32768))));
    // The second Newton step takes off 1 more: for x = 32768 it lands on 32767, where 32768 would
    // wrap to a negative value.
    r = w16(r - w16(1 + mul16_q15(r, w16(mul16_q15(r, n) + w16(r - 32768)))));
    return vshr32(r, i - 16);
}

std::int32_t frac_div32(std::int32_t a, std::int32_t b)
{
    int shift = ilog2(b) - 29;
    a = vshr32(a, shift);
    b = vshr32(b, shift);
    std::int32_t rcp16 = w16(pshr32(rcp(w16(pshr32(b, 16))), 3));
    std::int32_t result = mul16_32_q15(rcp16, a);
    std::int32_t rem = pshr32(a, 2) - mul32_q31(result, b);
    // One correction by the remainder recovers the precision that the 16-bit reciprocal lacks. The
    // limits below catch results that the final shift by 2 would overflow.
    result = result + shl32(mul16_32_q15(rcp16, rem), 2);
    if (result >= 536870912) return 2147483647;
    if (result <= -536870912) return -2147483647;
    return shl32(result, 2);
}

std::int32_t exp2_frac(std::int32_t frac_q10)
{
    std::int32_t f = w16(frac_q10 << 4);
    return w16(16383 + mul16_q15(f, w16(22804 + mul16_q15(f, w16(14819 + mul16_q15(10204, f))))));
}

std::int32_t exp2(std::int32_t x_q10)
{
    std::int32_t x = w16(x_q10);
    int integer = x >> 10;
    if (integer > 14) return 0x7f000000;
    if (integer < -15) return 0;
    std::int32_t frac = exp2_frac(w16(x - (integer << 10)));
    // The fraction is Q14 and the result Q16, hence the extra 2: an input of 1024 gives 16383 << 3
    // = 131064, just under 2.0.
    return vshr32(frac, -integer - 2);
}

std::int32_t log2(std::int32_t x_q14)
{
    static constexpr std::int32_t c[5] = { -6801 + (1 << 3), 15746, -5217, 2545, -1401 };
    if (x_q14 == 0) return -32767;
    int i = ilog2(x_q14);
    std::int32_t n = w16(vshr32(x_q14, i - 15) - 32768 - 16384);
    std::int32_t frac = w16(c[0]
        + mul16_q15(n, w16(c[1] + mul16_q15(n, w16(c[2] + mul16_q15(n, w16(c[3] + mul16_q15(n, c[4]))))))));
    return w16(((i - 13) << 10) + (frac >> 4));
}

std::int32_t bitexact_cos(std::int32_t x)
{
    std::int32_t x2 = w16((4096 + x * x) >> 13);
    x2 = w16((32767 - x2) + frac_mul16(x2, -7651 + frac_mul16(x2, 8277 + frac_mul16(-626, x2))));
    return 1 + x2;
}

std::int32_t bitexact_log2tan(std::int32_t isin, std::int32_t icos)
{
    int lc = range::ilog(static_cast<std::uint32_t>(icos));
    int ls = range::ilog(static_cast<std::uint32_t>(isin));
    icos <<= 15 - lc;
    isin <<= 15 - ls;
    // With both values normalised to 15 bits, the difference in bit length supplies the whole
    // octaves, 2048 each, and the polynomials supply the fractions.
    return (ls - lc) * (1 << 11) + frac_mul16(isin, frac_mul16(isin, -2597) + 7932)
        - frac_mul16(icos, frac_mul16(icos, -2597) + 7932);
}

} // namespace brimtal_opus::celt::math
