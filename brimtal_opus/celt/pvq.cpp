/*
 * Rebuilds a band's shape from a single integer. decode_piece reads that integer through
 * decode_pulses, which peels off one position at a time by comparing it with the counts in a table
 * built at compile time. The pulses are then scaled to the wanted gain and rotated by unrotate to
 * spread their energy, and a mask tells which blocks got pulses. renormalise applies the same
 * scaling to a vector that already exists.
 */
#include "brimtal_opus/celt/pvq.hpp"

#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/math.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace brimtal_opus::celt::pvq {

using namespace fixed;

namespace {

// U(n, k) is symmetric; V(N, K) fits 32 bits only while min(N, K) <= 14, so 15
// rows of the smaller argument cover every size a band can have (N up to 176,
// K up to 128 plus the one more that V looks at).
constexpr int u_rows = 15;
constexpr int u_columns = 178;
using UTable = std::array<std::array<std::uint32_t, u_columns>, u_rows>;

// U(0, 0) = 1, U(0, k) = 0, U(n, 0) = 0, U(n, k) = U(n-1, k) + U(n, k-1) + U(n-1, k-1).
// Entries beyond 32 bits wrap; no band size reads them.
constexpr UTable make_u()
{
    UTable t {};
    t[0][0] = 1;
    for (int n = 1; n < u_rows; ++n)
        for (int k = 1; k < u_columns; ++k)
            t[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)]
                = t[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(k)]
                + t[static_cast<std::size_t>(n)][static_cast<std::size_t>(k - 1)]
                + t[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(k - 1)];
    return t;
}

constexpr UTable u_table = make_u();
static_assert(u_table[2][1] + u_table[2][2] == 4);  // V(2, 1)
static_assert(u_table[2][2] + u_table[2][3] == 8);  // V(2, 2)
static_assert(u_table[2][3] + u_table[3][3] == 18); // V(3, 2)
static_assert(u_table[14][14] == 1409933619u);      // the last entry the reference lists

