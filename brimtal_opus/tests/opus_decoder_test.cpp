#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_opus/decoder.hpp"
#include "brimtal_opus/tests/libopus.hpp"
#include "brimtal_opus/tests/opus_vectors.hpp"
#include "brimtal_opus/tests/quality.hpp"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace brimtal_opus::decoder {
namespace opus_decoder_test {
namespace {

std::unique_ptr<Decoder> fresh()
{
    return std::make_unique<Decoder>(Decoder::make());
}

struct VectorResult {
    std::vector<std::int16_t> decoded;
    std::vector<bool> lost;
};

// Decodes a whole vector; lost packets are concealed. Every decoded packet's
// final range must equal the encoder's.
std::optional<VectorResult> run_vector(const std::string& name)
{
    auto packets = vectors::read_vector(name + ".bit");
    if (!packets) return std::nullopt;
    auto d = fresh();
    VectorResult r;
    r.decoded.resize(packets->size() * frame_samples);
    std::size_t index = 0;
    for (const auto& p : *packets) {
        std::span<std::int16_t, frame_samples> out(r.decoded.data() + index * frame_samples, frame_samples);
        if (p.bytes.empty()) {
            d->conceal(out);
            r.lost.push_back(true);
        } else {
            auto result = d->decode(p.bytes, out);
            EXPECT_TRUE(result.has_value()) << name << " packet " << index;
            EXPECT_EQ(d->final_range, p.final_range) << name << " packet " << index;
            r.lost.push_back(false);
        }
        ++index;
    }
    return r;
}

class WholeVector : public ::testing::TestWithParam<const char*> { };

TEST_P(WholeVector, RangeExactAndSamplesWithinQuality)
{
    const std::string name = GetParam();
    SKIP_WITHOUT_TESTDATA("opus/" + name + ".bit", "opus/" + name + ".dec");
    auto result = run_vector(name);
    auto reference = vectors::read_pcm(name + ".dec");
    ASSERT_TRUE(result && reference) << "cannot read opus/" << name << ".bit or .dec";
    ASSERT_EQ(reference->size(), result->decoded.size());
    const double quality = test_support::opus_quality(*reference, result->decoded);
    const double snr = test_support::snr_db(*reference, result->decoded);
    int worst = 0;
    for (std::size_t i = 0; i < reference->size(); ++i)
        worst = std::max(worst, std::abs((*reference)[i] - result->decoded[i]));
    std::printf("%s: quality %.1f, SNR %.1f dB, largest difference %d\n", name.c_str(), quality, snr, worst);
    EXPECT_GE(quality, 0.0);
    EXPECT_GE(snr, 50.0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, WholeVector,
    ::testing::Values("silk-nb-12k", "silk-wb-20k", "hybrid-swb-32k", "hybrid-fb-40k", "celt-wb-24k",
        "celt-fb-64k-cbr", "mode-switching"),
    [](const auto& info) {
        std::string n = info.param;
        for (auto& c : n)
            if (c == '-') c = '_';
        return n;
    });

TEST(OpusDecoder, LossVectorConcealsAndRecovers)
{
    SKIP_WITHOUT_TESTDATA("opus/hybrid-fb-40k-loss10.bit", "opus/hybrid-fb-40k-loss10.dec");
    auto result = run_vector("hybrid-fb-40k-loss10");
    auto reference = vectors::read_pcm("hybrid-fb-40k-loss10.dec");
    ASSERT_TRUE(result && reference) << "cannot read opus/hybrid-fb-40k-loss10.bit or .dec";
    ASSERT_EQ(reference->size(), result->decoded.size());
    const std::size_t frames = result->lost.size();
    int losses = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!result->lost[f]) continue;
        ++losses;
        EXPECT_EQ(f % 10, 9u);
        // Concealed frames stay bounded by the level before them.
        const auto* dec = result->decoded.data() + f * frame_samples;
        double energy = 0, before = 0;
        for (int i = 0; i < frame_samples; ++i) {
            energy += double(dec[i]) * dec[i];
            before += double(dec[i - frame_samples]) * dec[i - frame_samples];
        }
        EXPECT_LE(energy, 4.0 * before + 1e6) << "frame " << f;
    }
    EXPECT_EQ(losses, 15);
    // SNR of the frames outside each loss and the `after` frames that follow it.
    const auto snr_outside = [&](std::size_t after) {
        std::vector<std::int16_t> kept_ref, kept_dec;
        for (std::size_t f = 0; f < frames; ++f) {
            bool near_loss = false;
            for (std::size_t back = 0; back <= after && back <= f; ++back)
                near_loss |= result->lost[f - back];
            if (near_loss) continue;
            const auto* ref = reference->data() + f * frame_samples;
            const auto* dec = result->decoded.data() + f * frame_samples;
            kept_ref.insert(kept_ref.end(), ref, ref + frame_samples);
            kept_dec.insert(kept_dec.end(), dec, dec + frame_samples);
        }
        return test_support::snr_db(kept_ref, kept_dec);
    };
    const double five = snr_outside(5);
    const double six = snr_outside(6);
    const double eight = snr_outside(8);
    std::printf("hybrid-fb-40k-loss10 outside losses: SNR %.2f dB (5 frames after), %.2f dB (6 after), "
                "%.2f dB (8 after)\n",
        five, six, eight);
    // The .dec file comes from a decoder without the post-loss energy safety:
    // the first frame after a loss starts its energy prediction lower here, and
    // the inter-frame prediction carries that for about eight frames. Without
    // that step every frame after a loss would be sample-exact with the
    // fixed-point reference of that decoder, and the SNR 71.6 dB; with it the
    // frames 6 to 8 after a loss still differ a little.
    EXPECT_GE(five, 49.5);
    EXPECT_GE(six, 55.0);
    EXPECT_GE(eight, 60.0);
}

// FNV-1a (64 bits) over the output's 16-bit little-endian samples.
std::uint64_t output_hash(std::uint64_t h, std::span<const std::int16_t> samples)
{
    for (std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        for (int b = 0; b < 2; ++b) {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Whole streams, with their own losses and with every 3rd (or 2nd) packet
// dropped as well: the output is sample for sample that of the reference
// decoder's fixed-point build (libopus 1.3.1 built with --enable-fixed-point,
// carrying the later reference concealment: post-loss energy safety, loss
// duration in 2.5 ms units, deferred fold, Q25 Levinson-Durbin, concealment in
// CELT after a SILK-to-CELT redundant frame), compared through a hash of it.
TEST(OpusDecoder, SampleExactWithTheFixedPointReference)
{
    struct Case {
        const char* name;
        std::size_t every;
        std::uint64_t hash;
    };
    const Case cases[] = {
        { "silk-nb-12k", 0, 0xb4dc6e97e4978dc9 },
        { "silk-nb-12k", 3, 0x0bc1887f9f0f5ce7 },
        { "silk-wb-20k", 0, 0x9d3dfee42c5aaf19 },
        { "silk-wb-20k", 3, 0xf9b9d5c1237d973f },
        { "hybrid-swb-32k", 0, 0x9fb592930b6d0184 },
        { "hybrid-swb-32k", 3, 0x9a0c0ab94bcc852b },
        { "hybrid-fb-40k", 0, 0xb9a2770e24b52325 },
        { "hybrid-fb-40k", 3, 0x4e512809c1dc5962 },
        { "celt-wb-24k", 0, 0x4a3ff876849f2688 },
        { "celt-wb-24k", 3, 0xffda96fdca76f542 },
        { "celt-fb-64k-cbr", 0, 0x25f96919323ca32c },
        { "celt-fb-64k-cbr", 2, 0x77021abba91b7b7f },
        { "mode-switching", 0, 0x7afe4e33951abc10 },
        { "mode-switching", 3, 0x140cf14a8d48ee81 },
        { "mode-switching", 2, 0x62fe33db5175267b },
        { "hybrid-fb-40k-loss10", 0, 0xdf7e980095da914b },
        { "hybrid-fb-40k-loss10", 3, 0xd318f6f0979c09d7 },
    };
    for (const auto& c : cases) {
        SKIP_WITHOUT_TESTDATA("opus/" + std::string(c.name) + ".bit");
        auto packets = vectors::read_vector(std::string(c.name) + ".bit");
        ASSERT_TRUE(packets) << "cannot read opus/" << c.name << ".bit";
        auto d = fresh();
        std::uint64_t h = 14695981039346656037ull;
        std::array<std::int16_t, frame_samples> out;
        for (std::size_t i = 0; i < packets->size(); ++i) {
            const auto& p = (*packets)[i];
            if (p.bytes.empty() || (c.every > 0 && i % c.every == c.every - 1))
                d->conceal(out);
            else
                (void)d->decode(p.bytes, out);
            h = output_hash(h, out);
        }
        EXPECT_EQ(h, c.hash) << c.name << " with every " << c.every << " packet(s) dropped";
    }
}

TEST(OpusPackets, AcceptanceRules)
{
    using E = DecodeError;
    struct Case {
        std::vector<std::uint8_t> packet;
        std::optional<E> error;
    };
    std::vector<std::uint8_t> long_packet(161, 0);
    long_packet[0] = 0xF8;
    std::vector<std::uint8_t> padded { 0x0B, 0x41, 0x0A, 0x11, 0x22, 0x33 };
    padded.insert(padded.end(), 10, 0);
    std::vector<std::uint8_t> over_padded(160, 0);
    over_padded[0] = 0x0B;
    over_padded[1] = 0x41;
    over_padded[2] = 0xFF;
    over_padded[3] = 0x03;
    const std::vector<Case> cases {
        { {}, E::Empty },
        { long_packet, E::TooLong },
        { { 0x0C, 0x00 }, E::Stereo },
        { { 0x01, 0x00 }, E::FrameCount },
        { { 0x0B }, E::Malformed },
        { { 0x0B, 0x00 }, E::Malformed },
        { { 0x0B, 0x02 }, E::FrameCount },
        { { 0x0B, 0x41 }, E::Malformed },
        { { 0x0B, 0x41, 0xFF, 0xFF }, E::Malformed },
        { padded, std::nullopt },
        { over_padded, E::Malformed },
        { { 0x08, 0x12, 0x34 }, std::nullopt },
        { { 0x0B, 0x81, 0x12, 0x34 }, std::nullopt },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = parse_toc(cases[i].packet);
        if (cases[i].error) {
            ASSERT_FALSE(r.has_value()) << i;
            EXPECT_EQ(r.error(), *cases[i].error) << i;
        } else {
            ASSERT_TRUE(r.has_value()) << i;
        }
    }
    auto frame = parse_toc(padded);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes.size(), 3u);
    EXPECT_EQ(frame->bytes[0], 0x11);
    for (int config : { 0, 2, 3, 12, 14, 16, 17, 18 }) {
        const std::vector<std::uint8_t> p { static_cast<std::uint8_t>(config << 3), 0x12, 0x34 };
        auto r = parse_toc(p);
        ASSERT_FALSE(r) << config;
        EXPECT_EQ(r.error(), E::Unsupported) << config;
    }
    for (int config : { 1, 5, 9, 13, 15, 19, 23, 27, 31 }) {
        const std::vector<std::uint8_t> p { static_cast<std::uint8_t>(config << 3), 0x12, 0x34 };
        EXPECT_TRUE(parse_toc(p)) << config;
    }
}

TEST(OpusDecoder, RefusalsTouchNothingAndShortFramesConceal)
{
    auto d = fresh();
    std::array<std::int16_t, frame_samples> out;
    out.fill(7);
    const std::vector<std::uint8_t> stereo { 0x0C, 1, 2 };
    EXPECT_EQ(d->decode(stereo, out).error(), DecodeError::Stereo);
    EXPECT_EQ(out[0], 7);
    for (const std::vector<std::uint8_t>& p :
        { std::vector<std::uint8_t> { 0x08 }, std::vector<std::uint8_t> { 0x08, 0x55 } }) {
        out.fill(7);
        EXPECT_TRUE(d->decode(p, out));
        for (auto v : out)
            ASSERT_EQ(v, 0);
        EXPECT_EQ(d->previous_mode, Mode::None);
    }
    out.fill(7);
    d->conceal(out);
    for (auto v : out)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(d->previous_mode, Mode::None);
}

// A hybrid frame whose redundant frame would be longer than what is left: the
// frame is emptied (its CELT part concealed) and reports a final range of 0,
// as libopus does, with libopus's audio.
TEST(OpusDecoder, HybridFrameEmptiedByItsRedundancyHasFinalRangeZero)
{
    const std::string hex = "6888ca94622ba5173b6f38c425241b1b7cd091324d8c241b8470df024a560e7bc53433160cf6";
    std::vector<std::uint8_t> packet;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        packet.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    auto d = fresh();
    std::array<std::int16_t, frame_samples> ours {};
    ASSERT_TRUE(d->decode(packet, ours));
    EXPECT_EQ(d->previous_mode, Mode::Hybrid);
    EXPECT_EQ(d->final_range, 0u);

    test_support::LibopusDecoder libopus;
    std::array<std::int16_t, frame_samples> theirs {};
    ASSERT_EQ(libopus.decode(packet, theirs), frame_samples);
    EXPECT_EQ(libopus.final_range(), 0u);
    for (int i = 0; i < frame_samples; ++i)
        ASSERT_LE(std::abs(ours[static_cast<std::size_t>(i)] - theirs[static_cast<std::size_t>(i)]), 1) << i;
}

TEST(OpusDecoder, CrossFade)
{
    std::array<std::int16_t, 120> a, b, out;
    a.fill(10000);
    b.fill(-10000);
    cross_fade(a.data(), b.data(), out.data());
    for (int i = 0; i < 120; ++i) {
        const std::int32_t win = celt::tables::window[static_cast<std::size_t>(i)];
        const std::int32_t w = (win * win) >> 15;
        EXPECT_EQ(out[static_cast<std::size_t>(i)], ((32767 - w) * 10000 + w * -10000) >> 15);
    }
    EXPECT_EQ(out[0], 9999);
}

// Packets of one vector, for the transition tests.
std::vector<vectors::Packet> packets_of(const std::string& name)
{
    auto p = vectors::read_vector(name);
    return p ? *p : std::vector<vectors::Packet> {};
}

TEST(OpusDecoder, SilkAfterCeltStartsWithConcealedCelt)
{
    SKIP_WITHOUT_TESTDATA("opus/celt-wb-24k.bit", "opus/silk-wb-20k.bit");
    auto celt = packets_of("celt-wb-24k.bit");
    auto silk = packets_of("silk-wb-20k.bit");
    ASSERT_TRUE(celt.size() >= 5 && !silk.empty()) << "cannot read opus/celt-wb-24k.bit or silk-wb-20k.bit";
    auto d = fresh();
    std::array<std::int16_t, frame_samples> out {};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(d->decode(celt[static_cast<std::size_t>(i)].bytes, out));
    // What 5 ms of CELT concealment and the plain SILK frame would give.
    auto expect_celt = std::make_unique<Decoder>(*d);
    std::array<std::int16_t, 240> concealed {};
    ASSERT_TRUE(celt::decode_frame(
        expect_celt->celt, {}, concealed, celt::FrameSize::Ms5, nullptr, celt::Mix::Replace));
    auto plain = fresh();
    std::array<std::int16_t, frame_samples> silk_only {};
    ASSERT_TRUE(plain->decode(silk[0].bytes, silk_only));

    ASSERT_TRUE(d->decode(silk[0].bytes, out));
    EXPECT_EQ(d->final_range, silk[0].final_range);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], concealed[static_cast<std::size_t>(i)]) << i;
    std::array<std::int16_t, 120> faded {};
    cross_fade(&concealed[120], &silk_only[120], faded.data());
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(120 + i)], faded[static_cast<std::size_t>(i)]) << i;
    for (int i = 240; i < frame_samples; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], silk_only[static_cast<std::size_t>(i)]) << i;
}

