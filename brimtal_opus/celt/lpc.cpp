#include "brimtal_opus/celt/lpc.hpp"

#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/math.hpp"
#include "brimtal_opus/range.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace brimtal_opus::celt::lpc {

using namespace fixed;

namespace {

constexpr int max_order = 24;
constexpr int max_samples = 1024;

// Rounds a Q12 value to 16 bits, saturating (the sum below cannot overflow).
std::int16_t round16_saturated(std::int32_t v)
{
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>((static_cast<std::int64_t>(v) + 2048) >> 12, -32767, 32767));
}

// A filter that has gone unstable stays within 32 bits.
std::int32_t clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN + 2048, INT32_MAX - 2048));
}

} // namespace

int autocorrelation(std::span<const std::int16_t> x, std::span<std::int32_t> ac,
    std::span<const std::int16_t> window, int lag)
{
    const int n = static_cast<int>(x.size());
    std::array<std::int16_t, max_samples> xx;
    std::copy(x.begin(), x.end(), xx.begin());
    const int overlap = static_cast<int>(window.size());
    for (int i = 0; i < overlap; ++i) {
        xx[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            mul16_q15(x[static_cast<std::size_t>(i)], window[static_cast<std::size_t>(i)]));
        xx[static_cast<std::size_t>(n - i - 1)] = static_cast<std::int16_t>(
            mul16_q15(x[static_cast<std::size_t>(n - i - 1)], window[static_cast<std::size_t>(i)]));
    }
    // Scale down so that the sums fit.
    std::int32_t ac0 = 1 + (n << 7);
    for (int i = 0; i < n; ++i)
        ac0 += mul16(xx[static_cast<std::size_t>(i)], xx[static_cast<std::size_t>(i)]) >> 9;
    int shift = (ilog2(ac0) - 30 + 10) / 2;
    if (shift > 0)
        for (int i = 0; i < n; ++i)
            xx[static_cast<std::size_t>(i)]
                = static_cast<std::int16_t>(pshr32(xx[static_cast<std::size_t>(i)], shift));
    else
        shift = 0;
    for (int k = 0; k <= lag; ++k) {
        std::int32_t d = 0;
        for (int i = k; i < n; ++i)
            d += mul16(xx[static_cast<std::size_t>(i)], xx[static_cast<std::size_t>(i - k)]);
        ac[static_cast<std::size_t>(k)] = d;
    }
    shift *= 2;
    if (shift <= 0) ac[0] += shl32(1, -shift);
    if (ac[0] < 268435456) {
        int shift2 = 29 - range::ilog(static_cast<std::uint32_t>(ac[0]));
        for (int i = 0; i <= lag; ++i)
            ac[static_cast<std::size_t>(i)] = shl32(ac[static_cast<std::size_t>(i)], shift2);
        shift -= shift2;
    } else if (ac[0] >= 536870912) {
        int shift2 = ac[0] >= 1073741824 ? 2 : 1;
        for (int i = 0; i <= lag; ++i)
            ac[static_cast<std::size_t>(i)] >>= shift2;
        shift += shift2;
    }
    return shift;
}

