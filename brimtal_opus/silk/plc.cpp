/*
 * Hides lost SILK frames and smooths the return to good ones. plc_update saves the filter, pitch
 * and gains of a decoded frame, and plc_conceal extends the past excitation from them with pitch
 * repetition and noise. comfort_noise learns the background from inactive frames and adds it to
 * lost ones, while plc_glue ramps up a good frame that follows a loss. They share
 * state.concealment. loss_count must still be 0 when plc_conceal handles the first lost frame but
 * nonzero when comfort_noise and plc_glue see it, as these take 0 for a good frame.
 */
#include "brimtal_opus/silk.hpp"
#include "brimtal_opus/silk/fixed.hpp"

#include <algorithm>

namespace brimtal_opus::silk {

using namespace fixed;

namespace {

// Entry 0 serves the first lost frame and entry 1 the later ones. The pitch part keeps 0.99, then
// 0.95, per subframe.
constexpr std::array<std::int32_t, 2> harmonic_attenuation_q15 { 32440, 31130 };
// Noise fades faster after voiced frames (0.95, then 0.8) than after others (0.99, then 0.9).
constexpr std::array<std::int32_t, 2> random_attenuation_voiced_q15 { 31130, 26214 };
constexpr std::array<std::int32_t, 2> random_attenuation_unvoiced_q15 { 32440, 29491 };
constexpr std::int32_t lpc_expansion_q16 = 64881; // 0.99
constexpr std::int32_t ltp_gain_min_q14 = 11469;  // 0.7
constexpr std::int32_t ltp_gain_max_q14 = 15565;  // 0.95
// Must stay a power of two, as it also serves as a mask.
constexpr int random_buffer = 128;
// About 1 % per subframe: a lag of 100 becomes 101.
constexpr std::int32_t pitch_drift_q16 = 655;
constexpr std::int32_t comfort_nlsf_smoothing_q16 = 16348;
// About 0.07 per subframe, which over four subframes comes to a quarter, much like the NLSF
// smoothing per frame.
constexpr std::int32_t comfort_gain_smoothing_q16 = 4634;

// Energy of `x` with the right shift that keeps it in 32 bits with headroom.
void sum_squares(std::int32_t& energy, int& shift, std::span<const std::int16_t> x)
{
    const int length = static_cast<int>(x.size());
    // The first pass uses a shift that is sure to fit: for 80 samples it is 6, and 40 pairs of at
    // most 2^31, each shifted by 6, stay below 2^31. `x` must not be empty.
    int s = 31 - clz32(length);
    for (int pass = 0; pass < 2; ++pass) {
        std::int32_t sum = pass == 0 ? length : 0;
        int i = 0;
        for (; i < length - 1; i += 2) {
            // Unsigned, because two squares of -32768 add up to 2^31.
            const std::uint32_t pair = static_cast<std::uint32_t>(smulbb(
                                           x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]))
                + static_cast<std::uint32_t>(
                    smulbb(x[static_cast<std::size_t>(i + 1)], x[static_cast<std::size_t>(i + 1)]));
            sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + (pair >> s));
        }
        if (i < length)
            sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)
                + (static_cast<std::uint32_t>(
                       smulbb(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]))
                    >> s));
        // Picks the shift that leaves about three leading zero bits, or 0 for a small sum. A sum
        // with one leading zero turns shift 6 into 8.
        if (pass == 0)
            s = std::max(0, s + 3 - clz32(sum));
        else
            energy = sum;
    }
    shift = s;
}

std::int32_t rotate_right(std::int32_t a, int rotation)
{
    const auto x = static_cast<std::uint32_t>(a);
    // Handled apart, since shifting by 32 is undefined. Negative amounts rotate left, which
    // sqrt_approx needs for inputs below 128.
    if (rotation == 0) return a;
    if (rotation < 0) return static_cast<std::int32_t>((x << -rotation) | (x >> (32 + rotation)));
    return static_cast<std::int32_t>((x << (32 - rotation)) | (x >> rotation));
}