TEST(OpusDecoder, SilkAfterHybridAddsTheFadeOutFrame)
{
    SKIP_WITHOUT_TESTDATA("opus/hybrid-swb-32k.bit", "opus/silk-wb-20k.bit");
    auto hybrid = packets_of("hybrid-swb-32k.bit");
    auto silk = packets_of("silk-wb-20k.bit");
    ASSERT_TRUE(hybrid.size() >= 20 && !silk.empty())
        << "cannot read opus/hybrid-swb-32k.bit or silk-wb-20k.bit";
    auto d = fresh();
    std::array<std::int16_t, frame_samples> out {};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(d->decode(hybrid[static_cast<std::size_t>(i)].bytes, out));
    ASSERT_EQ(d->previous_mode, Mode::Hybrid);
    auto reference = std::make_unique<Decoder>(*d);
    // The fade-out frame the hybrid's CELT state gives (this stream has little above 8 kHz).
    auto celt_copy = std::make_unique<celt::CeltDecoder>(d->celt);
    celt_copy->start_band = 0;
    celt_copy->end_band = 17;
    std::array<std::int16_t, 120> fade {};
    static constexpr std::array<std::uint8_t, 2> silence { 0xFF, 0xFF };
    ASSERT_TRUE(
        celt::decode_frame(*celt_copy, silence, fade, celt::FrameSize::Ms2_5, nullptr, celt::Mix::Replace));
    ASSERT_TRUE(d->decode(silk[0].bytes, out));
    EXPECT_EQ(celt::final_range(d->celt), celt::final_range(*celt_copy));
    EXPECT_EQ(d->celt.history, celt_copy->history);
    // The same SILK decoding without the fade-out frame: only the first 120 samples may differ, by the fade.
    reference->previous_mode = Mode::SilkOnly;
    std::array<std::int16_t, frame_samples> without {};
    ASSERT_TRUE(reference->decode(silk[0].bytes, without));
    for (int i = 0; i < 120; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)],
            without[static_cast<std::size_t>(i)] + fade[static_cast<std::size_t>(i)], 1)
            << i;
    for (int i = 120; i < frame_samples; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], without[static_cast<std::size_t>(i)]) << i;
}

