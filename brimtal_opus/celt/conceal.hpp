// Concealment of a lost CELT frame: noise shaped by the band energies, or a
// repetition of the last pitch period through an LPC model that fades.
#pragma once

#include "brimtal_opus/celt.hpp"

#include <cstdint>
#include <span>

namespace brimtal_opus::celt::conceal {

enum class Method : std::uint8_t { Noise, Pitch };

// Noise after 100 ms of loss, in hybrid frames and while the skip flag is set.
Method choose(const CeltDecoder& state);

// Writes a concealed frame of 120 << lm samples (lm 1 or 3) into the last
// N + 120 history values and updates the state.
void conceal(CeltDecoder& state, int lm);

// The pitch period of the history for concealment: 100 to 720 samples.
int search_pitch(std::span<const std::int32_t, history_samples> history);

} // namespace brimtal_opus::celt::conceal
