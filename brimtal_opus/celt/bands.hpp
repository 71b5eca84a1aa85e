// Decoding the normalised shapes of a CELT frame's bands (RFC 6716 section
// 4.3.4, with the hybrid folding correction of RFC 8251), mono, and the
// anti-collapse step (RFC 6716 section 4.3.5).
#pragma once

#include "brimtal_opus/celt/energy.hpp"
#include "brimtal_opus/celt/pvq.hpp"
#include "brimtal_opus/celt/tables.hpp"
#include "brimtal_opus/range.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_opus::celt::bands {

using energy::Energies;
using energy::PerBand;

// Coefficients of a 20 ms frame.
inline constexpr int max_coefficients = tables::short_mdct_size << tables::max_lm;

// Bit k set when short block k of the band got energy from pulses or folding.
using CollapseMasks = std::array<std::uint8_t, tables::band_count>;

struct Shapes {
    int start = 0;
    int end = 0;
    int lm = 0;
    bool transient = false;
    pvq::Spread spread = pvq::Spread::Normal;
    const PerBand* tf_change = nullptr;  // per band, after tf_select
    const PerBand* shape_bits = nullptr; // per band, eighth bits, from the allocation
    std::int32_t total_bits = 0;         // eighth bits of the frame less the anti-collapse reservation
    std::int32_t balance = 0;
    int coded_bands = 0;
};

// Decodes bands start..end-1 into `spectrum` (Q14, 120 << lm coefficients,
// short blocks interleaved) and their collapse masks; `seed` is the noise
// seed, advanced by every draw.
void decode(const Shapes& shapes, std::span<std::int16_t, max_coefficients> spectrum, CollapseMasks& masks,
    range::RangeDecoder& decoder, std::uint32_t& seed);

// Fills the short blocks that got no energy with noise at a level set by the
// band's depth and its energy jump, then renormalises those bands. `seed` is
// a working copy: the caller's seed does not advance.
void anti_collapse(std::span<std::int16_t, max_coefficients> spectrum, const CollapseMasks& masks, int start,
    int end, int lm, const Energies& energies, const Energies& previous1, const Energies& previous2,
    const PerBand& shape_bits, std::uint32_t seed);

// The noise generator of the band decoding and of concealment.
constexpr std::uint32_t next_random(std::uint32_t seed)
{
    return 1664525u * seed + 1013904223u;
}

} // namespace brimtal_opus::celt::bands
