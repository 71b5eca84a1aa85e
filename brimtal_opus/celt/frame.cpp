// Decoding one CELT frame in the order of RFC 6716 Table 56.
#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/celt/allocation.hpp"
#include "brimtal_opus/celt/bands.hpp"
#include "brimtal_opus/celt/conceal.hpp"
#include "brimtal_opus/celt/energy.hpp"
#include "brimtal_opus/celt/postfilter.hpp"
#include "brimtal_opus/celt/pvq.hpp"
#include "brimtal_opus/celt/synthesis.hpp"

#include <algorithm>

namespace brimtal_opus::celt {

namespace {

constexpr int shift3 = allocation::eighth_bits_shift;

// tf_change per band from the per-band flags and tf_select (RFC 6716 section 4.3.4.5).
energy::PerBand decode_tf_changes(int start, int end, bool transient, int lm, range::RangeDecoder& dec)
{
    energy::PerBand tf {};
    std::uint32_t budget = dec.storage * 8;
    auto tell = static_cast<std::uint32_t>(dec.tell());
    unsigned logp = transient ? 2 : 4;
    bool select_reserved = lm > 0 && tell + logp + 1 <= budget;
    budget -= select_reserved ? 1 : 0;
    int current = 0;
    int changed = 0;
    for (int band = start; band < end; ++band) {
        if (tell + logp <= budget) {
            current ^= dec.bit_logp(logp) ? 1 : 0;
            tell = static_cast<std::uint32_t>(dec.tell());
            changed |= current;
        }
        tf[static_cast<std::size_t>(band)] = current;
        logp = transient ? 4 : 5;
    }
    const std::int8_t* row = tables::tf_select_table[lm];
    int base = 4 * (transient ? 1 : 0);
    int select = 0;
    if (select_reserved && row[base + changed] != row[base + 2 + changed]) select = dec.bit_logp(1) ? 1 : 0;
    for (int band = start; band < end; ++band) {
        auto i = static_cast<std::size_t>(band);
        tf[i] = row[base + 2 * select + tf[i]];
    }
    return tf;
}

// Dynamic allocation boosts in eighth bits; lowers `total_eighths` by what they take.
energy::PerBand decode_boosts(int start, int end, int lm, const energy::PerBand& caps,
    std::int32_t& total_eighths, range::RangeDecoder& dec)
{
    energy::PerBand boosts {};
    unsigned logp = 6;
    auto tell = static_cast<std::int32_t>(dec.tell_frac());
    for (int band = start; band < end; ++band) {
        auto i = static_cast<std::size_t>(band);
        int width = tables::band_width(band) << lm;
        // One boost is 6 bits, but no more than a bit per bin and no less than an eighth.
        int quanta = std::min(width << shift3, std::max(6 << shift3, width));
        unsigned loop_logp = logp;
        int boost = 0;
        while (tell + static_cast<std::int32_t>(loop_logp << shift3) < total_eighths && boost < caps[i]) {
            bool more = dec.bit_logp(loop_logp);
            tell = static_cast<std::int32_t>(dec.tell_frac());
            if (!more) break;
            boost += quanta;
            total_eighths -= quanta;
            loop_logp = 1;
        }
        boosts[i] = boost;
        if (boost > 0) logp = std::max(2u, logp - 1);
    }
    return boosts;
}

// The rows of older energies and the noise floor.
void keep_energies(CeltDecoder& state, int start, int end, int lm, bool transient)
{
    state.energies_mirror = state.energies;
    if (transient) {
        for (std::size_t i = 0; i < state.energies.size(); ++i)
            state.energies_last[i] = std::min(state.energies_last[i], state.energies[i]);
    } else {
        state.energies_before_last = state.energies_last;
        state.energies_last = state.energies;
    }
    // The floor rises by at most one Q10 step per 2.5 ms, after transient frames too.
    const std::int32_t rise = std::min(160, state.loss_duration + (1 << lm));
    for (std::size_t i = 0; i < state.energies.size(); ++i)
        state.background[i] = static_cast<std::int16_t>(
            std::min<std::int32_t>(state.background[i] + rise, state.energies[i]));
    for (int band = 0; band < tables::band_count; ++band) {
        if (band >= start && band < end) continue;
        auto i = static_cast<std::size_t>(band);
        state.energies[i] = 0;
        state.energies_mirror[i] = 0;
        state.energies_last[i] = energy::floor_q10;
        state.energies_before_last[i] = energy::floor_q10;
    }
}

} // namespace

std::uint32_t final_range(const CeltDecoder& state)
{
    return state.final_range;
}

CeltDecoder CeltDecoder::make()
{
    CeltDecoder state;
    state.reset();
    return state;
}

void CeltDecoder::reset()
{
    history.fill(0);
    lpc_q12.fill(0);
    postfilter = {};
    postfilter_old = {};
    final_range = 0;
    deemphasis_memory = 0;
    loss_duration = 0;
    last_pitch_period = 0;
    energies.fill(0);
    energies_mirror.fill(0);
    energies_last.fill(energy::floor_q10);
    energies_before_last.fill(energy::floor_q10);
    background.fill(0);
    skip_pitch_concealment = true;
    fold_concealed_overlap = false;
}

std::expected<void, FrameError> decode_frame(CeltDecoder& state, std::span<const std::uint8_t> frame,
    std::span<std::int16_t> out, FrameSize size, range::RangeDecoder* decoder, Mix mix)
{
    const int lm = lm_of(size);
    const int n = samples_of(size);
    const auto length = static_cast<std::int32_t>(frame.size());
    if (static_cast<int>(out.size()) < n || length > max_frame_bytes)
        return std::unexpected(FrameError::Refused);
    // The bands are set by the Opus layer; a range with no band in it has nothing to decode.
    if (state.start_band < 0 || state.start_band >= state.end_band || state.end_band > tables::band_count)
        return std::unexpected(FrameError::Refused);
    std::int32_t* target = state.history.data() + history_samples - n;
    if (length <= 1) {
        conceal::conceal(state, lm);
        synthesis::deemphasise(target, n, out, state.deemphasis_memory, mix);
        return {};
    }
    const int start = state.start_band;
    const int end = state.end_band;

    range::RangeDecoder own;
    if (decoder == nullptr) {
        own = range::RangeDecoder::over(frame);
        decoder = &own;
    }
    range::RangeDecoder& dec = *decoder;

    // Mono fold of the previous energies.
    for (int band = 0; band < tables::band_count; ++band) {
        auto i = static_cast<std::size_t>(band);
        state.energies[i] = std::max(state.energies[i], state.energies_mirror[i]);
    }
    // Pitch concealment only after two frames decoded in a row.
    if (state.loss_duration == 0) state.skip_pitch_concealment = false;

    // Silence: a frame with no bits left, or the first symbol.
    const std::int32_t total_bits = length * 8;
    std::int32_t tell = dec.tell();
    bool silence = false;
    if (tell >= total_bits)
        silence = true;
    else if (tell == 1)
        silence = dec.bit_logp(15);
    if (silence) {
        dec.use_all_bits(total_bits);
        tell = total_bits;
    }

    // Post-filter parameters.
    PostfilterParams incoming;
    if (start == 0 && tell + 16 <= total_bits) {
        if (dec.bit_logp(1)) {
            auto octave = static_cast<int>(range::dec_uint(dec, 6));
            incoming.period
                = (16 << octave) + static_cast<std::int32_t>(dec.bits(static_cast<unsigned>(4 + octave))) - 1;
            auto gain_code = static_cast<std::int32_t>(dec.bits(3));
            if (dec.tell() + 2 <= total_bits) incoming.tapset = dec.icdf(tables::tapset_icdf, 2);
            incoming.gain_q15 = static_cast<std::int16_t>(3072 * (gain_code + 1));
        }
        tell = dec.tell();
    }

    // Transient flag.
    bool transient = false;
    if (lm > 0 && tell + 3 <= total_bits) {
        transient = dec.bit_logp(3);
        tell = dec.tell();
    }
    // Intra flag.
    bool intra = tell + 3 <= total_bits ? dec.bit_logp(3) : false;

    // After a loss, keep the prediction from starting too high.
    if (!intra && state.loss_duration != 0)
        energy::limit_after_loss(state.energies, state.energies_last, state.energies_before_last, start, end,
            lm, state.loss_duration);

    // Coarse energy.
    energy::decode_coarse(
        state.energies, start, end, intra ? energy::Prediction::Intra : energy::Prediction::Inter, dec, lm);

    // tf_change.
    energy::PerBand tf_change = decode_tf_changes(start, end, transient, lm, dec);

    // Spreading.
    auto spread = pvq::Spread::Normal;
    if (dec.tell() + 4 <= total_bits) spread = static_cast<pvq::Spread>(dec.icdf(tables::spread_icdf, 5));

    // Boosts, trim and the anti-collapse reservation.
    energy::PerBand caps = allocation::caps(lm);
    std::int32_t total_eighths = total_bits << shift3;
    energy::PerBand boosts = decode_boosts(start, end, lm, caps, total_eighths, dec);
    int trim = 5;
    if (static_cast<std::int32_t>(dec.tell_frac()) + (6 << shift3) <= total_eighths)
        trim = dec.icdf(tables::trim_icdf, 7);
    std::int32_t bits = (length * 8 << shift3) - static_cast<std::int32_t>(dec.tell_frac()) - 1;
    std::int32_t anti_collapse_reserve = transient && lm >= 2 && bits >= (lm + 2) << shift3 ? 1 << shift3 : 0;
    bits -= anti_collapse_reserve;

    // Allocation and fine energy.
    allocation::Allocation alloc = allocation::compute(start, end, boosts, caps, trim, bits, dec, lm);
    energy::decode_fine(state.energies, start, end, alloc.fine_bits, dec);

    // Room in the history for the new frame.
    std::copy(state.history.begin() + n, state.history.end(), state.history.begin());
    if (state.fold_concealed_overlap) synthesis::fold_concealed_overlap(target, state.postfilter);

    // Band shapes.
    bands::CollapseMasks masks {};
    bands::Shapes shapes;
    shapes.start = start;
    shapes.end = end;
    shapes.lm = lm;
    shapes.transient = transient;
    shapes.spread = spread;
    shapes.tf_change = &tf_change;
    shapes.shape_bits = &alloc.shape_bits;
    shapes.total_bits = (length * (8 << shift3)) - anti_collapse_reserve;
    shapes.balance = alloc.balance;
    shapes.coded_bands = alloc.coded_bands;
    bands::decode(shapes, state.spectrum, masks, dec, state.final_range);

    // Anti-collapse flag and the final energy bits.
    bool anti_collapse = anti_collapse_reserve > 0 && dec.bits(1) != 0;
    energy::decode_final(
        state.energies, start, end, alloc.fine_bits, alloc.fine_priority, length * 8 - dec.tell(), dec);
    if (anti_collapse)
        bands::anti_collapse(state.spectrum, masks, start, end, lm, state.energies, state.energies_last,
            state.energies_before_last, alloc.shape_bits, state.final_range);

    // A silent frame has no energy.
    if (silence) state.energies.fill(energy::floor_q10);

    // Synthesis and the post-filter.
    synthesis::synthesise(state.spectrum.data(), state.coefficients.data(), state.energies, start, end, lm,
        transient, silence, target);
    PostfilterParams& current = state.postfilter;
    PostfilterParams& previous = state.postfilter_old;
    current.period = std::max(current.period, postfilter::min_period);
    previous.period = std::max(previous.period, postfilter::min_period);
    postfilter::apply(
        postfilter::in_place(target), tables::short_mdct_size, previous, current, tables::overlap);
    if (lm > 0)
        postfilter::apply(postfilter::in_place(target + tables::short_mdct_size), n - tables::short_mdct_size,
            current, incoming, tables::overlap);
    previous = lm > 0 ? incoming : current;
    current = incoming;

    // Energy bookkeeping.
    keep_energies(state, start, end, lm, transient);

    // The range for the next frame's noise, and the output.
    state.final_range = dec.range;
    synthesis::deemphasise(target, n, out, state.deemphasis_memory, mix);
    state.loss_duration = 0;
    state.fold_concealed_overlap = false;
    if (dec.tell() > 8 * length) return std::unexpected(FrameError::OverRead);
    return {};
}

} // namespace brimtal_opus::celt