// Approximate square root.
std::int32_t sqrt_approx(std::int32_t x)
{
    if (x <= 0) return 0;
    // Leading zeros give the power of two and the next 7 bits a linear correction. For 98304 there
    // are 15 zeros and the fraction is 64, so y is 32768 >> 7 = 256 plus 53, or 309, against a
    // true root of 313.5.
    const int lz = clz32(x);
    const std::int32_t frac_q7 = rotate_right(x, 24 - lz) & 0x7F;
    // 46214 is 32768 times the square root of 2, for exponents that do not halve evenly.
    std::int32_t y = (lz & 1) ? 32768 : 46214;
    y >>= lz >> 1;
    return smlawb(y, y, smulbb(213, frac_q7));
}

// Order-`order` LPC synthesis over `length` samples of `s` (which holds the
// 16 memory values first), in place.
void lpc_synthesis(std::int32_t* s, const std::int16_t* a, int order, int length)
{
    for (int i = 0; i < length; ++i) {
        // Half a unit per tap makes up for the rounding down in each product.
        std::int32_t pred_q10 = order >> 1;
        for (int j = 0; j < order; ++j)
            pred_q10 = smlawb(pred_q10, s[max_order + i - 1 - j], a[j]);
        // Q14 samples times Q12 taps over 2^16 give Q10, so a shift of 4 returns to Q14. The sum
        // replaces the excitation and serves as memory for the samples after it.
        s[max_order + i] = add_sat32(s[max_order + i], lshift_sat32(pred_q10, 4));
    }
}

} // namespace

// Keeps the end of the frame, where a concealment would carry on: the second-half filter and the
// last two gains.
void plc_update(SilkDecoder& state, const Control& control, SignalType type)
{
    auto& plc = state.concealment;
    const int rate = state.rate_khz;
    const int sub = subframe_length(rate);
    std::int32_t ltp_gain_q14 = 0;
    if (type == SignalType::Voiced) {
        // The strongest LTP filter among the subframes within a lag of the end.
        for (int j = 0; j * sub < control.pitch_lags[subframe_count - 1] && j < subframe_count; ++j) {
            // j counts back from the last subframe. With 80-sample subframes and a last lag of 200
            // it takes the values 0, 1 and 2.
            std::int32_t sum = 0;
            const auto base = static_cast<std::size_t>((subframe_count - 1 - j) * ltp_order);
            for (int i = 0; i < ltp_order; ++i)
                sum += control.ltp_q14[base + static_cast<std::size_t>(i)];
            if (sum > ltp_gain_q14) {
                ltp_gain_q14 = sum;
                std::copy_n(control.ltp_q14.begin() + static_cast<std::ptrdiff_t>(base), ltp_order,
                    plc.ltp_q14.begin());
                plc.pitch_lag_q8 = control.pitch_lags[static_cast<std::size_t>(subframe_count - 1 - j)] << 8;
            }
        }
        // The five taps are merged into a single centre tap with their total gain.
        plc.ltp_q14.fill(0);
        plc.ltp_q14[ltp_order / 2] = static_cast<std::int16_t>(ltp_gain_q14);
        // Keep the tap within 0.7 to 0.95.
        if (ltp_gain_q14 < ltp_gain_min_q14) {
            // A gain of 8192 (0.5) gives a scale of 1433 and a tap of 11464, close to 0.7.
            const std::int32_t scale_q10 = (ltp_gain_min_q14 << 10) / std::max(ltp_gain_q14, 1);
            for (auto& b : plc.ltp_q14)
                b = static_cast<std::int16_t>(smulbb(b, scale_q10) >> 10);
        } else if (ltp_gain_q14 > ltp_gain_max_q14) {
            // A gain of 18000 gives a scale of 14167 and a tap of 15564, close to 0.95.
            const std::int32_t scale_q14 = (ltp_gain_max_q14 << 14) / std::max(ltp_gain_q14, 1);
            for (auto& b : plc.ltp_q14)
                b = static_cast<std::int16_t>(smulbb(b, scale_q14) >> 14);
        }
    } else {
        // With zero taps the concealment is filtered noise alone, and the lag sits at its 18 ms
        // maximum.
        plc.pitch_lag_q8 = (18 * rate) << 8;
        plc.ltp_q14.fill(0);
    }
    plc.lpc_q12 = control.lpc_q12[1];
    plc.ltp_scale_q14 = control.ltp_scale_q14;
    plc.previous_gains_q16 = { control.gains_q16[subframe_count - 2], control.gains_q16[subframe_count - 1] };
    plc.subframe_length = sub;
    plc.subframes = subframe_count;
}

