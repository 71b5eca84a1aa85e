// The energy envelope of a CELT frame (RFC 6716 section 4.3.2): coarse energy
// with its Laplace model and prediction, fine energy, and the final bits.
// Energies are base-2 logarithms of band amplitudes in Q10.
#pragma once

#include "brimtal_opus/celt/tables.hpp"
#include "brimtal_opus/range.hpp"

#include <array>
#include <cstdint>

namespace brimtal_opus::celt::energy {

using Energies = std::array<std::int16_t, tables::band_count>;
using PerBand = std::array<std::int32_t, tables::band_count>;

// The floor of every decoded energy and of the older rows: -28.0.
inline constexpr std::int16_t floor_q10 = -28 * 1024;
// A previous energy enters the prediction at no less than -9.0.
inline constexpr std::int16_t prediction_floor_q10 = -9 * 1024;
// Fine bits beyond this are useless: PVQ cannot resolve more.
inline constexpr int max_fine_bits = 8;

// The Laplace-like symbol of RFC 6716 section 4.3.2.1: `fs` is the frequency
// of 0 (of 32768), `decay` the decay of the others, Q14.
int laplace_decode(range::RangeDecoder& decoder, unsigned fs, int decay);

enum class Prediction : std::uint8_t { Inter, Intra };

// Coarse energy of bands start..end-1, predicted from the energies in place.
void decode_coarse(
    Energies& energies, int start, int end, Prediction prediction, range::RangeDecoder& decoder, int lm);

// Adds f = fine_bits[band] raw bits of refinement to each band.
void decode_fine(
    Energies& energies, int start, int end, const PerBand& fine_bits, range::RangeDecoder& decoder);

// Spends up to bits_left single bits on bands with fewer than 8 fine bits,
// priority 0 first, then priority 1.
void decode_final(Energies& energies, int start, int end, const PerBand& fine_bits,
    const PerBand& fine_priority, int bits_left, range::RangeDecoder& decoder);

// Before the coarse energy of a frame that follows a loss (inter frames
// only): no band starts higher than the trend of the two frames before the
// loss allows, and frames shorter than 20 ms start lower still.
void limit_after_loss(Energies& energies, const Energies& last, const Energies& before_last, int start,
    int end, int lm, int loss_duration);

} // namespace brimtal_opus::celt::energy
