#include "brimtal_opus/celt/conceal.hpp"

#include "brimtal_opus/celt/bands.hpp"
#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/lpc.hpp"
#include "brimtal_opus/celt/math.hpp"
#include "brimtal_opus/celt/pvq.hpp"
#include "brimtal_opus/celt/synthesis.hpp"
#include "brimtal_opus/celt/tables.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace brimtal_opus::celt::conceal {

using namespace fixed;

namespace {

constexpr int max_period = 1024;   // the longest excitation kept
constexpr int pitch_lag_max = 720; // full-rate samples
constexpr int pitch_lag_min = 100;
constexpr int noise_after_loss = 40; // 100 ms of loss, in 2.5 ms units
constexpr std::int16_t fade_first = 32767;
constexpr std::int16_t fade_later = 26214; // 0.8

std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

int zlog2(std::int32_t v)
{
    return v <= 0 ? 0 : ilog2(v);
}

std::int32_t max_abs16(const std::int16_t* x, int n)
{
    std::int32_t m = 0;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::abs(static_cast<std::int32_t>(x[i])));
    return m;
}

// The two lags of best normalised correlation (correlation squared over energy).
std::array<int, 2> best_two(const std::int32_t* xcorr, const std::int16_t* y, int len, int max_pitch,
    int yshift, std::int32_t max_correlation)
{
    std::array<int, 2> best = { 0, 1 };
    std::array<std::int32_t, 2> best_num = { -1, -1 };
    std::array<std::int32_t, 2> best_den = { 0, 0 };
    int xshift = ilog2(max_correlation) - 14;
    std::int32_t syy = 1;
    for (int j = 0; j < len; ++j)
        syy += mul16(y[j], y[j]) >> yshift;
    for (int i = 0; i < max_pitch; ++i) {
        if (xcorr[i] > 0) {
            std::int32_t c16 = w16(vshr32(xcorr[i], xshift));
            std::int32_t num = w16(mul16_q15(c16, c16));
            if (mul16_32_q15(num, best_den[1]) > mul16_32_q15(best_num[1], syy)) {
                if (mul16_32_q15(num, best_den[0]) > mul16_32_q15(best_num[0], syy)) {
                    best_num[1] = best_num[0];
                    best_den[1] = best_den[0];
                    best[1] = best[0];
                    best_num[0] = num;
                    best_den[0] = syy;
                    best[0] = i;
                } else {
                    best_num[1] = num;
                    best_den[1] = syy;
                    best[1] = i;
                }
            }
        }
        syy += (mul16(y[i + len], y[i + len]) >> yshift) - (mul16(y[i], y[i]) >> yshift);
        syy = std::max(1, syy);
    }
    return best;
}