// Builds the frame as excitation and filters it at the end. The faded taps, widened filter,
// drifted lag, noise scale and seed go back into state.concealment, so a run of losses carries on
// from frame to frame. `frame` must span at least two subframes.
void plc_conceal(SilkDecoder& state, Control& control, SignalType type, std::span<std::int16_t> frame)
{
    auto& plc = state.concealment;
    const int rate = state.rate_khz;
    const int order = lpc_order(rate);
    const int length = static_cast<int>(frame.size());
    const int sub = subframe_length(rate);
    const int subframes = length / sub;
    const int history = frame_length(rate);
    const auto& exc = state.synthesis.excitation_q14;
    const std::array<std::int32_t, 2> gain_q10 { plc.previous_gains_q16[0] >> 6,
        plc.previous_gains_q16[1] >> 6 };
    if (state.first_frame_after_reset) plc.lpc_q12.fill(0);

    // The noise source: the end of the quieter of the last two subframes' excitation.
    std::array<std::int16_t, 2 * max_subframe_length> scaled {};
    // Each subframe is brought to output level with its own gain: Q14 times Q10 over 2^16 is Q8,
    // and 8 more bits give whole samples.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < sub; ++i)
            scaled[static_cast<std::size_t>(k * sub + i)] = static_cast<std::int16_t>(
                sat16(smulww(exc[static_cast<std::size_t>(i + (k + subframes - 2) * sub)],
                          gain_q10[static_cast<std::size_t>(k)])
                    >> 8));
    std::int32_t energy1 = 0, energy2 = 0;
    int shift1 = 0, shift2 = 0;
    sum_squares(energy1, shift1, std::span<const std::int16_t>(scaled).first(static_cast<std::size_t>(sub)));
    sum_squares(energy2, shift2,
        std::span<const std::int16_t>(scaled).subspan(
            static_cast<std::size_t>(sub), static_cast<std::size_t>(sub)));
    // Each energy is shifted by the other's shift, so both are compared at shift1 + shift2. At 16
    // kHz the noise is samples 112 to 239 or 192 to 319; at 8 kHz the first choice would start at
    // -8 and is held at 0.
    const std::int32_t* noise = (energy1 >> shift2) < (energy2 >> shift1)
        ? &exc[static_cast<std::size_t>(
            std::max(0, (plc.subframes - 1) * plc.subframe_length - random_buffer))]
        : &exc[static_cast<std::size_t>(std::max(0, plc.subframes * plc.subframe_length - random_buffer))];

    // Points into the state, so the fading below lasts into the next lost frame.
    std::int16_t* b_q14 = plc.ltp_q14.data();
    std::int16_t random_scale_q14 = plc.random_scale_q14;
    const auto attenuation = static_cast<std::size_t>(std::min(1, state.loss_count));
    const std::int32_t harmonic_q15 = harmonic_attenuation_q15[attenuation];
    std::int32_t random_gain_q15 = state.previous_type == SignalType::Voiced
        ? random_attenuation_voiced_q15[attenuation]
        : random_attenuation_unvoiced_q15[attenuation];

    // Works on the stored filter, so each further lost frame flattens the spectrum a little more.
    bandwidth_expand(std::span(plc.lpc_q12).first(static_cast<std::size_t>(order)), lpc_expansion_q16);
    std::array<std::int16_t, max_order> a_q12 = plc.lpc_q12;

    if (state.loss_count == 0) {
        random_scale_q14 = 1 << 14;
        if (state.previous_type == SignalType::Voiced) {
            // Less noise the stronger the pitch.
            std::int32_t scale = random_scale_q14;
            for (int i = 0; i < ltp_order; ++i)
                scale -= b_q14[i];
            // At least 0.2 of the noise remains before the LTP scale: a tap of 15565 leaves 819,
            // which is raised to 3277.
            scale = std::max<std::int32_t>(3277, static_cast<std::int16_t>(scale));
            random_scale_q14 = static_cast<std::int16_t>(smulbb(scale, plc.ltp_scale_q14) >> 14);
        } else {
            // Less noise for filters with a high prediction gain.
            const std::int32_t inverse_gain_q30 = inverse_prediction_gain(
                std::span<const std::int16_t>(plc.lpc_q12).first(static_cast<std::size_t>(order)));
            // Holds the inverse gain between 1/256 and 1/8, then multiplies it by 8, so the noise
            // gain is scaled by 1/32 to 1. A filter reported as unstable, with 0, gets the lower
            // bound.
            std::int32_t down_q30 = std::min((1 << 30) >> 3, inverse_gain_q30);
            down_q30 = std::max((1 << 30) >> 8, down_q30);
            down_q30 = down_q30 << 3;
            random_gain_q15 = smulwb(down_q30, random_gain_q15) >> 14;
        }
    }

    std::int32_t seed = plc.seed;
    int lag = rshift_round(plc.pitch_lag_q8, 8);
    int index = history;

    // Re-whiten the history with the expanded filter, scaled by the inverse last gain.
    std::array<std::int16_t, max_frame_length> ltp {};
    std::array<std::int32_t, 2 * max_frame_length> ltp_q14 {};
    // The pitch loop reaches lag + 2 samples back, and the filter needs `order` more to warm up.
    // With the longest lag at 16 kHz this is 320 - 288 - 16 - 2 = 14, still inside the history.
    const int start = history - lag - order - ltp_order / 2;
    lpc_analysis_filter(
        std::span(ltp).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(history - start)),
        std::span<const std::int16_t>(state.synthesis.history)
            .subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(history - start)),
        std::span<const std::int16_t>(a_q12).first(static_cast<std::size_t>(order)));
    // 2^46 over a Q16 gain is Q30, which times whole samples over 2^16 gives the Q14 of the
    // excitation.
    std::int32_t inverse_gain_q30 = inverse32_varq(plc.previous_gains_q16[1], 46);
    inverse_gain_q30 = std::min(inverse_gain_q30, i32_max >> 1);
    // Leaves out the first `order` outputs, which lack their full filter memory.
    for (int i = start + order; i < history; ++i)
        ltp_q14[static_cast<std::size_t>(i)] = smulwb(inverse_gain_q30, ltp[static_cast<std::size_t>(i)]);

    // Pitch prediction plus scaled noise, fading per subframe; the lag drifts up.
    for (int k = 0; k < subframes; ++k) {
        // Set anew for each subframe because the lag moves. When the lag is shorter than the
        // frame, it runs into samples this loop has already written, and so repeats the period.
        const std::int32_t* pred = &ltp_q14[static_cast<std::size_t>(index - lag + ltp_order / 2)];
        for (int i = 0; i < sub; ++i) {
            // Makes up for the rounding down in the five products.
            std::int32_t p_q12 = 2;
            p_q12 = smlawb(p_q12, pred[0], b_q14[0]);
            p_q12 = smlawb(p_q12, pred[-1], b_q14[1]);
            p_q12 = smlawb(p_q12, pred[-2], b_q14[2]);
            p_q12 = smlawb(p_q12, pred[-3], b_q14[3]);
            p_q12 = smlawb(p_q12, pred[-4], b_q14[4]);
            ++pred;
            seed = next_seed(seed);
            const int r = (seed >> 25) & (random_buffer - 1);
            // Pitch part and noise are both Q12 here; the shift returns to Q14.
            ltp_q14[static_cast<std::size_t>(index)] = lshift(smlawb(p_q12, noise[r], random_scale_q14), 2);
            ++index;
        }
        for (int j = 0; j < ltp_order; ++j)
            b_q14[j] = static_cast<std::int16_t>(smulbb(harmonic_q15, b_q14[j]) >> 15);
        // For an inactive frame the noise keeps its level instead of fading.
        if (type != SignalType::Inactive)
            random_scale_q14 = static_cast<std::int16_t>(smulbb(random_scale_q14, random_gain_q15) >> 15);
        plc.pitch_lag_q8 = smlawb(plc.pitch_lag_q8, plc.pitch_lag_q8, pitch_drift_q16);
        // The cap also keeps `start` from going negative in the next lost frame.
        plc.pitch_lag_q8 = std::min(plc.pitch_lag_q8, (18 * rate) << 8);
        lag = rshift_round(plc.pitch_lag_q8, 8);
    }

    // LPC synthesis with the last gain.
    std::int32_t* s = &ltp_q14[static_cast<std::size_t>(history - max_order)];
    std::copy(state.synthesis.lpc_memory_q14.begin(), state.synthesis.lpc_memory_q14.end(), s);
    lpc_synthesis(s, a_q12.data(), order, length);
    for (int i = 0; i < length; ++i)
        frame[static_cast<std::size_t>(i)]
            = static_cast<std::int16_t>(sat16(rshift_round(smulww(s[max_order + i], gain_q10[1]), 8)));
    // Taken from the Q14 signal before the output gain, which is the scale the filter works in.
    std::copy_n(s + length, max_order, state.synthesis.lpc_memory_q14.begin());

    plc.seed = seed;
    plc.random_scale_q14 = random_scale_q14;
    control.pitch_lags.fill(lag);
}

