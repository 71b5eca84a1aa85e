#include "brimtal_opus/celt/allocation.hpp"

#include <algorithm>

namespace brimtal_opus::celt::allocation {

namespace {

constexpr int alloc_steps = 6;  // bisection steps between two allocation rows
constexpr int fine_offset = 21; // bias of the fine-energy share, eighth bits
constexpr int one_bit = 1 << eighth_bits_shift;

int width(int band)
{
    return tables::band_width(band);
}
int edge(int band)
{
    return tables::band_edges[static_cast<std::size_t>(band)];
}
std::size_t at(int band)
{
    return static_cast<std::size_t>(band);
}

// Bands above the threshold get their interpolated bits, the others below the
// first one above get either one fine bit's worth or nothing.
struct Rows {
    PerBand low {};  // bits of the lower row
    PerBand step {}; // difference to the upper row, spread over 64 steps
    PerBand threshold {};
};

int interpolate(int start, int end, int skip_start, const Rows& rows, const PerBand& caps, std::int32_t total,
    int skip_reserve, Allocation& out, range::RangeDecoder& decoder, int lm)
{
    const int floor_bits = one_bit; // one fine bit for the single channel
    int lo = 0;
    int hi = 1 << alloc_steps;
    for (int i = 0; i < alloc_steps; ++i) {
        int mid = (lo + hi) >> 1;
        std::int32_t sum = 0;
        bool done = false;
        for (int j = end; j-- > start;) {
            int bits = rows.low[at(j)] + ((mid * rows.step[at(j)]) >> alloc_steps);
            if (bits >= rows.threshold[at(j)] || done) {
                done = true;
                sum += std::min(bits, caps[at(j)]);
            } else if (bits >= floor_bits) {
                sum += floor_bits;
            }
        }
        if (sum > total)
            hi = mid;
        else
            lo = mid;
    }

    PerBand& bits = out.shape_bits;
    std::int32_t sum = 0;
    bool done = false;
    for (int j = end; j-- > start;) {
        int b = rows.low[at(j)] + ((lo * rows.step[at(j)]) >> alloc_steps);
        if (b < rows.threshold[at(j)] && !done)
            b = b >= floor_bits ? floor_bits : 0;
        else
            done = true;
        b = std::min(b, caps[at(j)]);
        bits[at(j)] = b;
        sum += b;
    }

    // Skipping from the top: each band above its threshold codes whether to stop here.
    int coded = end;
    for (;; --coded) {
        int j = coded - 1;
        if (j <= skip_start) {
            total += skip_reserve; // the reserved stop bit was not needed
            break;
        }
        std::int32_t left = total - sum;
        std::int32_t span = edge(coded) - edge(start);
        std::int32_t per_bin
            = static_cast<std::int32_t>(static_cast<std::uint32_t>(left) / static_cast<std::uint32_t>(span));
        left -= span * per_bin;
        std::int32_t rem = std::max<std::int32_t>(left - (edge(j) - edge(start)), 0);
        std::int32_t band_width = edge(coded) - edge(j);
        std::int32_t band_bits = bits[at(j)] + per_bin * band_width + rem;
        if (band_bits >= std::max(rows.threshold[at(j)], floor_bits + one_bit)) {
            if (decoder.bit_logp(1)) break;
            sum += one_bit;
            band_bits -= one_bit;
        }
        sum -= bits[at(j)];
        if (band_bits >= floor_bits) {
            sum += floor_bits;
            bits[at(j)] = floor_bits;
        } else {
            bits[at(j)] = 0;
        }
    }

    // Spread what is left over the coded bands, by width.
    std::int32_t left = total - sum;
    std::int32_t span = edge(coded) - edge(start);
    std::int32_t per_bin
        = static_cast<std::int32_t>(static_cast<std::uint32_t>(left) / static_cast<std::uint32_t>(span));
    left -= span * per_bin;
    for (int j = start; j < coded; ++j)
        bits[at(j)] += per_bin * width(j);
    for (int j = start; j < coded; ++j) {
        int extra = std::min<std::int32_t>(left, width(j));
        bits[at(j)] += extra;
        left -= extra;
    }

    // Split each band between fine energy and shape.
    std::int32_t balance = 0;
    int log_m = lm << eighth_bits_shift;
    int j = start;
    for (; j < coded; ++j) {
        int n = width(j) << lm;
        std::int32_t bit = bits[at(j)] + balance;
        std::int32_t excess = 0;
        auto& fine = out.fine_bits[at(j)];
        auto& priority = out.fine_priority[at(j)];
        if (n > 1) {
            excess = std::max<std::int32_t>(bit - caps[at(j)], 0);
            bits[at(j)] = bit - excess;
            const int den = n; // degrees of freedom: the bins of the one channel
            int nc_log_n = den * (tables::log_width[at(j)] + log_m);
            int offset = (nc_log_n >> 1) - den * fine_offset;
            if (n == 2) offset += den << eighth_bits_shift >> 2;
            // Second and third fine bits come cheaper.
            if (bits[at(j)] + offset < den * 2 << eighth_bits_shift)
                offset += nc_log_n >> 2;
            else if (bits[at(j)] + offset < den * 3 << eighth_bits_shift)
                offset += nc_log_n >> 3;
            int e = std::max(0, bits[at(j)] + offset + (den << (eighth_bits_shift - 1)));
            e = static_cast<int>(static_cast<unsigned>(e) / static_cast<unsigned>(den)) >> eighth_bits_shift;
            if (e > (bits[at(j)] >> eighth_bits_shift)) e = bits[at(j)] >> eighth_bits_shift;
            e = std::min(e, energy::max_fine_bits);
            fine = e;
            priority = e * (den << eighth_bits_shift) >= bits[at(j)] + offset ? 1 : 0;
            bits[at(j)] -= e << eighth_bits_shift;
        } else {
            // One bin: everything but a sign bit goes to fine energy.
            excess = std::max<std::int32_t>(0, bit - one_bit);
            bits[at(j)] = bit - excess;
            fine = 0;
            priority = 1;
        }
        if (excess > 0) {
            int extra_fine = std::min<int>(excess >> eighth_bits_shift, energy::max_fine_bits - fine);
            fine += extra_fine;
            int extra_bits = extra_fine << eighth_bits_shift;
            priority = extra_bits >= excess - balance ? 1 : 0;
            excess -= extra_bits;
        }
        balance = excess;
    }
    out.balance = balance;
    // Skipped bands spend all their bits on fine energy.
    for (; j < end; ++j) {
        out.fine_bits[at(j)] = bits[at(j)] >> eighth_bits_shift;
        bits[at(j)] = 0;
        out.fine_priority[at(j)] = out.fine_bits[at(j)] < 1 ? 1 : 0;
    }
    return coded;
}

} // namespace

PerBand caps(int lm)
{
    PerBand result {};
    for (int band = 0; band < tables::band_count; ++band) {
        int n = width(band) << lm;
        int cap = tables::cache_caps[static_cast<std::size_t>(tables::band_count * (2 * lm) + band)];
        result[at(band)] = (cap + 64) * n >> 2;
    }
    return result;
}

Allocation compute(int start, int end, const PerBand& boosts, const PerBand& caps, int trim,
    std::int32_t total, range::RangeDecoder& decoder, int lm)
{
    Allocation out;
    total = std::max<std::int32_t>(total, 0);
    int skip_start = start;
    // A bit to say where skipping ends.
    int skip_reserve = total >= one_bit ? one_bit : 0;
    total -= skip_reserve;

    Rows rows;
    PerBand trim_offset {};
    for (int j = start; j < end; ++j) {
        // Below this no shape bits can be spent.
        rows.threshold[at(j)] = std::max(one_bit, (3 * width(j) << lm << eighth_bits_shift) >> 4);
        // Tilt of the allocation curve.
        trim_offset[at(j)]
            = width(j) * (trim - 5 - lm) * (end - j - 1) * (1 << (lm + eighth_bits_shift)) >> 6;
        // Single-bin bands gain more from coarse energy.
        if (width(j) << lm == 1) trim_offset[at(j)] -= one_bit;
    }

    auto trimmed = [&](int b, int j) { return b > 0 ? std::max(0, b + trim_offset[at(j)]) : b; };
    auto row_bits
        = [&](int row, int j) { return trimmed(width(j) * tables::allocation[row][j] << lm >> 2, j); };

    int lo = 1;
    int hi = tables::allocation_rows - 1;
    do {
        bool done = false;
        std::int32_t sum = 0;
        int mid = (lo + hi) >> 1;
        for (int j = end; j-- > start;) {
            int b = row_bits(mid, j) + boosts[at(j)];
            if (b >= rows.threshold[at(j)] || done) {
                done = true;
                sum += std::min(b, caps[at(j)]);
            } else if (b >= one_bit) {
                sum += one_bit;
            }
        }
        if (sum > total)
            hi = mid - 1;
        else
            lo = mid + 1;
    } while (lo <= hi);
    hi = lo--;

    for (int j = start; j < end; ++j) {
        int low = row_bits(lo, j);
        int high = hi >= tables::allocation_rows ? trimmed(caps[at(j)], j) : row_bits(hi, j);
        if (lo > 0) low += boosts[at(j)];
        high += boosts[at(j)];
        if (boosts[at(j)] > 0) skip_start = j;
        rows.low[at(j)] = low;
        rows.step[at(j)] = std::max(0, high - low);
    }
    out.coded_bands = interpolate(start, end, skip_start, rows, caps, total, skip_reserve, out, decoder, lm);
    return out;
}

} // namespace brimtal_opus::celt::allocation