// Coarse search at a quarter of the rate, fine search at half the rate around
// the two best lags, then a sub-sample refinement.
int pitch_lag(const std::int16_t* x, const std::int16_t* y, int len, int max_pitch)
{
    const int lag = len + max_pitch;
    std::array<std::int16_t, 1328 / 4> x4;
    std::array<std::int16_t, 2048 / 4> y4;
    std::array<std::int32_t, 620 / 2> xcorr;
    for (int j = 0; j < len >> 2; ++j)
        x4[at(j)] = x[2 * j];
    for (int j = 0; j < lag >> 2; ++j)
        y4[at(j)] = y[2 * j];
    std::int32_t xmax = max_abs16(x4.data(), len >> 2);
    std::int32_t ymax = max_abs16(y4.data(), lag >> 2);
    int shift = ilog2(std::max<std::int32_t>(1, std::max(xmax, ymax))) - 11;
    if (shift > 0) {
        for (int j = 0; j < len >> 2; ++j)
            x4[at(j)] = static_cast<std::int16_t>(x4[at(j)] >> shift);
        for (int j = 0; j < lag >> 2; ++j)
            y4[at(j)] = static_cast<std::int16_t>(y4[at(j)] >> shift);
        shift *= 2;
    } else {
        shift = 0;
    }
    std::int32_t max_correlation = 1;
    for (int i = 0; i < max_pitch >> 2; ++i) {
        std::int32_t sum = inner_product(x4.data(), y4.data() + i, len >> 2);
        xcorr[at(i)] = sum;
        max_correlation = std::max(max_correlation, sum);
    }
    std::array<int, 2> best = best_two(xcorr.data(), y4.data(), len >> 2, max_pitch >> 2, 0, max_correlation);

    max_correlation = 1;
    for (int i = 0; i < max_pitch >> 1; ++i) {
        xcorr[at(i)] = 0;
        if (std::abs(i - 2 * best[0]) > 2 && std::abs(i - 2 * best[1]) > 2) continue;
        std::int32_t sum = 0;
        for (int j = 0; j < len >> 1; ++j)
            sum += mul16(x[j], y[i + j]) >> shift;
        xcorr[at(i)] = std::max(-1, sum);
        max_correlation = std::max(max_correlation, sum);
    }
    best = best_two(xcorr.data(), y, len >> 1, max_pitch >> 1, shift + 1, max_correlation);

    int offset = 0;
    if (best[0] > 0 && best[0] < (max_pitch >> 1) - 1) {
        std::int32_t a = xcorr[at(best[0] - 1)];
        std::int32_t b = xcorr[at(best[0])];
        std::int32_t c = xcorr[at(best[0] + 1)];
        if (c - a > mul16_32_q15(22938, b - a))
            offset = 1;
        else if (a - c > mul16_32_q15(22938, b - c))
            offset = -1;
    }
    return 2 * best[0] - offset;
}

void conceal_with_noise(CeltDecoder& state, int lm)
{
    const int n = tables::short_mdct_size << lm;
    std::copy(state.history.begin() + n, state.history.end(), state.history.begin());
    std::int32_t* region = state.history.data() + history_samples - n;
    if (state.fold_concealed_overlap) synthesis::fold_concealed_overlap(region, state.postfilter);

    const int start = state.start_band;
    const int end = state.end_band;
    const std::int16_t decay = state.loss_duration == 0 ? 1536 : 512;
    for (int band = start; band < end; ++band)
        state.energies[at(band)] = static_cast<std::int16_t>(
            std::max<std::int32_t>(state.background[at(band)], state.energies[at(band)] - decay));

    const int eff_end = std::max(start, std::min(end, tables::band_count));
    std::uint32_t seed = state.final_range;
    for (int band = start; band < eff_end; ++band) {
        int from = tables::band_edges[at(band)] << lm;
        int width = tables::band_width(band) << lm;
        std::int16_t* x = state.spectrum.data() + from;
        for (int j = 0; j < width; ++j) {
            seed = bands::next_random(seed);
            x[j] = static_cast<std::int16_t>(static_cast<std::int32_t>(seed) >> 20);
        }
        pvq::renormalise(std::span<std::int16_t>(x, static_cast<std::size_t>(width)), 32767);
    }
    state.final_range = seed;
    synthesis::synthesise(state.spectrum.data(), state.coefficients.data(), state.energies, start, eff_end,
        lm, false, false, region);
    state.fold_concealed_overlap = false;
    state.skip_pitch_concealment = true;
}

// Order-24 LPC of the excitation before the loss, fitted so that the IIR
// filter cannot overflow.
void fit_excitation_lpc(CeltDecoder& state, const std::int16_t* excitation)
{
    std::array<std::int32_t, lpc_order + 1> ac;
    lpc::autocorrelation(
        std::span<const std::int16_t>(excitation, max_period), ac, tables::window, lpc_order);
    ac[0] += ac[0] >> 13; // a noise floor of -40 dB
    for (int i = 1; i <= lpc_order; ++i)
        ac[at(i)] -= mul16_32_q15(2 * i * i, ac[at(i)]); // lag window
    lpc::levinson(ac, state.lpc_q12);
    for (;;) {
        std::int32_t sum = 4096;
        for (std::int16_t a : state.lpc_q12)
            sum += std::abs(static_cast<std::int32_t>(a));
        if (sum < 65535) break;
        std::int32_t factor = 32767;
        for (auto& a : state.lpc_q12) {
            factor = mul16_q15(32440, factor); // 0.99 more each
            a = static_cast<std::int16_t>(mul16_q15(a, factor));
        }
    }
}

