// CELT bit allocation (RFC 6716 section 4.3.3) for one channel, in eighth
// bits: caps, the interpolated allocation with boosts and trim, band
// skipping, and the split of each band's bits between fine energy and shape.
#pragma once

#include "brimtal_opus/celt/energy.hpp"
#include "brimtal_opus/celt/tables.hpp"
#include "brimtal_opus/range.hpp"

#include <array>
#include <cstdint>

namespace brimtal_opus::celt::allocation {

using energy::PerBand;

inline constexpr int eighth_bits_shift = 3;

struct Allocation {
    PerBand shape_bits {};    // eighth bits for each band's shape
    PerBand fine_bits {};     // fine energy bits, 0 to 8
    PerBand fine_priority {}; // 0 or 1: which pass of the final energy bits serves the band
    int coded_bands = 0;      // bands from the start band that code a shape
    std::int32_t balance = 0; // bits over the caps, carried into the shapes
};

// The most eighth bits each band can use at this LM: ((cap + 64) x width x 2^LM) / 4.
PerBand caps(int lm);

// Decodes the skip symbols and allocates `total` eighth bits over bands start..end-1.
Allocation compute(int start, int end, const PerBand& boosts, const PerBand& caps, int trim,
    std::int32_t total, range::RangeDecoder& decoder, int lm);

// The row of the pulse cache of `band` for blocks of 2^lm bins (lm from -1).
inline const std::uint8_t* pulse_cache(int band, int lm)
{
    return tables::cache_bits.data()
        + tables::cache_index[static_cast<std::size_t>((lm + 1) * tables::band_count + band)];
}

// Pulse-count code to K: codes below 8 are K, then (8 + code mod 8) << (code / 8 - 1).
constexpr int pulses_of_code(int code)
{
    return code < 8 ? code : (8 + (code & 7)) << ((code >> 3) - 1);
}

// The pulse-count code whose cost in eighth bits is nearest `bits` (the lower on a tie).
inline int bits_to_pulses(int band, int lm, int bits)
{
    const std::uint8_t* cache = pulse_cache(band, lm);
    int lo = 0;
    int hi = cache[0];
    --bits;
    for (int step = 0; step < 6; ++step) {
        int mid = (lo + hi + 1) >> 1;
        if (static_cast<int>(cache[mid]) >= bits)
            hi = mid;
        else
            lo = mid;
    }
    int below = lo == 0 ? -1 : static_cast<int>(cache[lo]);
    return bits - below <= static_cast<int>(cache[hi]) - bits ? lo : hi;
}

inline int pulses_to_bits(int band, int lm, int code)
{
    return code == 0 ? 0 : pulse_cache(band, lm)[code] + 1;
}

} // namespace brimtal_opus::celt::allocation
