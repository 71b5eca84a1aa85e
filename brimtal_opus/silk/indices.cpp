#include "brimtal_opus/silk/indices.hpp"

#include "brimtal_opus/silk/tables.hpp"

#include <algorithm>

namespace brimtal_opus::silk {

namespace {

constexpr Codebook narrowband {
    10,
    11796, // 0.18 in Q16
    tables::nb_cb1_q8,
    tables::nb_cb1_weight_q9,
    tables::nb_cb1_icdf,
    tables::nb_pred_q8,
    tables::nb_cb2_select,
    tables::nb_cb2_icdf,
    tables::nb_delta_min_q15,
};
constexpr Codebook wideband {
    16,
    9830, // 0.15 in Q16
    tables::wb_cb1_q8,
    tables::wb_cb1_weight_q9,
    tables::wb_cb1_icdf,
    tables::wb_pred_q8,
    tables::wb_cb2_select,
    tables::wb_cb2_icdf,
    tables::wb_delta_min_q15,
};

// Largest stage-2 magnitude before the extension PDF.
constexpr int nlsf_max_amplitude = 4;

std::span<const std::uint8_t> from(std::span<const std::uint8_t> table, std::size_t offset)
{
    return table.subspan(offset);
}

} // namespace

const Codebook& codebook_for(int rate_khz)
{
    return rate_khz == 16 ? wideband : narrowband;
}

Unpacked nlsf_unpack(const Codebook& codebook, int stage1)
{
    Unpacked u;
    const int order = codebook.order;
    const auto* select = &codebook.stage2_select[static_cast<std::size_t>(stage1 * order / 2)];
    for (int i = 0; i < order; i += 2) {
        const int entry = *select++;
        const auto row
            = [](int bits) { return static_cast<std::uint8_t>((bits & 7) * (2 * nlsf_max_amplitude + 1)); };
        u.icdf_offset[i] = row(entry >> 1);
        u.pred_q8[i] = codebook.pred_q8[static_cast<std::size_t>(i + (entry & 1) * (order - 1))];
        u.icdf_offset[i + 1] = row(entry >> 5);
        u.pred_q8[i + 1]
            = codebook.pred_q8[static_cast<std::size_t>(i + ((entry >> 4) & 1) * (order - 1) + 1)];
    }
    return u;
}

SideInfo decode_indices(range::RangeDecoder& d, int rate_khz, bool vad)
{
    SideInfo s;
    // Frame type: signal type and quantisation offset type.
    int type = vad ? d.icdf(tables::type_offset_vad_icdf, 8) + 2 : d.icdf(tables::type_offset_no_vad_icdf, 8);
    s.signal_type = static_cast<SignalType>(type >> 1);
    s.offset_type = static_cast<std::uint8_t>(type & 1);

    // Gains: the first absolutely (MSBs by signal type, then 3 LSBs), then deltas.
    const auto signal = static_cast<std::size_t>(s.signal_type);
    int first = d.icdf(from(tables::gain_icdf, signal * 8), 8) << 3;
    first += d.icdf(tables::uniform8_icdf, 8);
    s.gain_indices[0] = static_cast<std::int8_t>(first);
    for (int k = 1; k < subframe_count; ++k)
        s.gain_indices[static_cast<std::size_t>(k)]
            = static_cast<std::int8_t>(d.icdf(tables::delta_gain_icdf, 8));

    // NLSFs: stage 1 by class (inactive and unvoiced share a PDF), stage 2 per coefficient.
    const Codebook& cb = codebook_for(rate_khz);
    s.nlsf_stage1 = static_cast<std::uint8_t>(
        d.icdf(from(cb.stage1_icdf, static_cast<std::size_t>((signal >> 1) * 32)), 8));
    const Unpacked u = nlsf_unpack(cb, s.nlsf_stage1);
    for (int i = 0; i < cb.order; ++i) {
        int index = d.icdf(from(cb.stage2_icdf, u.icdf_offset[static_cast<std::size_t>(i)]), 8);
        if (index == 0)
            index -= d.icdf(tables::nlsf_ext_icdf, 8);
        else if (index == 2 * nlsf_max_amplitude)
            index += d.icdf(tables::nlsf_ext_icdf, 8);
        s.nlsf_residuals[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(index - nlsf_max_amplitude);
    }
    s.interpolation_q2 = static_cast<std::uint8_t>(d.icdf(tables::nlsf_interpolation_icdf, 8));

    if (s.signal_type == SignalType::Voiced) {
        // Pitch lag, always absolute: high part times half the rate, plus the low part.
        int lag = d.icdf(tables::pitch_lag_icdf, 8) * (rate_khz >> 1);
        switch (rate_khz) {
        case 8:
            lag += d.icdf(tables::uniform4_icdf, 8);
            break;
        case 12:
            lag += d.icdf(tables::uniform6_icdf, 8);
            break;
        default:
            lag += d.icdf(tables::uniform8_icdf, 8);
            break;
        }
        s.lag_index = static_cast<std::int16_t>(lag);
        s.contour_index = static_cast<std::uint8_t>(
            rate_khz == 8 ? d.icdf(tables::pitch_contour_nb_icdf, 8) : d.icdf(tables::pitch_contour_icdf, 8));
        // LTP filters of the periodicity's codebook, then the scaling.
        s.periodicity = static_cast<std::uint8_t>(d.icdf(tables::ltp_per_index_icdf, 8));
        for (auto& ltp : s.ltp_indices) {
            switch (s.periodicity) {
            case 0:
                ltp = static_cast<std::uint8_t>(d.icdf(tables::ltp_gain_icdf_0, 8));
                break;
            case 1:
                ltp = static_cast<std::uint8_t>(d.icdf(tables::ltp_gain_icdf_1, 8));
                break;
            default:
                ltp = static_cast<std::uint8_t>(d.icdf(tables::ltp_gain_icdf_2, 8));
                break;
            }
        }
        s.ltp_scale_index = static_cast<std::uint8_t>(d.icdf(tables::ltp_scale_icdf, 8));
    }
    s.seed = static_cast<std::uint8_t>(d.icdf(tables::uniform4_icdf, 8));
    return s;
}

namespace {

// Splits `count` pulses between two halves: the left half's count is read.
void split(range::RangeDecoder& d, std::int16_t& left, std::int16_t& right, int count,
    std::span<const std::uint8_t> table)
{
    if (count > 0) {
        left = static_cast<std::int16_t>(
            d.icdf(from(table, tables::shell_table_offsets[static_cast<std::size_t>(count)]), 8));
        right = static_cast<std::int16_t>(count - left);
    } else {
        left = 0;
        right = 0;
    }
}

// Pulse locations of one 16-sample block holding `count` pulses, in the
// bitstream's depth-first order.
void shell_decode(range::RangeDecoder& d, std::int16_t* out, int count)
{
    std::int16_t p3[2], p2[4], p1[8];
    split(d, p3[0], p3[1], count, tables::shell_table3);
    split(d, p2[0], p2[1], p3[0], tables::shell_table2);
    split(d, p1[0], p1[1], p2[0], tables::shell_table1);
    split(d, out[0], out[1], p1[0], tables::shell_table0);
    split(d, out[2], out[3], p1[1], tables::shell_table0);
    split(d, p1[2], p1[3], p2[1], tables::shell_table1);
    split(d, out[4], out[5], p1[2], tables::shell_table0);
    split(d, out[6], out[7], p1[3], tables::shell_table0);
    split(d, p2[2], p2[3], p3[1], tables::shell_table2);
    split(d, p1[4], p1[5], p2[2], tables::shell_table1);
    split(d, out[8], out[9], p1[4], tables::shell_table0);
    split(d, out[10], out[11], p1[5], tables::shell_table0);
    split(d, p1[6], p1[7], p2[3], tables::shell_table1);
    split(d, out[12], out[13], p1[6], tables::shell_table0);
    split(d, out[14], out[15], p1[7], tables::shell_table0);
}

constexpr int max_pulses = 16;
constexpr int rate_levels = 10;
constexpr int max_lsb_levels = 10;

} // namespace

void decode_pulses(
    range::RangeDecoder& d, std::span<std::int16_t> pulses, SignalType type, int offset_type, int length)
{
    const auto signal = static_cast<int>(type);
    const int rate_level
        = d.icdf(from(tables::rate_level_icdf, static_cast<std::size_t>((signal >> 1) * 9)), 8);
    const int blocks = length / shell_block;

    std::array<int, max_frame_length / shell_block> counts {};
    std::array<int, max_frame_length / shell_block> lsb_levels {};
    const auto level_table
        = [](int level) { return from(tables::pulses_per_block_icdf, static_cast<std::size_t>(level * 18)); };
    for (int b = 0; b < blocks; ++b) {
        auto& count = counts[static_cast<std::size_t>(b)];
        auto& levels = lsb_levels[static_cast<std::size_t>(b)];
        count = d.icdf(level_table(rate_level), 8);
        // 17: one more LSB level; after ten the table moves by one so 17 cannot come.
        while (count == max_pulses + 1) {
            ++levels;
            count = d.icdf(level_table(rate_levels - 1).subspan(levels == max_lsb_levels ? 1 : 0), 8);
        }
    }

    for (int b = 0; b < blocks; ++b) {
        std::int16_t* block = &pulses[static_cast<std::size_t>(b * shell_block)];
        if (counts[static_cast<std::size_t>(b)] > 0)
            shell_decode(d, block, counts[static_cast<std::size_t>(b)]);
        else
            std::fill(block, block + shell_block, std::int16_t { 0 });
    }

    for (int b = 0; b < blocks; ++b) {
        const int levels = lsb_levels[static_cast<std::size_t>(b)];
        if (levels == 0) continue;
        std::int16_t* block = &pulses[static_cast<std::size_t>(b * shell_block)];
        for (int k = 0; k < shell_block; ++k) {
            int magnitude = block[k];
            for (int j = 0; j < levels; ++j)
                magnitude = (magnitude << 1) + d.icdf(tables::lsb_icdf, 8);
            block[k] = static_cast<std::int16_t>(magnitude);
        }
        counts[static_cast<std::size_t>(b)] |= levels << 5; // counts as having pulses for the signs
    }

    // Signs, with the PDF of the class and the block's pulse count (at most 6).
    const auto sign_row = static_cast<std::size_t>(7 * (offset_type + (signal << 1)));
    for (int b = 0; b < blocks; ++b) {
        const int count = counts[static_cast<std::size_t>(b)];
        if (count <= 0) continue;
        const std::array<std::uint8_t, 2> icdf {
            tables::sign_icdf[sign_row + static_cast<std::size_t>(std::min(count & 0x1F, 6))], 0
        };
        std::int16_t* block = &pulses[static_cast<std::size_t>(b * shell_block)];
        for (int k = 0; k < shell_block; ++k) {
            if (block[k] > 0 && d.icdf(icdf, 8) == 0) block[k] = static_cast<std::int16_t>(-block[k]);
        }
    }
}

} // namespace brimtal_opus::silk
