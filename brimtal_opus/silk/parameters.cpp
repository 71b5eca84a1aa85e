/*
 * Turns the decoded indices of one SILK frame into the numbers synthesis works with.
 * decode_parameters drives it: gains first, then codebook indices become spaced NLSFs, cosines,
 * two polynomials and at last a Q12 filter, which is pulled inward until inverse_prediction_gain
 * accepts it. Voiced frames also get pitch lags and taps. The arithmetic is integer with the Q
 * formats in the names, so each shift changes a scale. ParameterState carries the last gain index
 * and the NLSFs on, so frames must be decoded in order.
 */
#include "brimtal_opus/silk/parameters.hpp"

#include "brimtal_opus/silk/fixed.hpp"
#include "brimtal_opus/silk/tables.hpp"

#include <algorithm>

namespace brimtal_opus::silk {

using namespace fixed;

namespace {

constexpr int gain_levels = 64;
// A coded step index counts up from -4, so index 4 leaves the gain unchanged.
constexpr int min_delta_gain = -4;
constexpr int max_delta_gain = 36;
// Q7 log of the smallest gain, and the step between levels (29 + 7281 / 65536).
constexpr std::int32_t gain_offset_q7 = 2090;
constexpr std::int32_t gain_step_q16 = 1907825;
// Pulls each nonzero residual towards zero: a level of 3 becomes 3072 - 102 = 2970 in Q10.
constexpr std::int32_t nlsf_level_adjust_q10 = 102; // 0.1
// Sixteen rounds are enough, as the last one expands by 65536 - (2 << 15) = 0, which zeroes the
// filter and so makes it stable.
constexpr int lpc_stabilise_rounds = 16;
// The reference's coefficient orders for the polynomial products.
constexpr std::array<std::uint8_t, 16> order16 { 0, 15, 8, 7, 4, 11, 12, 3, 2, 13, 10, 5, 6, 9, 14, 1 };
// Both tables send even NLSFs to even slots and odd ones to odd slots, which lets find_polynomial
// read every other cosine.
constexpr std::array<std::uint8_t, 10> order10 { 0, 9, 6, 3, 4, 5, 8, 1, 2, 7 };
// Also keeps the later shift from Q24 to Q31 in range, since 1.0 would need 2^31.
constexpr std::int32_t a_limit_q24 = 16773022;        // 0.99975
constexpr std::int32_t min_inverse_gain_q30 = 107374; // 1 / 10^4

} // namespace

// Splits the input into a whole exponent and a 7-bit fraction, and bends the line between two
// powers of two with a parabola. For 2090 the exponent is 16 and the fraction 42; the correction
// gives 42 - 10 = 32, and the result is 65536 + 512 * 32 = 81920, or 1.25 in Q16.
std::int32_t log2lin(std::int32_t in_q7)
{
    if (in_q7 < 0) return 0;
    // An exponent of 31 would overflow, so the top of the range saturates.
    if (in_q7 >= 3967) return i32_max;
    std::int32_t out = std::int32_t { 1 } << (in_q7 >> 7);
    const std::int32_t frac = in_q7 & 0x7F;
    const std::int32_t poly = smlawb(frac, frac * (128 - frac), -174);
    // Up to 2^15 the product fits and is taken before the shift for precision; beyond that the
    // shift has to come first.
    if (in_q7 < 2048) return out + ((out * poly) >> 7);
    return out + (out >> 7) * poly;
}

// The first index is a level of its own and the other three are steps from the level before.
// `last_index` is read at the start and written back at the end, where it bounds the next frame's
// first gain.
std::array<std::int32_t, subframe_count> dequantise_gains(
    const std::array<std::int8_t, subframe_count>& indices, std::int8_t& last_index)
{
    std::array<std::int32_t, subframe_count> gains {};
    int last = last_index;
    for (int k = 0; k < subframe_count; ++k) {
        const int index = indices[static_cast<std::size_t>(k)];
        if (k == 0) {
            // The first gain may fall at most 16 steps below the last one.
            last = std::max(index, last - 16);
        } else {
            const int delta = index + min_delta_gain;
            // Steps beyond 8 + last count double for the excess, so the top can be reached at
            // once. From level 10, index 30 gives delta 26 against a threshold of 18, so the level
            // rises by 52 - 18 = 34 to 44. A delta of 36 would land on 64 and is clamped to 63.
            const int threshold = 2 * max_delta_gain - gain_levels + last;
            last += delta > threshold ? 2 * delta - threshold : delta;
        }
        last = std::clamp(last, 0, gain_levels - 1);
        // Level 63 gives 1833 + 2090 = 3923, still below the cap.
        gains[static_cast<std::size_t>(k)]
            = log2lin(std::min(smulwb(gain_step_q16, last) + gain_offset_q7, 3967));
    }
    last_index = static_cast<std::int8_t>(last);
    return gains;
}

// Repairs the worst spacing violation in each round and returns once none is left, so a
// well-spaced vector comes out unchanged. `delta_min` needs one entry more than `nlsf`: entry i is
// the gap below coefficient i, and the last is the gap up to 32768.
void nlsf_stabilise(std::span<std::int16_t> nlsf, std::span<const std::int16_t> delta_min)
{
    const int n = static_cast<int>(nlsf.size());
    const auto at = [&](int i) -> std::int16_t& { return nlsf[static_cast<std::size_t>(i)]; };
    const auto dmin = [&](int i) -> std::int32_t { return delta_min[static_cast<std::size_t>(i)]; };
    for (int round = 0; round < 20; ++round) {
        // The smallest distance to the spacing, including both ends.
        std::int32_t min_diff = at(0) - dmin(0);
        int worst = 0;
        for (int i = 1; i < n; ++i) {
            const std::int32_t diff = at(i) - (at(i - 1) + dmin(i));
            if (diff < min_diff) {
                min_diff = diff;
                worst = i;
            }
        }
        const std::int32_t last_diff = (1 << 15) - (at(n - 1) + dmin(n));
        if (last_diff < min_diff) {
            min_diff = last_diff;
            worst = n;
        }
        if (min_diff >= 0) return;

        if (worst == 0) {
            at(0) = static_cast<std::int16_t>(dmin(0));
        } else if (worst == n) {
            at(n - 1) = static_cast<std::int16_t>((1 << 15) - dmin(n));
        } else {
            // Move the pair apart around its centre, kept where both can fit.
            std::int32_t min_centre = 0;
            // The centre must leave room for the minimum gaps of all coefficients below the pair,
            // and in the same way above it.
            for (int k = 0; k < worst; ++k)
                min_centre += dmin(k);
            min_centre += dmin(worst) >> 1;
            std::int32_t max_centre = 1 << 15;
            for (int k = n; k > worst; --k)
                max_centre -= dmin(k);
            max_centre -= dmin(worst) >> 1;
            const std::int32_t centre_raw
                = rshift_round(static_cast<std::int32_t>(at(worst - 1)) + at(worst), 1);
            const auto centre = static_cast<std::int16_t>(min_centre > max_centre
                    ? std::clamp(centre_raw, max_centre, min_centre)
                    : std::clamp(centre_raw, min_centre, max_centre));
            // The upper value is placed from the lower one, so the gap is exact even when it is
            // odd. Values 1000 and 1010 with a gap of 100 have their centre at 1005 and become 955
            // and 1055, if the limits allow it.
            at(worst - 1) = static_cast<std::int16_t>(centre - (dmin(worst) >> 1));
            at(worst) = static_cast<std::int16_t>(at(worst - 1) + dmin(worst));
        }
    }
    // Still unstable: sort, then push apart from both ends.
    std::sort(nlsf.begin(), nlsf.end());
    // The upward pass lifts each value clear of the one before, with sat16 preventing a wrap at
    // the top. The downward pass then lowers what was pushed too high.
    at(0) = static_cast<std::int16_t>(std::max<std::int32_t>(at(0), dmin(0)));
    for (int i = 1; i < n; ++i)
        at(i) = static_cast<std::int16_t>(std::max<std::int32_t>(at(i), sat16(at(i - 1) + dmin(i))));
    at(n - 1) = static_cast<std::int16_t>(std::min<std::int32_t>(at(n - 1), (1 << 15) - dmin(n)));
    for (int i = n - 2; i >= 0; --i)
        at(i) = static_cast<std::int16_t>(std::min<std::int32_t>(at(i), at(i + 1) - dmin(i + 1)));
}

// `stage1` picks a row of `order` entries in the codebook tables. With order 10 the last six
// results stay zero.
std::array<std::int16_t, max_order> nlsf_decode(
    const Codebook& cb, int stage1, std::span<const std::int8_t> residuals)
{
    const Unpacked u = nlsf_unpack(cb, stage1);
    const int order = cb.order;
    // Residuals backwards from the last coefficient, each predicted from the next.
    std::array<std::int16_t, max_order> residual_q10 {};
    // Starting from zero leaves the highest coefficient without a prediction, whatever its weight.
    std::int32_t out_q10 = 0;
    for (int i = order - 1; i >= 0; --i) {
        // Needs out_q10 from the previous turn, so it must come before the next line overwrites
        // it.
        const std::int32_t pred_q10 = smulbb(out_q10, u.pred_q8[static_cast<std::size_t>(i)]) >> 8;
        out_q10 = residuals[static_cast<std::size_t>(i)] * 1024;
        if (out_q10 > 0)
            out_q10 -= nlsf_level_adjust_q10;
        else if (out_q10 < 0)
            out_q10 += nlsf_level_adjust_q10;
        out_q10 = smlawb(pred_q10, out_q10, cb.step_q16);
        residual_q10[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(out_q10);
    }
    // Weighted residuals on the stage-1 vector.
    std::array<std::int16_t, max_order> nlsf {};
    const auto base = static_cast<std::size_t>(stage1 * order);
    for (int i = 0; i < order; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Q10 times 2^14 over a Q9 weight gives Q15, the scale the stage-1 value reaches with its
        // shift by 7. A larger weight makes the residual count for less.
        const std::int32_t value
            = (static_cast<std::int32_t>(residual_q10[at]) * (1 << 14)) / cb.stage1_weight_q9[base + at]
            + (static_cast<std::int32_t>(cb.stage1_q8[base + at]) << 7);
        nlsf[at] = static_cast<std::int16_t>(std::clamp(value, 0, 32767));
    }
    // The clamp keeps values in range but can leave them equal or out of order, which is mended
    // here.
    nlsf_stabilise(std::span(nlsf).first(static_cast<std::size_t>(order)), cb.delta_min_q15);
    return nlsf;
}

// Scales coefficient i by the chirp to the power i + 1, which draws the poles towards the origin.
// With 63570 (0.97) the second factor is 63570 - 1907 = 61663, or 0.97 squared. The span must not
// be empty, as the last coefficient is handled outside the loop.
void bandwidth_expand(std::span<std::int16_t> lpc, std::int32_t chirp_q16)
{
    const std::int32_t chirp_minus_one = chirp_q16 - 65536;
    const std::size_t n = lpc.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        lpc[i] = static_cast<std::int16_t>(rshift_round(chirp_q16 * lpc[i], 16));
        chirp_q16 += rshift_round(chirp_q16 * chirp_minus_one, 16);
    }
    lpc[n - 1] = static_cast<std::int16_t>(rshift_round(chirp_q16 * lpc[n - 1], 16));
}

// Takes the same steps with smulww, because a chirp times a wide coefficient would overflow a
// plain 32-bit product.
void bandwidth_expand(std::span<std::int32_t> lpc, std::int32_t chirp_q16)
{
    const std::int32_t chirp_minus_one = chirp_q16 - 65536;
    const std::size_t n = lpc.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        lpc[i] = smulww(chirp_q16, lpc[i]);
        chirp_q16 += rshift_round(chirp_q16 * chirp_minus_one, 16);
    }
    lpc[n - 1] = smulww(chirp_q16, lpc[n - 1]);
}

