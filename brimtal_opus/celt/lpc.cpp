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
    for (int k = 0; k <= lag; ++k)
        ac[static_cast<std::size_t>(k)] = inner_product(xx.data() + k, xx.data(), n - k);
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
        y[i] = round16_q12(clamp32(sum));
    }
}

void iir(std::int32_t* signal, std::span<const std::int16_t> a, int count, std::span<std::int16_t> memory)
{
    constexpr int max_count = 1080;
    const int order = static_cast<int>(a.size());
    // Past outputs, oldest first, rounded to 16 bits and negated.
    std::array<std::int16_t, max_order + max_count> past {};
    std::array<std::int16_t, max_order> reversed;
    for (int j = 0; j < order; ++j) {
        reversed[static_cast<std::size_t>(j)] = a[static_cast<std::size_t>(order - 1 - j)];
        past[static_cast<std::size_t>(j)]
            = static_cast<std::int16_t>(-memory[static_cast<std::size_t>(order - 1 - j)]);
    }
    // Output i + k needs the k outputs before it in its block; everything older
    // goes into one product per output first, so that the four products of a
    // block do not wait on each other. The sums wrap as one product's would.
    const auto output = [&](int i, std::uint32_t products) {
        const std::int32_t sum
            = clamp32(static_cast<std::int64_t>(signal[i]) + static_cast<std::int32_t>(products));
        const auto rounded = static_cast<std::int16_t>(-round16_q12(sum));
        past[static_cast<std::size_t>(order + i)] = rounded;
        signal[i] = sum;
        return static_cast<std::int32_t>(rounded);
    };
    const auto tap = [&](int j) { return static_cast<std::int32_t>(reversed[static_cast<std::size_t>(j)]); };
    // The taps of output i + k without its last k, which the block has not made yet.
    std::array<std::array<std::int16_t, max_order>, 4> known {};
    for (int k = 0; k < 4; ++k)
        std::copy_n(reversed.begin(), std::max(0, order - k), known[static_cast<std::size_t>(k)].begin());
    int i = 0;
    if (order >= 4) {
        for (; i + 4 <= count; i += 4) {
            const std::int16_t* p = past.data() + i;
            std::uint32_t s0 = static_cast<std::uint32_t>(inner_product(known[0].data(), p, order));
            std::uint32_t s1 = static_cast<std::uint32_t>(inner_product(known[1].data(), p + 1, order));
            std::uint32_t s2 = static_cast<std::uint32_t>(inner_product(known[2].data(), p + 2, order));
            std::uint32_t s3 = static_cast<std::uint32_t>(inner_product(known[3].data(), p + 3, order));
            const std::int32_t y0 = output(i, s0);
            s1 += static_cast<std::uint32_t>(tap(order - 1) * y0);
            const std::int32_t y1 = output(i + 1, s1);
            s2 += static_cast<std::uint32_t>(tap(order - 2) * y0)
                + static_cast<std::uint32_t>(tap(order - 1) * y1);
            const std::int32_t y2 = output(i + 2, s2);
            s3 += static_cast<std::uint32_t>(tap(order - 3) * y0)
                + static_cast<std::uint32_t>(tap(order - 2) * y1)
                + static_cast<std::uint32_t>(tap(order - 1) * y2);
            output(i + 3, s3);
        }
    }
    for (; i < count; ++i)
        output(i, static_cast<std::uint32_t>(inner_product(reversed.data(), past.data() + i, order)));
    for (int j = 0; j < order; ++j)
        memory[static_cast<std::size_t>(j)]
            = static_cast<std::int16_t>(-past[static_cast<std::size_t>(order + count - 1 - j)]);
}

} // namespace brimtal_opus::celt::lpc