// U(row, column) with row <= column.
inline std::uint32_t row_at(int row, int column)
{
    return u_table[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

} // namespace

// Symmetry puts the smaller argument in the row, so it must stay below 15 and the larger below
// 178.
std::uint32_t u(int n, int k)
{
    return row_at(std::min(n, k), std::max(n, k));
}

std::int32_t decode_pulses(std::span<int> pulses, int n, int k, range::RangeDecoder& decoder)
{
    // The integer ranks the codeword among all V(n, k). At each position, an index at or above
    // U(n, k + 1) means a negative value; what remains tells how many pulses are left for later
    // positions.
    std::uint32_t i = range::dec_uint(decoder, v(n, k));
    int* y = pulses.data();
    std::int32_t energy = 0;
    auto put = [&](int value) {
        *y++ = value;
        energy += value * value;
    };
    while (n > 2) {
        std::uint32_t p = 0;
        if (k >= n) {
            // Many pulses: row n holds U(n, k) for k >= n.
            p = row_at(n, k + 1);
            int s = -(i >= p ? 1 : 0);
            i -= p & static_cast<std::uint32_t>(s);
            int k0 = k;
            std::uint32_t q = row_at(n, n);
            if (q > i) {
                // The remaining pulses number fewer than n, so from here k is the smaller argument
                // and selects the row.
                k = n;
                do
                    p = row_at(--k, n);
                while (p > i);
            } else {
                for (p = row_at(n, k); p > i; p = row_at(n, k))
                    --k;
            }
            i -= p;
            // s is 0 or -1, and with -1 this negates: a magnitude of 3 becomes (3 - 1) ^ -1 = -3.
            put((k0 - k + s) ^ s);
        } else {
            // Many dimensions: row k holds U(n, k) for n > k.
            p = row_at(k, n);
            std::uint32_t q = row_at(k + 1, n);
            // An index between U(n, k) and U(n, k + 1) means no pulse here. Once k is 0 these
            // bounds are 0 and 1 and the index is 0, so the other positions in this loop become
            // zero.
            if (p <= i && i < q) {
                i -= p;
                put(0);
            } else {
                int s = -(i >= q ? 1 : 0);
                i -= q & static_cast<std::uint32_t>(s);
                int k0 = k;
                do
                    p = row_at(--k, n);
                while (p > i);
                i -= p;
                put((k0 - k + s) ^ s);
            }
        }
        --n;
    }
    // Two dimensions left.
    std::uint32_t p = 2 * static_cast<std::uint32_t>(k) + 1;
    // U(2, k + 1) is 2k + 1, so no table is needed. For k = 1 the indices 0 to 3 decode to (1, 0),
    // (0, 1), (0, -1) and (-1, 0).
    int s = -(i >= p ? 1 : 0);
    i -= p & static_cast<std::uint32_t>(s);
    int k0 = k;
    k = static_cast<int>((i + 1) >> 1);
    if (k) i -= 2 * static_cast<std::uint32_t>(k) - 1;
    put((k0 - k + s) ^ s);
    // The last one.
    s = -static_cast<int>(i);
    put((k + s) ^ s);
    return energy;
}

void renormalise(std::span<std::int16_t> x, std::int32_t gain)
{
    // Starting at 1 keeps the logarithm defined for an all-zero vector.
    std::int32_t e = 1;
    for (std::int16_t v : x)
        e += v * v;
    int k = ilog2(e) >> 1;
    // An even shift brings the energy into 16384..65535, the range rsqrt_norm expects; half of it
    // returns in the final shift by k + 1.
    std::int32_t t = vshr32(e, 2 * (k - 7));
    std::int32_t g = mul16_p15(math::rsqrt_norm(t), gain);
    for (std::int16_t& v : x)
        v = static_cast<std::int16_t>(pshr32(mul16(g, v), k + 1));
}

namespace {

// Rotates overlapping pairs in place, first upwards and then downwards. Each rotation uses values
// the previous ones changed, which carries a pulse across the block, so the order of the passes
// affects the result.
void rotate_pairs(std::int16_t* x, int len, int stride, std::int32_t c, std::int32_t s)
{
    std::int32_t ms = -s;
    std::int16_t* p = x;
    for (int i = 0; i < len - stride; ++i) {
        std::int32_t x1 = p[0];
        std::int32_t x2 = p[stride];
        p[stride] = static_cast<std::int16_t>(pshr32(mul16(c, x2) + mul16(s, x1), 15));
        *p++ = static_cast<std::int16_t>(pshr32(mul16(c, x1) + mul16(ms, x2), 15));
    }
    p = &x[len - 2 * stride - 1];
    for (int i = len - 2 * stride - 1; i >= 0; --i) {
        std::int32_t x1 = p[0];
        std::int32_t x2 = p[stride];
        p[stride] = static_cast<std::int16_t>(pshr32(mul16(c, x2) + mul16(s, x1), 15));
        *p-- = static_cast<std::int16_t>(pshr32(mul16(c, x1) + mul16(ms, x2), 15));
    }
}

} // namespace

void unrotate(std::span<std::int16_t> x, int blocks, int k, Spread spread)
{
    static constexpr int spread_factor[3] = { 15, 10, 5 };
    int len = static_cast<int>(x.size());
    // With pulses for half the positions or more, the vector is left unrotated.
    if (2 * k >= len || spread == Spread::None) return;
    int factor = spread_factor[static_cast<int>(spread) - 1];
    std::int32_t gain = math::div(mul16(32767, len), len + factor * k);
    // The angle is half the squared ratio len / (len + factor * k), as a fraction of a quarter
    // turn. For 16 values, 1 pulse and factor 10 the ratio is 0.615 and the angle about 17
    // degrees; more pulses make it smaller.
    std::int32_t theta = w16(mul16_q15(gain, gain)) >> 1;
    std::int32_t c = math::cos_norm(theta);
    std::int32_t s = math::cos_norm(32767 - theta);
    int stride2 = 0;
    if (len >= 8 * blocks) {
        stride2 = 1;
        // sqrt(len / blocks), rounded.
        while ((stride2 * stride2 + stride2) * blocks + (blocks >> 2) < len)
            ++stride2;
    }
    len /= blocks;
    for (int i = 0; i < blocks; ++i) {
        std::int16_t* block = x.data() + i * len;
        // The wide pass comes first and swaps s and c, which means the complementary angle. Blocks
        // are rotated separately, so no energy crosses between them.
        if (stride2) rotate_pairs(block, len, stride2, s, c);
        rotate_pairs(block, len, 1, c, s);
    }
}

unsigned decode_piece(std::span<std::int16_t> x, int k, Spread spread, int blocks,
    range::RangeDecoder& decoder, std::int32_t gain)
{
    int n = static_cast<int>(x.size());
    // Holds at most 176 values, so x must not be longer. It starts uninitialised, and
    // decode_pulses fills the first n entries.
    std::array<int, 176> pulses;
    std::int32_t energy = decode_pulses(pulses, n, k, decoder);
    // Normalise the integer vector to the gain.
    int shift = ilog2(energy) >> 1;
    // Same scaling as renormalise. A lone pulse of 2 has energy 4, so shift is 1 and t is 16384;
    // at full gain the sample comes out near 16384.
    std::int32_t t = vshr32(energy, 2 * (shift - 7));
    std::int32_t g = mul16_p15(math::rsqrt_norm(t), gain);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)]
            = static_cast<std::int16_t>(pshr32(mul16(g, pulses[static_cast<std::size_t>(i)]), shift + 1));
    unrotate(x, blocks, k, spread);
    if (blocks <= 1) return 1;
    int per_block = n / blocks;
    unsigned mask = 0;
    // Bit b is set when block b holds a nonzero pulse. The blocks lie one after another, as in
    // unrotate, and a single block returns 1 above without a scan.
    for (int b = 0; b < blocks; ++b) {
        int any = 0;
        for (int j = 0; j < per_block; ++j)
            any |= pulses[static_cast<std::size_t>(b * per_block + j)];
        mask |= static_cast<unsigned>(any != 0) << b;
    }
    return mask;
}

} // namespace brimtal_opus::celt::pvq
