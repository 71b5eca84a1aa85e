// From a SILK frame's side information to the values synthesis needs
// (RFC 6716 section 4.2.7, in the reference decoder's fixed point): gains,
// LPC filters for both halves of the frame, pitch lags, LTP filters and the
// LTP scaling.
#pragma once

#include "brimtal_opus/silk/indices.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_opus::silk {

struct Control {
    std::array<std::int32_t, subframe_count> gains_q16 {};
    std::array<std::array<std::int16_t, max_order>, 2> lpc_q12 {}; // first and second half of the frame
    std::array<int, subframe_count> pitch_lags {};
    std::array<std::int16_t, subframe_count * ltp_order> ltp_q14 {};
    std::int32_t ltp_scale_q14 = 0;
};

// The state the reconstruction reads and keeps between frames.
struct ParameterState {
    std::int8_t last_gain_index = 10;
    std::array<std::int16_t, max_order> previous_nlsf_q15 {};
};

Control decode_parameters(
    ParameterState& state, const SideInfo& side, int rate_khz, bool first_frame_after_reset, bool after_loss);

// 2^(in/128) in Q0 from a Q7 log value (RFC 6716 section 4.2.7.4).
std::int32_t log2lin(std::int32_t in_q7);
// The four subframe gains; `last_index` is the quantiser's memory.
std::array<std::int32_t, subframe_count> dequantise_gains(
    const std::array<std::int8_t, subframe_count>& indices, std::int8_t& last_index);

// Dequantised and stabilised NLSFs (Q15) of a frame.
std::array<std::int16_t, max_order> nlsf_decode(
    const Codebook& codebook, int stage1, std::span<const std::int8_t> residuals);
void nlsf_stabilise(std::span<std::int16_t> nlsf_q15, std::span<const std::int16_t> delta_min_q15);
// LPC coefficients (Q12) of `nlsf_q15.size()` (10 or 16) NLSFs, fitted to 16 bits and made stable.
void nlsf_to_lpc(std::span<std::int16_t> lpc_q12, std::span<const std::int16_t> nlsf_q15);
// Brings 32-bit coefficients in Q`q_in` to 16-bit Q`q_out` without wrapping.
void lpc_fit(std::span<std::int16_t> out, std::span<std::int32_t> in, int q_out, int q_in);
// Inverse prediction gain in Q30 of a Q12 filter, 0 when it is unstable.
std::int32_t inverse_prediction_gain(std::span<const std::int16_t> lpc_q12);
// Bandwidth expansion by `chirp_q16`, for 16- and 32-bit coefficients.
void bandwidth_expand(std::span<std::int16_t> lpc, std::int32_t chirp_q16);
void bandwidth_expand(std::span<std::int32_t> lpc, std::int32_t chirp_q16);

// The expansion after a lost frame, 0.97 in Q16.
inline constexpr std::int32_t chirp_after_loss_q16 = 63570;

} // namespace brimtal_opus::silk
