// Pyramid vector quantisation of CELT band shapes (RFC 6716 sections 4.3.4.2
// and 4.3.4.3): the codeword count V(N, K), decoding a pulse vector from one
// uniform integer, normalisation and the spreading rotation.
#pragma once

#include "brimtal_opus/range.hpp"

#include <cstdint>
#include <span>

namespace brimtal_opus::celt::pvq {

// Spreading decisions (RFC 6716 section 4.3.4.3).
enum class Spread : std::uint8_t { None = 0, Light = 1, Normal = 2, Aggressive = 3 };

// U(n, k): codewords of n dimensions and k pulses with the first one positive.
std::uint32_t u(int n, int k);
// V(n, k) = U(n, k) + U(n, k + 1): the number of codewords, for the sizes that fit 32 bits.
inline std::uint32_t v(int n, int k)
{
    return u(n, k) + u(n, k + 1);
}

// Decodes n >= 2 pulse positions holding k >= 1 pulses into `pulses`; gives their energy.
std::int32_t decode_pulses(std::span<int> pulses, int n, int k, range::RangeDecoder& decoder);

// Scales x to the norm `gain` (Q15).
void renormalise(std::span<std::int16_t> x, std::int32_t gain);

// Undoes the spreading rotation of a decoded vector of k pulses split into `blocks`.
void unrotate(std::span<std::int16_t> x, int blocks, int k, Spread spread);

// Decodes one unsplit piece: k pulses over x, normalised to `gain` and
// unrotated; gives the mask of the blocks that received pulses.
unsigned decode_piece(std::span<std::int16_t> x, int k, Spread spread, int blocks,
    range::RangeDecoder& decoder, std::int32_t gain);

} // namespace brimtal_opus::celt::pvq
