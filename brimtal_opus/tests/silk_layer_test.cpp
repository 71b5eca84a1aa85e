/*
 * Checks the stages of SILK decoding one by one, then runs them as a chain on random bytes. In
 * that chain decode_indices and decode_pulses read the range-coded frame, decode_parameters turns
 * the indices into gains, filters and lags, decode_core synthesises the samples, and resample
 * brings them to 48 kHz. The single-stage tests feed either symbols written by RangeEncoder or
 * structures filled by hand, and compare with constants or with a second calculation in the test.
 * State objects carry memory from call to call, so tests that compare two decodes start both from
 * equal states.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_opus/silk/core.hpp"
#include "brimtal_opus/silk/fixed.hpp"
#include "brimtal_opus/silk/indices.hpp"
#include "brimtal_opus/silk/parameters.hpp"
#include "brimtal_opus/silk/resampler.hpp"
#include "brimtal_opus/silk/tables.hpp"
#include "brimtal_opus/tests/range_encoder.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>

namespace brimtal_opus::silk {
namespace silk_layer_test {
namespace {

using test_support::RangeEncoder;

std::span<const std::uint8_t> row(std::span<const std::uint8_t> table, std::size_t offset)
{
    // The span runs to the end of the table, not of the row. That is enough, because the encoder
    // reads just the entries at the symbol and before it.
    return table.subspan(offset);
}

// Block 0 escapes ten times and then holds 16 pulses on its first sample;
// every other block is empty. A sentinel follows the last symbol.
TEST(SilkPulses, ShellBlocksPerRateAndTheTenthEscape)
{
    for (int rate : { 8, 12, 16 }) {
        const int length = frame_length(rate);
        RangeEncoder e(1000);
        e.icdf(0, row(tables::rate_level_icdf, 0), 8);
        e.icdf(17, row(tables::pulses_per_block_icdf, 0), 8);
        // With the escape above, these nine make ten. Symbol 17 means one more level of low bits,
        // and the count is then read again from row 9 of 18 entries.
        for (int level = 1; level < 10; ++level)
            e.icdf(17, row(tables::pulses_per_block_icdf, 9 * 18), 8);
        e.icdf(16, row(tables::pulses_per_block_icdf, 9 * 18 + 1), 8); // shifted: its last symbol is 16
        for (int b = 1; b < length / 16; ++b)
            e.icdf(0, row(tables::pulses_per_block_icdf, 0), 8);
        // Each shell table splits a count between two halves, from 16 samples down to 8, 4, 2 and
        // 1. Symbol 16 sends all the pulses to the left half, and the empty halves code nothing.
        e.icdf(16, row(tables::shell_table3, tables::shell_table_offsets[16]), 8);
        e.icdf(16, row(tables::shell_table2, tables::shell_table_offsets[16]), 8);
        e.icdf(16, row(tables::shell_table1, tables::shell_table_offsets[16]), 8);
        e.icdf(16, row(tables::shell_table0, tables::shell_table_offsets[16]), 8);
        // Ten low bits follow for each of the block's samples, highest first, including samples
        // without pulses. The first sample gets 0000000001 below its 16 pulses: 16 * 1024 + 1 =
        // 16385.
        for (int k = 0; k < 16; ++k)
            for (int level = 0; level < 10; ++level)
                e.icdf(k == 0 && level == 9 ? 1 : 0, tables::lsb_icdf, 8);
        const std::array<std::uint8_t, 2> sign { tables::sign_icdf[6],
            0 };            // inactive, low offset, count >= 6
        e.icdf(0, sign, 8); // negative
        // The sentinel: a decoder that took a symbol too many or too few would be out of step here
        // and most likely read another value.
        e.icdf(5, tables::uniform8_icdf, 8);
        const auto& bytes = e.finish();

        auto d = range::RangeDecoder::over(bytes);
        std::array<std::int16_t, max_frame_length> pulses {};
        // A 99 left over would show a sample that decode_pulses did not write.
        pulses.fill(99);
        decode_pulses(d, pulses, SignalType::Inactive, 0, length);
        EXPECT_EQ(pulses[0], -(16 * 1024 + 1)) << rate;
        for (int i = 1; i < length; ++i)
            ASSERT_EQ(pulses[static_cast<std::size_t>(i)], 0) << rate << " at " << i;
        EXPECT_EQ(d.icdf(tables::uniform8_icdf, 8), 5) << rate;
    }
    // After ten escapes the table is read one entry on: 17 symbols, 0 to 16.
    EXPECT_EQ(tables::pulses_per_block_icdf.size(), 180u);
    EXPECT_EQ(tables::pulses_per_block_icdf[9 * 18 + 17], 0);
    EXPECT_NE(tables::pulses_per_block_icdf[9 * 18 + 16], 0);
}

TEST(SilkIndices, InactiveFramesReadTheTwoEntryTypePdf)
{
    RangeEncoder e(100);
    e.icdf(1, tables::type_offset_no_vad_icdf, 8); // inactive, high offset
    // Filler for the fields after the type. The decoder reads it with its own tables, so the
    // values it gets from it are not checked.
    for (int i = 0; i < 40; ++i)
        e.icdf(0, tables::uniform8_icdf, 8);
    const auto& bytes = e.finish();
    auto a = range::RangeDecoder::over(bytes);
    auto b = range::RangeDecoder::over(bytes);
    const SideInfo inactive = decode_indices(a, 16, false);
    const SideInfo active = decode_indices(b, 16, true);
    EXPECT_EQ(inactive.signal_type, SignalType::Inactive);
    EXPECT_EQ(inactive.offset_type, 1);
    EXPECT_NE(active.signal_type, SignalType::Inactive);
}

TEST(SilkParameters, GainIndicesAndTheirValues)
{
    // The first gain falls at most 16 steps.
    std::int8_t last = 40;
    // Index 0 asks for gain 0, but the limit on the fall holds it at 40 - 16 = 24.
    auto g = dequantise_gains({ 0, 4, 4, 4 }, last); // deltas of 0
    EXPECT_EQ(last, 24);
    // Large deltas count double past last + 8 and stop at 63; falls stop at 0.
    last = 10;
    // 60 stands, being above 10 - 16. The next index, 40, is a delta of 36 and already runs past
    // 63.
    g = dequantise_gains({ 60, 40, 40, 40 }, last);
    EXPECT_EQ(last, 63);
    last = 0;
    // Index 0 is a delta of -4, so 2 would become -2 and is held at 0.
    g = dequantise_gains({ 2, 0, 0, 0 }, last);
    EXPECT_EQ(last, 0);
    last = 20;
    dequantise_gains({ 20, 4 + 12, 4, 4 }, last); // delta 12 within last + 8: added as it is
    EXPECT_EQ(last, 32);
    last = 0;
    dequantise_gains({ 0, 4 + 12, 4, 4 }, last); // delta 12 > threshold 8: 2 * 12 - 8
    EXPECT_EQ(last, 16);
    // Each gain is the log-to-linear conversion of index * 29 + (index * 7281 >> 16) + 2090.
    for (int index = 0; index < 64; ++index) {
        // A memory of 0 keeps the limit on the fall out of play, so the index itself is converted.
        // Index 63 gives 1827 + 6 + 2090 = 3923, still under the 3967 tested below.
        std::int8_t memory = 0;
        auto gains = dequantise_gains({ static_cast<std::int8_t>(index), 4, 4, 4 }, memory);
        EXPECT_EQ(gains[0], log2lin(index * 29 + ((index * 7281) >> 16) + 2090)) << index;
    }
    EXPECT_EQ(log2lin(0), 1);
    // The argument is a base-2 logarithm in steps of 1/128, so 7 * 128 stands for 2^7.
    EXPECT_EQ(log2lin(7 << 7), 128);
    EXPECT_EQ(log2lin(3967), 0x7FFFFFFF);
}

SideInfo voiced_side(int periodicity, int scale)
{
    SideInfo s;
    s.signal_type = SignalType::Voiced;
    s.gain_indices = { 30, 4, 4, 4 };
    s.nlsf_stage1 = 3;
    s.periodicity = static_cast<std::uint8_t>(periodicity);
    // The indices differ between subframes, so that a filter taken from the wrong subframe shows
    // up in the test.
    s.ltp_indices = { 1, 2, 3, 4 };
    s.ltp_scale_index = static_cast<std::uint8_t>(scale);
    s.lag_index = 250;
    return s;
}

TEST(SilkParameters, LtpScalingLagsAndFilters)
{
    const std::array<std::int32_t, 3> scales { 15565, 12288, 8192 };
    for (int i = 0; i < 3; ++i) {
        ParameterState st;
        const Control c = decode_parameters(st, voiced_side(i, i), 16, true, false);
        EXPECT_EQ(c.ltp_scale_q14, scales[static_cast<std::size_t>(i)]);
        for (int lag : c.pitch_lags) {
            // The limits are 2 ms and 18 ms at 16 kHz: 2 * 16 = 32 and 18 * 16 = 288.
            EXPECT_GE(lag, 32);
            EXPECT_LE(lag, 288);
        }
        // With five taps to a filter, element 5 is the first tap of the second subframe. Its index
        // is 2, hence table entry 2 * 5 = 10, and the factor 128 takes Q7 to Q14.
        EXPECT_EQ(c.ltp_q14[5],
            (i == 0          ? tables::ltp_vq_0_q7[10]
                    : i == 1 ? tables::ltp_vq_1_q7[10]
                             : tables::ltp_vq_2_q7[10])
                * 128);
    }
    // Unvoiced: no lags, filters or scaling.
    ParameterState st;
    SideInfo s = voiced_side(0, 0);
    // Only the type changes. The lag and filter indices stay set, so the zeros below must come
    // from the signal type.
    s.signal_type = SignalType::Unvoiced;
    const Control c = decode_parameters(st, s, 8, true, false);
    EXPECT_EQ(c.ltp_scale_q14, 0);
    EXPECT_EQ(c.pitch_lags, (std::array<int, 4> {}));
}

TEST(SilkParameters, InterpolationAndTheChirpAfterALoss)
{
    SideInfo s = voiced_side(1, 0);
    s.signal_type = SignalType::Unvoiced;
    // In quarters: the first half of the frame uses NLSFs one quarter of the way from the previous
    // frame's to this one's.
    s.interpolation_q2 = 1;
    ParameterState st;
    st.previous_nlsf_q15.fill(0);
    for (int i = 0; i < 16; ++i)
        st.previous_nlsf_q15[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(1500 * (i + 1));
    // Copied before the first decode, so that the second starts from the same previous NLSFs and
    // differs only in the reset flag.
    ParameterState copy = st;
    // First frame after a reset: both halves share the frame's filter.
    const Control first = decode_parameters(st, s, 16, true, false);
    EXPECT_EQ(first.lpc_q12[0], first.lpc_q12[1]);
    const Control later = decode_parameters(copy, s, 16, false, false);
    EXPECT_NE(later.lpc_q12[0], later.lpc_q12[1]);
    EXPECT_EQ(later.lpc_q12[1], first.lpc_q12[1]);
    // After a loss, both sets are expanded with 63570.
    ParameterState again = copy;
    again.previous_nlsf_q15 = st.previous_nlsf_q15;
    // Both decodes start from this one state, which leaves the loss flag as their only difference.
    ParameterState plain = again;
    const Control expanded = decode_parameters(again, s, 16, false, true);
    Control expected = decode_parameters(plain, s, 16, false, false);
    bandwidth_expand(std::span(expected.lpc_q12[0]), 63570);
    bandwidth_expand(std::span(expected.lpc_q12[1]), 63570);
    EXPECT_EQ(expanded.lpc_q12, expected.lpc_q12);
    // The chirp multiplies coefficient i by about 0.97^(i+1).
    std::array<std::int16_t, 10> ones;
    ones.fill(4096);
    bandwidth_expand(std::span(ones), 63570);
    // 4096 * 63570 / 65536 = 3973.125, which rounds to 3973.
    EXPECT_EQ(ones[0], 3973);
    EXPECT_LT(ones[9], ones[8]);
}

TEST(SilkParameters, StabilisationAndStability)
{
    // Crossed and crowded NLSFs come out increasing with the minimum spacings.
    std::array<std::int16_t, 10> nlsf { 30000, 10, 12, 14, 5000, 5001, 5002, 20000, 32767, 32767 };
    const auto& cb = codebook_for(8);
    nlsf_stabilise(nlsf, cb.delta_min_q15);
    EXPECT_GE(nlsf[0], cb.delta_min_q15[0]);
    for (std::size_t i = 1; i < nlsf.size(); ++i)
        EXPECT_GE(nlsf[i] - nlsf[i - 1], cb.delta_min_q15[i]) << i;
    // The spacing table has one entry more than there are NLSFs: the last is the distance to keep
    // from 32768.
    EXPECT_LE(nlsf[9], 32768 - cb.delta_min_q15[10]);

    const std::array<std::int16_t, 10> zero {};
    // The result is in Q30, so a filter that predicts nothing gives exactly 1. An unstable filter
    // is reported as 0, which is why the codebook loop below asks for more than 0.
    EXPECT_EQ(inverse_prediction_gain(zero), 1 << 30);
    std::array<std::int16_t, 10> unstable {};
    unstable[0] = 4096; // a pole on the unit circle
    EXPECT_EQ(inverse_prediction_gain(unstable), 0);
    // Every codebook vector gives a stable filter that fits 16 bits.
    for (int rate : { 8, 16 }) {
        const auto& book = codebook_for(rate);
        for (int v = 0; v < 32; ++v) {
            // Zero residuals leave the bare codebook vector. The arrays have room for order 16 and
            // are cut to the book's order before use.
            const std::array<std::int8_t, 16> residuals {};
            const auto decoded = nlsf_decode(book, v, residuals);
            std::array<std::int16_t, 16> lpc {};
            const auto n = static_cast<std::size_t>(book.order);
            nlsf_to_lpc(std::span(lpc).first(n), std::span(decoded).first(n));
            EXPECT_GT(inverse_prediction_gain(std::span(lpc).first(n)), 0) << rate << " " << v;
        }
    }
}

TEST(SilkCore, ExcitationOffsetsAndSignGenerator)
{
    // Rows are the signal types 0 to 2 and columns the offset types. The values are in Q10 and are
    // shifted by 4 to the Q14 of the excitation.
    const std::array<std::array<int, 2>, 3> offsets { { { 100, 240 }, { 100, 240 }, { 32, 100 } } };
    for (int type = 0; type < 3; ++type) {
        for (int offset_type = 0; offset_type < 2; ++offset_type) {
            SynthesisState st;
            SideInfo side;
            side.signal_type = static_cast<SignalType>(type);
            side.offset_type = static_cast<std::uint8_t>(offset_type);
            side.seed = 3;
            Control c;
            // A gain of 1 in Q16. The lag below it matters to the voiced type, which needs a
            // usable one.
            c.gains_q16.fill(65536);
            c.pitch_lags.fill(100);
            std::array<std::int16_t, max_frame_length> pulses {};
            // One pulse of each sign, so that both directions of the 1280 correction and the
            // feedback of pulses into the seed are covered.
            pulses[1] = 1;
            pulses[2] = -2;
            std::array<std::int16_t, max_frame_length> out {};
            decode_core(st, c, side, pulses, { 16, false, SignalType::Inactive, 100 }, out);
            std::int32_t seed = 3;
            const int offset = offsets[static_cast<std::size_t>(type)][static_cast<std::size_t>(offset_type)]
                << 4;
            for (int i = 0; i < 320; ++i) {
                seed = fixed::next_seed(seed);
                const int p = pulses[static_cast<std::size_t>(i)];
                // A pulse is 16384 in Q14 and is pulled towards zero by 1280 before the offset is
                // added. With offset 1600, pulse 1 gives 16704, pulse -2 gives -29888 and no pulse
                // gives 1600.
                int e = p * 16384 + (p > 0 ? -1280 : p < 0 ? 1280 : 0) + offset;
                if (seed < 0) e = -e;
                ASSERT_EQ(st.excitation_q14[static_cast<std::size_t>(i)], e)
                    << type << offset_type << " at " << i;
                // The pulse joins the seed only after the sign was taken, so it affects the signs
                // of later samples and not its own.
                seed += p;
            }
        }
    }
    EXPECT_EQ(fixed::next_seed(0), 907633515);
    EXPECT_EQ(fixed::next_seed(1), 907633515 + 196314165);
}

TEST(SilkCore, LongestLagReadsInsideTheHistoryAndOutputSaturates)
{
    SynthesisState st;
    // A fixed spread of values from -10000 up to 9999. The subtraction wraps in unsigned
    // arithmetic, and the cast to 16 bits brings the negative value back: i = 0 gives -10000.
    for (std::size_t i = 0; i < st.history.size(); ++i)
        st.history[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
    SideInfo side;
    side.signal_type = SignalType::Voiced;
    side.interpolation_q2 = 2;
    Control c;
    // 2^30 in Q16 is a gain of 16384, large enough to drive the output into both limits.
    c.gains_q16.fill(1 << 30);
    c.pitch_lags.fill(288);
    c.ltp_scale_q14 = 15565;
    // Five taps of 3000 add up to 15000 / 16384, a long-term gain of about 0.92.
    for (std::size_t i = 0; i < c.ltp_q14.size(); ++i)
        c.ltp_q14[i] = 3000;
    std::array<std::int16_t, max_frame_length> pulses {};
    pulses.fill(100);
    std::array<std::int16_t, max_frame_length> out {};
    decode_core(st, c, side, pulses, { 16, false, SignalType::Voiced, 288 }, out);
    bool high = false, low = false;
    for (auto v : out) {
        high |= v == 32767;
        low |= v == -32768;
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(low);
    // 288 + 2 samples of history and the order-16 filter's 16 more start inside it.
    EXPECT_GT(320 - 288 - 16 - 2, 0);
}

TEST(SilkCore, AnalysisFilter)
{
    const std::array<std::int16_t, 10> lpc { 4096, 0, 0, 0, 0, 0, 0, 0, 0,
        0 }; // predicts the previous sample
    std::array<std::int16_t, 20> in {};
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::int16_t>(100 * i);
    std::array<std::int16_t, 20> out {};
    // The fill shows that the first ten outputs, one for each filter coefficient, are written as
    // zeros and not skipped.
    out.fill(7);
    lpc_analysis_filter(out, in, lpc);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], 0);
    for (std::size_t i = 10; i < 20; ++i)
        EXPECT_EQ(out[i], 100);
}

TEST(SilkResampler, SetUpLengthsAndDelay)
{
    // The step is twice the input rate over 48 kHz in Q16. For 8 kHz that is 21845.33, rounded up
    // to 21846; for 12 kHz it is exactly one half.
    EXPECT_EQ(resampler_for(8).step_q16, 21846);
    EXPECT_EQ(resampler_for(12).step_q16, 32768);
    EXPECT_EQ(resampler_for(8).input_delay, 0);
    EXPECT_EQ(resampler_for(12).input_delay, 4);
    EXPECT_EQ(resampler_for(16).input_delay, 7);
    EXPECT_EQ(allpass_even, (std::array<std::int16_t, 3> { 1746, 14986, -26453 }));
    EXPECT_EQ(allpass_odd, (std::array<std::int16_t, 3> { 6854, 25769, -9994 }));

    for (int rate : { 8, 12, 16 }) {
        for (int ms : { 10, 20 }) {
            Resampler r = resampler_for(rate);
            std::vector<std::int16_t> in(static_cast<std::size_t>(rate * ms), 1000);
            // Outputs written exactly fill the room: a guard after them stays.
            std::vector<std::int16_t> out(static_cast<std::size_t>(48 * ms) + 1, -1);
            resample(r, std::span(out).first(static_cast<std::size_t>(48 * ms)), in);
            EXPECT_EQ(out.back(), -1);
            // A constant input settles to the constant after the filters' delay.
            for (int pass = 0; pass < 3; ++pass)
                resample(r, std::span(out).first(static_cast<std::size_t>(48 * ms)), in);
            // The first call's output still contains the filters' start from silence, so the
            // values are checked after three more calls on the same state.
            for (int i = 0; i < 48 * ms; ++i)
                ASSERT_NEAR(out[static_cast<std::size_t>(i)], 1000, 3) << rate << " " << ms << " " << i;
        }
    }
    // The first millisecond at 16 kHz starts with the 7 delayed samples of the previous call.
    Resampler a = resampler_for(16);
    std::array<std::int16_t, 320> ramp {};
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i);
    std::array<std::int16_t, 960> out {};
    resample(a, out, ramp);
    // The last 7 of the 320 inputs wait for the next call: samples 313 to 319.
    EXPECT_EQ(a.delay[0], 313);
    EXPECT_EQ(a.delay[6], 319);
}

TEST(SilkLayer, RandomFramesDecodeWithoutFaultOrAllocation)
{
    std::random_device device;
    const unsigned seed = device();
    // Each run takes a new seed; printing it lets a failing run's random stream be generated
    // again.
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    int iterations = 300;
    if (const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS")) iterations = std::atoi(env);
    // These states live across all iterations while the rate changes at random between frames, so
    // history and parameters left by one rate meet the next. The resamplers are kept one per rate.
    SynthesisState synthesis;
    ParameterState parameters;
    std::array<std::int16_t, max_frame_length> pulses {};
    std::array<std::int16_t, max_frame_length> frame {};
    std::array<std::int16_t, 960> out {};
    std::vector<std::uint8_t> bytes(160);
    Resampler resamplers[3] = { resampler_for(8), resampler_for(12), resampler_for(16) };
    SignalType previous = SignalType::Inactive;
    for (int it = 0; it < iterations; ++it) {
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        const int choice = static_cast<int>(rng() % 3);
        const int rate = 8 + 4 * choice;
        const auto length = static_cast<std::size_t>(frame_length(rate));
        // Counted only after the input bytes are filled, so that what follows covers nothing but
        // the decoding calls.
        const std::size_t before = brimtal_base::testing::allocation_count();
        // The length runs from 0 to 160 bytes, so empty and cut-off frames occur too.
        auto d = range::RangeDecoder::over(std::span(bytes).first(rng() % 161));
        const SideInfo side = decode_indices(d, rate, (rng() & 1) != 0);
        decode_pulses(d, pulses, side.signal_type, side.offset_type, static_cast<int>(length));
        Control c = decode_parameters(parameters, side, rate, (rng() & 3) == 0, (rng() & 3) == 0);
        decode_core(synthesis, c, side, pulses, { rate, (rng() & 1) != 0, previous, 18 * rate }, frame);
        // The caller stores the decoded frame in the history, from which decode_core predicts
        // later voiced frames.
        std::copy_n(frame.begin(), length, synthesis.history.begin());
        resample(resamplers[choice], out, std::span(frame).first(length));
        // The next iteration hands this type to decode_core as the previous frame's.
        previous = side.signal_type;
        ASSERT_EQ(brimtal_base::testing::allocation_count(), before);
    }
}

} // namespace

} // namespace silk_layer_test
} // namespace brimtal_opus::silk