void levinson(std::span<const std::int32_t> ac, std::span<std::int16_t> coefficients)
{
    const int p = static_cast<int>(coefficients.size());
    std::array<std::int32_t, max_order> a {}; // Q25: room for coefficients up to 64
    std::int32_t error = ac[0];
    if (ac[0] != 0) {
        for (int i = 0; i < p; ++i) {
            // This iteration's reflection coefficient.
            std::int64_t sum = 0;
            for (int j = 0; j < i; ++j)
                sum += static_cast<std::int64_t>(a[static_cast<std::size_t>(j)])
                    * ac[static_cast<std::size_t>(i - j)];
            std::int32_t rr = static_cast<std::int32_t>(sum >> 31);
            rr += ac[static_cast<std::size_t>(i + 1)] >> 6;
            std::int32_t r = -math::frac_div32(shl32(rr, 6), error);
            a[static_cast<std::size_t>(i)] = r >> 6;
            for (int j = 0; j < (i + 1) >> 1; ++j) {
                std::int32_t t1 = a[static_cast<std::size_t>(j)];
                std::int32_t t2 = a[static_cast<std::size_t>(i - 1 - j)];
                a[static_cast<std::size_t>(j)] = t1 + mul32_q31(r, t2);
                a[static_cast<std::size_t>(i - 1 - j)] = t2 + mul32_q31(r, t1);
            }
            error = error - mul32_q31(mul32_q31(r, r), error);
            // Stop at 30 dB of prediction gain.
            if (error <= (ac[0] >> 10)) break;
        }
    }
    // Fit into 16 bits by bandwidth expansion, at most 10 rounds.
    int round = 0;
    for (; round < 10; ++round) {
        std::int32_t largest = 0;
        int index = 0;
        for (int i = 0; i < p; ++i) {
            std::int32_t v = std::abs(a[static_cast<std::size_t>(i)]);
            if (v > largest) {
                largest = v;
                index = i;
            }
        }
        largest = pshr32(largest, 13); // Q25 to Q12
        if (largest <= 32767) break;
        largest = std::min(largest, 163838);
        std::int32_t chirp = 65470
            - static_cast<std::int32_t>((static_cast<std::int64_t>(largest - 32767) << 14)
                / ((static_cast<std::int64_t>(largest) * (index + 1)) >> 2));
        const std::int32_t chirp_minus_one = chirp - 65536;
        for (int i = 0; i < p; ++i) {
            a[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
                (static_cast<std::int64_t>(a[static_cast<std::size_t>(i)]) * chirp) >> 16);
            chirp += static_cast<std::int32_t>(
                (static_cast<std::int64_t>(chirp) * chirp_minus_one + 32768) >> 16);
        }
    }
    if (round == 10) {
        std::fill(coefficients.begin(), coefficients.end(), std::int16_t { 0 });
        coefficients[0] = 4096;
        return;
    }
    for (int i = 0; i < p; ++i)
        coefficients[static_cast<std::size_t>(i)]
            = static_cast<std::int16_t>(pshr32(a[static_cast<std::size_t>(i)], 13));
}

void fir(const std::int16_t* x, std::span<const std::int16_t> a, std::int16_t* y, int count)
{
    const int order = static_cast<int>(a.size());
    std::array<std::int16_t, max_order> reversed;
    for (int j = 0; j < order; ++j)
        reversed[static_cast<std::size_t>(j)] = a[static_cast<std::size_t>(order - 1 - j)];
    for (int i = 0; i < count; ++i) {
        std::int64_t sum
            = (static_cast<std::int64_t>(x[i]) << 12) + inner_product(reversed.data(), x + i - order, order);
        y[i] = round16_saturated(clamp32(sum));
    }
}

void iir(std::int32_t* signal, std::span<const std::int16_t> a, int count, std::span<std::int16_t> memory)
{
    constexpr int max_count = 1080;
    const int order = static_cast<int>(a.size());
    // Past outputs, oldest first, rounded to 16 bits and negated.
    std::array<std::int16_t, max_order + max_count> past;
    std::array<std::int16_t, max_order> reversed;
    for (int j = 0; j < order; ++j) {
        reversed[static_cast<std::size_t>(j)] = a[static_cast<std::size_t>(order - 1 - j)];
        past[static_cast<std::size_t>(j)]
            = static_cast<std::int16_t>(-memory[static_cast<std::size_t>(order - 1 - j)]);
    }
    for (int i = 0; i < count; ++i) {
        std::int64_t wide
            = static_cast<std::int64_t>(signal[i]) + inner_product(reversed.data(), past.data() + i, order);
        std::int32_t sum = clamp32(wide);
        past[static_cast<std::size_t>(order + i)] = static_cast<std::int16_t>(-round16_saturated(sum));
        signal[i] = sum;
    }
    for (int j = 0; j < order; ++j)
        memory[static_cast<std::size_t>(j)]
            = static_cast<std::int16_t>(-past[static_cast<std::size_t>(order + count - 1 - j)]);
}

} // namespace brimtal_opus::celt::lpc
