#include "brimtal_opus/silk.hpp"

#include <algorithm>

namespace brimtal_opus::silk {

SilkDecoder SilkDecoder::make()
{
    return SilkDecoder {};
}

void SilkDecoder::reset()
{
    const int last = last_rate_khz;
    *this = SilkDecoder {};
    last_rate_khz = last;
}

void set_rate(SilkDecoder& s, int rate_khz)
{
    s.resampler = resampler_for(rate_khz);
    s.previous_lag = 100;
    s.first_frame_after_reset = true;
    s.previous_type = SignalType::Inactive;
    s.parameters.last_gain_index = 10;
    s.synthesis.lpc_memory_q14 = {};
    s.synthesis.history = {};
    s.rate_khz = rate_khz;
}

void update_history(SilkDecoder& s, std::span<const std::int16_t> frame)
{
    const auto history = static_cast<std::size_t>(frame_length(s.rate_khz));
    const std::size_t length = frame.size();
    auto& h = s.synthesis.history;
    std::copy(h.begin() + static_cast<std::ptrdiff_t>(length),
        h.begin() + static_cast<std::ptrdiff_t>(history), h.begin());
    std::copy(frame.begin(), frame.end(), h.begin() + static_cast<std::ptrdiff_t>(history - length));
}

namespace {

// Concealment set up for the current rate: half a frame of `length` as lag.
void prepare_concealment(SilkDecoder& s, int length)
{
    auto& plc = s.concealment;
    if (plc.rate_khz == s.rate_khz) return;
    plc.pitch_lag_q8 = length << 7;
    plc.previous_gains_q16 = { 65536, 65536 };
    plc.subframe_length = 20;
    plc.subframes = 2;
    plc.rate_khz = s.rate_khz;
}

} // namespace

std::expected<int, FrameError> decode_frame(
    SilkDecoder& s, Request request, range::RangeDecoder* decoder, std::span<std::int16_t> out)
{
    const bool lost = request.kind != Request::Kind::Frame;
    const int out_samples = request.kind == Request::Kind::Lost10 ? 480 : 960;
    if (lost && s.last_rate_khz == 0) return std::unexpected(FrameError::NothingToConceal);
    if (static_cast<int>(out.size()) < out_samples || (!lost && decoder == nullptr))
        return std::unexpected(FrameError::OutputTooShort);

    Control control {};
    int length = 0;
    if (!lost) {
        const int rate = request.rate_khz;
        s.last_rate_khz = rate;
        if (rate != s.rate_khz) set_rate(s, rate);
        length = frame_length(rate);
        range::RangeDecoder& d = *decoder;
        const bool vad = d.bit_logp(1);
        const bool lbrr = d.bit_logp(1);
        if (lbrr) {
            // The redundant copy of the previous frame is read past, never used.
            const SideInfo redundant = decode_indices(d, rate, true);
            decode_pulses(d, s.pulses, redundant.signal_type, redundant.offset_type, length);
        }
        SideInfo side = decode_indices(d, rate, vad);
        // No interpolation from NLSFs of before the reset: both halves use this
        // frame's filter, so synthesis keeps the LTP history of subframe 0.
        if (s.first_frame_after_reset) side.interpolation_q2 = 4;
        decode_pulses(d, s.pulses, side.signal_type, side.offset_type, length);
        control = decode_parameters(s.parameters, side, rate, s.first_frame_after_reset, s.loss_count != 0);
        decode_core(s.synthesis, control, side, s.pulses,
            { rate, s.loss_count != 0, s.previous_type, s.previous_lag },
            std::span(s.frame).first(static_cast<std::size_t>(length)));
        update_history(s, std::span<const std::int16_t>(s.frame).first(static_cast<std::size_t>(length)));
        prepare_concealment(s, length);
        plc_update(s, control, side.signal_type);
        s.loss_count = 0;
        s.previous_type = side.signal_type;
        s.first_frame_after_reset = false;
    } else {
        if (s.rate_khz != s.last_rate_khz) set_rate(s, s.last_rate_khz);
        length = frame_length(s.rate_khz) / (request.kind == Request::Kind::Lost10 ? 2 : 1);
        prepare_concealment(s, length);
        const auto frame = std::span(s.frame).first(static_cast<std::size_t>(length));
        plc_conceal(s, control, s.previous_type, frame);
        s.loss_count = std::min(s.loss_count + 1, 255);
        update_history(s, frame);
    }

    const auto frame = std::span(s.frame).first(static_cast<std::size_t>(length));
    comfort_noise(s, control, frame);
    plc_glue(s, frame);
    s.previous_lag = control.pitch_lags[subframe_count - 1];

    // One sample of delay before resampling.
    s.resampler_input[0] = s.delayed;
    std::copy_n(s.frame.begin(), length - 1, s.resampler_input.begin() + 1);
    s.delayed = s.frame[static_cast<std::size_t>(length - 1)];
    resample(s.resampler, out.first(static_cast<std::size_t>(out_samples)),
        std::span<const std::int16_t>(s.resampler_input).first(static_cast<std::size_t>(length)));
    if (s.loss_count != 0) s.parameters.last_gain_index = 10;
    return out_samples;
}

} // namespace brimtal_opus::silk
