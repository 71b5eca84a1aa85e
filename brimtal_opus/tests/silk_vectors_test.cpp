// The SILK test vectors walked with the frame-contents, parameter,
// synthesis and resampling steps, and the normal-frame bookkeeping of the
// frame driver written out here.
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_opus/silk/core.hpp"
#include "brimtal_opus/silk/indices.hpp"
#include "brimtal_opus/silk/parameters.hpp"
#include "brimtal_opus/silk/resampler.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"
#include "brimtal_opus/tests/quality.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace brimtal_opus::silk {
namespace silk_vectors_test {
namespace {

// Normal frames only, as the frame driver runs them.
struct Walker {
    int rate = 0;
    Resampler resampler {};
    SynthesisState synthesis {};
    ParameterState parameters {};
    bool first_frame = true;
    SignalType previous_type = SignalType::Inactive;
    int previous_lag = 100;
    std::int16_t delayed = 0;
    std::array<std::int16_t, max_frame_length> pulses {};
    std::array<std::int16_t, max_frame_length> frame {};
    std::array<std::int16_t, max_frame_length> delayed_frame {};

    void set_rate(int r)
    {
        rate = r;
        resampler = resampler_for(r);
        previous_lag = 100;
        first_frame = true;
        previous_type = SignalType::Inactive;
        parameters.last_gain_index = 10;
        synthesis.lpc_memory_q14 = {};
        synthesis.history = {};
    }

    void decode(range::RangeDecoder& d, int r, std::span<std::int16_t> out)
    {
        if (r != rate) set_rate(r);
        const bool vad = d.bit_logp(1);
        const bool lbrr = d.bit_logp(1);
        const int length = frame_length(rate);
        if (lbrr) {
            const SideInfo side = decode_indices(d, rate, true);
            decode_pulses(d, pulses, side.signal_type, side.offset_type, length);
        }
        SideInfo side = decode_indices(d, rate, vad);
        if (first_frame) side.interpolation_q2 = 4;
        decode_pulses(d, pulses, side.signal_type, side.offset_type, length);
        Control control = decode_parameters(parameters, side, rate, first_frame, false);
        decode_core(synthesis, control, side, pulses, { rate, false, previous_type, previous_lag }, frame);
        std::copy_n(frame.begin(), length, synthesis.history.begin());
        previous_type = side.signal_type;
        first_frame = false;
        previous_lag = control.pitch_lags[3];
        delayed_frame[0] = delayed;
        std::copy_n(frame.begin(), length - 1, delayed_frame.begin() + 1);
        delayed = frame[static_cast<std::size_t>(length - 1)];
        resample(resampler, out, std::span(delayed_frame).first(static_cast<std::size_t>(length)));
    }
};

struct Case {
    const char* name;
    int configuration;
    int rate;
};

class SilkVector : public ::testing::TestWithParam<Case> { };

TEST_P(SilkVector, RangeExactAndSamplesWithinQuality)
{
    const Case c = GetParam();
    const std::string bit = std::string(c.name) + ".bit";
    const std::string dec = std::string(c.name) + ".dec";
    SKIP_WITHOUT_TESTDATA("opus/" + bit, "opus/" + dec);
    auto packets = vectors::read_vector(bit);
    auto reference = vectors::read_pcm(dec);
    ASSERT_TRUE(packets && reference) << "cannot read opus/" << bit << " or opus/" << dec;

    Walker w;
    std::vector<std::int16_t> decoded(packets->size() * 960);
    std::size_t index = 0;
    for (const auto& p : *packets) {
        ASSERT_GE(p.bytes.size(), 2u);
        ASSERT_EQ(p.bytes[0] >> 3, c.configuration) << "packet " << index;
        auto d = range::RangeDecoder::over(std::span(p.bytes).subspan(1));
        w.decode(d, c.rate, std::span(decoded).subspan(index * 960, 960));
        ASSERT_EQ(d.range, p.final_range) << "packet " << index;
        ++index;
    }
    ASSERT_EQ(reference->size(), decoded.size());
    const double quality = test_support::opus_quality(*reference, decoded);
    const double snr = test_support::snr_db(*reference, decoded);
    int worst = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        worst = std::max(worst, std::abs((*reference)[i] - decoded[i]));
    std::printf("%s: quality %.1f, SNR %.1f dB, largest difference %d\n", c.name, quality, snr, worst);
    EXPECT_GE(quality, 0.0);
    EXPECT_GE(snr, 50.0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, SilkVector,
    ::testing::Values(Case { "silk-nb-12k", 1, 8 }, Case { "silk-wb-20k", 9, 16 }),
    [](const auto& info) { return std::string(info.param.rate == 8 ? "Narrowband" : "Wideband"); });

} // namespace

} // namespace silk_vectors_test
} // namespace brimtal_opus::silk
