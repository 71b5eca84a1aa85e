// Decoding one CELT frame in the order of RFC 6716 Table 56.
#include "brimtal_opus/celt.hpp"
#include "brimtal_opus/celt/allocation.hpp"
#include "brimtal_opus/celt/bands.hpp"
#include "brimtal_opus/celt/energy.hpp"
#include "brimtal_opus/celt/pvq.hpp"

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

} // namespace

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
    (void)mix;
    if (length <= 1) {
        // Concealment comes with the CELT concealment; until then a lost frame is left untouched.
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

    // The mono fold of the previous energies and the concealment flag come with the CELT synthesis.

    // 3. Silence.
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

    // 4. Post-filter parameters.
    PostfilterParams postfilter;
    if (start == 0 && tell + 16 <= total_bits) {
        if (dec.bit_logp(1)) {
            auto octave = static_cast<int>(range::dec_uint(dec, 6));
            postfilter.period
                = (16 << octave) + static_cast<std::int32_t>(dec.bits(static_cast<unsigned>(4 + octave))) - 1;
            auto gain_code = static_cast<std::int32_t>(dec.bits(3));
            if (dec.tell() + 2 <= total_bits) postfilter.tapset = dec.icdf(tables::tapset_icdf, 2);
            postfilter.gain_q15 = static_cast<std::int16_t>(3072 * (gain_code + 1));
        }
        tell = dec.tell();
    }

    // 5. Transient flag.
    bool transient = false;
    if (lm > 0 && tell + 3 <= total_bits) {
        transient = dec.bit_logp(3);
        tell = dec.tell();
    }
    // 6. Intra flag.
    bool intra = tell + 3 <= total_bits ? dec.bit_logp(3) : false;

    // 8. Coarse energy.
    energy::decode_coarse(
        state.energies, start, end, intra ? energy::Prediction::Intra : energy::Prediction::Inter, dec, lm);

    // 9. tf_change.
    energy::PerBand tf_change = decode_tf_changes(start, end, transient, lm, dec);

    // 10. Spreading.
    auto spread = pvq::Spread::Normal;
    if (dec.tell() + 4 <= total_bits) spread = static_cast<pvq::Spread>(dec.icdf(tables::spread_icdf, 5));

    // 11. Boosts, trim and the anti-collapse reservation.
    energy::PerBand caps = allocation::caps(lm);
    std::int32_t total_eighths = total_bits << shift3;
    energy::PerBand boosts = decode_boosts(start, end, lm, caps, total_eighths, dec);
    int trim = 5;
    if (static_cast<std::int32_t>(dec.tell_frac()) + (6 << shift3) <= total_eighths)
        trim = dec.icdf(tables::trim_icdf, 7);
    std::int32_t bits = (length * 8 << shift3) - static_cast<std::int32_t>(dec.tell_frac()) - 1;
    std::int32_t anti_collapse_reserve = transient && lm >= 2 && bits >= (lm + 2) << shift3 ? 1 << shift3 : 0;
    bits -= anti_collapse_reserve;

    // 12. Allocation and fine energy.
    allocation::Allocation alloc = allocation::compute(start, end, boosts, caps, trim, bits, dec, lm);
    energy::decode_fine(state.energies, start, end, alloc.fine_bits, dec);

    // 14. Band shapes.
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

    // 15. Anti-collapse flag and the final energy bits.
    bool anti_collapse = anti_collapse_reserve > 0 && dec.bits(1) != 0;
    energy::decode_final(
        state.energies, start, end, alloc.fine_bits, alloc.fine_priority, length * 8 - dec.tell(), dec);
    if (anti_collapse)
        bands::anti_collapse(state.spectrum, masks, start, end, lm, state.energies, state.energies_last,
            state.energies_before_last, alloc.shape_bits, state.final_range);

    // Synthesis and the energy bookkeeping come with the CELT synthesis; until then only the range is kept.
    (void)n;
    state.final_range = dec.range;
    if (dec.tell() > 8 * length) return std::unexpected(FrameError::OverRead);
    return {};
}

} // namespace brimtal_opus::celt