void conceal_with_pitch(CeltDecoder& state, int lm)
{
    const int n = tables::short_mdct_size << lm;
    auto& h = state.history;
    int period = 0;
    std::int16_t fade = fade_later;
    if (state.loss_duration == 0) {
        period = search_pitch(std::span<const std::int32_t, history_samples>(h.data(), history_samples));
        state.last_pitch_period = period;
        fade = fade_first;
    } else {
        period = state.last_pitch_period;
    }
    period = std::clamp(period, pitch_lag_min, pitch_lag_max);
    const int length = std::min(2 * period, max_period);

    // The excitation: the last 1024 + 24 values of the history in 16 bits.
    std::array<std::int16_t, max_period + lpc_order> buffer;
    for (int i = 0; i < max_period + lpc_order; ++i)
        buffer[at(i)] = round16_q12(h[at(history_samples - max_period - lpc_order + i)]);
    std::int16_t* excitation = buffer.data() + lpc_order;
    if (state.loss_duration == 0) fit_excitation_lpc(state, excitation);

    // Whiten the last two periods.
    std::array<std::int16_t, max_period> whitened;
    lpc::fir(excitation + max_period - length, state.lpc_q12, whitened.data(), length);
    std::copy_n(whitened.begin(), length, excitation + max_period - length);

    // How fast the excitation decays from one period to the next.
    std::int16_t decay = 0;
    {
        int shift = std::max(0, 2 * zlog2(max_abs16(excitation + max_period - length, length)) - 20);
        int half = length >> 1;
        std::int32_t e1 = 1;
        std::int32_t e2 = 1;
        for (int i = 0; i < half; ++i) {
            std::int32_t a = excitation[max_period - half + i];
            std::int32_t b = excitation[max_period - 2 * half + i];
            e1 += (a * a) >> shift;
            e2 += (b * b) >> shift;
        }
        e1 = std::min(e1, e2);
        decay = static_cast<std::int16_t>(math::sqrt32(math::frac_div32(e1 >> 1, e2)));
    }

    std::copy(h.begin() + n, h.begin() + history_samples, h.begin());

    // Repeat the last period, fading.
    const int offset = max_period - period;
    const int count = n + tables::overlap;
    std::int32_t* region = h.data() + history_samples - n;
    std::int32_t attenuation = mul16_q15(fade, decay);
    std::int32_t s1 = 0;
    for (int i = 0, j = 0; i < count; ++i, ++j) {
        if (j >= period) {
            j -= period;
            attenuation = mul16_q15(attenuation, decay);
        }
        region[i] = shl32(mul16_q15(attenuation, excitation[offset + j]), 12);
        std::int32_t past = round16_q12(h[at(max_period - n + offset + j)]);
        s1 += (past * past) >> 10;
    }

    // Back through the synthesis filter, continuing from the last decoded samples.
    std::array<std::int16_t, lpc_order> memory;
    for (int i = 0; i < lpc_order; ++i)
        memory[at(i)] = round16_q12(h[at(history_samples - n - 1 - i)]);
    lpc::iir(region, state.lpc_q12, count, memory);
    for (int i = 0; i < count; ++i)
        region[i] = saturate(region[i], synthesis::signal_limit);

    // No more energy than the signal it copies.
    std::int32_t s2 = 0;
    for (int i = 0; i < count; ++i) {
        std::int32_t v = round16_q12(region[i]);
        s2 += (v * v) >> 10;
    }
    if (!(s1 > (s2 >> 2))) {
        std::fill_n(region, count, 0);
    } else if (s1 < s2) {
        std::int32_t ratio = w16(math::sqrt32(math::frac_div32((s1 >> 1) + 1, s2 + 1)));
        for (int i = 0; i < tables::overlap; ++i) {
            std::int32_t g = 32767 - mul16_q15(tables::window[at(i)], 32767 - ratio);
            region[i] = mul16_32_q15(g, region[i]);
        }
        for (int i = tables::overlap; i < count; ++i)
            region[i] = mul16_32_q15(ratio, region[i]);
    }
    state.fold_concealed_overlap = true;
}

} // namespace

