#include "brimtal_opus/celt/synthesis.hpp"

#include "brimtal_opus/celt/fixed.hpp"
#include "brimtal_opus/celt/math.hpp"
#include "brimtal_opus/celt/mdct.hpp"
#include "brimtal_opus/celt/postfilter.hpp"
#include "brimtal_opus/celt/tables.hpp"

#include <algorithm>
#include <array>

namespace brimtal_opus::celt::synthesis {

using namespace fixed;

namespace {

int edge(int band)
{
    return tables::band_edges[static_cast<std::size_t>(band)];
}

} // namespace

BandGain band_gain(std::int32_t energy_q10, int band)
{
    std::int32_t lg = saturate16(energy_q10 + (tables::e_means[static_cast<std::size_t>(band)] << 6));
    int shift = 16 - (lg >> 10);
    if (shift > 31) return { 0, 0 };
    std::int32_t gain = math::exp2_frac(lg & 1023);
    if (shift <= -2) return { -2, 16384 }; // the cap of RFC 8251
    return { shift, gain };
}

void denormalise(const std::int16_t* spectrum, std::int32_t* coefficients, const energy::Energies& energies,
    int start, int end, int lm, bool silence)
{
    const int m = 1 << lm;
    const int n = tables::short_mdct_size << lm;
    if (silence || end <= start) {
        std::fill_n(coefficients, n, 0);
        return;
    }
    std::fill_n(coefficients, m * edge(start), 0);
    for (int band = start; band < end; ++band) {
        BandGain g = band_gain(energies[static_cast<std::size_t>(band)], band);
        int from = m * edge(band);
        int to = m * edge(band + 1);
        if (g.shift < 0) {
            for (int j = from; j < to; ++j)
                coefficients[j] = shl32(mul16(spectrum[j], g.gain_q14), -g.shift);
        } else {
            for (int j = from; j < to; ++j)
                coefficients[j] = mul16(spectrum[j], g.gain_q14) >> g.shift;
        }
    }
    std::fill(coefficients + m * edge(end), coefficients + n, 0);
}

void synthesise(const std::int16_t* spectrum, std::int32_t* coefficients, const energy::Energies& energies,
    int start, int end, int lm, bool transient, bool silence, std::int32_t* target)
{
    const int n = tables::short_mdct_size << lm;
    constexpr int half_overlap = tables::overlap / 2;
    if (silence || end <= start) {
        // What the transform gives for zeros: only the mirrored old overlap remains.
        std::fill(target + half_overlap, target + half_overlap + n, 0);
        const std::int16_t* w = tables::window.data();
        for (int i = 0; i < half_overlap; ++i) {
            std::int32_t x1 = target[tables::overlap - 1 - i];
            std::int32_t x2 = target[i];
            target[i] = sub_wrap(mul16_32_q15(w[tables::overlap - 1 - i], x2), mul16_32_q15(w[i], x1));
            target[tables::overlap - 1 - i]
                = add_wrap(mul16_32_q15(w[i], x2), mul16_32_q15(w[tables::overlap - 1 - i], x1));
        }
    } else {
        denormalise(spectrum, coefficients, energies, start, end, lm, false);
        if (transient) {
            const int blocks = 1 << lm;
            for (int b = 0; b < blocks; ++b)
                mdct::inverse(coefficients + b, blocks, target + tables::short_mdct_size * b,
                    mdct::Size::Coefficients120);
        } else {
            mdct::Size size = lm == 3 ? mdct::Size::Coefficients960
                : lm == 1             ? mdct::Size::Coefficients240
                                      : mdct::Size::Coefficients120;
            mdct::inverse(coefficients, 1, target, size);
        }
    }
    for (int i = 0; i < n; ++i)
        target[i] = saturate(target[i], signal_limit);
}

void fold_concealed_overlap(std::int32_t* region, const PostfilterParams& current)
{
    std::array<std::int32_t, tables::overlap> undone;
    PostfilterParams inverse = current;
    inverse.gain_q15 = static_cast<std::int16_t>(-current.gain_q15);
    postfilter::apply(postfilter::Apart(region, undone.data()), tables::overlap, inverse, inverse, 0);
    const std::int16_t* w = tables::window.data();
    for (int i = 0; i < tables::overlap / 2; ++i)
        region[i] = mul16_32_q15(w[i], undone[static_cast<std::size_t>(tables::overlap - 1 - i)])
            + mul16_32_q15(w[tables::overlap - 1 - i], undone[static_cast<std::size_t>(i)]);
}

void deemphasise(
    const std::int32_t* in, int count, std::span<std::int16_t> out, std::int32_t& memory, Mix mix)
{
    std::int32_t m = memory;
    switch (mix) {
    case Mix::Replace:
        for (int j = 0; j < count; ++j) {
            std::int32_t v = in[j] + m;
            m = mul16_32_q15(tables::deemphasis_q15, v);
            out[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(saturate16(pshr32(v, 12)));
        }
        break;
    case Mix::Accumulate:
        for (int j = 0; j < count; ++j) {
            std::int32_t v = in[j] + m;
            m = mul16_32_q15(tables::deemphasis_q15, v);
            auto& o = out[static_cast<std::size_t>(j)];
            o = static_cast<std::int16_t>(saturate16(o + saturate16(pshr32(v, 12))));
        }
        break;
    }
    memory = m;
}

} // namespace brimtal_opus::celt::synthesis
