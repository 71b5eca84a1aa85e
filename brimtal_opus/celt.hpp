// The CELT layer of the Opus decoder (RFC 6716 section 4.3): one mono 48 kHz
// CELT frame of 2.5, 5 or 20 ms into 16-bit samples, or its concealment.
// Fixed-point throughout; the state holds every buffer, so decoding
// allocates nothing.
#pragma once

#include "brimtal_opus/celt/bands.hpp"
#include "brimtal_opus/celt/energy.hpp"
#include "brimtal_opus/celt/tables.hpp"
#include "brimtal_opus/range.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace brimtal_opus::celt {

// Past output before de-emphasis, 32-bit with 12 fractional bits.
inline constexpr int history_samples = 2048;
inline constexpr int history_size = history_samples + tables::overlap;
// Order of the concealment's LPC filter.
inline constexpr int lpc_order = 24;
// Loss duration saturates here (in 2.5 ms units).
inline constexpr int max_loss_duration = 10000;
// The largest CELT frame in bytes (RFC 6716 section 3.2.1).
inline constexpr int max_frame_bytes = 1275;

struct PostfilterParams {
    std::int32_t period = 0;
    std::int16_t gain_q15 = 0;
    int tapset = 0;

    bool operator==(const PostfilterParams&) const = default;
};

// Frame sizes the layer decodes; the value is LM.
enum class FrameSize : std::uint8_t {
    Ms2_5 = 0,
    Ms5 = 1,
    Ms20 = 3,
};

constexpr int lm_of(FrameSize size)
{
    return static_cast<int>(size);
}
constexpr int samples_of(FrameSize size)
{
    return tables::short_mdct_size << lm_of(size);
}

// Whether decoded samples replace the output or are added to it.
enum class Mix : std::uint8_t { Replace, Accumulate };

enum class FrameError : std::uint8_t {
    Refused,  // output too short, frame too long or no band to decode; nothing was done
    OverRead, // the frame was decoded but its symbols ran past its end
};

constexpr const char* display(FrameError error)
{
    switch (error) {
    case FrameError::Refused:
        return "CELT frame refused";
    case FrameError::OverRead:
        return "CELT frame read past its end";
    }
    return "";
}

struct CeltDecoder {
    std::array<std::int32_t, history_size> history {};
    std::array<std::int16_t, lpc_order> lpc_q12 {};
    PostfilterParams postfilter {};     // of the last frame
    PostfilterParams postfilter_old {}; // of the frame before
    std::uint32_t final_range = 0;
    std::int32_t deemphasis_memory = 0;
    int loss_duration = 0; // 2.5 ms units since the last decoded frame
    int last_pitch_period = 0;
    energy::Energies energies {};        // previous frame's band energies
    energy::Energies energies_mirror {}; // copy made after each decoded frame
    energy::Energies energies_last {};   // the last two frames' energies, for anti-collapse
    energy::Energies energies_before_last {};
    energy::Energies background {};
    int start_band = 0;
    int end_band = tables::band_count;
    bool skip_pitch_concealment = true;
    bool fold_concealed_overlap = false;

    // Scratch of one frame.
    std::array<std::int16_t, bands::max_coefficients> spectrum {};
    std::array<std::int32_t, bands::max_coefficients> coefficients {};

    // A decoder in its initial state: start band 0, end band 21.
    static CeltDecoder make();
    // Back to the initial state, keeping the start and end bands.
    void reset();
};

// Decodes one frame of `size` into the first samples of `out`. An empty
// `frame` (or one of 1 byte) is concealed. With `decoder` the frame continues
// a range decoder already positioned in it; else one is made over `frame`.
std::expected<void, FrameError> decode_frame(CeltDecoder& state, std::span<const std::uint8_t> frame,
    std::span<std::int16_t> out, FrameSize size, range::RangeDecoder* decoder, Mix mix);

// The range decoder's final range of the last decoded frame (the seed of
// the next frame's noise); tests compare it with the encoder's.
std::uint32_t final_range(const CeltDecoder& state);

} // namespace brimtal_opus::celt