// Each round finds the largest coefficient and shrinks the whole filter by bandwidth expansion.
// `in` changes along with it, and nlsf_to_lpc goes on working from that.
void lpc_fit(std::span<std::int16_t> out, std::span<std::int32_t> in, int q_out, int q_in)
{
    const int n = static_cast<int>(in.size());
    const int shift = q_in - q_out;
    int round = 0;
    for (; round < 10; ++round) {
        std::int32_t max_abs = 0;
        int index = 0;
        for (int k = 0; k < n; ++k) {
            const std::int32_t a = abs32(in[static_cast<std::size_t>(k)]);
            if (a > max_abs) {
                max_abs = a;
                index = k;
            }
        }
        max_abs = rshift_round(max_abs, shift);
        if (max_abs <= 32767) break;
        // The largest value for which the difference below, shifted by 14, still fits in 32 bits.
        max_abs = std::min(max_abs, 163838);
        // A peak at a higher index gets a milder chirp, as it is scaled by a higher power. A peak
        // of 40000 at index 0 gives 65470 - 118505472 / 10000 = 53620, which brings it down to
        // about 32727.
        const std::int32_t chirp
            = 65470 - ((max_abs - 32767) << 14) / ((max_abs * (index + 1)) >> 2); // 0.999 in Q16
        bandwidth_expand(in, chirp);
    }
    // The rounds ran out without a passing check, so clip. Writing the clipped values back keeps
    // `in` and `out` the same filter.
    if (round == 10) {
        for (int k = 0; k < n; ++k) {
            const auto at = static_cast<std::size_t>(k);
            out[at] = static_cast<std::int16_t>(sat16(rshift_round(in[at], shift)));
            in[at] = static_cast<std::int32_t>(out[at]) << shift;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            const auto at = static_cast<std::size_t>(k);
            out[at] = static_cast<std::int16_t>(rshift_round(in[at], shift));
        }
    }
}