TEST(OpusDecoder, SilkConcealmentRepeatsThePitchAndFades)
{
    SKIP_WITHOUT_TESTDATA("opus/silk-wb-20k.bit");
    auto silk = packets_of("silk-wb-20k.bit");
    ASSERT_FALSE(silk.empty()) << "cannot read opus/silk-wb-20k.bit";
    auto d = fresh();
    std::array<std::int16_t, frame_samples> out {};
    // Find a voiced frame to lose after.
    std::size_t i = 0;
    for (; i < silk.size(); ++i) {
        ASSERT_TRUE(d->decode(silk[i].bytes, out));
        if (i > 10 && d->silk.previous_type == silk::SignalType::Voiced) break;
    }
    ASSERT_LT(i, silk.size());
    const std::int16_t first_tap = d->silk.concealment.ltp_q14[2];
    double previous = 1e300;
    for (int loss = 0; loss < 8; ++loss) {
        d->conceal(out);
        double energy = 0;
        for (auto v : out)
            energy += double(v) * v;
        EXPECT_TRUE(std::isfinite(energy));
        EXPECT_LE(energy, previous * 1.05 + 1e5) << loss;
        previous = energy;
        if (loss == 0) {
            // Four subframes of harmonic attenuation 32440 on the first lost frame.
            std::int32_t tap = first_tap;
            for (int k = 0; k < 4; ++k)
                tap = (32440 * tap) >> 15;
            EXPECT_EQ(d->silk.concealment.ltp_q14[2], tap);
        } else if (loss == 1) {
            std::int32_t tap = first_tap;
            for (int k = 0; k < 4; ++k)
                tap = (32440 * tap) >> 15;
            for (int k = 0; k < 4; ++k)
                tap = (31130 * tap) >> 15;
            EXPECT_EQ(d->silk.concealment.ltp_q14[2], tap);
        }
    }
    EXPECT_EQ(d->silk.parameters.last_gain_index, 10);
    // The next good frame decodes with its exact range.
    ASSERT_TRUE(d->decode(silk[i + 1].bytes, out));
    EXPECT_EQ(d->final_range, silk[i + 1].final_range);
}