// A lost frame leaves its energy behind for comparison. Only the first good frame after it can be
// changed; later ones pass through.
void plc_glue(SilkDecoder& state, std::span<std::int16_t> frame)
{
    auto& plc = state.concealment;
    const int length = static_cast<int>(frame.size());
    if (state.loss_count != 0) {
        sum_squares(plc.concealed_energy, plc.concealed_shift, frame);
        plc.last_frame_lost = true;
        return;
    }
    if (plc.last_frame_lost) {
        std::int32_t energy = 0;
        int shift = 0;
        sum_squares(energy, shift, frame);
        // The energy with the smaller shift is shifted down further, so that both have the same
        // scale.
        if (shift > plc.concealed_shift)
            plc.concealed_energy >>= shift - plc.concealed_shift;
        else if (shift < plc.concealed_shift)
            energy >>= plc.concealed_shift - shift;
        // Louder than the concealment: start at its level and ramp up.
        if (energy > plc.concealed_energy) {
            const int lz = clz32(plc.concealed_energy) - 1;
            plc.concealed_energy = lshift(plc.concealed_energy, lz);
            energy >>= std::max(24 - lz, 0);
            const std::int32_t frac_q24 = plc.concealed_energy / std::max(energy, 1);
            // The root of a Q24 ratio is Q12, and 4 more bits make it Q16: a ratio of 1/4 is 2^22,
            // its root 2048 and the starting gain 32768, or 0.5. A silent concealment gives 0, so
            // the frame fades in from nothing.
            std::int32_t gain_q16 = lshift(sqrt_approx(frac_q24), 4);
            std::int32_t slope_q16 = ((1 << 16) - gain_q16) / length;
            // Four times the slope ends the ramp after about a quarter of the frame: from 0.5 over
            // 320 samples the step is 408, which passes 1.0 after 81 samples.
            slope_q16 = lshift(slope_q16, 2);
            for (int i = 0; i < length; ++i) {
                auto& v = frame[static_cast<std::size_t>(i)];
                v = static_cast<std::int16_t>(smulwb(gain_q16, v));
                gain_q16 += slope_q16;
                if (gain_q16 > 1 << 16) break;
            }
        }
    }
    plc.last_frame_lost = false;
}

