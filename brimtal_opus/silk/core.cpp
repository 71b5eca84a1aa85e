#include "brimtal_opus/silk/core.hpp"

#include "brimtal_opus/silk/fixed.hpp"

#include <algorithm>

namespace brimtal_opus::silk {

using namespace fixed;

namespace {

constexpr std::int32_t level_adjust_q10 = 80;

} // namespace

void lpc_analysis_filter(
    std::span<std::int16_t> out, std::span<const std::int16_t> in, std::span<const std::int16_t> lpc)
{
    const int d = static_cast<int>(lpc.size());
    const int length = static_cast<int>(in.size());
    for (int i = d; i < length; ++i) {
        // 32-bit sums may wrap on invalid streams; two wraps cancel.
        std::int32_t sum_q12 = 0;
        for (int j = 0; j < d; ++j)
            sum_q12 = wrap_add(
                sum_q12, smulbb(in[static_cast<std::size_t>(i - 1 - j)], lpc[static_cast<std::size_t>(j)]));
        const std::int32_t residual_q12 = wrap_sub(lshift(in[static_cast<std::size_t>(i)], 12), sum_q12);
        out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(sat16(rshift_round(residual_q12, 12)));
    }
    std::fill(out.begin(), out.begin() + d, std::int16_t { 0 });
}

void decode_core(SynthesisState& state, Control& control, const SideInfo& side,
    std::span<const std::int16_t> pulses, const CoreContext& context, std::span<std::int16_t> out)
{
    const int rate = context.rate_khz;
    const int length = frame_length(rate);
    const int sub_length = subframe_length(rate);
    const int order = lpc_order(rate);
    const int history_used = length; // 20 ms of history
    const bool interpolated = side.interpolation_q2 < 4;

    // Excitation: pulses with the quantisation offset, signs flipped by the generator.
    const std::int32_t offset_q10
        = quantisation_offsets_q10[side.signal_type == SignalType::Voiced ? 1 : 0][side.offset_type];
    std::int32_t seed = side.seed;
    for (int i = 0; i < length; ++i) {
        seed = next_seed(seed);
        const std::int32_t pulse = pulses[static_cast<std::size_t>(i)];
        std::int32_t e = pulse * (1 << 14);
        if (e > 0)
            e -= level_adjust_q10 << 4;
        else if (e < 0)
            e += level_adjust_q10 << 4;
        e += offset_q10 << 4;
        if (seed < 0) e = -e;
        state.excitation_q14[static_cast<std::size_t>(i)] = e;
        seed = wrap_add(seed, pulse);
    }

    std::array<std::int32_t, max_order + max_subframe_length> lpc_q14 {};
    std::copy(state.lpc_memory_q14.begin(), state.lpc_memory_q14.end(), lpc_q14.begin());
    std::array<std::int16_t, max_frame_length> ltp {};         // re-whitened history
    std::array<std::int32_t, 2 * max_frame_length> ltp_q15 {}; // LTP state: history, then this frame
    std::array<std::int32_t, max_subframe_length> residual_q14 {};
    int ltp_index = history_used;
    const std::int32_t* exc = state.excitation_q14.data();
    std::int16_t* xq = out.data();

    for (int k = 0; k < subframe_count; ++k) {
        const auto& a_q12 = control.lpc_q12[static_cast<std::size_t>(k >> 1)];
        std::int16_t* b_q14 = &control.ltp_q14[static_cast<std::size_t>(k * ltp_order)];
        SignalType type = side.signal_type;
        const std::int32_t gain_q16 = control.gains_q16[static_cast<std::size_t>(k)];
        const std::int32_t gain_q10 = gain_q16 >> 6;
        std::int32_t inverse_gain_q31 = inverse32_varq(gain_q16, 47);

        // A new gain rescales the filter memory by old / new.
        std::int32_t gain_adjust_q16 = 1 << 16;
        if (gain_q16 != state.previous_gain_q16) {
            gain_adjust_q16 = div32_varq(state.previous_gain_q16, gain_q16, 16);
            for (int i = 0; i < max_order; ++i)
                lpc_q14[static_cast<std::size_t>(i)]
                    = smulww(gain_adjust_q16, lpc_q14[static_cast<std::size_t>(i)]);
        }
        state.previous_gain_q16 = gain_q16;

        // After a concealed voiced frame, ease into an unvoiced one with a weak pitch filter.
        if (context.after_loss && context.previous_type == SignalType::Voiced
            && side.signal_type != SignalType::Voiced && k < subframe_count / 2) {
            std::fill(b_q14, b_q14 + ltp_order, std::int16_t { 0 });
            b_q14[ltp_order / 2] = 4096; // 0.25
            type = SignalType::Voiced;
            control.pitch_lags[static_cast<std::size_t>(k)] = context.previous_lag;
        }

        const std::int32_t* res = exc;
        if (type == SignalType::Voiced) {
            const int lag = control.pitch_lags[static_cast<std::size_t>(k)];
            if (k == 0 || (k == 2 && interpolated)) {
                // Re-whiten the history with this subframe's filter.
                const int start = history_used - lag - order - ltp_order / 2;
                if (k == 2)
                    std::copy(
                        out.begin(), out.begin() + 2 * sub_length, state.history.begin() + history_used);
                lpc_analysis_filter(std::span(ltp).subspan(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(history_used - start)),
                    std::span<const std::int16_t>(state.history)
                        .subspan(static_cast<std::size_t>(start + k * sub_length),
                            static_cast<std::size_t>(history_used - start)),
                    std::span<const std::int16_t>(a_q12).first(static_cast<std::size_t>(order)));
                if (k == 0) inverse_gain_q31 = lshift(smulwb(inverse_gain_q31, control.ltp_scale_q14), 2);
                for (int i = 0; i < lag + ltp_order / 2; ++i)
                    ltp_q15[static_cast<std::size_t>(ltp_index - i - 1)]
                        = smulwb(inverse_gain_q31, ltp[static_cast<std::size_t>(history_used - i - 1)]);
            } else if (gain_adjust_q16 != 1 << 16) {
                for (int i = 0; i < lag + ltp_order / 2; ++i) {
                    auto& v = ltp_q15[static_cast<std::size_t>(ltp_index - i - 1)];
                    v = smulww(gain_adjust_q16, v);
                }
            }
            // Five-tap prediction centred on the lag.
            const std::int32_t* pred = &ltp_q15[static_cast<std::size_t>(ltp_index - lag + ltp_order / 2)];
            for (int i = 0; i < sub_length; ++i) {
                std::int32_t p_q13 = 2;
                p_q13 = smlawb(p_q13, pred[0], b_q14[0]);
                p_q13 = smlawb(p_q13, pred[-1], b_q14[1]);
                p_q13 = smlawb(p_q13, pred[-2], b_q14[2]);
                p_q13 = smlawb(p_q13, pred[-3], b_q14[3]);
                p_q13 = smlawb(p_q13, pred[-4], b_q14[4]);
                ++pred;
                const std::int32_t r = wrap_add(exc[i], lshift(p_q13, 1));
                residual_q14[static_cast<std::size_t>(i)] = r;
                ltp_q15[static_cast<std::size_t>(ltp_index)] = lshift(r, 1);
                ++ltp_index;
            }
            res = residual_q14.data();
        }

        // LPC synthesis, then the gain.
        std::array<std::int16_t, max_order> a {};
        std::copy_n(a_q12.begin(), order, a.begin());
        for (int i = 0; i < sub_length; ++i) {
            const std::int32_t* s = &lpc_q14[static_cast<std::size_t>(max_order + i)];
            std::int32_t pred_q10 = order >> 1;
            for (int j = 0; j < order; ++j)
                pred_q10 = smlawb(pred_q10, s[-1 - j], a[static_cast<std::size_t>(j)]);
            const std::int32_t v = add_sat32(res[i], lshift_sat32(pred_q10, 4));
            lpc_q14[static_cast<std::size_t>(max_order + i)] = v;
            xq[i] = static_cast<std::int16_t>(sat16(rshift_round(smulww(v, gain_q10), 8)));
        }
        std::copy_n(lpc_q14.begin() + sub_length, max_order, lpc_q14.begin());
        exc += sub_length;
        xq += sub_length;
    }
    std::copy_n(lpc_q14.begin(), max_order, state.lpc_memory_q14.begin());
}

} // namespace brimtal_opus::silk
