// SILK synthesis (RFC 6716 sections 4.2.7.8.6 and 4.2.7.9): excitation from
// the pulses, long-term prediction for voiced subframes and the LPC
// synthesis filter, in the reference decoder's fixed point.
#pragma once

#include "brimtal_opus/silk/indices.hpp"
#include "brimtal_opus/silk/parameters.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_opus::silk {

// Output history: the last 20 ms at the internal rate, then room for the
// first half of the frame being synthesised (read when re-whitening at
// subframe 2).
inline constexpr int history_length = max_frame_length + 2 * max_subframe_length;

struct SynthesisState {
    std::array<std::int32_t, max_order> lpc_memory_q14 {};
    std::array<std::int16_t, history_length> history {};
    std::array<std::int32_t, max_frame_length> excitation_q14 {};
    std::int32_t previous_gain_q16 = 65536;
};

// What decoding the frame needs to know of the frames before it.
struct CoreContext {
    int rate_khz = 16;
    bool after_loss = false;                         // the previous frame was concealed
    SignalType previous_type = SignalType::Inactive; // of the previous frame
    int previous_lag = 100;                          // pitch lag of the previous frame's last subframe
};

// Synthesises one 20 ms frame into `out` (frame_length(rate) samples). After a
// loss that followed a voiced frame, `control` gets the LTP filter and lags used
// for the first two subframes of a frame that is not voiced.
void decode_core(SynthesisState& state, Control& control, const SideInfo& side,
    std::span<const std::int16_t> pulses, const CoreContext& context, std::span<std::int16_t> out);

// Residual of `in` under the Q12 prediction filter `lpc` (order 10 or 16): the
// first `lpc.size()` outputs are 0.
void lpc_analysis_filter(
    std::span<std::int16_t> out, std::span<const std::int16_t> in, std::span<const std::int16_t> lpc);

// Quantisation offsets (Q10) by signal class (unvoiced or inactive, voiced) and offset type.
inline constexpr std::array<std::array<std::int16_t, 2>, 2> quantisation_offsets_q10 { { { 100, 240 },
    { 32, 100 } } };

} // namespace brimtal_opus::silk
