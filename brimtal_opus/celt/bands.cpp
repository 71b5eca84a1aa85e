/*
 * Decodes the normalised shape of each band of a CELT frame from the range decoder, and afterwards
 * fills short blocks that got no energy. For each band the main loop sets a bit budget, picks
 * lower bands already decoded as a folding source and runs the band decoding, which reorders the
 * bins and recursively halves the band until pulses, folded content or noise fill each piece. A
 * shared context carries the range decoder, the bits left and the noise seed through the
 * recursion, so bands and halves must be decoded in exactly this order. Collapse masks, one bit
 * per short block, come back up the recursion; later bands use them when folding, and the
 * anti-collapse step uses them to find empty blocks.
 */
#include "brimtal_opus/celt/bands.hpp"

#include "brimtal_opus/celt/allocation.hpp"
#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/math.hpp"

#include <algorithm>

namespace brimtal_opus::celt::bands {

using namespace fixed;

namespace {

// Bit counts here are in eighth bits, so 1 << shift3 is one whole bit.
constexpr int shift3 = allocation::eighth_bits_shift;
constexpr int largest_band = 22 << tables::max_lm; // 176 bins
// Bins of the folding buffer: everything below the last band.
constexpr int fold_size = 78 << tables::max_lm;
// The largest 16-bit value, standing for a gain of 1.0 with 15 fractional bits.
constexpr std::int32_t unit_gain = 32767;
// Offsets of the split angle's resolution, eighth bits.
constexpr int theta_offset = 4;

int edge(int band)
{
    return tables::band_edges[static_cast<std::size_t>(band)];
}

// Everything the recursive band decoding shares.
struct Context {
    range::RangeDecoder& decoder;
    int band = 0;
    pvq::Spread spread = pvq::Spread::Normal;
    // Above 0 merges short blocks for finer frequency resolution; below 0 splits blocks for finer
    // time resolution.
    int tf_change = 0;
    // Eighth bits left in the whole frame, not just in this band. It may dip below 0 until pulses
    // are dropped to make up for it.
    std::int32_t remaining_bits = 0;
    std::uint32_t seed = 0;
};

// One level of the Haar transform over interleaved blocks.
void haar1(std::int16_t* x, int n0, int stride)
{
    // Each pair becomes its sum and difference times 1/sqrt(2), which is 23170 with 15 fractional
    // bits. This keeps the energy, and a second call with the same arguments undoes the first up
    // to rounding, so decode_band uses it in both directions.
    n0 >>= 1;
    for (int i = 0; i < stride; ++i)
        for (int j = 0; j < n0; ++j) {
            std::int32_t a = mul16(23170, x[stride * 2 * j + i]);
            std::int32_t b = mul16(23170, x[stride * (2 * j + 1) + i]);
            x[stride * 2 * j + i] = static_cast<std::int16_t>(pshr32(a + b, 15));
            x[stride * (2 * j + 1) + i] = static_cast<std::int16_t>(pshr32(a - b, 15));
        }
}

// Reorders n0 x stride interleaved values block by block (Hadamard order for long blocks).
void deinterleave(std::int16_t* x, int n0, int stride, bool hadamard)
{
    std::array<std::int16_t, largest_band> tmp;
    // The orders for strides 2, 4, 8 and so on lie one after another, so the one for stride 8
    // starts at 2 + 4 = 6. A Hadamard reordering therefore needs a power of two of at least 2 as
    // its stride.
    const int* order = tables::hadamard_order.data() + stride - 2;
    for (int i = 0; i < stride; ++i) {
        int to = hadamard ? order[i] : i;
        for (int j = 0; j < n0; ++j)
            tmp[static_cast<std::size_t>(to * n0 + j)] = x[j * stride + i];
    }
    std::copy_n(tmp.begin(), n0 * stride, x);
}

void interleave(std::int16_t* x, int n0, int stride, bool hadamard)
{
    std::array<std::int16_t, largest_band> tmp;
    const int* order = tables::hadamard_order.data() + stride - 2;
    // Uses the same order as deinterleave but as the source index, which makes it the exact
    // inverse.
    for (int i = 0; i < stride; ++i) {
        int from = hadamard ? order[i] : i;
        for (int j = 0; j < n0; ++j)
            tmp[static_cast<std::size_t>(j * stride + i)] = x[from * n0 + j];
    }
    std::copy_n(tmp.begin(), n0 * stride, x);
}

// Number of quantisation steps of the split angle.
int theta_steps(int n, int b, int offset, int pulse_cap)
{
    static constexpr std::int16_t exp2_table8[8] = { 16384, 17866, 19483, 21247, 23170, 25267, 27554, 30048 };
    int n2 = 2 * n - 1;
    // Rounds towards zero, as C division does.
    int qb = (b + n2 * offset) / n2;
    // Limits the angle's resolution so that roughly pulse_cap plus four bits of the budget stay
    // for the pulses.
    qb = std::min(b - pulse_cap - (4 << shift3), qb);
    qb = std::min(8 << shift3, qb);
    // Below half a bit no angle is coded; one step means the angle is 0.
    if (qb < (1 << shift3 >> 1)) return 1;
    // Computes 2^(qb / 8) from a table of eighth powers with 14 fractional bits, then rounds up to
    // an even count so that it can be halved exactly. For qb = 20 the entry 23170 >> 12 gives 5,
    // and the result is 6. The cap of 64 on qb limits the result to 256.
    int qn = exp2_table8[qb & 0x7] >> (14 - (qb >> shift3));
    return (qn + 1) >> 1 << 1;
}

// How a piece's energy and bits divide between its first half (mid) and second half (side). The
// angle runs from 0, all energy in the first half, to 16384, all in the second; imid and iside are
// the matching gains. A positive delta moves bits to the second half, and qalloc is what the angle
// itself cost, in eighth bits.
struct Split {
    int imid = 0;
    int iside = 0;
    int delta = 0;
    int itheta = 0;
    int qalloc = 0;
};

// Decodes the split angle of a piece of n bins (per half) and what follows from it.
Split decode_split(Context& ctx, int n, int& b, int blocks, int blocks0, int lm, int& fill)
{
    range::RangeDecoder& dec = ctx.decoder;
    int pulse_cap = tables::log_width[static_cast<std::size_t>(ctx.band)] + lm * (1 << shift3);
    int offset = (pulse_cap >> 1) - theta_offset;
    int qn = theta_steps(n, b, offset, pulse_cap);
    std::uint32_t tell = dec.tell_frac();
    int itheta = 0;
    if (qn != 1) {
        if (blocks0 > 1) {
            // Uniform for time splits.
            itheta = static_cast<int>(range::dec_uint(dec, static_cast<std::uint32_t>(qn + 1)));
        } else {
            // Triangular otherwise.
            int half = qn >> 1;
            // The weights rise to the middle and fall again. With qn = 4 they are 1, 2, 3, 2, 1
            // and total 9; the square roots invert the running sums, so fm = 1 or 2 gives angle 1
            // with fl = 1 and fs = 2.
            unsigned ft = static_cast<unsigned>((half + 1) * (half + 1));
            unsigned fm = dec.decode(ft);
            unsigned fl = 0;
            unsigned fs = 0;
            if (fm < static_cast<unsigned>((half * (half + 1)) >> 1)) {
                itheta = static_cast<int>((math::isqrt32(8 * fm + 1) - 1) >> 1);
                fs = static_cast<unsigned>(itheta + 1);
                fl = static_cast<unsigned>((itheta * (itheta + 1)) >> 1);
            } else {
                itheta = static_cast<int>(
                    (2 * static_cast<unsigned>(qn + 1) - math::isqrt32(8 * (ft - fm - 1) + 1)) >> 1);
                fs = static_cast<unsigned>(qn + 1 - itheta);
                fl = ft - static_cast<unsigned>(((qn + 1 - itheta) * (qn + 2 - itheta)) >> 1);
            }
            // The range found from fm has to be handed back with the same total before another
            // symbol can be read.
            dec.update(fl, fl + fs, ft);
        }
        itheta
            = static_cast<int>(static_cast<std::uint32_t>(itheta * 16384) / static_cast<std::uint32_t>(qn));
    }
    Split split;
    split.qalloc = static_cast<int>(dec.tell_frac() - tell);
    // b is the caller's budget, so the cost of the angle is gone before the halves share the rest.
    b -= split.qalloc;
    split.itheta = itheta;
    if (itheta == 0) {
        split.imid = 32767;
        split.iside = 0;
        // The low `blocks` bits of fill belong to the first half and the next ones to the second.
        // A half without energy loses its bits, and the extreme delta gives the whole budget to
        // the other half.
        fill &= (1 << blocks) - 1;
        split.delta = -16384;
    } else if (itheta == 16384) {
        split.imid = 0;
        split.iside = 32767;
        fill &= ((1 << blocks) - 1) << blocks;
        split.delta = 16384;
    } else {
        split.imid = math::bitexact_cos(itheta);
        split.iside = math::bitexact_cos(16384 - itheta);
        // The mid/side bit split that minimises the squared error.
        split.delta = frac_mul16((n - 1) << 7, math::bitexact_log2tan(split.iside, split.imid));
    }
    return split;
}

// Decodes a piece of a band, splitting it while it has bits for more than
// the largest pulse count; gives its collapse mask.
unsigned decode_partition(Context& ctx, std::int16_t* x, int n, int b, int blocks, std::int16_t* lowband,
    int lm, std::int32_t gain, int fill)
{
    const std::uint8_t* cache = allocation::pulse_cache(ctx.band, lm);
    int blocks0 = blocks;
    // The first cache entry is the row's last pulse code, so cache[cache[0]] is about the most an
    // unsplit piece can spend. A split needs about one and a half bits more than that. lm drops by
    // one at each level and stops at -1, which bounds the recursion.
    if (lm != -1 && b > cache[cache[0]] + 12 && n > 2) {
        n >>= 1;
        std::int16_t* y = x + n;
        --lm;
        // With a single block both halves inherit its one fill bit, so 1 becomes binary 11.
        if (blocks == 1) fill = (fill & 1) | (fill << 1);
        blocks = (blocks + 1) >> 1;
        Split split = decode_split(ctx, n, b, blocks, blocks0, lm, fill);
        int delta = split.delta;
        // Low-energy short blocks get more than their share.
        if (blocks0 > 1 && (split.itheta & 0x3fff)) {
            // delta is left alone at the angles 0 and 16384, where one half must get everything.
            // In between, both branches move bits towards the quieter half.
            if (split.itheta > 8192)
                delta -= delta >> (4 - lm); // pre-echo masking
            else
                delta = std::min(0, delta + (n << shift3 >> (5 - lm))); // forward masking
        }
        // With b = 200 and delta = -40 the first half gets 120 and the second 80.
        int mbits = std::max(0, std::min(b, (b - delta) / 2));
        int sbits = b - mbits;
        ctx.remaining_bits -= split.qalloc;
        std::int16_t* next_lowband = lowband ? lowband + n : nullptr;
        std::int32_t mid_gain = mul16_p15(gain, split.imid);
        std::int32_t side_gain = mul16_p15(gain, split.iside);
        std::int32_t rebalance = ctx.remaining_bits;
        unsigned mask = 0;
        // The half with more bits goes first, so that what it leaves unused can help the other. If
        // it had 120 and used 80, 40 are left; the 16 above three whole bits are passed on, unless
        // the other half has no energy. The order also fixes the order of symbols in the stream.
        if (mbits >= sbits) {
            mask = decode_partition(ctx, x, n, mbits, blocks, lowband, lm, mid_gain, fill);
            rebalance = mbits - (rebalance - ctx.remaining_bits);
            if (rebalance > 3 << shift3 && split.itheta != 0) sbits += rebalance - (3 << shift3);
            // The second half's blocks take the upper mask bits. For a single block the shift is
            // 0, and both halves report into the same bit.
            mask |= decode_partition(ctx, y, n, sbits, blocks, next_lowband, lm, side_gain, fill >> blocks)
                << (blocks0 >> 1);
        } else {
            mask = decode_partition(ctx, y, n, sbits, blocks, next_lowband, lm, side_gain, fill >> blocks)
                << (blocks0 >> 1);
            rebalance = sbits - (rebalance - ctx.remaining_bits);
            if (rebalance > 3 << shift3 && split.itheta != 16384) mbits += rebalance - (3 << shift3);
            mask |= decode_partition(ctx, x, n, mbits, blocks, lowband, lm, mid_gain, fill);
        }
        return mask;
    }

    // An unsplit piece: as many pulses as the bits allow.
    int q = allocation::bits_to_pulses(ctx.band, lm, b);
    int cost = allocation::pulses_to_bits(ctx.band, lm, q);
    ctx.remaining_bits -= cost;
    // The nearest pulse code may cost more than the budget, so pulses are dropped until the
    // frame's remaining bits are no longer negative. Each turn returns the old cost before
    // charging the new one, and code 0 costs nothing.
    while (ctx.remaining_bits < 0 && q > 0) {
        ctx.remaining_bits += cost;
        --q;
        cost = allocation::pulses_to_bits(ctx.band, lm, q);
        ctx.remaining_bits -= cost;
    }
    std::span<std::int16_t> piece(x, static_cast<std::size_t>(n));
    if (q != 0)
        return pvq::decode_piece(piece, allocation::pulses_of_code(q), ctx.spread, blocks, ctx.decoder, gain);

    // No pulses: fold or make noise, unless no block may get energy.
    unsigned all_blocks = (1u << blocks) - 1;
    fill &= static_cast<int>(all_blocks);
    if (!fill) {
        std::fill(piece.begin(), piece.end(), std::int16_t { 0 });
        return 0;
    }
    unsigned mask = 0;
    // Without a source the piece is pure noise: the shift keeps the seed's top 12 bits, from -2048
    // to 2047. The level does not matter, because the piece is renormalised to the gain below.
    if (lowband == nullptr) {
        for (auto& v : piece) {
            ctx.seed = next_random(ctx.seed);
            v = static_cast<std::int16_t>(static_cast<std::int32_t>(ctx.seed) >> 20);
        }
        mask = all_blocks;
    } else {
        // The folded source, with noise about 48 dB below it.
        constexpr std::int16_t noise = 4; // 1/256 in Q10
        for (int j = 0; j < n; ++j) {
            ctx.seed = next_random(ctx.seed);
            x[j] = static_cast<std::int16_t>(lowband[j] + ((ctx.seed & 0x8000) ? noise : -noise));
        }
        // Folding gives energy only to blocks whose source had some, so the mask repeats fill and
        // lets anti-collapse find the others.
        mask = static_cast<unsigned>(fill);
    }
    pvq::renormalise(piece, gain);
    return mask;
}

// A band of one bin: a sign bit.
unsigned decode_single(Context& ctx, std::int16_t* x, std::int16_t* lowband_out)
{
    int sign = 0;
    // When less than one bit is left nothing is read, and the bin is positive.
    if (ctx.remaining_bits >= 1 << shift3) {
        sign = static_cast<int>(ctx.decoder.bits(1));
        ctx.remaining_bits -= 1 << shift3;
    }
    constexpr std::int16_t unit = 16384; // 1.0 in Q14
    x[0] = sign ? -unit : unit;
    // From 14 fractional bits to the 10 of the folding buffer, so 16384 is stored as 1024.
    if (lowband_out) lowband_out[0] = static_cast<std::int16_t>(x[0] >> 4);
    return 1;
}

// One band: the time-frequency change, the block reordering, the partition
// decoding and their reversal; the result scaled into `lowband_out` for folding.
unsigned decode_band(Context& ctx, std::int16_t* x, int n, int b, int blocks, std::int16_t* lowband, int lm,
    std::int16_t* lowband_out, int fill)
{
    int n0 = n;
    int n_b = n / blocks;
    int blocks0 = blocks;
    bool long_blocks = blocks0 == 1;
    int tf_change = ctx.tf_change;
    int time_divide = 0;
    if (n == 1) return decode_single(ctx, x, lowband_out);

    int recombine = tf_change > 0 ? tf_change : 0;
    std::array<std::int16_t, largest_band> lowband_copy;
    // The transforms below work in place, and the folding buffer must stay intact for later bands,
    // so the source is copied first.
    if (lowband && (recombine || ((n_b & 1) == 0 && tf_change < 0) || blocks0 > 1)) {
        std::copy_n(lowband, n, lowband_copy.begin());
        lowband = lowband_copy.data();
    }
    static constexpr std::uint8_t bit_interleave[16] = { 0, 1, 1, 1, 2, 3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3 };
    for (int k = 0; k < recombine; ++k) {
        if (lowband) haar1(lowband, n >> k, 1 << k);
        // Merging pairs of blocks merges their fill bits: a pair is set if either of its bits was,
        // so binary 0100 becomes 10.
        fill = bit_interleave[fill & 0xF] | bit_interleave[fill >> 4] << 2;
    }
    blocks >>= recombine;
    n_b <<= recombine;
    // Finer time resolution.
    while ((n_b & 1) == 0 && tf_change < 0) {
        if (lowband) haar1(lowband, n_b, blocks);
        fill |= fill << blocks;
        blocks <<= 1;
        n_b >>= 1;
        ++time_divide;
        ++tf_change;
    }
    blocks0 = blocks;
    int n_b0 = n_b;
    // Puts each block's bins side by side, so that halving the piece separates earlier blocks from
    // later ones.
    if (blocks0 > 1 && lowband) deinterleave(lowband, n_b >> recombine, blocks0 << recombine, long_blocks);

    unsigned mask = decode_partition(ctx, x, n, b, blocks, lowband, lm, unit_gain, fill);

    // From here the reordering and the transforms are undone on the decoded bins, in reverse
    // order.
    if (blocks0 > 1) interleave(x, n_b >> recombine, blocks0 << recombine, long_blocks);
    n_b = n_b0;
    blocks = blocks0;
    for (int k = 0; k < time_divide; ++k) {
        blocks >>= 1;
        n_b <<= 1;
        // Two blocks become one again, which has energy if either had; surplus upper bits are cut
        // off at the return.
        mask |= mask >> blocks;
        haar1(x, n_b, blocks);
    }
    static constexpr std::uint8_t bit_deinterleave[16]
        = { 0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F, 0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF };
    for (int k = 0; k < recombine; ++k) {
        // Each bit spreads to the two blocks that were merged, so binary 10 becomes 1100.
        mask = bit_deinterleave[mask];
        haar1(x, n0 >> k, 1 << k);
    }
    blocks <<= recombine;
    if (lowband_out) {
        // A band has unit energy in total, so its bins shrink as it gets wider. Multiplying by
        // sqrt(n0) brings bands of different widths to one level per bin, with 10 fractional bits.
        std::int32_t scale = math::sqrt32(shl32(n0, 22));
        for (int j = 0; j < n0; ++j)
            lowband_out[j] = static_cast<std::int16_t>(mul16_q15(scale, x[j]));
    }
    return mask & ((1u << blocks) - 1);
}

} // namespace

void decode(const Shapes& shapes, std::span<std::int16_t, max_coefficients> spectrum, CollapseMasks& masks,
    range::RangeDecoder& decoder, std::uint32_t& seed)
{
    const int start = shapes.start;
    const int end = shapes.end;
    const int lm = shapes.lm;
    const int m = 1 << lm;
    const int blocks = shapes.transient ? m : 1;
    const int norm_offset = m * edge(start);
    std::array<std::int16_t, fold_size> norm; // each decoded band scaled for folding, from the start band on
    Context ctx { decoder };
    ctx.seed = seed;
    ctx.spread = shapes.spread;
    std::int32_t balance = shapes.balance;
    int lowband_offset = 0;
    bool update_lowband = true;

    for (int band = start; band < end; ++band) {
        auto i = static_cast<std::size_t>(band);
        ctx.band = band;
        bool last = band == end - 1;
        std::int16_t* x = spectrum.data() + m * edge(band);
        int n = m * edge(band + 1) - m * edge(band);
        auto tell = static_cast<std::int32_t>(decoder.tell_frac());

        // The band's budget: its allocation plus a share of the balance.
        if (band != start) balance -= tell;
        std::int32_t remaining = shapes.total_bits - tell - 1;
        ctx.remaining_bits = remaining;
        int b = 0;
        if (band <= shapes.coded_bands - 1) {
            // The balance is what earlier bands left over or overspent, spread over at most the
            // next three coded bands. A band allocated 100 that used 80 adds 20, of which the next
            // one gets 6 when three or more remain.
            std::int32_t share = balance / std::min(3, shapes.coded_bands - band);
            b = static_cast<int>(std::max<std::int32_t>(
                0, std::min<std::int32_t>(16383, std::min(remaining + 1, (*shapes.shape_bits)[i] + share))));
        }

        // The folding source moves up while bands are coded at one bit per bin or more.
        if ((m * edge(band) - n >= m * edge(start) || band == start + 1)
            && (update_lowband || lowband_offset == 0))
            lowband_offset = band;
        // Only the first band is available as a source here, and it may be narrower than the
        // second. With n1 = 64 and n2 = 96, entries 32 to 63 are repeated at 64 to 95.
        if (band == start + 1) {
            // Hybrid folding correction: let the first band's data cover the second band too.
            int n1 = m * tables::band_width(start);
            int n2 = m * tables::band_width(start + 1);
            if (n2 > n1) std::copy_n(norm.begin() + (2 * n1 - n2), n2 - n1, norm.begin() + n1);
        }

        ctx.tf_change = (*shapes.tf_change)[i];
        int effective_lowband = -1;
        unsigned fold_mask = 0;
        if (lowband_offset != 0
            && (shapes.spread != pvq::Spread::Aggressive || blocks > 1 || ctx.tf_change < 0)) {
            // Never repeat content within one band.
            effective_lowband = std::max(0, m * edge(lowband_offset) - norm_offset - n);
            int fold_start = lowband_offset;
            while (m * edge(--fold_start) > effective_lowband + norm_offset) { }
            int fold_end = lowband_offset - 1;
            while (++fold_end < band && m * edge(fold_end) < effective_lowband + norm_offset + n) { }
            int fold = fold_start;
            do
                fold_mask |= masks[static_cast<std::size_t>(fold)];
            while (++fold < fold_end);
        } else {
            // With no folding source, noise may go into every block.
            fold_mask = (1u << blocks) - 1;
        }

        std::int16_t* lowband = effective_lowband != -1 ? norm.data() + effective_lowband : nullptr;
        // Nothing folds from the last band, and the buffer has no room for it.
        std::int16_t* lowband_out = last ? nullptr : norm.data() + m * edge(band) - norm_offset;
        unsigned mask
            = decode_band(ctx, x, n, b, blocks, lowband, lm, lowband_out, static_cast<int>(fold_mask));
        masks[i] = static_cast<std::uint8_t>(mask);
        // Adds the position from before this band; the next band subtracts its own position,
        // leaving allocation minus use.
        balance += (*shapes.shape_bits)[i] + tell;
        update_lowband = b > (n << shift3);
    }
    // Handed back so that later noise continues the same sequence.
    seed = ctx.seed;
}

void anti_collapse(std::span<std::int16_t, max_coefficients> spectrum, const CollapseMasks& masks, int start,
    int end, int lm, const Energies& energies, const Energies& previous1, const Energies& previous2,
    const PerBand& shape_bits, std::uint32_t seed)
{
    // Expects masks from a transient frame. With long blocks at most bit 0 is set, and the other
    // blocks would be taken for empty and overwritten with noise.
    for (int band = start; band < end; ++band) {
        auto i = static_cast<std::size_t>(band);
        int n0 = tables::band_width(band);
        // Depth in eighth bits per bin.
        int depth
            = static_cast<int>(static_cast<std::uint32_t>(1 + shape_bits[i]) / static_cast<std::uint32_t>(n0))
            >> lm;
        // The more bits per bin a band had, the weaker its noise may be: a depth of 8, one bit,
        // becomes an exponent of -1 with 10 fractional bits.
        std::int32_t threshold32 = math::exp2(w16(-(depth << (10 - shift3)))) >> 1;
        std::int32_t threshold = w16(mul16_32_q15(16384, std::min<std::int32_t>(32767, threshold32)));
        std::int32_t t = n0 << lm;
        int shift = ilog2(t) >> 1;
        // Scales by a power of four into 16384 to 65535 before the inverse root: 100 bins give a
        // shift of 3 and 25600. The later right shift by `shift` undoes the scaling.
        t = shl32(t, (7 - shift) << 1);
        std::int32_t inv_sqrt = math::rsqrt_norm(t);

        // Noise is tied to the quieter of two earlier frames: the further the energy has risen
        // above it, the weaker the noise, down to none.
        std::int32_t prev = std::min(previous1[i], previous2[i]);
        std::int32_t diff = std::max<std::int32_t>(0, energies[i] - prev);
        std::int32_t r = 0;
        if (diff < 16384) {
            std::int32_t r32 = math::exp2(w16(-diff)) >> 1;
            r = w16(2 * std::min<std::int32_t>(16383, r32));
        }
        // 23170 is sqrt(2) with 14 fractional bits; the limit of 23169 keeps the product within 16
        // bits.
        if (lm == 3) r = w16(mul16_q14(23170, std::min<std::int32_t>(23169, r)));
        r = std::min(threshold, r) >> 1;
        r = w16(mul16_q15(inv_sqrt, r) >> shift);

        std::int16_t* x = spectrum.data() + (edge(band) << lm);
        bool renormalise = false;
        for (int k = 0; k < 1 << lm; ++k) {
            if (masks[i] & (1 << k)) continue;
            for (int j = 0; j < n0; ++j) {
                seed = next_random(seed);
                // Short blocks are interleaved, so bin j of block k lies at (j << lm) + k.
                x[(j << lm) + k] = static_cast<std::int16_t>((seed & 0x8000) ? r : -r);
            }
            renormalise = true;
        }
        // The added noise raised the band's energy, so it is scaled back to unit gain; untouched
        // bands keep their decoded values.
        if (renormalise)
            pvq::renormalise(std::span<std::int16_t>(x, static_cast<std::size_t>(n0 << lm)), unit_gain);
    }
}

} // namespace brimtal_opus::celt::bands
