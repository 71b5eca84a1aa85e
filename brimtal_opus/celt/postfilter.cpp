/*
 * Adds to each sample a weighted sum of five samples from about one pitch period earlier, which
 * strengthens the periodic part of the signal. apply handles the fade between two parameter sets
 * itself, then hands the rest to constant, which uses the new set alone. Both read samples before
 * the start of x, so at least the longer period plus 2 values of history must lie there.
 */
#include "brimtal_opus/celt/postfilter.hpp"

#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/tables.hpp"

namespace brimtal_opus::celt::postfilter {

using namespace fixed;

namespace {

struct Taps {
    std::int32_t g0, g1, g2;
};

// Scales the three taps of the chosen set by the gain once, so the loops need no further gain
// multiplication.
Taps taps_of(const PostfilterParams& p)
{
    const std::int16_t* t = tables::postfilter_taps[p.tapset];
    return { w16(mul16_p15(p.gain_q15, t[0])), w16(mul16_p15(p.gain_q15, t[1])),
        w16(mul16_p15(p.gain_q15, t[2])) };
}

// The constant filter over x[from..from+count), its five taps slid in registers.
void constant(const CombSignal& s, int from, int count, std::int32_t period, Taps g)
{
    const std::int32_t* x = s.x + from;
    std::int32_t* y = s.y + from;
    std::int32_t x4 = x[-period - 2];
    std::int32_t x3 = x[-period - 1];
    std::int32_t x2 = x[-period];
    std::int32_t x1 = x[-period + 1];
    for (int i = 0; i < count; ++i) {
        // One new sample is loaded per step. With a period of at least 15 it lies 13 or more
        // behind i, so in-place filtering reads values that are already filtered.
        std::int32_t x0 = x[i - period + 2];
        std::int32_t v
            = x[i] + mul16_32_q15(g.g0, x2) + mul16_32_q15(g.g1, x1 + x3) + mul16_32_q15(g.g2, x0 + x4);
        y[i] = saturate(v, signal_limit);
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x0;
    }
}

} // namespace

void apply(const CombSignal& signal, int count, PostfilterParams from, PostfilterParams to, int overlap)
{
    if (from.gain_q15 == 0 && to.gain_q15 == 0) {
        signal.copy_x_to_y(0, count);
        return;
    }
    from.period = std::max(from.period, min_period);
    to.period = std::max(to.period, min_period);
    const Taps a = taps_of(from);
    const Taps b = taps_of(to);
    // Equal parameters need no fade, so the cheaper constant loop takes the whole range.
    if (from == to) overlap = 0;
    overlap = std::min(overlap, count);
    const std::int32_t* x = signal.x;
    const std::int32_t t0 = from.period;
    const std::int32_t t1 = to.period;
    for (int i = 0; i < overlap; ++i) {
        // The squared window rises over the fade. The old taps get the remainder to 32767, so the
        // two weights keep a constant sum.
        std::int32_t f = mul16_q15(
            tables::window[static_cast<std::size_t>(i)], tables::window[static_cast<std::size_t>(i)]);
        std::int32_t rest = 32767 - f;
        std::int32_t v = x[i] + mul16_32_q15(mul16_q15(rest, a.g0), x[i - t0])
            + mul16_32_q15(mul16_q15(rest, a.g1), x[i - t0 + 1] + x[i - t0 - 1])
            + mul16_32_q15(mul16_q15(rest, a.g2), x[i - t0 + 2] + x[i - t0 - 2])
            + mul16_32_q15(mul16_q15(f, b.g0), x[i - t1])
            + mul16_32_q15(mul16_q15(f, b.g1), x[i - t1 + 1] + x[i - t1 - 1])
            + mul16_32_q15(mul16_q15(f, b.g2), x[i - t1 + 2] + x[i - t1 - 2]);
        signal.y[i] = saturate(v, signal_limit);
    }
    // When fading out to zero gain, the samples after the fade pass unfiltered.
    if (to.gain_q15 == 0) {
        signal.copy_x_to_y(overlap, count - overlap);
        return;
    }
    constant(signal, overlap, count - overlap, t1, b);
}

} // namespace brimtal_opus::celt::postfilter