// With loss_count at 0 it may update the background model but leaves `frame` alone; otherwise it
// adds noise to `frame`. It reads the noise scale that plc_conceal stores, so that must have run
// first for a lost frame.
void comfort_noise(SilkDecoder& state, const Control& control, std::span<std::int16_t> frame)
{
    auto& cng = state.comfort;
    const int rate = state.rate_khz;
    const int order = lpc_order(rate);
    const int sub = subframe_length(rate);
    if (cng.rate_khz != rate) {
        // Evenly spaced NLSFs, no gain.
        const std::int32_t step = 32767 / (order + 1);
        std::int32_t acc = 0;
        for (int i = 0; i < order; ++i) {
            acc += step;
            cng.nlsf_q15[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(acc);
        }
        cng.gain_q16 = 0;
        cng.seed = 3176576;
        cng.rate_khz = rate;
    }
    if (state.loss_count == 0 && state.previous_type == SignalType::Inactive) {
        // Learn from an inactive frame: smoothed NLSFs, the loudest subframe's excitation, smoothed gain.
        for (int i = 0; i < order; ++i) {
            auto& v = cng.nlsf_q15[static_cast<std::size_t>(i)];
            v = static_cast<std::int16_t>(v
                + smulwb(state.parameters.previous_nlsf_q15[static_cast<std::size_t>(i)] - v,
                    comfort_nlsf_smoothing_q16));
        }
        std::int32_t max_gain = 0;
        int loudest = 0;
        for (int i = 0; i < subframe_count; ++i) {
            if (control.gains_q16[static_cast<std::size_t>(i)] > max_gain) {
                max_gain = control.gains_q16[static_cast<std::size_t>(i)];
                loudest = i;
            }
        }
        // Older excitation moves up by one subframe to make room in front. The ranges overlap, so
        // the copy has to run backwards.
        std::copy_backward(cng.excitation_q14.begin(),
            cng.excitation_q14.begin() + (subframe_count - 1) * sub,
            cng.excitation_q14.begin() + subframe_count * sub);
        std::copy_n(state.synthesis.excitation_q14.begin() + loudest * sub, sub, cng.excitation_q14.begin());
        for (int i = 0; i < subframe_count; ++i)
            cng.gain_q16 += smulwb(
                control.gains_q16[static_cast<std::size_t>(i)] - cng.gain_q16, comfort_gain_smoothing_q16);
    }
    if (state.loss_count == 0) {
        std::fill_n(cng.synthesis_q14.begin(), order, 0);
        return;
    }

    // Noise at the level the concealment lacks.
    const int length = static_cast<int>(frame.size());
    std::int32_t gain_q16
        = smulww(state.concealment.random_scale_q14, state.concealment.previous_gains_q16[1]);
    const auto smultt = [](std::int32_t a, std::int32_t b) { return (a >> 16) * (b >> 16); };
    // Both branches take the root of the learnt gain squared minus a scaled square of the
    // concealment's noise. Large gains use their upper 16 bits so that the squares fit, which
    // makes the root Q0 instead of Q8 and the final shift 16 instead of 8. If the difference is
    // negative, sqrt_approx returns 0 and nothing is added.
    if (gain_q16 >= (1 << 21) || cng.gain_q16 > (1 << 23)) {
        gain_q16 = smultt(gain_q16, gain_q16);
        gain_q16 = wrap_sub(smultt(cng.gain_q16, cng.gain_q16), lshift(gain_q16, 5));
        gain_q16 = lshift(sqrt_approx(gain_q16), 16);
    } else {
        gain_q16 = smulww(gain_q16, gain_q16);
        gain_q16 = wrap_sub(smulww(cng.gain_q16, cng.gain_q16), lshift(gain_q16, 5));
        gain_q16 = lshift(sqrt_approx(gain_q16), 8);
    }
    const std::int32_t gain_q10 = gain_q16 >> 6;

    std::array<std::int32_t, max_order + max_frame_length> signal {};
    // Halved until it does not exceed the length: 255 for 320 samples, 127 for 160. The random
    // picks then stay within one frame's worth of stored excitation.
    int mask = 255;
    while (mask > length)
        mask >>= 1;
    std::int32_t seed = cng.seed;
    for (int i = 0; i < length; ++i) {
        seed = next_seed(seed);
        signal[static_cast<std::size_t>(max_order + i)]
            = cng.excitation_q14[static_cast<std::size_t>((seed >> 24) & mask)];
    }
    cng.seed = seed;
    std::array<std::int16_t, max_order> a_q12 {};
    // The filter is built afresh from the smoothed NLSFs and goes through the same stabilising as
    // a decoded one.
    nlsf_to_lpc(std::span(a_q12).first(static_cast<std::size_t>(order)),
        std::span<const std::int16_t>(cng.nlsf_q15).first(static_cast<std::size_t>(order)));
    std::copy(cng.synthesis_q14.begin(), cng.synthesis_q14.end(), signal.begin());
    lpc_synthesis(signal.data(), a_q12.data(), order, length);
    for (int i = 0; i < length; ++i) {
        auto& v = frame[static_cast<std::size_t>(i)];
        v = static_cast<std::int16_t>(sat16(
            v + sat16(rshift_round(smulww(signal[static_cast<std::size_t>(max_order + i)], gain_q10), 8))));
    }
    // Keeps the filter memory, so the noise runs on without a break into the next lost frame.
    std::copy_n(signal.begin() + length, max_order, cng.synthesis_q14.begin());
}

} // namespace brimtal_opus::silk
