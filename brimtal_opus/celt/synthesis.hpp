// The time-domain end of CELT (RFC 6716 sections 4.3.6 and 4.3.7):
// denormalisation, the inverse MDCT into the history, the fold of a
// concealed overlap, and de-emphasis into 16-bit samples.
#pragma once

#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/celt/energy.hpp"

#include <cstdint>
#include <span>

namespace brimtal_opus::celt::synthesis {

// Signal values are saturated here after the transform.
inline constexpr std::int32_t signal_limit = 300000000;

// Band gain of a Q10 log energy plus the band's mean: the product's right
// shift and the Q14 gain of the fractional part (RFC 8251 caps shifts below -2).
struct BandGain {
    int shift;
    std::int32_t gain_q14;
};
BandGain band_gain(std::int32_t energy_q10, int band);

// Scales the unit-norm spectrum by the band energies into `coefficients`;
// everything outside start..end-1 (or everything, for a silent frame) is 0.
void denormalise(const std::int16_t* spectrum, std::int32_t* coefficients, const energy::Energies& energies,
    int start, int end, int lm, bool silence);

// Synthesises one frame of 120 << lm samples into `target` (the history's
// last N + 120 values, the first 120 holding the previous overlap).
void synthesise(const std::int16_t* spectrum, std::int32_t* coefficients, const energy::Energies& energies,
    int start, int end, int lm, bool transient, bool silence, std::int32_t* target);

// Makes the 120 concealed values at `region` blend with the next inverse
// MDCT: the post-filter is undone, then the TDAC aliasing is simulated.
void fold_concealed_overlap(std::int32_t* region, const PostfilterParams& current);

// De-emphasis of `count` history values into out, with its memory.
void deemphasise(
    const std::int32_t* in, int count, std::span<std::int16_t> out, std::int32_t& memory, Mix mix);

} // namespace brimtal_opus::celt::synthesis