namespace {

// Steps down through the reflection coefficients of a Q24 filter.
std::int32_t inverse_gain_q24(std::array<std::int32_t, max_order>& a, int order)
{
    std::int32_t inverse_gain_q30 = 1 << 30;
    for (int k = order - 1; k > 0; --k) {
        if (a[static_cast<std::size_t>(k)] > a_limit_q24 || a[static_cast<std::size_t>(k)] < -a_limit_q24)
            return 0;
        const std::int32_t rc_q31 = -lshift(a[static_cast<std::size_t>(k)], 7);
        // The high word of a Q31 product is Q30. For rc = 0.5 this is 0.75, and the inverse gain
        // shrinks by that factor.
        const std::int32_t rc_mult1_q30 = (1 << 30) - smmul(rc_q31, rc_q31);
        inverse_gain_q30 = lshift(smmul(inverse_gain_q30, rc_mult1_q30), 2);
        if (inverse_gain_q30 < min_inverse_gain_q30) return 0;
        // The bit length of the divisor sets the precision of its reciprocal: 0.75 has 30 bits, so
        // rc_mult2 is 1.333 in Q30.
        const int mult2_q = 32 - clz32(abs32(rc_mult1_q30));
        const std::int32_t rc_mult2 = inverse32_varq(rc_mult1_q30, mult2_q + 30);
        // Lowers the filter order by one in place, working in pairs from both ends. Both old
        // values are read before either is written, so a middle element that pairs with itself
        // gets the same result twice.
        for (int n = 0; n < (k + 1) >> 1; ++n) {
            const std::int32_t t1 = a[static_cast<std::size_t>(n)];
            const std::int32_t t2 = a[static_cast<std::size_t>(k - n - 1)];
            const auto frac31 = [&](std::int32_t x) {
                return static_cast<std::int32_t>(rshift_round64(static_cast<std::int64_t>(x) * rc_q31, 31));
            };
            std::int64_t v1
                = rshift_round64(static_cast<std::int64_t>(sub_sat32(t1, frac31(t2))) * rc_mult2, mult2_q);
            // A value beyond 32 bits is reported as unstable rather than wrapped.
            if (v1 > i32_max || v1 < i32_min) return 0;
            a[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(v1);
            std::int64_t v2
                = rshift_round64(static_cast<std::int64_t>(sub_sat32(t2, frac31(t1))) * rc_mult2, mult2_q);
            if (v2 > i32_max || v2 < i32_min) return 0;
            a[static_cast<std::size_t>(k - n - 1)] = static_cast<std::int32_t>(v2);
        }
    }
    // No coefficients are left to step down here, only the checks and the gain.
    if (a[0] > a_limit_q24 || a[0] < -a_limit_q24) return 0;
    const std::int32_t rc_q31 = -lshift(a[0], 7);
    const std::int32_t rc_mult1_q30 = (1 << 30) - smmul(rc_q31, rc_q31);
    inverse_gain_q30 = lshift(smmul(inverse_gain_q30, rc_mult1_q30), 2);
    if (inverse_gain_q30 < min_inverse_gain_q30) return 0;
    return inverse_gain_q30;
}

} // namespace

std::int32_t inverse_prediction_gain(std::span<const std::int16_t> lpc_q12)
{
    std::array<std::int32_t, max_order> a {};
    std::int32_t dc = 0;
    const int order = static_cast<int>(lpc_q12.size());
    for (int k = 0; k < order; ++k) {
        dc += lpc_q12[static_cast<std::size_t>(k)];
        a[static_cast<std::size_t>(k)]
            = static_cast<std::int32_t>(lpc_q12[static_cast<std::size_t>(k)]) * 4096;
    }
    // With a sum of 1.0 or more the response 1 - sum is not positive at zero frequency, which
    // rules out a stable filter, so the recursion is skipped.
    if (dc >= 4096) return 0;
    return inverse_gain_q24(a, order);
}

namespace {

constexpr int qa = 16;

// One of the two polynomials of the LSP form, from every other cosine.
void find_polynomial(std::int32_t* out, const std::int32_t* cosines, int half)
{
    // Multiplies out the factors 1 - c z^-1 + z^-2, one cosine at a time. The product is
    // symmetric, so `half` + 1 coefficients describe it.
    out[0] = 1 << qa;
    out[1] = -cosines[0];
    for (int k = 1; k < half; ++k) {
        const std::int64_t c = cosines[2 * k];
        // By symmetry the old coefficients on either side of the middle are equal, hence the
        // doubled out[k - 1].
        out[k + 1] = static_cast<std::int32_t>(
            (static_cast<std::int64_t>(out[k - 1]) << 1) - rshift_round64(c * out[k], qa));
        // Runs downwards because each step needs its two lower neighbours as they were before this
        // factor.
        for (int n = k; n > 1; --n)
            out[n] = static_cast<std::int32_t>(out[n] + out[n - 2] - rshift_round64(c * out[n - 1], qa));
        out[1] -= static_cast<std::int32_t>(c);
    }
}

} // namespace

void nlsf_to_lpc(std::span<std::int16_t> lpc_q12, std::span<const std::int16_t> nlsf_q15)
{
    const int d = static_cast<int>(nlsf_q15.size());
    const auto* ordering = d == 16 ? order16.data() : order10.data();
    std::array<std::int32_t, max_order> cosines {};
    for (int k = 0; k < d; ++k) {
        // 2 cos(w) from the table with linear interpolation, in Q16.
        const std::int32_t nlsf = nlsf_q15[static_cast<std::size_t>(k)];
        // The upper bits pick the table entry and the lower 8 the way to the next: 8000 gives
        // entry 31 and 64 / 256, a quarter of the way to entry 32.
        const std::int32_t f_int = nlsf >> 8;
        const std::int32_t f_frac = nlsf - (f_int << 8);
        const std::int32_t value = tables::lsf_cos_q12[static_cast<std::size_t>(f_int)];
        const std::int32_t delta = tables::lsf_cos_q12[static_cast<std::size_t>(f_int + 1)] - value;
        cosines[ordering[k]] = rshift_round((value << 8) + delta * f_frac, 20 - qa);
    }
    const int half = d >> 1;
    std::array<std::int32_t, max_order / 2 + 1> p {};
    std::array<std::int32_t, max_order / 2 + 1> q {};
    find_polynomial(p.data(), &cosines[0], half);
    find_polynomial(q.data(), &cosines[1], half);

    std::array<std::int32_t, max_order> a32 {};
    for (int k = 0; k < half; ++k) {
        // The two polynomials, with their factors 1 + z^-1 and 1 - z^-1, add up to twice the
        // filter. It is not halved, so the result has qa + 1 fraction bits.
        const std::int32_t pt = p[static_cast<std::size_t>(k + 1)] + p[static_cast<std::size_t>(k)];
        const std::int32_t qt = q[static_cast<std::size_t>(k + 1)] - q[static_cast<std::size_t>(k)];
        a32[static_cast<std::size_t>(k)] = -qt - pt;
        a32[static_cast<std::size_t>(d - k - 1)] = qt - pt;
    }
    const auto a = std::span(a32).first(static_cast<std::size_t>(d));
    lpc_fit(lpc_q12.first(static_cast<std::size_t>(d)), a, 12, qa + 1);
    // Unstable: bandwidth-expand the unscaled coefficients more each round.
    for (int round = 0; inverse_prediction_gain(lpc_q12.first(static_cast<std::size_t>(d))) == 0
         && round < lpc_stabilise_rounds;
         ++round) {
        // Expansion builds up in a32, so the rounding of the Q12 copy does not. The chirps are
        // 65534, 65532, 65528 and so on.
        bandwidth_expand(a, 65536 - (2 << round));
        for (int k = 0; k < d; ++k)
            lpc_q12[static_cast<std::size_t>(k)]
                = static_cast<std::int16_t>(rshift_round(a32[static_cast<std::size_t>(k)], qa + 1 - 12));
    }
}

// Updates `state`, so it must run once per frame. Frames that are not voiced leave lags, taps and
// LTP scale at zero.
Control decode_parameters(
    ParameterState& state, const SideInfo& side, int rate_khz, bool first_frame_after_reset, bool after_loss)
{
    Control c;
    c.gains_q16 = dequantise_gains(side.gain_indices, state.last_gain_index);

    const Codebook& cb = codebook_for(rate_khz);
    const int order = cb.order;
    const auto n = static_cast<std::size_t>(order);
    const auto nlsf = nlsf_decode(cb, side.nlsf_stage1, side.nlsf_residuals);
    nlsf_to_lpc(std::span(c.lpc_q12[1]).first(n), std::span(nlsf).first(n));

    // The first half interpolates from the previous frame's NLSFs (never right after a reset).
    const int factor = first_frame_after_reset ? 4 : side.interpolation_q2;
    // A factor of 4 would give the current NLSFs again, so the filter is copied instead. Below
    // that it moves in quarters: from 4000 to 6000, factor 1 gives 4500.
    if (factor < 4) {
        std::array<std::int16_t, max_order> mid {};
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t prev = state.previous_nlsf_q15[i];
            mid[i] = static_cast<std::int16_t>(prev + ((factor * (nlsf[i] - prev)) >> 2));
        }
        nlsf_to_lpc(std::span(c.lpc_q12[0]).first(n), std::span(mid).first(n));
    } else {
        c.lpc_q12[0] = c.lpc_q12[1];
    }
    // Stored only after the interpolation, which still needs the old values.
    state.previous_nlsf_q15 = nlsf;

