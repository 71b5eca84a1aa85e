// A decoder that starts on a packet in the middle of a stream, as the sound
// receiver does for a sound already playing, beside libopus doing the same on
// packets of every SILK bandwidth and of hybrid, which libopus's encoder makes
// from three seconds of voice (the test data's full-band decoding).
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_opus/decoder.hpp"
#include "brimtal_opus/tests/libopus.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"
#include "brimtal_opus/tests/quality.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brimtal_opus::decoder {
namespace joined_stream_test {
namespace {

struct Case {
    const char* name;
    int bandwidth;
    int bitrate;
    int configuration;
    bool sample_exact; // SILK alone is fixed point in libopus too
};

class JoinedStream : public ::testing::TestWithParam<Case> { };

// Joined at every packet, each run 10 packets long: every final range equals
// libopus's, and the samples are libopus's (SILK) or within the quality
// bound of the test vectors (hybrid, whose CELT part libopus computes in
// floating point).
TEST_P(JoinedStream, DecodesAsLibopusFromAnyPacket)
{
    const Case c = GetParam();
    SKIP_WITHOUT_TESTDATA("opus/hybrid-fb-40k.dec");
    const auto voice = vectors::read_pcm("hybrid-fb-40k.dec");
    ASSERT_TRUE(voice) << "cannot read opus/hybrid-fb-40k.dec";
    const auto packets = test_support::libopus_encode(*voice, c.bandwidth, c.bitrate);
    ASSERT_EQ(packets.size(), 150u);
    for (const auto& p : packets)
        ASSERT_EQ(p[0] >> 3, c.configuration);

    constexpr std::size_t run = 10;
    auto ours = std::make_unique<Decoder>(Decoder::make());
    test_support::LibopusDecoder theirs;
    std::array<std::int16_t, frame_samples> a {};
    std::array<std::int16_t, frame_samples> b {};
    int frames = 0;
    int differing_frames = 0;
    int worst = 0;
    double signal = 0;
    double noise = 0;
    // The quality measure is slow: it reads the runs of every 10th join.
    std::vector<std::int16_t> sampled_ours;
    std::vector<std::int16_t> sampled_theirs;
    for (std::size_t join = 1; join + run <= packets.size(); ++join) {
        ours->reset();
        theirs.reset();
        for (std::size_t i = join; i < join + run; ++i) {
            ASSERT_TRUE(ours->decode(packets[i], a).has_value()) << "joined at " << join << ", packet " << i;
            ASSERT_EQ(theirs.decode(packets[i], b), frame_samples);
            ASSERT_EQ(ours->final_range, theirs.final_range()) << "joined at " << join << ", packet " << i;
            ++frames;
            if (a != b) ++differing_frames;
            for (std::size_t k = 0; k < a.size(); ++k) {
                const int d = a[k] - b[k];
                worst = std::max(worst, std::abs(d));
                signal += double(b[k]) * b[k];
                noise += double(d) * d;
            }
            if (join % 10 == 0) {
                sampled_ours.insert(sampled_ours.end(), a.begin(), a.end());
                sampled_theirs.insert(sampled_theirs.end(), b.begin(), b.end());
            }
        }
    }
    const double snr = noise == 0 ? 200 : 10 * std::log10(signal / noise);
    std::printf("%s joined at every packet: %d of %d frames differ (largest difference %d), SNR %.1f dB\n",
        c.name, differing_frames, frames, worst, snr);
    if (c.sample_exact) {
        EXPECT_EQ(differing_frames, 0);
    } else {
        EXPECT_GE(snr, 50.0);
        EXPECT_GE(test_support::opus_quality(sampled_theirs, sampled_ours), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, JoinedStream,
    ::testing::Values(Case { "SilkNarrowband", OPUS_BANDWIDTH_NARROWBAND, 12000, 1, true },
        Case { "SilkMediumband", OPUS_BANDWIDTH_MEDIUMBAND, 16000, 5, true },
        Case { "SilkWideband", OPUS_BANDWIDTH_WIDEBAND, 20000, 9, true },
        Case { "HybridSuperWideband", OPUS_BANDWIDTH_SUPERWIDEBAND, 32000, 13, false },
        Case { "HybridFullband", OPUS_BANDWIDTH_FULLBAND, 40000, 15, false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace joined_stream_test
} // namespace brimtal_opus::decoder
