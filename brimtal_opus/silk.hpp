// The SILK layer of the Opus decoder (RFC 6716 section 4.2): one mono 20 ms
// SILK frame at 8, 12 or 16 kHz into 960 samples at 48 kHz, or 10 or 20 ms of
// concealment. Fixed-point throughout; every buffer is in the state, so
// decoding allocates nothing.
#pragma once

#include "brimtal_opus/range.hpp"
#include "brimtal_opus/silk/core.hpp"
#include "brimtal_opus/silk/indices.hpp"
#include "brimtal_opus/silk/parameters.hpp"
#include "brimtal_opus/silk/resampler.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace brimtal_opus::silk {

struct ConcealmentState {
    int rate_khz = 0; // 0: not set up
    std::int32_t pitch_lag_q8 = 0;
    std::array<std::int16_t, ltp_order> ltp_q14 {};
    std::int32_t ltp_scale_q14 = 0;
    std::array<std::int16_t, max_order> lpc_q12 {};
    std::array<std::int32_t, 2> previous_gains_q16 { 65536, 65536 };
    int subframe_length = 20;
    int subframes = 2;
    std::int32_t seed = 0;
    std::int16_t random_scale_q14 = 0;
    std::int32_t concealed_energy = 0;
    int concealed_shift = 0;
    bool last_frame_lost = false;
};

struct ComfortNoiseState {
    int rate_khz = 0; // 0: not set up
    std::array<std::int16_t, max_order> nlsf_q15 {};
    std::array<std::int32_t, max_frame_length> excitation_q14 {};
    std::array<std::int32_t, max_order> synthesis_q14 {};
    std::int32_t gain_q16 = 0;
    std::int32_t seed = 3176576;
};

struct SilkDecoder {
    Resampler resampler {};
    SynthesisState synthesis {};  // LPC memory, output history, excitation, last gain
    ParameterState parameters {}; // last gain index, previous NLSFs
    ConcealmentState concealment {};
    ComfortNoiseState comfort {};
    int previous_lag = 0;
    bool first_frame_after_reset = true;
    SignalType previous_type = SignalType::Inactive;
    int rate_khz = 0; // current internal rate; 0 for none
    int loss_count = 0;
    int last_rate_khz = 0; // rate of the last frame decoded; kept by a reset
    std::int16_t delayed = 0;

    // Scratch of one frame.
    std::array<std::int16_t, max_frame_length> pulses {};
    std::array<std::int16_t, max_frame_length> frame {};
    std::array<std::int16_t, max_frame_length> resampler_input {};

    static SilkDecoder make();
    // Back to the initial state, keeping the rate of the last frame decoded.
    void reset();
};

enum class FrameError : std::uint8_t {
    NothingToConceal, // a loss before any SILK frame was decoded
    OutputTooShort,
};

constexpr const char* display(FrameError error)
{
    switch (error) {
    case FrameError::NothingToConceal:
        return "no SILK frame to conceal from";
    case FrameError::OutputTooShort:
        return "SILK output too short";
    }
    return "";
}

// What to decode: a frame at an internal rate, or 10 or 20 ms of concealment.
struct Request {
    enum class Kind : std::uint8_t { Frame, Lost10, Lost20 };
    Kind kind = Kind::Frame;
    int rate_khz = 16;
};

// Decodes into `out` at 48 kHz; returns the samples written (960, or 480 for
// a 10 ms concealment). A normal frame is read from `decoder`; without one
// there is no frame to place and the call is refused like a short output.
std::expected<int, FrameError> decode_frame(
    SilkDecoder& state, Request request, range::RangeDecoder* decoder, std::span<std::int16_t> out);

// Sets the state up for a new internal rate.
void set_rate(SilkDecoder& state, int rate_khz);

// The output history after a frame of `length` samples.
void update_history(SilkDecoder& state, std::span<const std::int16_t> frame);

// Concealment and comfort noise (RFC 6716 section 4.4, as the reference decoder).
void plc_update(SilkDecoder& state, const Control& control, SignalType type);
void plc_conceal(SilkDecoder& state, Control& control, SignalType type, std::span<std::int16_t> frame);
void plc_glue(SilkDecoder& state, std::span<std::int16_t> frame);
void comfort_noise(SilkDecoder& state, const Control& control, std::span<std::int16_t> frame);

} // namespace brimtal_opus::silk