    if (after_loss) {
        bandwidth_expand(std::span(c.lpc_q12[0]).first(n), chirp_after_loss_q16);
        bandwidth_expand(std::span(c.lpc_q12[1]).first(n), chirp_after_loss_q16);
    }

    if (side.signal_type == SignalType::Voiced) {
        // Lags: the minimum (2 ms) plus the index plus the contour's offset per subframe.
        const int min_lag = 2 * rate_khz;
        const int max_lag = 18 * rate_khz;
        const int lag = min_lag + side.lag_index;
        for (int k = 0; k < subframe_count; ++k) {
            // The tables hold one row per subframe, 11 contours wide at 8 kHz and 34 at the other
            // rates.
            const int offset = rate_khz == 8
                ? tables::cb_lags_stage2[static_cast<std::size_t>(k * 11 + side.contour_index)]
                : tables::cb_lags_stage3[static_cast<std::size_t>(k * 34 + side.contour_index)];
            // At 16 kHz the range is 32 to 288, so index 0 with an offset of -2 is held at 32.
            c.pitch_lags[static_cast<std::size_t>(k)] = std::clamp(lag + offset, min_lag, max_lag);
        }
        const std::span<const std::int8_t> codebook = side.periodicity == 0
            ? std::span<const std::int8_t>(tables::ltp_vq_0_q7)
            : side.periodicity == 1 ? std::span<const std::int8_t>(tables::ltp_vq_1_q7)
                                    : std::span<const std::int8_t>(tables::ltp_vq_2_q7);
        for (int k = 0; k < subframe_count; ++k) {
            for (int i = 0; i < ltp_order; ++i) {
                const auto tap = codebook[static_cast<std::size_t>(
                    side.ltp_indices[static_cast<std::size_t>(k)] * ltp_order + i)];
                // Q7 to Q14; an 8-bit tap times 128 still fits in 16 bits.
                c.ltp_q14[static_cast<std::size_t>(k * ltp_order + i)] = static_cast<std::int16_t>(tap * 128);
            }
        }
        c.ltp_scale_q14 = tables::ltp_scales_q14[side.ltp_scale_index];
    }
    return c;
}

} // namespace brimtal_opus::silk