TEST(OpusDecoder, SilkFrameFailures)
{
    silk::SilkDecoder s = silk::SilkDecoder::make();
    std::array<std::int16_t, 960> out {};
    EXPECT_EQ(silk::decode_frame(s, { silk::Request::Kind::Lost20, 16 }, nullptr, out).error(),
        silk::FrameError::NothingToConceal);
    const std::array<std::uint8_t, 4> bytes { 1, 2, 3, 4 };
    auto dec = range::RangeDecoder::over(bytes);
    EXPECT_EQ(
        silk::decode_frame(s, { silk::Request::Kind::Frame, 8 }, &dec, std::span(out).first(959)).error(),
        silk::FrameError::OutputTooShort);
    EXPECT_EQ(*silk::decode_frame(s, { silk::Request::Kind::Frame, 8 }, &dec, out), 960);
    EXPECT_EQ(
        *silk::decode_frame(s, { silk::Request::Kind::Lost10, 16 }, nullptr, std::span(out).first(480)), 480);
    EXPECT_EQ(silk::decode_frame(s, { silk::Request::Kind::Lost20, 16 }, nullptr, std::span(out).first(480))
                  .error(),
        silk::FrameError::OutputTooShort);
    // A reset keeps the rate of the last frame, so concealment still works.
    s.reset();
    EXPECT_EQ(s.last_rate_khz, 8);
    EXPECT_EQ(*silk::decode_frame(s, { silk::Request::Kind::Lost20, 16 }, nullptr, out), 960);
    EXPECT_EQ(s.rate_khz, 8);
}

TEST(OpusDecoder, RandomPacketsAndCallsWithoutFaultOrAllocation)
{
    std::random_device device;
    const unsigned seed = device();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    int iterations = 2000;
    if (const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS")) iterations = std::atoi(env);
    static constexpr std::array<int, 9> configs { 1, 5, 9, 13, 15, 19, 23, 27, 31 };
    auto d = fresh();
    std::array<std::int16_t, frame_samples> out {};
    std::vector<std::uint8_t> packet(160);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int it = 0; it < iterations; ++it) {
        const unsigned action = rng() % 16;
        if (action == 0) {
            d->reset();
        } else if (action < 3) {
            d->conceal(out);
        } else {
            const std::size_t length = rng() % 161;
            for (std::size_t i = 0; i < length; ++i)
                packet[i] = static_cast<std::uint8_t>(rng());
            if (length > 0 && (rng() & 3) != 0)
                packet[0] = static_cast<std::uint8_t>(configs[rng() % configs.size()] << 3);
            (void)d->decode(std::span(packet).first(length), out);
        }
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace opus_decoder_test
} // namespace brimtal_opus::decoder
