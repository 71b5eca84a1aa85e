// Reading one SILK frame from the range decoder (RFC 6716 sections 4.2.7.3
// to 4.2.7.8): its side information and its excitation pulses. Only mono
// 20 ms frames coded on their own exist here: the first gain and the pitch
// lag are always coded absolutely and the LTP scaling is always present.
#pragma once

#include "brimtal_opus/range.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_opus::silk {

inline constexpr int max_order = 16;
inline constexpr int subframe_count = 4;
inline constexpr int ltp_order = 5;
inline constexpr int max_frame_length = 320;   // 20 ms at 16 kHz
inline constexpr int max_subframe_length = 80; // 5 ms at 16 kHz
inline constexpr int shell_block = 16;

enum class SignalType : std::uint8_t { Inactive = 0, Unvoiced = 1, Voiced = 2 };

// Internal rates in kHz: 8, 12 or 16.
constexpr int frame_length(int rate_khz)
{
    return 20 * rate_khz;
}
constexpr int subframe_length(int rate_khz)
{
    return 5 * rate_khz;
}
constexpr int lpc_order(int rate_khz)
{
    return rate_khz == 16 ? 16 : 10;
}

struct SideInfo {
    SignalType signal_type = SignalType::Inactive;
    std::uint8_t offset_type = 0; // 0 low, 1 high
    std::array<std::int8_t, subframe_count> gain_indices {};
    std::uint8_t nlsf_stage1 = 0;
    std::array<std::int8_t, max_order> nlsf_residuals {}; // -10..10
    std::uint8_t interpolation_q2 = 4;                    // 0..4
    std::int16_t lag_index = 0;
    std::uint8_t contour_index = 0;
    std::uint8_t periodicity = 0;
    std::array<std::uint8_t, subframe_count> ltp_indices {};
    std::uint8_t ltp_scale_index = 0;
    std::uint8_t seed = 0;
};

// One of the two NLSF codebooks (RFC 6716 section 4.2.7.5).
struct Codebook {
    int order;
    std::int32_t step_q16;
    std::span<const std::uint8_t> stage1_q8;        // 32 x order
    std::span<const std::int16_t> stage1_weight_q9; // 32 x order
    std::span<const std::uint8_t> stage1_icdf;      // 2 x 32
    std::span<const std::uint8_t> pred_q8;          // 2 x (order - 1)
    std::span<const std::uint8_t> stage2_select;    // 32 x order / 2
    std::span<const std::uint8_t> stage2_icdf;      // 8 x 9
    std::span<const std::int16_t> delta_min_q15;    // order + 1
};

const Codebook& codebook_for(int rate_khz);

struct Unpacked {
    std::array<std::uint8_t, max_order> icdf_offset {}; // where each coefficient's stage-2 PDF starts
    std::array<std::uint8_t, max_order> pred_q8 {};     // its prediction weight
};
Unpacked nlsf_unpack(const Codebook& codebook, int stage1);

// Side information of a frame; an LBRR frame is read with `vad` set.
SideInfo decode_indices(range::RangeDecoder& decoder, int rate_khz, bool vad);

// The frame's `length` pulses (a multiple of 16) into `pulses`.
void decode_pulses(range::RangeDecoder& decoder, std::span<std::int16_t> pulses, SignalType type,
    int offset_type, int length);

} // namespace brimtal_opus::silk