Method choose(const CeltDecoder& state)
{
    if (state.loss_duration >= noise_after_loss || state.start_band != 0 || state.skip_pitch_concealment)
        return Method::Noise;
    return Method::Pitch;
}

int search_pitch(std::span<const std::int32_t, history_samples> h)
{
    constexpr int half = history_samples / 2;
    std::int32_t high = 0;
    std::int32_t low = 0;
    for (std::int32_t v : h) {
        high = std::max(high, v);
        low = std::min(low, v);
    }
    const std::int32_t largest = std::max({ 1, high, low == INT32_MIN ? INT32_MAX : -low });
    const int s = std::max(0, ilog2(largest) - 10);
    std::array<std::int16_t, half> x;
    x[0] = static_cast<std::int16_t>((h[0] >> (s + 1)) + (h[1] >> (s + 2)));
    for (int i = 1; i < half; ++i)
        x[at(i)] = static_cast<std::int16_t>(
            (h[at(2 * i - 1)] >> (s + 2)) + (h[at(2 * i)] >> (s + 1)) + (h[at(2 * i + 1)] >> (s + 2)));

    // Whitening: a 4th-order LPC with a zero at 0.8.
    std::array<std::int32_t, 5> ac;
    lpc::autocorrelation(x, ac, {}, 4);
    ac[0] += ac[0] >> 13;
    for (int i = 1; i <= 4; ++i)
        ac[at(i)] -= mul16_32_q15(2 * i * i, ac[at(i)]);
    std::array<std::int16_t, 4> a;
    lpc::levinson(ac, a);
    std::int32_t factor = 32767;
    for (auto& v : a) {
        factor = mul16_q15(29491, factor); // 0.9 more each
        v = static_cast<std::int16_t>(mul16_q15(v, factor));
    }
    constexpr std::int32_t zero = 26214; // 0.8
    const std::array<std::int32_t, 5> taps = { a[0] + 3277, a[1] + mul16_q15(zero, a[0]),
        a[2] + mul16_q15(zero, a[1]), a[3] + mul16_q15(zero, a[2]), mul16_q15(zero, a[3]) };
    // From the end back, so that each sum reads the values before it unfiltered.
    const auto whiten = [&](int i) {
        std::int64_t sum = static_cast<std::int64_t>(x[at(i)]) << 12;
        for (int k = 0; k < 5 && i - 1 - k >= 0; ++k)
            sum += static_cast<std::int64_t>(w16(taps[at(k)])) * x[at(i - 1 - k)];
        x[at(i)] = static_cast<std::int16_t>(std::clamp<std::int64_t>((sum + 2048) >> 12, -32767, 32767));
    };
    for (int i = half - 1; i >= 0; --i)
        whiten(i);

    constexpr int search_length = history_samples - pitch_lag_max; // 1328
    constexpr int lags = pitch_lag_max - pitch_lag_min;            // 620
    int lag = pitch_lag(x.data() + (pitch_lag_max >> 1), x.data(), search_length, lags);
    return std::clamp(pitch_lag_max - lag, pitch_lag_min, pitch_lag_max);
}

void conceal(CeltDecoder& state, int lm)
{
    switch (choose(state)) {
    case Method::Noise:
        conceal_with_noise(state, lm);
        break;
    case Method::Pitch:
        conceal_with_pitch(state, lm);
        break;
    }
    state.loss_duration = std::min(max_loss_duration, state.loss_duration + (1 << lm));
}

} // namespace brimtal_opus::celt::conceal
