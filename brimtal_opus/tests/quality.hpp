// The quality measure of Opus conformance testing (RFC 6716 section 6), for
// 48 kHz mono: band energies of 480-sample windows every 120 samples, masked
// by the reference's own energies, compared as a weighted spectral error. A
// quality of 0 or more passes; 100 means identical. SNR beside it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace brimtal_opus::test_support {

namespace detail {

inline constexpr int window_size = 480;
inline constexpr int window_step = 120;
inline constexpr int band_count = 21;
inline constexpr int frequencies = 240;
// Bands of the comparison in bins of 100 Hz.
inline constexpr std::array<int, band_count + 1> bands
    = { 0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 68, 80, 96, 120, 156, 200 };

// Power per bin (plus a floor) of every window, and each band's mean power.
inline void band_energies(std::span<const std::int16_t> in, std::size_t frames, std::vector<double>& power,
    std::vector<double>* band_power)
{
    std::array<double, window_size> window;
    std::array<double, window_size> c;
    std::array<double, window_size> s;
    for (int k = 0; k < window_size; ++k) {
        window[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi / (window_size - 1) * k);
        c[k] = std::cos(2 * std::numbers::pi / window_size * k);
        s[k] = std::sin(2 * std::numbers::pi / window_size * k);
    }
    power.assign(frames * frequencies, 0.0);
    if (band_power) band_power->assign(frames * band_count, 0.0);
    std::array<double, window_size> x;
    // The sums read the arrays through plain pointers: the unoptimised
    // sanitizer build calls a function for each array element read, which
    // made this loop most of the Opus tests' time there.
    const double* const cosines = c.data();
    const double* const sines = s.data();
    const double* const samples = x.data();
    for (std::size_t f = 0; f < frames; ++f) {
        for (int k = 0; k < window_size; ++k)
            x[k] = window[k] * in[f * window_step + static_cast<std::size_t>(k)];
        int bin = 0;
        for (int b = 0; b < band_count; ++b) {
            double p = 0;
            for (; bin < bands[b + 1]; ++bin) {
                double re = 0;
                double im = 0;
                int t = 0;
                for (int k = 0; k < window_size; ++k) {
                    re += cosines[t] * samples[k];
                    im -= sines[t] * samples[k];
                    t += bin;
                    if (t >= window_size) t -= window_size;
                }
                double v = re * re + im * im + 100000;
                power[f * frequencies + static_cast<std::size_t>(bin)] = v;
                p += v;
            }
            if (band_power)
                (*band_power)[f * band_count + static_cast<std::size_t>(b)] = p / (bands[b + 1] - bands[b]);
        }
    }
}

} // namespace detail

// The Opus quality metric of `decoded` against `reference` (same length).
inline double opus_quality(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded)
{
    using namespace detail;
    std::size_t length = std::min(reference.size(), decoded.size());
    if (length < window_size) return -100;
    std::size_t frames = (length - window_size + window_step) / window_step;
    std::vector<double> x_band;
    std::vector<double> x_power;
    std::vector<double> y_power;
    band_energies(reference, frames, x_power, &x_band);
    band_energies(decoded, frames, y_power, nullptr);
    for (std::size_t f = 0; f < frames; ++f) {
        double* xb = &x_band[f * band_count];
        for (int b = 1; b < band_count; ++b)
            xb[b] += 0.1 * xb[b - 1]; // masking upwards, 10 dB/Bark
        for (int b = band_count - 1; b-- > 0;)
            xb[b] += 0.03 * xb[b + 1]; // downwards, 15 dB/Bark
        if (f > 0)
            for (int b = 0; b < band_count; ++b)
                xb[b] += 0.5 * x_band[(f - 1) * band_count + static_cast<std::size_t>(b)];
        for (int b = 0; b < band_count; ++b)
            for (int j = bands[b]; j < bands[b + 1]; ++j) {
                x_power[f * frequencies + static_cast<std::size_t>(j)] += 0.1 * xb[b];
                y_power[f * frequencies + static_cast<std::size_t>(j)] += 0.1 * xb[b];
            }
    }
    // Each window's power plus the previous window's.
    for (int j = 0; j < bands[band_count]; ++j) {
        double xt = x_power[static_cast<std::size_t>(j)];
        double yt = y_power[static_cast<std::size_t>(j)];
        for (std::size_t f = 1; f < frames; ++f) {
            double x2 = x_power[f * frequencies + static_cast<std::size_t>(j)];
            double y2 = y_power[f * frequencies + static_cast<std::size_t>(j)];
            x_power[f * frequencies + static_cast<std::size_t>(j)] += xt;
            y_power[f * frequencies + static_cast<std::size_t>(j)] += yt;
            xt = x2;
            yt = y2;
        }
    }
    double error = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        double ef = 0;
        for (int b = 0; b < band_count; ++b) {
            double eb = 0;
            for (int j = bands[b]; j < bands[b + 1]; ++j) {
                double ratio = y_power[f * frequencies + static_cast<std::size_t>(j)]
                    / x_power[f * frequencies + static_cast<std::size_t>(j)];
                double e = ratio - std::log(ratio) - 1;
                if (j >= 79 && j <= 81) e *= 0.1;
                if (j == 80) e *= 0.1;
                eb += e;
            }
            eb /= bands[b + 1] - bands[b];
            ef += eb * eb;
        }
        ef /= band_count;
        ef *= ef;
        error += ef * ef;
    }
    error = std::pow(error / static_cast<double>(frames), 1.0 / 16);
    return 100 * (1 - 0.5 * std::log(1 + error) / std::log(1.13));
}

// Signal-to-noise ratio of `decoded` against `reference`, in dB.
inline double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded)
{
    std::size_t length = std::min(reference.size(), decoded.size());
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < length; ++i) {
        double r = reference[i];
        double d = decoded[i] - r;
        signal += r * r;
        noise += d * d;
    }
    if (noise == 0) return 200;
    return 10 * std::log10(signal / noise);
}

} // namespace brimtal_opus::test_support
