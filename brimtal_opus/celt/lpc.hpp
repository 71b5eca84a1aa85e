// Linear prediction for CELT concealment: autocorrelation, Levinson-Durbin
// into Q12 coefficients that fit 16 bits, and the FIR and IIR filters.
#pragma once

#include <cstdint>
#include <span>

namespace brimtal_opus::celt::lpc {

// Autocorrelation ac[0..lag] of x, each end windowed over `window.size()`
// values (none when empty), scaled to keep ac[0] near 2^29; gives the shift applied.
int autocorrelation(std::span<const std::int16_t> x, std::span<std::int32_t> ac,
    std::span<const std::int16_t> window, int lag);

// Levinson-Durbin over ac[0..order] into `order` Q12 coefficients that fit
// 16 bits (bandwidth expanded when they would not).
void levinson(std::span<const std::int32_t> ac, std::span<std::int16_t> coefficients);

// y[i] = x[i] + sum a[j] x[i - j - 1], in Q12, rounded and saturated to 16 bits;
// x has a.size() values of history before it.
void fir(const std::int16_t* x, std::span<const std::int16_t> a, std::int16_t* y, int count);

// In-place synthesis filter over 32-bit values: y[i] = x[i] - sum a[j] m[j],
// m the rounded 16-bit past outputs, starting from `memory` (newest first).
void iir(std::int32_t* signal, std::span<const std::int16_t> a, int count, std::span<std::int16_t> memory);

} // namespace brimtal_opus::celt::lpc
